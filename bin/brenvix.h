// What brenvix's units share: the settings, the exit statuses, the
// caller's streams, and the calls of the units that the others make, in
// the order the data flows. The command line's reading (options.h), the
// session log (log.h) and the output queue (outq.h) have headers of their
// own; the cleaning is the library's (include/brenvix).
#ifndef BRENVIX_H
#define BRENVIX_H

#include <csignal>
#include <cstddef>
#include <sys/types.h>

struct termios;
struct winsize;

// Both buffers hold at most BUFMAX - 1 data bytes and a NUL behind them.
enum { BUFMAX = 4096 };

// The exit statuses, sysexits(3)'s values.
enum exitstatus {
  EX_OK = 0,
  EX_USAGE = 64,     // the command line is wrong
  EX_OSERR = 71,     // a system call of the start-up failed
  EX_CANTCREAT = 73, // the session log could not be opened
  EX_IOERR = 74,     // output was lost: a failed write or wait
  EX_TEMPFAIL = 75,  // no pseudo-terminal, no fork, no client
};

// The settings, from the command line (brenvix.cc).
extern const char *progname;
extern int debug;              // -d, counted
extern int timeo;              // -t: the quiet timeout in seconds
extern int aflag;              // -a: clean text from any device
extern int eflag;              // -e: exit with the client's status
extern int winrows, wincols;   // -s: the client's window
extern const char *logpath;    // -O: the session log, or null
extern const char *timingpath; // -T: its timing, or null
extern const char package[];
extern const char version[];

// The child, as the handlers note it (signals.cc).
extern volatile sig_atomic_t child;    // its process id, 0 once collected
extern volatile sig_atomic_t sigrx;    // a hang-up came, or the child ended
extern volatile sig_atomic_t cstatus;  // its wait status, once collected

// brenvix.cc: the entry (its reading of the command line: options.h).
int brenvix(int argc, char **argv);

// session.cc: the session's start-up: environment, descriptors, the
// pseudo-terminal, modes, signals, the fork and the child; then the relay.
// Returns the exit status.
int session(char **words);

// openpty.cc: pseudo-terminal allocation.
int openpty(int *amaster, int *aslave, char *name, struct termios *term,
            struct winsize *winp);

// signals.cc: the two handlers and the interrupt-and-reap step.
void reapchild(int sig);
void sighdlr(int sig);
// Ends the client if it is still recorded; closed: it closed its terminal.
void reapend(bool closed);
// The signals from outside whose default ends or stops the process, and
// the continue: those found at their default put the caller's streams back
// and then end or stop it the same way; a continue sets the run's own
// modes again.
void guardsignals(sigset_t *set);  // also adds those caught to *set
void unguardsignals();             // the child's: back to the default
int continues();  // how many times the program was continued after a stop
// Writes text followed by n in decimal and a newline to standard error in
// one write; safe in a handler.
void trace(const char *text, long n);

// caller.cc: the caller's standard streams.
struct stream {
  int fd;     // the relay's descriptor for it
  bool sock;  // a socket whose description is shared: non-blocking per call
};
void callerfds();  // 0, 1 and 2 open, on /dev/null where they were closed
void mkraw(struct termios *t);  // the run's modes: no echo, byte by byte
void callersave(const struct termios *t);  // standard input's modes as found
int callerstream(int fd, struct stream *s);  // 0, or -1 with errno set
// Async-signal-safe: puts back what was changed (at a stop), sets the
// run's own again (at a continue, until the end), and puts back for good.
void callerrelease();
void callerretake();
void callerrestore();

// relay.cc: the relay loop and the drain, the client's output going
// through q; returns the exit status.
struct outq;
int relay(int ptym, const struct stream *in, const struct stream *out, char *hbuf, struct outq *q);

// log.cc: the session log of -O and its timing of -T, in log.h.

#endif
