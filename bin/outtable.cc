// The table's output queue: the cleaner takes the client's output as it
// is read, and its line rule says how much each write takes.
#include <new>

#include "brenvix/cleaner.h"
#include "outq.h"

namespace {

struct tableq : outq {
  brenvix_cleaner *c = nullptr;
  bool ended = false;
  // The rule gave 0 and its one write of nothing was made: no more writes
  // until a read brings more.
  bool heldback = false;

  ~tableq() override { brenvix_cleaner_close(c); }

  size_t room(char **at) override {
    size_t n;
    return brenvix_cleaner_space(c, at, &n) == BRENVIX_OK ? n : 0;
  }
  void added(size_t n) override {
    brenvix_cleaner_commit(c, n);
    heldback = false;
  }
  bool full() const override { return heldbytes() >= BRENVIX_CLEANER_MAX; }
  void end() override {
    ended = true;
    brenvix_cleaner_end(c);
  }
  void drop() override { brenvix_cleaner_reset(c); }

  bool ready() const override { return !done() && (!heldback || ended); }
  int next(const char **data) override {
    size_t n;
    brenvix_cleaner_line(c, &n);
    brenvix_cleaner_peek(c, data, nullptr, nullptr);
    if (n > 0) return (int)n;
    if (heldback) return -1;
    heldback = true;
    return 0;
  }
  void wrote(size_t n) override { brenvix_cleaner_take(c, n); }
  bool done() const override { return heldbytes() == 0; }
  int rest(const char **data) override {
    size_t n;
    brenvix_cleaner_peek(c, data, &n, nullptr);
    return (int)n;
  }

  int settle() override { return -1; }
  size_t answers(const char **) const override { return 0; }
  void answered(size_t) override {}

  size_t heldbytes() const {
    size_t n;
    brenvix_cleaner_peek(c, nullptr, &n, nullptr);
    return n;
  }
};

}  // namespace

struct outq *outtable() {
  tableq *q = new (std::nothrow) tableq;
  if (q != nullptr && brenvix_cleaner_open(&q->c, 0) != BRENVIX_OK) {
    delete q;
    q = nullptr;
  }
  return q;
}
