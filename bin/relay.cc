// The relay: caller input from standard input to the pseudo-terminal
// master, client output from the master through the cleaner to standard
// output, one poll per pass.
//
// When something ends the session the relay drains: it goes on moving what
// can still move (the client's last output to the caller, the caller's last
// input to the client) with the same passes, until nothing is left, the
// other side is gone, or no byte has moved for timeo seconds.
//
// A pass never waits on an event it cannot act on: a full buffer's reader,
// an empty or held-back buffer's writer and a standard input at end of file
// are left out of the poll, so an idle relay sleeps in poll.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "brenvix.h"

namespace {

enum { IN, OUT, PTY };
enum { EX_IOERR = 74 };
const short ERRS = POLLERR | POLLHUP | POLLNVAL;
const int RETRY = 10;     // ms between reads of a regular file at its end
const int MAXFAILS = 100; // failed polls in a row before giving up

struct pollfd pfds[3];
char *hbuf, *tbuf;
int ptyfd;
ssize_t hlen, tlen;  // tlen: what oq holds
struct outq oq;
int rval;
bool draining;
bool in, out, ptyin, ptyout;  // directions still open
bool inhup;       // standard input hung up: read it to its end
bool ineof;       // the last read of standard input returned 0
bool inreg;       // standard input is a regular file, which may grow
bool outheld;     // pacing chose 0 and tbuf has not changed since
bool outfailed;   // a write to standard output failed
bool ptyend;      // the client's side reported its end
long quiet;       // ms in which no byte moved

bool transient(int e) { return e == EINTR || e == EAGAIN || e == EWOULDBLOCK; }

// Removes n written bytes from the front of a buffer.
void consume(char *buf, ssize_t *len, ssize_t n) {
  *len -= n;
  memmove(buf, buf + n, (size_t)*len + 1);
}

void readin() {
  ssize_t n = read(STDIN_FILENO, hbuf + hlen, (size_t)(BUFMAX - 1 - hlen));
  if (n > 0) {
    hlen += n;
    hbuf[hlen] = '\0';
    quiet = 0;
  } else if (n == 0) {
    ineof = true;
    if (draining) in = false;
  } else if (!transient(errno)) {
    in = false;
  }
}

void readpty() {
  char *at;
  size_t room = outroom(&oq, &at);
  ssize_t n = read(ptyfd, at, room);
  if (n > 0) {
    outadd(&oq, n);
    tlen = oq.len;
    outheld = false;
    quiet = 0;
  } else if (n == 0 ? draining : !transient(errno)) {
    ptyin = false;
    ptyend = true;
  }
}

void dropin() {
  hlen = 0;
  hbuf[0] = '\0';
}

void dropout() {
  outinit(&oq, tbuf);
  tlen = 0;
}

// Ends the session part of the run. Standard input that hung up is read to
// its end, since what its writer left there is still the caller's input;
// otherwise it is read once more.
void startdrain() {
  draining = true;
  if (!ptyout) {
    dropin();
    in = false;
  }
  if (!out) {
    dropout();
    ptyin = false;
  }
  if (in && (!inhup || ineof)) {
    if (!ineof && hlen < BUFMAX - 1) readin();
    in = false;
  }
}

void writepty() {
  ssize_t n = write(ptyfd, hbuf, (size_t)hlen);
  if (n > 0) {
    consume(hbuf, &hlen, n);
    quiet = 0;
  } else if (n < 0 && !transient(errno)) {
    if (!draining) fprintf(stderr, "%s: write() failed: %s\n", progname, strerror(errno));
    ptyout = false;
    in = false;
    dropin();
  }
}

void writeout() {
  // A held sequence that can never be completed goes as it is: when the
  // client's output has ended, or when it fills the whole buffer.
  int bytes = outcount(&oq, !ptyin);
  ssize_t n = write(STDOUT_FILENO, outdata(&oq), (size_t)bytes);
  if (n > 0) {
    outtake(&oq, n);
    tlen = oq.len;
    quiet = 0;
  } else if (n == 0) {
    outheld = bytes == 0;
  } else if (!transient(errno)) {
    // A reader that went away chose to stop reading; anything else is an
    // output error, and the output is incomplete.
    if (errno != EPIPE) {
      if (!outfailed) fprintf(stderr, "%s: write() failed: %s\n", progname, strerror(errno));
      outfailed = true;
      rval = EX_IOERR;
    }
    out = false;
    ptyin = false;
    dropout();
  }
}

void setevents() {
  pfds[IN].events = in && !ineof && hlen < BUFMAX - 1 ? POLLIN : 0;
  pfds[OUT].events = out && tlen > 0 && (!outheld || !ptyin) ? POLLOUT : 0;
  // While lines wait to be written, the client is read only once a good
  // part of the buffer is free: small reads between single-line writes
  // would cost a system call each for nothing.
  bool room = tlen < BUFMAX - 1 && (BUFMAX - 1 - tlen >= BUFMAX / 4 || tlen == 0 || outheld);
  pfds[PTY].events = (short)((ptyin && room ? POLLIN : 0) | (ptyout && hlen > 0 ? POLLOUT : 0));
  if (draining) {
    // Only what can still move is watched, so that a hang-up that stays
    // reported does not wake every poll.
    const int fds[3] = {STDIN_FILENO, STDOUT_FILENO, ptyfd};
    for (int i = IN; i <= PTY; i++) pfds[i].fd = pfds[i].events ? fds[i] : -1;
  }
}

// One pass's steps after a wait that reported events, in their fixed order.
// Returns false when the session is over and the drain should begin.
bool pass() {
  short ev = pfds[PTY].revents;
  if ((ev & POLLOUT) && hlen != 0) {
    writepty();
    if (!ptyout && !draining) return false;
  }
  if (ev & ERRS) {
    // The client's side is closed: its input can no longer be delivered,
    // but what it wrote is read to the end.
    dropin();
    ptyout = false;
    in = false;
    ptyend = true;
    if ((ev & (POLLERR | POLLNVAL)) || (draining && (pfds[PTY].events & POLLIN) && !(ev & POLLIN)))
      ptyin = false;
    if (!draining) return false;
  }

  ev = pfds[OUT].revents;
  if ((ev & POLLOUT) && tlen != 0) {
    writeout();
    if (!out && !draining) return false;
  }
  if (ev & ERRS) {
    out = false;
    ptyin = false;
    dropout();
    if (!draining) return false;
  }

  ev = pfds[IN].revents;
  if ((ev & POLLIN) && BUFMAX - hlen > 1) {
    readin();
    if (!in && !draining) return false;
  }
  if (ev & ERRS) {
    if (!draining) {
      inhup = !(ev & (POLLERR | POLLNVAL));
      if (!inhup) in = false;
      return false;
    }
    if (!(ev & POLLIN) || (ev & (POLLERR | POLLNVAL))) in = false;
  }

  ev = pfds[PTY].revents;
  if ((ev & POLLIN) && BUFMAX - tlen > 1) {
    readpty();
    if (!ptyin && !draining) return false;
  }
  return true;
}

void pause10ms() {
  struct timespec ts = {0, 10 * 1000 * 1000};
  nanosleep(&ts, nullptr);
}

}  // namespace

