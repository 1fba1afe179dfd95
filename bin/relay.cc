// The relay: caller input from standard input to the pseudo-terminal
// master, client output from the master through the cleaner to standard
// output, one poll per pass.
//
// A pass, after a wait that reported events, takes these steps in order:
//   1. write held caller input to the master
//   2. the master hung up or failed
//   3. write paced client output to standard output, line after line,
//      until it would block or the pacing rule holds the rest
//   4. standard output hung up or failed
//   5. read caller input
//   6. standard input hung up or failed
//   7. read client output and clean it
// Bytes read in a pass are written in a later pass.
//
// Each direction, caller to client ("input") and client to caller
// ("output"), is open, draining or closed, and changes only by the named
// events below, each traced with -d given twice. While both are open the
// session runs; the first step that ends it (a hang-up, a failure, the end
// of either source) ends the pass, and every open direction starts
// to drain: the same passes, every step taken, until both are closed. A
// direction closes once its source has ended and nothing it holds can
// move, or at once when its sink is gone.
//
// The quiet timeout is a deadline on CLOCK_MONOTONIC, moved on by every
// byte that moves: in the session it ends a session whose client has ended
// or that received a hang-up; in the drain it bounds the wait for the
// client (its output, or its taking the caller's input). What the client
// wrote is delivered for as long as a reader is there.
//
// With -a the line editor's answers to the client's queries go to the
// master ahead of held caller input, and the current line is given out
// once the client has been quiet for SETTLE ms: while that would give out
// more, the wait lasts at most what is left of it.
//
// A wait never asks for what a pass could not act on: a full buffer's
// reader, an empty or held-back buffer's writer, a standard input at its
// end are left out, so an idle relay sleeps in poll. Where the wait can
// take the signals that note a hang-up or the child's exit atomically
// (ppoll), it has no timeout until one of them has come: an idle session
// never wakes.
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "brenvix.h"
#include "config.h"

