// -a's output queue: the bytes read go to the terminal raw, as far as it
// takes them, and its lines are written one per write. The line being
// drawn goes out once the client has been quiet for a while; the
// terminal's answers to the client's queries wait here for the relay.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "brenvix.h"
#include "brenvix/terminal.h"
#include "outq.h"

namespace {

struct termq {
  struct outq q;  // first: the queue is the kind's
  brenvix_terminal *t;
  // The bytes read that the terminal has not taken yet: buf[off, off + len).
  char buf[BUFMAX];
  size_t off, len;
  bool ended;     // the client's output has ended
  bool told;      // ... and the terminal was told, all it was given taken
  bool heldback;  // nothing to write until a read or a settle
  bool dropped;
  long quietms;              // the quiet after which the line goes out
  struct timespec lastread;  // when client output was last read
};

struct termq *of(struct outq *q) { return (struct termq *)q; }
const struct termq *of(const struct outq *q) { return (const struct termq *)q; }

// The bytes read go to the terminal as far as it takes them.
void feed(struct termq *m) {
  if (m->len == 0) return;
  size_t took = 0;
  brenvix_terminal_feed(m->t, m->buf + m->off, m->len, &took);
  m->off += took;
  m->len -= took;
  if (m->len == 0) m->off = 0;
}

// The next line given out, or what there is of it.
int linelen(const struct termq *m, const char **data) {
  size_t n;
  brenvix_terminal_output(m->t, data, &n);
  const char *lf = n > 0 ? (const char *)memchr(*data, '\n', n) : nullptr;
  return lf ? (int)(lf - *data) + 1 : (int)n;
}

// Once all it was given is taken, the terminal learns of the end.
void tell(struct termq *m) {
  if (m->ended && m->len == 0 && !m->told) {
    brenvix_terminal_end(m->t);
    m->told = true;
  }
}

size_t room(struct outq *q, char **at) {
  struct termq *m = of(q);
  // Moving the held bytes costs a copy; it is made only when the space
  // before them is more than the space after them.
  size_t after = BUFMAX - 1 - m->off - m->len;
  if (m->off > 0 && m->off > after) {
    memmove(m->buf, m->buf + m->off, m->len);
    m->off = 0;
    after = BUFMAX - 1 - m->len;
  }
  *at = m->buf + m->off + m->len;
  return after;
}
void added(struct outq *q, size_t n) {
  struct termq *m = of(q);
  m->len += n;
  m->heldback = false;
  clock_gettime(CLOCK_MONOTONIC, &m->lastread);
  feed(m);
}
bool full(const struct outq *q) { return of(q)->len >= BUFMAX - 1; }
void end(struct outq *q) { of(q)->ended = true; }
void drop(struct outq *q) { of(q)->dropped = true; }
bool done(const struct outq *q) {
  const struct termq *m = of(q);
  return m->dropped || (m->len == 0 && brenvix_terminal_pending(m->t) == 0 && (!m->ended || m->told));
}
bool ready(const struct outq *q) { return !done(q) && (!of(q)->heldback || of(q)->ended); }
int next(struct outq *q, const char **data) {
  struct termq *m = of(q);
  feed(m);
  tell(m);
  int n = linelen(m, data);
  if (n == 0) m->heldback = true;
  return n > 0 ? n : -1;
}
void wrote(struct outq *q, size_t n) { brenvix_terminal_take(of(q)->t, n); }
int rest(struct outq *q, const char **data) {
  struct termq *m = of(q);
  m->ended = true;
  feed(m);
  tell(m);
  return linelen(m, data);
}
int settle(struct outq *q) {
  struct termq *m = of(q);
  if (m->dropped || m->len > 0 || brenvix_terminal_due(m->t) != 1) return -1;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  long quiet = (now.tv_sec - m->lastread.tv_sec) * 1000 + (now.tv_nsec - m->lastread.tv_nsec) / 1000000;
  if (quiet < m->quietms) return (int)(m->quietms - quiet);
  brenvix_terminal_settle(m->t);
  m->heldback = false;
  return -1;
}
size_t answers(const struct outq *q, const char **data) {
  size_t n = 0;
  if (!of(q)->dropped) brenvix_terminal_answers(of(q)->t, data, &n);
  return n;
}
void answered(struct outq *q, size_t n) { brenvix_terminal_answered(of(q)->t, n); }
void closeq(struct outq *q) {
  brenvix_terminal_close(of(q)->t);
  free(q);
}

const struct outkind term = {room, added, full,  end,    drop,    ready,    next,
                             wrote, done, rest, settle, answers, answered, closeq};

}  // namespace

struct outq *outterm(int rows, int cols, long quietms) {
  struct termq *m = (struct termq *)calloc(1, sizeof *m);
  if (m == nullptr) return nullptr;
  m->q.kind = &term;
  m->quietms = quietms;
  clock_gettime(CLOCK_MONOTONIC, &m->lastread);
  if (brenvix_terminal_open(&m->t, rows, cols) != BRENVIX_OK) {
    free(m);
    return nullptr;
  }
  return &m->q;
}
