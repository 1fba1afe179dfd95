// The relay: caller input from standard input to the pseudo-terminal
// master, client output from the master through the cleaner to standard
// output, one poll per pass.
//
// A pass, after a wait that reported events, takes these steps in order:
//   1. write held caller input to the master
//   2. the master hung up or failed: the session is over
//   3. write paced client output to standard output, line after line,
//      until it would block or the pacing rule holds the rest
//   4. standard output hung up or failed: the session is over
//   5. read caller input
//   6. standard input hung up or failed: the session is over
//   7. read client output and clean it
// Bytes read in a pass are written in a later pass.
//
// When the session is over the relay drains: it goes on with the same
// passes, every step taken, until nothing can move any more. The quiet
// timeout bounds only the wait for the client (its output, or its taking
// the caller's input); what the client wrote is delivered for as long as
// a reader is there.
//
// A wait never asks for what a pass could not act on: a full buffer's
// reader, an empty or held-back buffer's writer, a standard input at its
// end are left out, so an idle relay sleeps in poll. Where the wait can
// take the signals that note a hang-up or the child's exit atomically
// (ppoll), it has no timeout until one of them has come: an idle session
// never wakes.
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

namespace {

enum { IN, OUT, PTY };
enum { EX_IOERR = 74 };
const short ERRS = POLLERR | POLLHUP | POLLNVAL;
const int RETRY = 10;     // ms before a regular file at its end is read again,
const int RETRYMAX = 1000;  // doubling up to this while it does not grow
const int MAXFAILS = 100; // failed polls in a row before giving up

// Standard input, the caller's input on its way to the client.
struct {
  struct stream s;
  bool open;     // it may still give bytes
  bool ateof;    // its last read returned 0
  bool hungup;   // it hung up: it is read to its end
  bool regular;  // a regular file, which may grow
  int retry;     // ms before it is read again at its end
} in;

// Standard output, the client's output on its way to the caller.
struct {
  struct stream s;
  bool open;     // it still takes bytes
  bool held;     // the pacing rule chose 0, and nothing was read since
  bool failed;   // a write failed, and said so
} out;

// The master, the client's side.
struct {
  int fd;
  bool readable;  // the client's output has not ended
  bool writable;  // the client still takes input
  bool closed;    // the client closed its terminal
} pty;

struct pollfd pfds[3];
char *hbuf;
ssize_t hlen;
struct outq q;
struct draw drawing;  // -a: the line editor
bool draining;  // the session is over; what can still move, moves
long quiet;     // ms in which no byte moved
int rval;

bool transient(int e) { return e == EINTR || e == EAGAIN || e == EWOULDBLOCK; }

// Can bytes still go from the caller to the client, or the other way?
bool inputmoves() { return pty.writable && (hlen > 0 || in.open); }
bool outputmoves() { return out.open && (pty.readable || !outdone(&q, true)); }
bool over() { return draining && !inputmoves() && !outputmoves(); }

ssize_t readin() {
  size_t n = (size_t)(BUFMAX - 1 - hlen);
  if (in.s.sock) return recv(in.s.fd, hbuf + hlen, n, MSG_DONTWAIT);
  return read(in.s.fd, hbuf + hlen, n);
}

ssize_t writeout(const char *p, size_t n) {
  if (out.s.sock) return send(out.s.fd, p, n, MSG_DONTWAIT);
  return write(out.s.fd, p, n);
}

void dropin() {
  hlen = 0;
  hbuf[0] = '\0';
}

// The client can no longer take input: the caller's has nowhere to go.
void closeinput() {
  pty.writable = false;
  in.open = false;
  dropin();
}

// Nobody takes the client's output any more: it is no longer read.
void closeoutput() {
  out.open = false;
  pty.readable = false;
  outinit(&q, q.buf, q.draw);
}

// The steps of a pass. Each returns false when it ends the session.

bool topty() {
  if (!(pfds[PTY].revents & POLLOUT) || hlen == 0) return true;
  ssize_t n = write(pty.fd, hbuf, (size_t)hlen);
  if (n > 0) {
    hlen -= n;
    memmove(hbuf, hbuf + n, (size_t)hlen + 1);
    quiet = 0;
  } else if (n < 0 && !transient(errno)) {
    if (!draining) fprintf(stderr, "%s: write() failed: %s\n", progname, strerror(errno));
    closeinput();
    return false;
  }
  return true;
}

bool ptyflags() {
  short ev = pfds[PTY].revents;
  if (!(ev & ERRS)) return true;
  // What the client wrote is still read to its end; its input is lost.
  closeinput();
  pty.closed = true;
  if (ev & (POLLERR | POLLNVAL)) pty.readable = false;
  return false;
}

bool toout() {
  if (!(pfds[OUT].revents & POLLOUT)) return true;
  while (!outdone(&q, !pty.readable)) {
    int count = outcount(&q, !pty.readable);
    // A held sequence: one write of nothing, then no more until a read.
    if (count == 0 && out.held) return true;
    ssize_t n = writeout(outdata(&q), (size_t)count);
    if (n > 0) {
      outtake(&q, n);
      quiet = 0;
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
      closeoutput();
      return false;
    }
  }
  return true;
}

bool outflags() {
  if (!(pfds[OUT].revents & ERRS)) return true;
  closeoutput();
  return false;
}

bool fromin() {
  if (!(pfds[IN].revents & POLLIN) || hlen >= BUFMAX - 1) return true;
  ssize_t n = readin();
  if (n > 0) {
    hlen += n;
    hbuf[hlen] = '\0';
    quiet = 0;
    in.retry = RETRY;
  } else if (n == 0) {
    in.ateof = true;
    if (draining) in.open = false;
  } else if (!transient(errno)) {
    in.open = false;
    return false;
  }
  return true;
}

bool inflags() {
  short ev = pfds[IN].revents;
  if (!(ev & ERRS)) return true;
  bool failed = ev & (POLLERR | POLLNVAL);
  if (!draining) {
    in.hungup = !failed;
    if (failed) in.open = false;
    return false;
  }
  if (failed || !(ev & POLLIN)) in.open = false;
  return true;
}

bool frompty() {
  // A hang-up without data is read too: the client's last write may have
  // come after the wait looked for data, and the read finds it. Where it
  // finds nothing, the output has ended, so a hang-up that stays reported
  // is not read again.
  short ev = pfds[PTY].revents;
  bool hup = (ev & POLLHUP) && !(ev & POLLIN) && (pfds[PTY].events & POLLIN);
  if (!(ev & POLLIN) && !hup) return true;
  char *at;
  size_t room = outroom(&q, &at);
  if (room == 0) return true;
  ssize_t n = read(pty.fd, at, room);
  if (n > 0) {
    outadd(&q, n);
    out.held = false;
    quiet = 0;
  } else if (n == 0 ? draining || hup : hup || !transient(errno)) {
    // The end of the client's output (EIO once its side is closed).
    pty.readable = false;
    pty.closed = true;
    return false;
  }
  return true;
}

// The session is over. Standard input that hung up is read to its end,
// since what its writer left there is still the caller's input; otherwise
// it is read once more. A hang-up of standard input gives the client a
// whole quiet timeout from now to answer what it was sent.
void startdrain(bool timedout = false) {
  draining = true;
  if (!timedout) quiet = 0;
  if (!pty.writable) closeinput();
  if (!out.open) closeoutput();
  if (in.open && (!in.hungup || in.ateof)) {
    if (!in.ateof && hlen < BUFMAX - 1) {
      ssize_t n = readin();
      if (n > 0) {
        hlen += n;
        hbuf[hlen] = '\0';
      }
    }
    in.open = false;
  }
}

// One pass after a wait that reported events. In the session the first
// step that ends it ends the pass; in the drain every step runs.
void pass() {
  bool (*const steps[])() = {topty, ptyflags, toout, outflags, fromin, inflags, frompty};
  for (auto step : steps)
    if (!step() && !draining) return startdrain();
}

void setevents() {
  pfds[IN].events = in.open && !in.ateof && hlen < BUFMAX - 1 ? POLLIN : 0;
  pfds[OUT].events = out.open && !outdone(&q, !pty.readable) && (!out.held || !pty.readable) ? POLLOUT : 0;
  pfds[PTY].events = (short)((pty.readable && !outfull(&q) ? POLLIN : 0) |
                             (pty.writable && hlen > 0 ? POLLOUT : 0));
  // In the session every descriptor is watched for its hang-up; in the
  // drain only what can still move, so that a hang-up that stays reported
  // does not wake every poll.
  const int fds[3] = {in.s.fd, out.s.fd, pty.fd};
  for (int i = IN; i <= PTY; i++) pfds[i].fd = !draining || pfds[i].events ? fds[i] : -1;
}

// How long the next wait may last, in ms; -1 without end.
int waittime(long limit) {
  if (!draining) {
    if (in.regular && in.ateof && in.open) return in.retry;
#ifdef HAVE_PPOLL
    // Only a noted hang-up or exit makes a timeout mean something.
    if (!sigrx) return -1;
#endif
    return (int)limit;
  }
  // Waiting for the client is bounded; waiting only for the reader is not.
  if (pfds[PTY].fd < 0 && pfds[IN].fd < 0) return -1;
  return (int)(limit > quiet ? limit - quiet : 0);
}

// A wait that timed out after `waited` ms without events.
void timedout(int waited, long limit) {
  quiet = quiet + waited < limit ? quiet + waited : limit;
  if (in.regular && in.ateof) {
    in.ateof = false;  // read again: it may have grown
    in.retry = in.retry * 2 < RETRYMAX ? in.retry * 2 : RETRYMAX;
  }
  if (quiet < limit) return;
  if (draining) {
    // The client had its time: what it still owes is given up.
    closeinput();
    pty.readable = false;
  } else if (sigrx) {
    startdrain(true);
  }
}

void pause10ms() {
  struct timespec ts = {0, 10 * 1000 * 1000};
  nanosleep(&ts, nullptr);
}

void init(int ptym, const struct stream *i, const struct stream *o, char *h, char *t) {
  in.s = *i;
  in.open = true;
  in.ateof = in.hungup = false;
  struct stat st;
  in.regular = fstat(i->fd, &st) == 0 && S_ISREG(st.st_mode);
  in.retry = RETRY;
  out.s = *o;
  out.open = true;
  out.held = out.failed = false;
  pty.fd = ptym;
  pty.readable = pty.writable = true;
  pty.closed = false;
  hbuf = h;
  dropin();
  outinit(&q, t, aflag ? &drawing : nullptr);
  draining = false;
  quiet = 0;
  rval = 0;
  for (auto &p : pfds) p = {-1, 0, 0};
}

}  // namespace

