// The relay: caller input from standard input to the pseudo-terminal
// master, client output from the master through the output queue to
// standard output, one poll per pass.
//
// A pass, after a wait that reported events, takes these steps in order:
//   1. write to the master: the queue's answers first, then caller input
//   2. the master hung up or failed
//   3. write client output to standard output, as the queue gives it,
//      until it would block or the queue holds the rest back
//   4. standard output hung up or failed
//   5. read caller input
//   6. standard input hung up or failed
//   7. read client output into the queue
// Bytes read in a pass are written in a later pass.
//
// The two directions, caller to client ("input") and client to caller
// ("output"), each have one state:
//   open      the session runs
//   draining  the session is over; the direction's source is still read
//   flushing  its source has ended; what it holds still goes to its sink
//   closed    all it held went
//   lost      its sink is gone, and what it held with it
// A state changes only by the events below, each of which checks the
// state it starts from (a wrong one is a program error, traced with -d
// given twice, and the event does nothing); -d given twice traces every
// change. Both directions are open while the session runs; the first
// event that moves one on ends the session (it ends the pass too), and
// the other starts to drain: the same passes, every step taken, until
// both are closed or lost.
//
// The quiet timeout is a deadline on CLOCK_MONOTONIC, moved on by every
// byte that moves: in the session it ends a session whose client has ended
// or that received a hang-up; in the drain it bounds the wait for the
// client (its output, or its taking the caller's input). What the client
// wrote is delivered for as long as a reader is there.
//
// A wait never asks for what a pass could not act on: a full queue's
// reader, an empty or held-back writer, a standard input at its end are
// left out, so an idle relay sleeps in poll. Where the wait can take the
// signals that note a hang-up or the child's exit atomically (ppoll), it
// has no timeout until one of them has come: an idle session never wakes.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "brenvix.h"
#include "config.h"
#include "log.h"
#include "outq.h"