namespace {

enum { IN, OUT, PTY };
const short ERRS = POLLERR | POLLHUP | POLLNVAL;
const int MAXFAILS = 100;   // failed polls in a row before giving up
const long SETTLE = 50;     // -a: ms of quiet after which the line goes out

// A direction: where it stands, and whether its source may still give
// bytes.
enum dstate { OPEN, DRAINING, CLOSED };
const char *const statename[] = {"open", "draining", "closed"};
struct dir {
  const char *name;
  enum dstate st;
  bool src;
};
struct dir up, down;  // caller to client; client to caller

// Standard input, the source of the input direction. The end of any
// input but a terminal's (a file, /dev/null, a socket's shutdown) is the
// end of the caller's input, as a pipe's hang-up is; a terminal's is not.
struct {
  struct stream s;
  bool ateof;   // its last read returned 0
  bool hungup;  // it hung up: it is read to its end
  bool tty;     // a terminal
} in;

// Standard output, the sink of the output direction.
struct {
  struct stream s;
  bool held;    // the pacing rule chose 0, and nothing was read since
  bool failed;  // a write failed, and said so
} out;

int ptym;
bool ptyclosed;  // the client closed its terminal
bool ptytakes;   // the client still takes input: -a's answers can go
bool ptyfull;    // the wait left the master out: the queue was full
struct pollfd pfds[3];
char *hbuf, *tbuf;
ssize_t hlen;
struct outq *q;
struct timespec lastout;  // -a: when client output was last read
int rval;

// The quiet timeout.
long limit;              // ms
struct timespec due;     // when it runs out
bool stirred;            // something moved since it was set
bool bounded;            // the last wait was bounded by it
volatile sig_atomic_t sawsig;  // sigrx as the clock last saw it
int sawcont;             // continues() as the clock last saw it

bool running;  // the session runs: no step has ended it yet

bool transient(int e) { return e == EINTR || e == EAGAIN || e == EWOULDBLOCK; }

// The one place a direction changes its state.
void move(struct dir *d, enum dstate st, const char *why) {
  if (d->st == st) return;
  if (debug > 1) fprintf(stderr, "%s: %s -> %s: %s\n", d->name, statename[d->st], statename[st], why);
  d->st = st;
}

void dropin() {
  hlen = 0;
  hbuf[0] = '\0';
}

// The events.

// The client can no longer take input: the caller's has nowhere to go.
void inputlost(const char *why) {
  up.src = false;
  ptytakes = false;
  dropin();
  move(&up, CLOSED, why);
}

// Standard input gives no more.
void inputended(const char *why) {
  if (up.src && debug > 1) fprintf(stderr, "input: source ended: %s\n", why);
  up.src = false;
}

// Nobody takes the client's output any more: it is no longer read.
void outputlost(const char *why) {
  down.src = false;
  q = outopen(tbuf, aflag);
  move(&down, CLOSED, why);
}

// The client's output has ended.
void outputended(const char *why) {
  if (down.src && debug > 1) fprintf(stderr, "output: source ended: %s\n", why);
  down.src = false;
}

// A draining direction whose source has ended and that holds nothing that
// can move is closed.
void drained() {
  if (up.st == DRAINING && !up.src && hlen == 0) move(&up, CLOSED, "drained");
  if (down.st == DRAINING && !down.src && outdone(q, true)) move(&down, CLOSED, "drained");
}

ssize_t readin() {
  size_t n = (size_t)(BUFMAX - 1 - hlen);
  if (in.s.sock) return recv(in.s.fd, hbuf + hlen, n, MSG_DONTWAIT);
  return read(in.s.fd, hbuf + hlen, n);
}

ssize_t writeout(const char *p, size_t n) {
  if (out.s.sock) return send(out.s.fd, p, n, MSG_DONTWAIT);
  return write(out.s.fd, p, n);
}

// The session is over: both directions drain. Standard input that hung up
// is read to its end, since what its writer left there is still the
// caller's input; otherwise it is read once more. A hang-up of standard
// input gives the client a whole quiet timeout from now to answer what it
// was sent.
void sessionover(const char *why, bool timedout = false) {
  if (debug > 1) fprintf(stderr, "session: over: %s\n", why);
  running = false;
  if (!timedout) stirred = true;
  if (up.st == OPEN) move(&up, DRAINING, why);
  if (down.st == OPEN) move(&down, DRAINING, why);
  if (up.src && (!in.hungup || in.ateof)) {
    if (!in.ateof && hlen < BUFMAX - 1) {
      ssize_t n = readin();
      if (n > 0) {
        hlen += n;
        hbuf[hlen] = '\0';
      }
    }
    inputended("read once more at the session's end");
  }
}

// The steps of a pass. Each returns false when it ends the session; in
// the drain, "why" names what ended.

int answers() {
  int n;
  outreply(q, &n);
  return n;
}

bool topty() {
  if (!(pfds[PTY].revents & POLLOUT)) return true;
  // -a: the editor's answers go first, between writes of caller input.
  int na = 0;
  const char *a = ptytakes ? outreply(q, &na) : nullptr;
  if (hlen == 0 && na == 0) return true;
  ssize_t n = na > 0 ? write(ptym, a, (size_t)na) : write(ptym, hbuf, (size_t)hlen);
  if (n > 0 && na > 0) {
    outreplied(q, (size_t)n);
    stirred = true;
  } else if (n > 0) {
    hlen -= n;
    memmove(hbuf, hbuf + n, (size_t)hlen + 1);
    stirred = true;
  } else if (n < 0 && !transient(errno)) {
    if (running) fprintf(stderr, "%s: write() failed: %s\n", progname, strerror(errno));
    inputlost("the write to the client failed");
    return false;
  }
  return true;
}

bool ptyflags() {
  short ev = pfds[PTY].revents;
  if (!(ev & ERRS)) return true;
  // What the client wrote is still read to its end; its input is lost.
  inputlost("the client's terminal hung up");
  ptyclosed = true;
  if (ev & (POLLERR | POLLNVAL)) outputended("the client's terminal hung up");
  return false;
}

bool toout() {
  if (!(pfds[OUT].revents & POLLOUT)) return true;
  while (!outdone(q, !down.src)) {
    int count = outcount(q, !down.src);
    // A held sequence: one write of nothing, then no more until a read.
    // With -a a line that waits for the client's quiet writes nothing.
    if (count == 0 && (out.held || aflag)) {
      out.held = true;
      return true;
    }
    ssize_t n = writeout(outdata(q), (size_t)count);
    if (n > 0) {
      outtake(q, n);
      stirred = true;
      if (n < count) return true;
    } else if (n == 0) {
      out.held = count == 0;
      return true;
    } else if (transient(errno)) {
      return true;
    } else {
      // A reader that went away chose to stop reading; anything else is
      // an output error, and the output is incomplete.
      if (errno != EPIPE) {
        if (!out.failed) fprintf(stderr, "%s: write() failed: %s\n", progname, strerror(errno));
        out.failed = true;
        rval = EX_IOERR;
      }
      outputlost(errno == EPIPE ? "the reader went away" : "the write to the caller failed");
      return false;
    }
  }
  return true;
}

bool outflags() {
  if (!(pfds[OUT].revents & ERRS)) return true;
  outputlost("the caller's output hung up");
  return false;
}

bool fromin() {
  if (!(pfds[IN].revents & POLLIN) || hlen >= BUFMAX - 1) return true;
  ssize_t n = readin();
  if (n > 0) {
    hlen += n;
    hbuf[hlen] = '\0';
    stirred = true;
  } else if (n == 0) {
    in.ateof = true;
    if (!running || !in.tty) inputended("the caller's input ended");
    if (running && !in.tty) return false;
  } else if (!transient(errno)) {
    inputended("the read of the caller's input failed");
    return false;
  }
  return true;
}

bool inflags() {
  short ev = pfds[IN].revents;
  if (!(ev & ERRS)) return true;
  bool failed = ev & (POLLERR | POLLNVAL);
  if (running) {
    in.hungup = !failed;
    if (failed) inputended("the caller's input failed");
    return false;
  }
  if (failed || !(ev & POLLIN)) inputended("the caller's input hung up");
  return true;
}

bool frompty() {
  // A queue that was full when the wait began and that this pass's writes
  // have emptied is filled again at once: the client is most likely ahead,
  // and a read that finds nothing costs no more than the wait it saves.
  bool emptied = ptyfull && !outfull(q);
  // A hang-up without data is read too: the client's last write may have
  // come after the wait looked for data, and the read finds it. Where it
  // finds nothing, the output has ended, so a hang-up that stays reported
  // is not read again.
  short ev = pfds[PTY].revents;
  bool hup = (ev & POLLHUP) && !(ev & POLLIN) && (pfds[PTY].events & POLLIN);
  if (!(ev & POLLIN) && !emptied && !hup) return true;
  char *at;
  size_t room = outroom(q, &at);
  if (room == 0) return true;
  ssize_t n = read(ptym, at, room);
  if (n > 0) {
    logread(at, (size_t)n);
    outadd(q, n);
    out.held = false;
    stirred = true;
    if (aflag) clock_gettime(CLOCK_MONOTONIC, &lastout);
  } else if (n == 0 ? !running || hup : hup || !transient(errno)) {
    // The end of the client's output (EIO once its side is closed).
    outputended("the client's output ended");
    ptyclosed = true;
    return false;
  }
  return true;
}

// One pass after a wait that reported events. In the session the first
// step that ends it ends the pass; in the drain every step runs.
void pass() {
  static const struct {
    bool (*fn)();
    const char *why;
  } steps[] = {
      {topty, "the write to the client failed"},
      {ptyflags, "the client's terminal hung up"},
      {toout, "the caller's output ended"},
      {outflags, "the caller's output hung up"},
      {fromin, "the caller's input ended or failed"},
      {inflags, "the caller's input hung up"},
      {frompty, "the client's output ended"},
  };
  for (auto &step : steps)
    if (!step.fn() && running) return sessionover(step.why);
}

void setevents() {
  pfds[IN].events = up.src && !in.ateof && hlen < BUFMAX - 1 ? POLLIN : 0;
  pfds[OUT].events = down.st != CLOSED && !outdone(q, !down.src) && (!out.held || !down.src) ? POLLOUT : 0;
  ptyfull = down.src && outfull(q);
  pfds[PTY].events = (short)((down.src && !ptyfull ? POLLIN : 0) |
                             ((up.st != CLOSED && hlen > 0) || (ptytakes && answers() > 0)
                                  ? POLLOUT
                                  : 0));
  // In the session every descriptor is watched for its hang-up; in the
  // drain only what can still move, so that a hang-up that stays reported
  // does not wake every poll. A master left out because the queue is full
  // is not watched either: asking the terminal waits for the client's
  // output still on its way, and the read after the next write finds its
  // end as well as the wait would.
  const int fds[3] = {in.s.fd, out.s.fd, ptym};
  for (int i = IN; i <= PTY; i++) {
    bool watch = running && !(i == PTY && ptyfull);
    pfds[i].fd = watch || pfds[i].events ? fds[i] : -1;
  }
}

long msleft(const struct timespec &now) {
  long ms = (due.tv_sec - now.tv_sec) * 1000 + (due.tv_nsec - now.tv_nsec) / 1000000;
  return ms < 0 ? 0 : ms;
}

// Whether the quiet timeout bounds the next wait.
bool quietbounds() {
  if (running) {
#ifdef HAVE_PPOLL
    return sigrx != 0;
#else
    return true;  // the wait must come back to look at sigrx
#endif
  }
  // Waiting for the client is bounded; waiting only for the reader is not.
  return pfds[PTY].fd >= 0 || pfds[IN].fd >= 0;
}

// Restarts the quiet timeout where something moved (or a signal came) and
// says how long the next wait may last, in ms; -1 without end.
int waittime() {
  // A hang-up or the child's exit noted since the clock last looked
  // restarts it: the session then ends after a whole quiet timeout.
  if (sigrx != sawsig) {
    sawsig = sigrx;
    if (running) stirred = true;
  }
  bounded = quietbounds();
  // While the timeout bounds no wait the clock is not read: what moved
  // sets the deadline once it does (a session's busy passes cost nothing).
  if (!bounded) return -1;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  if (stirred) {
    due.tv_sec = now.tv_sec + limit / 1000;
    due.tv_nsec = now.tv_nsec + limit % 1000 * 1000000L;
    if (due.tv_nsec >= 1000000000L) {
      due.tv_sec++;
      due.tv_nsec -= 1000000000L;
    }
    stirred = false;
  }
  return (int)msleft(now);
}

// -a: ms since client output was last read.
long sincelast() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - lastout.tv_sec) * 1000 + (now.tv_nsec - lastout.tv_nsec) / 1000000;
}