int relay(int ptym, const struct stream *i, const struct stream *o, char *h, char *t) {
  init(ptym, i, o, h, t);
  const long limit = (long)timeo * 1000;
  int fails = 0;
  // The signals that set sigrx are taken only while waiting.
  sigset_t waitmask, notes;
  sigemptyset(&notes);
  sigaddset(&notes, SIGCHLD);
  sigaddset(&notes, SIGHUP);
  sigprocmask(SIG_BLOCK, &notes, &waitmask);
  while (!over()) {
    setevents();
    int wait = waittime(limit);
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
      timedout(wait, limit);
    } else if (transient(errno)) {
      // A signal restarts the idle clock: a hang-up or the child's exit
      // ends the session after a whole quiet timeout.
      if (!draining) quiet = 0;
    } else {
      rval = EX_IOERR;
      if (++fails >= MAXFAILS) {
        fprintf(stderr, "%s: poll() failed: %s\n", progname, strerror(errno));
        break;
      }
      pause10ms();
    }
  }
  sigprocmask(SIG_SETMASK, &waitmask, nullptr);

  // Only a failing poll leaves output behind: what is held goes as it is,
  // if standard output takes it.
  int left = out.open ? outleft(&q) : 0;
  if (left > 0) writeout(outdata(&q), (size_t)left);
  // Nothing at the end may stop the program: a background job drains its
  // terminal and puts it back instead of stopping for SIGTTOU.
  sigset_t ttou;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, nullptr);
  if (isatty(out.s.fd)) tcdrain(out.s.fd);
  tcdrain(pty.fd);
  reapend(pty.closed);
  return rval;
}