namespace {

enum { IN, OUT, PTY };
const short ERRS = POLLERR | POLLHUP | POLLNVAL;
const int RETRY = 10;       // ms before a regular file at its end is read again,
const int RETRYMAX = 1000;  // doubling up to this while it does not grow
const int MAXFAILS = 100;   // failed polls in a row before giving up

enum dstate { OPEN, DRAINING, FLUSHING, CLOSED, LOST };
const char *const statename[] = {"open", "draining", "flushing", "closed", "lost"};
// Sets of states, for the events' starts.
constexpr unsigned of(dstate s) { return 1u << s; }
const unsigned READING = of(OPEN) | of(DRAINING);  // its source may still give bytes
const unsigned HOLDING = READING | of(FLUSHING);   // what it holds may still go

struct direction {
  const char *name;
  enum dstate st;
};

// Why a direction or the session moves on.
enum reason {
  CLIENTWRITE,   // the write to the client failed
  CLIENTHUP,     // the client's terminal hung up
  READERWENT,    // the reader went away
  CALLERWRITE,   // the write to the caller failed
  OUTHUP,        // the caller's output hung up
  INREAD,        // the read of the caller's input failed
  INFAIL,        // the caller's input failed
  INHUP,         // the caller's input hung up
  INEND,         // the caller's input ended
  OUTEND,        // the client's output ended
  SESSIONQUIET,  // quiet after a hang-up or the client's exit
  NOTAKE,        // the client took no input within the quiet timeout
  SILENT,        // the client was quiet for the quiet timeout
  ONCEMORE,      // read once more at the session's end
  DRAINED,       // all it held went
};
const char *const reasons[] = {
    "the write to the client failed",
    "the client's terminal hung up",
    "the reader went away",
    "the write to the caller failed",
    "the caller's output hung up",
    "the read of the caller's input failed",
    "the caller's input failed",
    "the caller's input hung up",
    "the caller's input ended",
    "the client's output ended",
    "quiet after a hang-up or the client's exit",
    "the client took no input within the quiet timeout",
    "the client was quiet for the quiet timeout",
    "read once more at the session's end",
    "drained",
};
static_assert(sizeof reasons / sizeof reasons[0] == DRAINED + 1, "a reason without its text");

struct relay {
  struct direction input, output;
  struct {
    struct stream s;  // standard input, the input's source
    bool ateof;       // its last read returned 0
    bool regular;     // a regular file, which may grow
    int retry;        // ms before it is read again at its end
  } callerin;
  struct stream callerout;  // standard output, the output's sink
  int ptym;
  bool clientclosed;  // the client closed its terminal
  bool leftout;       // the wait left the master out: the queue was full
  struct pollfd pfds[3];
  char *hbuf;  // caller input on its way to the client, hlen bytes
  ssize_t hlen;
  struct outq *q;  // client output on its way to the caller
  int rval;
  // The quiet timeout.
  long limit;           // ms
  struct timespec due;  // when it runs out
  bool stirred;         // something moved since it was set
  bool bounded;         // the last wait was bounded by it
  int sawsig;           // sigrx as the clock last saw it
  int sawcont;          // continues() as the clock last saw it
};

bool transient(int e) { return e == EINTR || e == EAGAIN || e == EWOULDBLOCK; }
bool isin(const struct direction &d, unsigned states) { return states & of(d.st); }
bool insession(const struct relay *r) { return r->input.st == OPEN || r->output.st == OPEN; }

// The one place a direction changes its state: event moves it from one of
// the states `from` to `to`, or, where it stands elsewhere, does nothing.
bool move(struct direction *d, const char *event, unsigned from, enum dstate to, enum reason why) {
  if (!(from & of(d->st))) {
    if (debug > 1)
      fprintf(stderr, "%s: %s in state %s: a program error, ignored\n", d->name, event,
              statename[d->st]);
    return false;
  }
  if (debug > 1) fprintf(stderr, "%s: %s -> %s: %s\n", d->name, statename[d->st], statename[to], reasons[why]);
  d->st = to;
  return true;
}

ssize_t readin(struct relay *r) {
  size_t n = (size_t)(BUFMAX - 1 - r->hlen);
  if (r->callerin.s.sock) return recv(r->callerin.s.fd, r->hbuf + r->hlen, n, MSG_DONTWAIT);
  return read(r->callerin.s.fd, r->hbuf + r->hlen, n);
}

ssize_t writeout(struct relay *r, const char *p, size_t n) {
  if (r->callerout.sock) return send(r->callerout.fd, p, n, MSG_DONTWAIT);
  return write(r->callerout.fd, p, n);
}

// The events.

// The session is over: a direction still open starts to drain. Standard
// input is read once more, since what its writer left there is still the
// caller's input. quiet: the session ended by the quiet timeout, which
// is not restarted.
void endsession(struct relay *r, enum reason why, bool quiet = false) {
  if (!insession(r)) {
    if (debug > 1) fprintf(stderr, "session: over again: a program error, ignored\n");
    return;
  }
  if (debug > 1) fprintf(stderr, "session: over: %s\n", reasons[why]);
  if (!quiet) r->stirred = true;
  if (r->output.st == OPEN) move(&r->output, "the session's end", of(OPEN), DRAINING, why);
  if (r->input.st == OPEN) {
    if (!r->callerin.ateof && r->hlen < BUFMAX - 1) {
      ssize_t n = readin(r);
      if (n > 0) {
        r->hlen += n;
        r->hbuf[r->hlen] = '\0';
      }
    }
    move(&r->input, "the session's end", of(OPEN), FLUSHING, ONCEMORE);
  }
}

// The client can no longer take input: the caller's has nowhere to go.
void inputlost(struct relay *r, enum reason why) {
  if (!move(&r->input, "input lost", ~of(LOST), LOST, why)) return;
  r->hlen = 0;
  r->hbuf[0] = '\0';
  if (insession(r)) endsession(r, why);
}

// Standard input gives no more; what it gave still goes.
void inputended(struct relay *r, enum reason why) {
  if (!move(&r->input, "input ended", READING, FLUSHING, why)) return;
  if (insession(r)) endsession(r, why);
}

// Standard input hung up in the session: the session ends, and it is read
// to its end, since what its writer left there is still the caller's input
// (the client has a whole quiet timeout from now to answer it).
void inputhungup(struct relay *r) {
  enum dstate to = r->callerin.ateof ? FLUSHING : DRAINING;
  if (!move(&r->input, "input hung up", of(OPEN), to, INHUP)) return;
  endsession(r, INHUP);
}

// Nobody takes the client's output any more: it is no longer read.
void outputlost(struct relay *r, enum reason why) {
  if (!move(&r->output, "output lost", HOLDING, LOST, why)) return;
  r->q->drop();
  if (insession(r)) endsession(r, why);
}

// The client's output has ended; what the queue holds still goes.
void outputended(struct relay *r, enum reason why) {
  if (!move(&r->output, "output ended", READING, FLUSHING, why)) return;
  r->q->end();
  if (insession(r)) endsession(r, why);
}

// A flushing direction that holds nothing more is closed.
void drained(struct relay *r) {
  if (r->input.st == FLUSHING && r->hlen == 0) move(&r->input, "drained", of(FLUSHING), CLOSED, DRAINED);
  if (r->output.st == FLUSHING && r->q->done())
    move(&r->output, "drained", of(FLUSHING), CLOSED, DRAINED);
}

// The steps of a pass.

void toclient(struct relay *r) {
  if (!(r->pfds[PTY].revents & POLLOUT)) return;
  // The queue's answers go first, between writes of caller input.
  const char *a = nullptr;
  size_t na = r->input.st != LOST ? r->q->answers(&a) : 0;
  if (r->hlen == 0 && na == 0) return;
  ssize_t n = na > 0 ? write(r->ptym, a, na) : write(r->ptym, r->hbuf, (size_t)r->hlen);
  if (n > 0 && na > 0) {
    r->q->answered((size_t)n);
    r->stirred = true;
  } else if (n > 0) {
    r->hlen -= n;
    memmove(r->hbuf, r->hbuf + n, (size_t)r->hlen + 1);
    r->stirred = true;
  } else if (n < 0 && !transient(errno)) {
    if (insession(r)) fprintf(stderr, "%s: write() failed: %s\n", progname, strerror(errno));
    inputlost(r, CLIENTWRITE);
  }
}

void masterflags(struct relay *r) {
  short ev = r->pfds[PTY].revents;
  if (!(ev & ERRS)) return;
  // What the client wrote is still read to its end; its input is lost.
  r->clientclosed = true;
  if (r->input.st != LOST) inputlost(r, CLIENTHUP);
  if ((ev & (POLLERR | POLLNVAL)) && isin(r->output, READING)) outputended(r, CLIENTHUP);
}

void tocaller(struct relay *r) {
  if (!(r->pfds[OUT].revents & POLLOUT)) return;
  while (!r->q->done()) {
    const char *p;
    int count = r->q->next(&p);
    if (count < 0) return;
    ssize_t n = writeout(r, p, (size_t)count);
    if (n > 0) {
      r->q->wrote((size_t)n);
      r->stirred = true;
      if (n < count) return;
    } else if (n == 0 || transient(errno)) {
      return;
    } else {
      // A reader that went away chose to stop reading; anything else is
      // an output error, and the output is incomplete.
      int e = errno;
      if (e != EPIPE) {
        fprintf(stderr, "%s: write() failed: %s\n", progname, strerror(e));
        r->rval = EX_IOERR;
      }
      outputlost(r, e == EPIPE ? READERWENT : CALLERWRITE);
      return;
    }
  }
}

void outflags(struct relay *r) {
  if ((r->pfds[OUT].revents & ERRS) && isin(r->output, HOLDING)) outputlost(r, OUTHUP);
}

void fromcaller(struct relay *r) {
  if (!isin(r->input, READING) || !(r->pfds[IN].revents & POLLIN) || r->hlen >= BUFMAX - 1) return;
  ssize_t n = readin(r);
  if (n > 0) {
    r->hlen += n;
    r->hbuf[r->hlen] = '\0';
    r->stirred = true;
    r->callerin.retry = RETRY;
  } else if (n == 0) {
    // In the session an end of file ends nothing: a regular file may grow.
    r->callerin.ateof = true;
    if (r->input.st == DRAINING) inputended(r, INEND);
  } else if (!transient(errno)) {
    inputended(r, INREAD);
  }
}

void inflags(struct relay *r) {
  short ev = r->pfds[IN].revents;
  if (!(ev & ERRS)) return;
  bool failed = ev & (POLLERR | POLLNVAL);
  if (r->input.st == OPEN) {
    if (failed)
      inputended(r, INFAIL);
    else
      inputhungup(r);
  } else if (r->input.st == DRAINING && (failed || !(ev & POLLIN))) {
    inputended(r, INHUP);
  }
}

void fromclient(struct relay *r) {
  if (!isin(r->output, READING)) return;
  // A queue that was full when the wait began and that this pass's writes
  // have emptied is filled again at once: the client is most likely ahead,
  // and a read that finds nothing costs no more than the wait it saves.
  bool emptied = r->leftout && !r->q->full();
  // A hang-up without data is read too: the client's last write may have
  // come after the wait looked for data, and the read finds it. Where it
  // finds nothing, the output has ended, so a hang-up that stays reported
  // is not read again.
  short ev = r->pfds[PTY].revents;
  bool hup = (ev & POLLHUP) && !(ev & POLLIN) && (r->pfds[PTY].events & POLLIN);
  if (!(ev & POLLIN) && !emptied && !hup) return;
  char *at;
  size_t room = r->q->room(&at);
  if (room == 0) return;
  ssize_t n = read(r->ptym, at, room);
  if (n > 0) {
    logread(at, (size_t)n);
    r->q->added((size_t)n);
    r->stirred = true;
  } else if (n == 0 ? r->output.st == DRAINING || hup : hup || !transient(errno)) {
    // The end of the client's output (EIO once its side is closed).
    r->clientclosed = true;
    outputended(r, OUTEND);
  }
}

// One pass after a wait that reported events. In the session the step
// that ends it ends the pass; in the drain every step runs.
void pass(struct relay *r) {
  static void (*const steps[])(struct relay *) = {toclient,   masterflags, tocaller,  outflags,
                                                  fromcaller, inflags,     fromclient};
  for (auto step : steps) {
    bool was = insession(r);
    step(r);
    if (was && !insession(r)) return;
  }
}

void setevents(struct relay *r) {
  struct pollfd *p = r->pfds;
  p[IN].events = isin(r->input, READING) && !r->callerin.ateof && r->hlen < BUFMAX - 1 ? POLLIN : 0;
  p[OUT].events = isin(r->output, HOLDING) && r->q->ready() ? POLLOUT : 0;
  r->leftout = isin(r->output, READING) && r->q->full();
  const char *a;
  bool towrite = (isin(r->input, HOLDING) && r->hlen > 0) || (r->input.st != LOST && r->q->answers(&a) > 0);
  p[PTY].events = (short)((isin(r->output, READING) && !r->leftout ? POLLIN : 0) | (towrite ? POLLOUT : 0));
  // In the session every descriptor is watched for its hang-up; in the
  // drain only what can still move, so that a hang-up that stays reported
  // does not wake every poll. A master left out because the queue is full
  // is not watched either: asking the terminal waits for the client's
  // output still on its way, and the read after the next write finds its
  // end as well as the wait would.
  const int fds[3] = {r->callerin.s.fd, r->callerout.fd, r->ptym};
  for (int i = IN; i <= PTY; i++) {
    bool watch = insession(r) && !(i == PTY && r->leftout);
    p[i].fd = watch || p[i].events ? fds[i] : -1;
  }
}

long msleft(const struct relay *r, const struct timespec &now) {
  long ms = (r->due.tv_sec - now.tv_sec) * 1000 + (r->due.tv_nsec - now.tv_nsec) / 1000000;
  return ms < 0 ? 0 : ms;
}

// Whether the quiet timeout bounds the next wait.
bool quietbounds(const struct relay *r) {
  if (insession(r)) {
#ifdef HAVE_PPOLL
    return sigrx != 0;
#else
    return true;  // the wait must come back to look at sigrx
#endif
  }
  // Waiting for the client is bounded; waiting only for the reader is not.
  return r->pfds[PTY].fd >= 0 || r->pfds[IN].fd >= 0;
}

// Restarts the quiet timeout where something moved (or a signal came) and
// says how long the next wait may last, in ms; -1 without end. *retrying:
// the wait ends for a regular standard input to be read again.
int waittime(struct relay *r, bool *retrying) {
  // A hang-up or the child's exit noted since the clock last looked
  // restarts it: the session then ends after a whole quiet timeout.
  if (sigrx != r->sawsig) {
    r->sawsig = sigrx;
    if (insession(r)) r->stirred = true;
  }
  r->bounded = quietbounds(r);
  *retrying = r->input.st == OPEN && r->callerin.regular && r->callerin.ateof;
  // While the timeout bounds no wait the clock is not read: what moved
  // sets the deadline once it does (a session's busy passes cost nothing).
  if (!r->bounded) return *retrying ? r->callerin.retry : -1;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  if (r->stirred) {
    r->due.tv_sec = now.tv_sec + r->limit / 1000;
    r->due.tv_nsec = now.tv_nsec + r->limit % 1000 * 1000000L;
    if (r->due.tv_nsec >= 1000000000L) {
      r->due.tv_sec++;
      r->due.tv_nsec -= 1000000000L;
    }
    r->stirred = false;
  }
  long left = msleft(r, now);
  if (*retrying && r->callerin.retry < left) return r->callerin.retry;
  *retrying = false;
  return (int)left;
}

// After a wait: the quiet timeout may have run out, whatever woke it.
void quietcheck(struct relay *r) {
  // A stop is no quiet of the client's: once continued, the clock starts
  // again, and what the client wrote meanwhile is read first.
  if (continues() != r->sawcont) {
    r->sawcont = continues();
    r->stirred = true;
  }
  if (!r->bounded || r->stirred) return;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  if (msleft(r, now) > 0) return;
  if (insession(r)) {
    if (sigrx) endsession(r, SESSIONQUIET, true);
    return;
  }
  // The client had its time: what it still owes is given up.
  if (r->input.st != LOST) inputlost(r, NOTAKE);
  if (isin(r->output, READING)) outputended(r, SILENT);
}

// A regular standard input at its end is read again: it may have grown.
void retryin(struct relay *r) {
  r->callerin.ateof = false;
  r->callerin.retry = r->callerin.retry * 2 < RETRYMAX ? r->callerin.retry * 2 : RETRYMAX;
}

void pause10ms() {
  struct timespec ts = {0, 10 * 1000 * 1000};
  nanosleep(&ts, nullptr);
}

bool finished(const struct direction &d) { return d.st == CLOSED || d.st == LOST; }

}  // namespace

