// The output queue: the client's output on its way to standard output,
// read in from the master and written out as the relay's passes allow.
// Two kinds, one chosen when the session starts: the table's (the
// cleaner, written line by line) and -a's (the terminal, its lines
// written as they come out, the line being drawn once the client has been
// quiet). Whatever differs between them stays behind this interface.
#ifndef BRENVIX_OUTQ_H
#define BRENVIX_OUTQ_H

#include <stddef.h>

struct outq {
  virtual ~outq() {}

  // Reading: where the next read from the master goes and how much it may
  // bring, 0 when the queue is full; then that n bytes were read there.
  virtual size_t room(char **at) = 0;
  virtual void added(size_t n) = 0;
  virtual bool full() const = 0;
  // The client's output has ended: nothing held waits for more.
  virtual void end() = 0;
  // Nobody takes the output any more: what is held is dropped, and nothing
  // is given out or answered after it.
  virtual void drop() = 0;

  // Writing: whether a write now could move anything (the relay asks for
  // standard output only then), and the next write's bytes and count:
  // 0 for a write of nothing (the line rule holds a sequence back: the
  // one empty write that it makes), -1 when nothing may go until more is
  // read or the line settles.
  virtual bool ready() const = 0;
  virtual int next(const char **data) = 0;
  virtual void wrote(size_t n) = 0;
  // Nothing is left to write.
  virtual bool done() const = 0;
  // One last write, unpaced, when the relay stops: all that may go.
  virtual int rest(const char **data) = 0;

  // Before each wait: what is due now happens (with -a, the line as drawn
  // goes out once the client has been quiet long enough), and the result
  // is how long the wait may last before more is due, in ms, or -1.
  virtual int settle() = 0;

  // Answers for the client (with -a, to its queries), and that n of their
  // bytes were written to it.
  virtual size_t answers(const char **data) const = 0;
  virtual void answered(size_t n) = 0;
};

// The two kinds, or null without memory for them: the table's, and -a's
// for a window of rows x cols, which gives out the line being drawn once
// the client has been quiet for quietms.
struct outq *outtable();
struct outq *outterm(int rows, int cols, long quietms);
enum { SETTLEMS = 50 };  // -a's quiet before a settle

#endif
