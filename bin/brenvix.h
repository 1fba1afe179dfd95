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

// filter.cc: the cleaner. filter() cleans the whole buffer; filterfrom()
// is told that the first *clean bytes hold no NUL and no match, and leaves
// in *clean the same promise for the result.
int filter(char *buf, int len);
int filterfrom(char *buf, int len, int *clean);

// pacing.cc: how much of the held output one pass writes.
size_t mystrcspn(const char *s, const char *charset);
int expectmore(const char *buf, int len);
int pace(const char *tbuf, ssize_t tlen);

// pacing.cc: client output on its way to standard output. The held bytes
// are buf[off .. off + len), cleaned, with a NUL behind them; written bytes
// leave by advancing off, and the rest moves to the front only when a read
// needs the room. The relay and the tests drive the same calls.
struct outq {
  char *buf;      // BUFMAX bytes
  ssize_t off, len;
  int clean;      // leading held bytes that hold no NUL and no match
};
void outinit(struct outq *q, char *buf);
// Room for the next read, at most what fills the buffer to BUFMAX - 1
// bytes; 0 when it is full. *at is where the read goes.
size_t outroom(struct outq *q, char **at);
// n bytes were read where outroom said: clean them in with the held ones.
void outadd(struct outq *q, ssize_t n);
// The count of the next write from outdata(): the pacing rule's, or all
// that is held when it can never be completed (ended: no more client
// output can come; or the buffer is full).
int outcount(const struct outq *q, bool ended);
inline const char *outdata(const struct outq *q) { return q->buf + q->off; }
// n bytes from outdata() were written.
void outtake(struct outq *q, ssize_t n);

#endif
