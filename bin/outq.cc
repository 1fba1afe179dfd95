// The output queue's calls, each passed to the queue's kind.
#include "outq.h"

void outclose(struct outq *q) {
  // Only this call accepts null, so what outtable() or outterm() could not make may still be
  // closed; the calls below read q->kind unchecked and need a live queue.
  if (q != nullptr) q->kind->close(q);
}
size_t outroom(struct outq *q, char **at) { return q->kind->room(q, at); }
void outadded(struct outq *q, size_t n) { q->kind->added(q, n); }
bool outfull(const struct outq *q) { return q->kind->full(q); }
void outend(struct outq *q) { q->kind->end(q); }
void outdrop(struct outq *q) { q->kind->drop(q); }
bool outready(const struct outq *q) { return q->kind->ready(q); }
int outnext(struct outq *q, const char **data) { return q->kind->next(q, data); }
// n is what the write moved, not what outnext() offered: if 30 of 80 bytes went, pass 30.
void outwrote(struct outq *q, size_t n) { q->kind->wrote(q, n); }
bool outdone(const struct outq *q) { return q->kind->done(q); }
int outrest(struct outq *q, const char **data) { return q->kind->rest(q, data); }
int outsettle(struct outq *q) { return q->kind->settle(q); }
size_t outanswers(const struct outq *q, const char **data) { return q->kind->answers(q, data); }
void outanswered(struct outq *q, size_t n) { q->kind->answered(q, n); }
