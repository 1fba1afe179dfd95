// The table's output queue: the cleaner takes the client's output as it
// is read, and its line rule says how much each write takes.
#include <cstdlib>

#include "brenvix/cleaner.h"
#include "outq.h"

namespace {

struct tableq {
  struct outq q;  // first: the queue is the kind's
  brenvix_cleaner *c;
  bool ended;
  // The rule gave 0 and its one write of nothing was made: no more writes
  // until a read brings more.
  bool heldback;
};

struct tableq *of(struct outq *q) { return (struct tableq *)q; }
const struct tableq *of(const struct outq *q) { return (const struct tableq *)q; }

size_t heldbytes(const struct outq *q) {
  size_t n;
  brenvix_cleaner_peek(of(q)->c, nullptr, &n, nullptr);
  return n;
}

size_t room(struct outq *q, char **at) {
  size_t n;
  return brenvix_cleaner_space(of(q)->c, at, &n) == BRENVIX_OK ? n : 0;
}
void added(struct outq *q, size_t n) {
  brenvix_cleaner_commit(of(q)->c, n);
  of(q)->heldback = false;
}
bool full(const struct outq *q) { return heldbytes(q) >= BRENVIX_CLEANER_MAX; }
void end(struct outq *q) {
  of(q)->ended = true;
  brenvix_cleaner_end(of(q)->c);
}
void drop(struct outq *q) { brenvix_cleaner_reset(of(q)->c); }
bool done(const struct outq *q) { return heldbytes(q) == 0; }
bool ready(const struct outq *q) { return !done(q) && (!of(q)->heldback || of(q)->ended); }
int next(struct outq *q, const char **data) {
  size_t n;
  brenvix_cleaner_line(of(q)->c, &n);
  brenvix_cleaner_peek(of(q)->c, data, nullptr, nullptr);
  if (n > 0) return (int)n;
  if (of(q)->heldback) return -1;
  of(q)->heldback = true;
  return 0;
}
void wrote(struct outq *q, size_t n) { brenvix_cleaner_take(of(q)->c, n); }
int rest(struct outq *q, const char **data) {
  size_t n;
  brenvix_cleaner_peek(of(q)->c, data, &n, nullptr);
  return (int)n;
}
int settle(struct outq *) { return -1; }
size_t answers(const struct outq *, const char **) { return 0; }
void answered(struct outq *, size_t) {}
void closeq(struct outq *q) {
  brenvix_cleaner_close(of(q)->c);
  free(q);
}

const struct outkind table = {room, added, full,  end,    drop,    ready,    next,
                              wrote, done, rest, settle, answers, answered, closeq};

}  // namespace

struct outq *outtable() {
  struct tableq *t = (struct tableq *)calloc(1, sizeof *t);
  if (t == nullptr) return nullptr;
  t->q.kind = &table;
  if (brenvix_cleaner_open(&t->c, 0) != BRENVIX_OK) {
    free(t);
    return nullptr;
  }
  return &t->q;
}