// -a: the client has been quiet long enough: the line goes out as drawn.
void settle() {
  if (outdue(q) && sincelast() >= SETTLE) {
    outsettle(q);
    out.held = false;
  }
}

// -a: the wait lasts until the settle at the latest. settle() ran just
// before, so at least 1 ms is left of it.
int settlewait(int wait) {
  if (!outdue(q)) return wait;
  long left = SETTLE - sincelast();
  if (left < 1) left = 1;
  if (wait >= 0 && wait <= left) return wait;
  return (int)left;
}

// After a wait: the quiet timeout may have run out, whatever woke it.
void quietcheck() {
  // A stop is no quiet of the client's: once continued, the clock starts
  // again, and what the client wrote meanwhile is read first.
  if (continues() != sawcont) {
    sawcont = continues();
    stirred = true;
  }
  if (!bounded || stirred) return;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  if (msleft(now) > 0) return;
  if (!running) {
    // The client had its time: what it still owes is given up.
    inputlost("the client took no input within the quiet timeout");
    outputended("the client was quiet for the quiet timeout");
  } else if (sigrx) {
    sessionover("quiet after a hang-up or the client's exit", true);
  }
}

void pause10ms() {
  struct timespec ts = {0, 10 * 1000 * 1000};
  nanosleep(&ts, nullptr);
}