int relay(int ptym, const struct stream *callerin, const struct stream *callerout, char *hbuf,
          struct outq *q) {
  struct relay r = {};
  r.input = {"input", OPEN};
  r.output = {"output", OPEN};
  r.callerin.s = *callerin;
  struct stat st;
  r.callerin.regular = fstat(callerin->fd, &st) == 0 && S_ISREG(st.st_mode);
  r.callerin.retry = RETRY;
  r.callerout = *callerout;
  r.ptym = ptym;
  r.hbuf = hbuf;
  r.hbuf[0] = '\0';
  r.q = q;
  r.limit = (long)timeo * 1000;
  r.stirred = true;
  r.sawsig = sigrx;
  r.sawcont = continues();
  for (auto &p : r.pfds) p = {-1, 0, 0};

  int fails = 0;
  // The signals that set sigrx are taken only while waiting.
  sigset_t waitmask, notes;
  sigemptyset(&notes);
  sigaddset(&notes, SIGCHLD);
  sigaddset(&notes, SIGHUP);
  sigprocmask(SIG_BLOCK, &notes, &waitmask);
  while (!finished(r.input) || !finished(r.output)) {
    int settling = r.q->settle();
    setevents(&r);
    bool retrying;
    int wait = waittime(&r, &retrying);
    // The queue's next settle bounds the wait too.
    if (settling >= 0 && (wait < 0 || wait > settling)) {
      wait = settling;
      retrying = false;
    }
#ifdef HAVE_PPOLL
    struct timespec ts = {wait / 1000, (wait % 1000) * 1000000L};
    int n = ppoll(r.pfds, 3, wait < 0 ? nullptr : &ts, &waitmask);
#else
    sigprocmask(SIG_SETMASK, &waitmask, nullptr);
    int n = poll(r.pfds, 3, wait);
    sigprocmask(SIG_BLOCK, &notes, nullptr);
#endif
    if (n > 0) {
      fails = 0;
      pass(&r);
    } else if (n == 0) {
      fails = 0;
      if (retrying) retryin(&r);
    } else if (transient(errno)) {
      // A signal restarts the idle clock: a hang-up or the child's exit
      // ends the session after a whole quiet timeout.
      if (insession(&r)) r.stirred = true;
    } else {
      r.rval = EX_IOERR;
      if (++fails >= MAXFAILS) {
        fprintf(stderr, "%s: poll() failed: %s\n", progname, strerror(errno));
        break;
      }
      pause10ms();
    }
    quietcheck(&r);
    drained(&r);
  }
  sigprocmask(SIG_SETMASK, &waitmask, nullptr);

  // Only a failing poll leaves output behind: what is held goes as it is,
  // if standard output takes it.
  const char *p;
  int left = finished(r.output) ? 0 : r.q->rest(&p);
  if (left > 0) writeout(&r, p, (size_t)left);
  // Nothing at the end may stop the program: a background job drains its
  // terminal and puts it back instead of stopping for SIGTTOU.
  sigset_t ttou;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, nullptr);
  if (isatty(r.callerout.fd)) tcdrain(r.callerout.fd);
  tcdrain(ptym);
  reapend(r.clientclosed);
  return r.rval;
}
