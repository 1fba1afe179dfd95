// The output queue: the client's output on its way to standard output,
// read in from the master and written out as the relay's passes allow.
// Two kinds, one chosen when the session starts: the table's (the
// cleaner, written line by line) and -a's (the terminal, its lines
// written as they come out, the line being drawn once the client has been
// quiet). Whatever differs between them stays behind these calls.
#ifndef BRENVIX_OUTQ_H
#define BRENVIX_OUTQ_H

#include <stddef.h>

struct outq;

// A kind's calls; outq.cc passes each of the calls below to its own.
struct outkind {
  size_t (*room)(struct outq *q, char **at);
  void (*added)(struct outq *q, size_t n);
  bool (*full)(const struct outq *q);
  void (*end)(struct outq *q);
  void (*drop)(struct outq *q);
  bool (*ready)(const struct outq *q);
  int (*next)(struct outq *q, const char **data);
  void (*wrote)(struct outq *q, size_t n);
  bool (*done)(const struct outq *q);
  int (*rest)(struct outq *q, const char **data);
  int (*settle)(struct outq *q);
  size_t (*answers)(const struct outq *q, const char **data);
  void (*answered)(struct outq *q, size_t n);
  void (*close)(struct outq *q);
};

// Every kind's queue begins with this.
struct outq {
  const struct outkind *kind;
};

// The two kinds, or null without memory for them: the table's, and -a's
// for a window of rows x cols, which gives out the line being drawn once
// the client has been quiet for quietms.
struct outq *outtable();
struct outq *outterm(int rows, int cols, long quietms);
enum { SETTLEMS = 50 };  // -a's quiet before a settle
void outclose(struct outq *q);

// Reading: where the next read from the master goes and how much it may
// bring, 0 when the queue is full; then that n bytes were read there.
size_t outroom(struct outq *q, char **at);
void outadded(struct outq *q, size_t n);
bool outfull(const struct outq *q);
// The client's output has ended: nothing held waits for more.
void outend(struct outq *q);
// Nobody takes the output any more: what is held is dropped, and nothing
// is given out or answered after it.
void outdrop(struct outq *q);

// Writing: whether a write now could move anything (the relay asks for
// standard output only then), and the next write's bytes and count: 0 for
// a write of nothing (the line rule holds a sequence back: the one empty
// write that it makes), -1 when nothing may go until more is read or the
// line settles.
bool outready(const struct outq *q);
int outnext(struct outq *q, const char **data);
void outwrote(struct outq *q, size_t n);
// Nothing is left to write.
bool outdone(const struct outq *q);
// One last write, unpaced, when the relay stops: all that may go.
int outrest(struct outq *q, const char **data);

// Before each wait: what is due now happens (with -a, the line as drawn
// goes out once the client has been quiet long enough), and the result is
// how long the wait may last before more is due, in ms, or -1.
int outsettle(struct outq *q);

// Answers for the client (with -a, to its queries), and that n of their
// bytes were written to it.
size_t outanswers(const struct outq *q, const char **data);
void outanswered(struct outq *q, size_t n);

#endif