void init(int m, const struct stream *i, const struct stream *o, char *h, char *t) {
  up = {"input", OPEN, true};
  down = {"output", OPEN, true};
  in.s = *i;
  in.ateof = in.hungup = false;
  in.tty = isatty(i->fd);
  out.s = *o;
  out.held = out.failed = false;
  ptym = m;
  ptyclosed = false;
  ptytakes = true;
  running = true;
  hbuf = h;
  tbuf = t;
  dropin();
  q = outopen(t, aflag);
  clock_gettime(CLOCK_MONOTONIC, &lastout);
  limit = (long)timeo * 1000;
  stirred = true;
  bounded = false;
  sawsig = sigrx;
  sawcont = continues();
  rval = 0;
  for (auto &p : pfds) p = {-1, 0, 0};
}

}  // namespace

int relay(int m, const struct stream *i, const struct stream *o, char *h, char *t) {
  init(m, i, o, h, t);
  int fails = 0;
  // The signals that set sigrx are taken only while waiting.
  sigset_t waitmask, notes;
  sigemptyset(&notes);
  sigaddset(&notes, SIGCHLD);
  sigaddset(&notes, SIGHUP);
  sigprocmask(SIG_BLOCK, &notes, &waitmask);
  while (up.st != CLOSED || down.st != CLOSED) {
    settle();
    setevents();
    int wait = settlewait(waittime());
#ifdef HAVE_PPOLL
    struct timespec ts = {wait / 1000, (wait % 1000) * 1000000L};
    int n = ppoll(pfds, 3, wait < 0 ? nullptr : &ts, &waitmask);
#else
    sigprocmask(SIG_SETMASK, &waitmask, nullptr);
    int n = poll(pfds, 3, wait);
    sigprocmask(SIG_BLOCK, &notes, nullptr);
#endif
    if (n > 0) {
      fails = 0;
      pass();
    } else if (n == 0) {
      fails = 0;
    } else if (transient(errno)) {
      // A signal restarts the idle clock: a hang-up or the child's exit
      // ends the session after a whole quiet timeout.
      if (running) stirred = true;
    } else {
      rval = EX_IOERR;
      if (++fails >= MAXFAILS) {
        fprintf(stderr, "%s: poll() failed: %s\n", progname, strerror(errno));
        break;
      }
      pause10ms();
    }
    quietcheck();
    drained();
  }
  sigprocmask(SIG_SETMASK, &waitmask, nullptr);

  // Only a failing poll leaves output behind: what is held goes as it is,
  // if standard output takes it.
  int left = down.st != CLOSED ? outleft(q) : 0;
  if (left > 0) writeout(outdata(q), (size_t)left);
  // Nothing at the end may stop the program: a background job drains its
  // terminal and puts it back instead of stopping for SIGTTOU.
  sigset_t ttou;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, nullptr);
  if (isatty(out.s.fd)) tcdrain(out.s.fd);
  tcdrain(ptym);
  reapend(ptyclosed);
  return rval;
}
