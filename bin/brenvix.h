// Shared declarations of brenvix: process-wide settings, the buffers'
// shape, and the entry points of each unit.
#ifndef BRENVIX_H
#define BRENVIX_H

#include <csignal>
#include <cstddef>
#include <sys/types.h>

struct termios;
struct winsize;

// Both buffers hold at most BUFMAX - 1 data bytes and a NUL behind them.
enum { BUFMAX = 4096 };

extern const char *progname;
extern int debug;
extern int timeo;
extern int aflag;              // -a: clean text from any device
extern int eflag;              // -e: exit with the client's status
extern int winrows, wincols;   // -s: the client's window
extern volatile sig_atomic_t child;
extern volatile sig_atomic_t sigrx;
extern volatile sig_atomic_t cstatus;  // the child's wait status, once collected
extern const char package[];
extern const char version[];

// brenvix.cc: the entry routine and its helpers.
int brenvix(int argc, char **argv);
const char *mkprogname(char *arg0);
int readtimeo(const char *arg);
int readsize(const char *arg, int *rows, int *cols);
int options(int argc, char **argv, int *status);
void usage();
void vers();

// openpty.cc: pseudo-terminal allocation.
int openpty(int *amaster, int *aslave, char *name, struct termios *term,
            struct winsize *winp);

// signals.cc: the two handlers and the interrupt-and-reap step.
void reapchild(int sig);
void sighdlr(int sig);
// Ends the client if it is still recorded; closed: it closed its terminal.
void reapend(bool closed);
// The signals from outside whose default ends the process: those found at
// their default put the caller's streams back and then end it the same way.
void deathcatch(sigset_t *set);  // also adds them to *set
void deathdefault();             // the child's: back to the default

// caller.cc: the caller's standard streams.
struct stream {
  int fd;     // the relay's descriptor for it
  bool sock;  // a socket whose description is shared: non-blocking per call
};
void callerfds();  // 0, 1 and 2 open, on /dev/null where they were closed
void callersave(const struct termios *t);  // standard input's modes as found
int callerstream(int fd, struct stream *s);  // 0, or -1 with errno set
void callerrestore();  // puts back what was changed; async-signal-safe

// relay.cc: the relay loop and the shutdown; returns the exit status.
int relay(int ptym, const struct stream *in, const struct stream *out, char *hbuf,
          char *tbuf);

// filter.cc: the cleaner. filter() cleans a whole buffer up to its first
// NUL and leaves the bytes from there on as they are.
int filter(char *buf, int len);

// The cleaner as a pass that can stop after any byte and go on with more:
// the held text, always the cleaning of everything so far, is a stack of
// segments, one per ESC (filter.cc explains the fields). seg[0], the floor,
// stands for the settled text: from the first segment above it on, later
// bytes may still change the text.
struct cseg {
  short at;       // index of its ESC in the buffer
  short lastdig;  // index of the last ASCII digit up to its end, or -1
  unsigned char st, below, maxcl;
  unsigned char cr : 2, osc : 1, rec : 1;
};
struct cstate {
  struct cseg seg[BUFMAX];
  short chain[BUFMAX / 2];  // the save cursors whose triple can still form
  short ns, nchain;
  short lastlet;       // index of the last ASCII letter, or -1
  unsigned char next;  // class of the next byte
  bool pend;           // the text before the floor ends with a bare ESC
  bool keepel;         // -a: erase-line is kept for the line editor
};
// Starts a text; osc: it follows an open ESC ] string; esc: a bare ESC.
// keepel is left as it was.
void cleaninit(struct cstate *c, bool osc, bool esc);
// Cleans buf[r, end) onto the held text that ends at w (w <= r) and
// returns its new end; buf[end] is NUL. With nulstops a NUL ends the work
// there; otherwise a NUL settles what came before it.
int cleanrun(struct cstate *c, char *buf, int w, int r, int end, bool nulstops);
// The held bytes moved down by `by`.
void cleanshift(struct cstate *c, int by);
// The bytes before base were written although not settled.
void cleancut(struct cstate *c, int base);
// Everything held was written: start again after it.
void cleanend(struct cstate *c);
// Where the bytes that may still change begin, the text ending at w.
inline int cleanlive(const struct cstate *c, int w) { return c->ns > 1 ? c->seg[1].at : w; }

