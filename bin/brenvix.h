// The contract between brenvix's units: the settings, the exit statuses,
// the caller's streams, and each unit's calls, in the order the data
// flows. The state behind each call is the calling unit's business: the
// cleaner's, the queue's and the line editor's types are incomplete here,
// their storage static in the unit that owns them.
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

// brenvix.cc: the entry. The options come from one table, which also makes
// the option string, the usage line and --help.
int brenvix(int argc, char **argv);
const char *mkprogname(char *arg0);
int readtimeo(const char *arg);
int readsize(const char *arg, int *rows, int *cols);
// The index of the first command word, or -1 with *status what the
// program ends with (the usage line or the version line printed).
int options(int argc, char **argv, int *status);
const char *optstring();  // getopt's, from the table
void usage();
void vers();
void help();  // --help: the usage line and a line per option, on stdout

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
void deathcatch(sigset_t *set);  // also adds those caught to *set
void deathdefault();             // the child's: back to the default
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
void callerput();
void callerown();
void callerrestore();

// relay.cc: the relay loop and the drain; returns the exit status.
int relay(int ptym, const struct stream *in, const struct stream *out, char *hbuf,
          char *tbuf);

// log.cc: the session log of -O and its timing of -T.
struct timespec;
// Opens them without changing either: 0, or after a message EX_CANTCREAT
// (one cannot be opened, or may not be in a shared directory) or
// EX_USAGE (both are one file). Without a log it does nothing.
int logopen(const char *log, const char *timing);
// The run starts: empties them and writes the header; 0, or EX_CANTCREAT
// after a message.
int logstart();
// n bytes were read from the client's terminal; nothing without a log.
void logread(const char *p, size_t n);
// Closes them: EX_IOERR when the log lost bytes, else 0.
int logend();
// The header line as script(1) writes it for time t; its length, or -1.
int loghead(char *buf, size_t size, time_t t, int rows, int cols);
// The timing line of a read of count bytes at `to`, the previous at
// `from`; its length, or -1.
int logtiming(char *buf, size_t size, const struct timespec *from, const struct timespec *to,
              size_t count);

// filter.cc: the cleaning table and the cleaner.
//
// The table: each row a POSIX extended regular expression and what becomes
// of its matches. The reference in the tests compiles these rows; the
// cleaner's matcher is built from them.
struct cleanrow {
  const char *re;  // the pattern
  bool repl;       // its matches become CR LF; otherwise they are deleted
};
extern const struct cleanrow cleantable[];
extern const int ncleanrows;

// filter() cleans a whole buffer up to its first NUL and leaves the bytes
// from there on as they are.
int filter(char *buf, int len);

// The cleaner as a pass that can stop after any byte and go on with more.
// The held text is always the cleaning of everything so far; from
// cleanlive() on, later bytes may still change it.
struct cstate;
struct cstate *cleaner();  // the output queue's
// Starts a text; osc: it follows an open ESC ] string; esc: a bare ESC.
void cleaninit(struct cstate *c, bool osc, bool esc);
// Cleans buf[r, end) onto the held text that ends at w (w <= r) and
// returns its new end; buf[end] is NUL. With nulstops a NUL ends the work
// there; otherwise a NUL settles what came before it.
int cleanrun(struct cstate *c, char *buf, int w, int r, int end, bool nulstops);
// Where the bytes that may still change begin, the text ending at w.
int cleanlive(const struct cstate *c, int w);
// Whether the sequence whose kind byte ("[" or "#") stands at from - 1 is
// unfinished: no letter (for "[") or digit (for "#") at or after from.
bool cleanmore(const struct cstate *c, int from, char kind);
// The held bytes moved down by `by`.
void cleanshift(struct cstate *c, int by);
// The bytes before base were written although not settled.
void cleancut(struct cstate *c, int base);
// Everything held was written: start again after it.
void cleanend(struct cstate *c);

// outq.cc: client output on its way to standard output: the pacing rule,
// and the queue that holds the cleaned bytes (or, with -a, the bytes read,
// raw, until the line editor takes them). The relay and the tests drive
// the same calls.
size_t mystrcspn(const char *s, const char *charset);
int expectmore(const char *buf, int len);
int pace(const char *tbuf, ssize_t tlen);

struct outq;
// The one queue, started afresh over buf (BUFMAX bytes); draw: -a, the
// line editor for a window of winrows x wincols.
struct outq *outopen(char *buf, bool draw);
// Room for the next read, at most what fills the buffer to BUFMAX - 1
// bytes; 0 when it is full. *at is where the read goes.
size_t outroom(struct outq *q, char **at);
// n bytes were read where outroom said: clean them in with the held ones.
void outadd(struct outq *q, ssize_t n);
// The cleaned bytes held.
ssize_t outlen(const struct outq *q);
// The leading held bytes that no later client output can change; all of
// them when ended (no more client output can come).
int outsettled(const struct outq *q, bool ended);
// Whether the buffer the reads go to is full.
bool outfull(const struct outq *q);
// Whether the output is through, so that the run may end: nothing is held
// and, ended, the line editor of -a has been told so.
bool outdone(const struct outq *q, bool ended);
// The count of the next write from outdata(): the pacing rule's, at most
// the settled bytes. When that is 0 in a full buffer, its settled bytes;
// all that is held when nothing in a full buffer is settled, or ended.
// With -a, what the line editor gives.
int outcount(struct outq *q, bool ended);
// The count of one last write from outdata(), unpaced, when the relay
// stops: all that is held (with -a, the line editor's next write once it
// was told the end).
int outleft(struct outq *q);
const char *outdata(const struct outq *q);
// n bytes from outdata() were written.
void outtake(struct outq *q, ssize_t n);
// -a: whether the client's being quiet would give out more (the relay
// then bounds its wait), and that it has been quiet long enough.
bool outdue(const struct outq *q);
void outsettle(struct outq *q);
// -a: the line editor's answers for the client, and how many of their
// bytes were written to it.
const char *outreply(const struct outq *q, int *count);
void outreplied(struct outq *q, size_t n);

// draw.cc: the line editor of -a, a small terminal for the client's
// current line. It takes the client's raw output in pieces cut anywhere
// and gives out the lines it shows, without escape sequences or control
// bytes, each ended with CR LF; the current line goes out as drawn when
// the client has been quiet (drawsettle). Its answers to the client's
// queries are collected for the client.
struct draw;
// The one editor, started afresh for a window of rows x cols.
struct draw *drawopen(int rows, int cols);
// Takes bytes and returns how many it took: fewer than n only when its
// output area is full, and then drawnext() has something to write.
size_t drawfeed(struct draw *d, const char *s, size_t n);
// The next write: one line, or a part of one; *count is 0 when nothing may
// go yet. Good until the next drawfeed.
const char *drawnext(const struct draw *d, int *count);
// n bytes from drawnext() were written.
void drawtake(struct draw *d, size_t n);
// Whether anything is still to come out: given out, drawn, or gathered.
bool drawholds(const struct draw *d);
// Whether a settle would give out more of the current line.
bool drawdue(const struct draw *d);
// The client has been quiet: the current line goes out as drawn.
void drawsettle(struct draw *d);
// The client's output has ended: the line goes as it is drawn.
void drawend(struct draw *d);
// Answers for the client, and how many of their bytes were written.
const char *drawreply(const struct draw *d, int *count);
void drawreplied(struct draw *d, size_t n);

#endif
