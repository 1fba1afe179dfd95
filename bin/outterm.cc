// -a's output queue: the bytes read go to the terminal raw, as far as it
// takes them, and its lines are written one per write. The line being
// drawn goes out once the client has been quiet for a while; the
// terminal's answers to the client's queries wait here for the relay.
#include <cstring>
#include <ctime>
#include <new>

#include "brenvix.h"
#include "brenvix/terminal.h"
#include "outq.h"

namespace {

struct termq : outq {
  brenvix_terminal *t = nullptr;
  // The bytes read that the terminal has not taken yet: buf[off, off + len).
  char buf[BUFMAX];
  size_t off = 0, len = 0;
  bool ended = false;  // the client's output has ended
  bool told = false;   // ... and the terminal was told, all it was given taken
  bool heldback = false;   // nothing to write until a read or a settle
  bool dropped = false;
  long quietms;              // the quiet after which the line goes out
  struct timespec lastread;  // when client output was last read

  ~termq() override { brenvix_terminal_close(t); }

  size_t room(char **at) override {
    // Moving the held bytes costs a copy; it is made only when the space
    // before them is more than the space after them.
    size_t after = BUFMAX - 1 - off - len;
    if (off > 0 && off > after) {
      memmove(buf, buf + off, len);
      off = 0;
      after = BUFMAX - 1 - len;
    }
    *at = buf + off + len;
    return after;
  }
  void added(size_t n) override {
    len += n;
    heldback = false;
    clock_gettime(CLOCK_MONOTONIC, &lastread);
    feed();
  }
  bool full() const override { return len >= BUFMAX - 1; }
  void end() override { ended = true; }
  void drop() override { dropped = true; }

  bool ready() const override { return !done() && (!heldback || ended); }
  int next(const char **data) override {
    feed();
    if (ended && len == 0 && !told) {
      brenvix_terminal_end(t);
      told = true;
    }
    int n = linelen(data);
    if (n == 0) heldback = true;
    return n > 0 ? n : -1;
  }
  void wrote(size_t n) override { brenvix_terminal_take(t, n); }
  bool done() const override {
    return dropped || (len == 0 && brenvix_terminal_pending(t) == 0 && (!ended || told));
  }
  int rest(const char **data) override {
    ended = true;
    feed();
    if (len == 0 && !told) {
      brenvix_terminal_end(t);
      told = true;
    }
    return linelen(data);
  }

  int settle() override {
    if (dropped || len > 0 || brenvix_terminal_due(t) != 1) return -1;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long quiet = (now.tv_sec - lastread.tv_sec) * 1000 + (now.tv_nsec - lastread.tv_nsec) / 1000000;
    if (quiet < quietms) return (int)(quietms - quiet);
    brenvix_terminal_settle(t);
    heldback = false;
    return -1;
  }

  size_t answers(const char **data) const override {
    size_t n = 0;
    if (!dropped) brenvix_terminal_answers(t, data, &n);
    return n;
  }
  void answered(size_t n) override { brenvix_terminal_answered(t, n); }

  // The bytes read go to the terminal as far as it takes them.
  void feed() {
    if (len == 0) return;
    size_t took = 0;
    brenvix_terminal_feed(t, buf + off, len, &took);
    off += took;
    len -= took;
    if (len == 0) off = 0;
  }
  // The next line given out, or what there is of it.
  int linelen(const char **data) const {
    size_t n;
    brenvix_terminal_output(t, data, &n);
    const char *lf = n > 0 ? (const char *)memchr(*data, '\n', n) : nullptr;
    return lf ? (int)(lf - *data) + 1 : (int)n;
  }
};

}  // namespace

struct outq *outterm(int rows, int cols, long quietms) {
  termq *q = new (std::nothrow) termq;
  if (q == nullptr) return nullptr;
  q->quietms = quietms;
  clock_gettime(CLOCK_MONOTONIC, &q->lastread);
  if (brenvix_terminal_open(&q->t, rows, cols) != BRENVIX_OK) {
    delete q;
    return nullptr;
  }
  return q;
}