// pacing.cc: how much of the held output one pass writes.
size_t mystrcspn(const char *s, const char *charset);
int expectmore(const char *buf, int len);
int pace(const char *tbuf, ssize_t tlen);

// pacing.cc: client output on its way to standard output. The held bytes
// are buf[off .. off + len), cleaned, with a NUL behind them; written bytes
// leave by advancing off, and the rest moves to the front only when a read
// needs the room. With -a the settled bytes go on through a line editor,
// and the writes come from it. The relay and the tests drive the same
// calls.
struct draw;
struct outq {
  char *buf;  // BUFMAX bytes
  ssize_t off, len;
  struct cstate cs;
  struct draw *draw;  // -a: the line editor, or null
  bool drawn;         // -a: it was told that the output ended
};
void outinit(struct outq *q, char *buf, struct draw *d = nullptr);
// Room for the next read, at most what fills the buffer to BUFMAX - 1
// bytes; 0 when it is full. *at is where the read goes.
size_t outroom(struct outq *q, char **at);
// n bytes were read where outroom said: clean them in with the held ones.
void outadd(struct outq *q, ssize_t n);
// The leading held bytes that no later client output can change; all of
// them when ended (no more client output can come).
int outsettled(const struct outq *q, bool ended);
// Whether anything is held for standard output, and whether the buffer
// the reads go to is full.
bool outpending(const struct outq *q);
inline bool outfull(const struct outq *q) { return q->len >= BUFMAX - 1; }
// Whether the output is through, so that the run may end: nothing is held
// and, ended, the line editor of -a has been told so.
bool outdone(const struct outq *q, bool ended);
// The count of the next write from outdata(): the pacing rule's, at most
// the settled bytes. When that is 0 in a full buffer, its settled bytes;
// all that is held when nothing in a full buffer is settled, or ended.
// With -a, what the line editor gives.
int outcount(struct outq *q, bool ended);
// The count of one last write from outdata(), unpaced, when the relay
// stops: all that is held (with -a, once the line editor was told the end).
int outleft(struct outq *q);
const char *outdata(const struct outq *q);
// n bytes from outdata() were written.
void outtake(struct outq *q, ssize_t n);

// draw.cc: the line editor of -a. It takes cleaned client output in pieces
// cut anywhere, removes every escape sequence and string whole and every
// control byte but TAB, LF, CR and BS, and draws the current line as a
// terminal would. buf[off, done) is output given out for writing: finished
// lines and the cells before the cursor; buf[done, done + len) holds the
// cells of the current line that may still change, cur bytes of them
// before the cursor. What was given out never changes again: the line
// starts anew at done for every edit.
enum {
  DRAWLINE = BUFMAX,      // bytes of a line that may still change
  DRAWMAX = 2 * BUFMAX,   // the output area
  DRAWSEQ = BUFMAX,       // bytes of one sequence or string at most
};
struct draw {
  char buf[DRAWMAX + 4];            // + room for drawend's last character
  unsigned char lead[DRAWMAX + 4];  // 1 where a cell of the line begins
  int off, done, len, cur;
  int st;              // parser state
  bool cr;             // a CR whose next byte has not come yet
  bool priv, inter, argend;  // CSI: a private marker, intermediates, the
  int arg;                   // end of its first parameter, and its value
  int seqlen;          // bytes of the sequence or string so far
  unsigned char ch[4]; // a UTF-8 character being gathered
  int chlen, chneed;
};
void drawinit(struct draw *d);
// Takes bytes and returns how many it took: fewer than n only when the
// output area is full, and then drawnext() has something to write. more:
// the caller holds bytes that follow these (the head of a sequence), so the
// line waits as it does for an unfinished sequence of its own.
size_t drawfeed(struct draw *d, const char *s, size_t n, bool more);
// The next write: one finished line, or what is given out of the current
// one; *count is 0 when nothing may go yet. Good until the next drawfeed.
const char *drawnext(const struct draw *d, int *count);
// n bytes from drawnext() were written.
void drawtake(struct draw *d, size_t n);
// The client's output has ended: the line goes as it is drawn.
void drawend(struct draw *d);

#endif