int relay(int ptym, char *h, char *t) {
  hbuf = h;
  tbuf = t;
  ptyfd = ptym;
  hlen = tlen = 0;
  outinit(&oq, t);
  rval = 0;
  draining = inhup = ineof = outheld = outfailed = ptyend = false;
  in = out = ptyin = ptyout = true;
  quiet = 0;
  pfds[IN] = {STDIN_FILENO, 0, 0};
  pfds[OUT] = {STDOUT_FILENO, 0, 0};
  pfds[PTY] = {ptym, 0, 0};
  struct stat st;
  inreg = fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode);

  const long limit = (long)timeo * 1000;
  int fails = 0;
  for (;;) {
    if (draining && !(ptyout && (hlen > 0 || in)) && !(out && (tlen > 0 || ptyin))) break;
    setevents();
    long wait = draining ? (limit > quiet ? limit - quiet : 0) : limit;
    if (ineof && inreg && in && wait > RETRY) wait = RETRY;
    int bytes = poll(pfds, 3, (int)wait);
    if (bytes >= 0) fails = 0;

    if (bytes == 0) {
      quiet = quiet + wait < limit ? quiet + wait : limit;
      if (inreg) ineof = false;  // a regular file is read again: it may have grown
      if (quiet < limit) continue;
      if (draining) break;
      if (sigrx) startdrain();
      continue;
    }
    if (bytes < 0) {
      if (transient(errno)) {
        // A signal restarts the idle clock: a hang-up or the child's exit
        // ends the session after a whole quiet timeout.
        if (!draining) quiet = 0;
        continue;
      }
      rval = EX_IOERR;
      if (++fails < MAXFAILS) {
        pause10ms();
        continue;
      }
      fprintf(stderr, "%s: poll() failed: %s\n", progname, strerror(errno));
      break;
    }
    if (!pass() && !draining) startdrain();
  }

  // What is still held goes out as it is, if standard output takes it.
  if (out && tlen > 0) {
    ssize_t n = write(STDOUT_FILENO, outdata(&oq), (size_t)tlen);
    if (n < 0 && !transient(errno) && errno != EPIPE) {
      if (!outfailed) fprintf(stderr, "%s: write() failed: %s\n", progname, strerror(errno));
      rval = EX_IOERR;
    }
  }
  tcdrain(STDOUT_FILENO);
  tcdrain(ptym);
  reapend(ptyend);
  return rval;
}
