// The session's start-up: the environment and descriptors the client
// inherits, the pseudo-terminal and its modes, the caller's terminal, the
// signals, the fork, and everything the child does before it becomes the
// client. The parent then hands over to the relay.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "brenvix.h"
#include "log.h"
#include "outq.h"

namespace {

// Echo and canonical input off, reads return after one byte.
int rawmode(int fd, struct termios *tios) {
  if (tcgetattr(fd, tios) != 0) {
    fprintf(stderr, "%s: tcgetattr() failed: %s\n", progname, strerror(errno));
    return EX_OSERR;
  }
  mkraw(tios);
  if (tcsetattr(fd, TCSANOW, tios) != 0) {
    fprintf(stderr, "%s: tcsetattr() failed: %s\n", progname, strerror(errno));
    return EX_OSERR;
  }
  return 0;
}

void handle(int sig, void (*fn)(int)) {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = fn;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
}

bool ignored(int sig) {
  struct sigaction sa;
  return sigaction(sig, nullptr, &sa) == 0 && sa.sa_handler == SIG_IGN;
}

// In the child, where standard error is no longer the caller's, a failure
// is one line on descriptor 0, the subordinate once it is in place. The
// child then ends at once: nothing of the parent's (stdio buffers, exit
// handlers) is its to run.
[[noreturn]] void childfail(char *ptyname, const char *what, int status) {
  snprintf(ptyname, 1024, what, progname, strerror(errno));
  ssize_t r = write(0, ptyname, strlen(ptyname));
  (void)r;
  _exit(status);
}

[[noreturn]] void runchild(char **words, int ptym, int ptys, char *ptyname,
                           const sigset_t *oldmask) {
  struct winsize ws;
  memset(&ws, 0, sizeof ws);
  ioctl(ptys, TIOCGWINSZ, &ws);
  ws.ws_row = (unsigned short)winrows;
  ws.ws_col = (unsigned short)wincols;
  ioctl(ptys, TIOCSWINSZ, &ws);

  handle(SIGCHLD, SIG_DFL);
  unguardsignals();
  sigprocmask(SIG_SETMASK, oldmask, nullptr);
  close(ptym);
  for (int fd = 0; fd <= 2; fd++)
    if (ptys != fd) close(fd);
  setsid();
  if (ioctl(ptys, TIOCSCTTY, nullptr) == -1)
    childfail(ptyname, "%s: could not set controlling tty: %s\n", EX_OSERR);
  for (int fd = 0; fd <= 2; fd++)
    if (dup2(ptys, fd) == -1) childfail(ptyname, "%s: dup2() failed: %s\n", EX_OSERR);
  if (ptys > 2) close(ptys);
  execvp(words[0], words);
  childfail(ptyname, "%s: execvp() failed: %s\n", EX_TEMPFAIL);
}

// -e: the client's exit code, or 128 + the signal that ended it.
int clientstatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return EX_TEMPFAIL;
}

}  // namespace

int session(char **words) {
  char hbuf[BUFMAX], ptyname[1025];
  int ptym, ptys, status;
  struct termios tios;

  unsetenv("DISPLAY");
  for (int fd = 3; fd <= 9; fd++) close(fd);
  if ((status = logopen(logpath, timingpath)) != 0) return status;

  if (openpty(&ptym, &ptys, ptyname, nullptr, nullptr) != 0) {
    fprintf(stderr, "%s: could not allocate pty: %s\n", progname, strerror(errno));
    return EX_TEMPFAIL;
  }
  if ((status = rawmode(ptys, &tios)) != 0) return status;

  // From here on the caller's terminal is put back at every end and stop,
  // and the signals that would end or stop the program do so only after
  // that. They wait, with the child's exit and a hang-up, until the
  // child's id is recorded and the handlers are in place. SIGPIPE stays
  // blocked in the parent, so that a reader that goes away shows as EPIPE
  // and the run ends in order.
  sigset_t block, oldmask;
  sigemptyset(&block);
  sigaddset(&block, SIGCHLD);
  sigaddset(&block, SIGHUP);
  sigaddset(&block, SIGPIPE);
  guardsignals(&block);
  if (isatty(STDIN_FILENO)) {
    if (tcgetattr(STDIN_FILENO, &tios) == 0) callersave(&tios);
    if ((status = rawmode(STDIN_FILENO, &tios)) != 0) {
      callerrestore();
      return status;
    }
  }
  memset(hbuf, 0, sizeof hbuf);
  // The client's output goes through the cleaner, or with -a the terminal.
  struct outq *q = aflag ? outterm(winrows, wincols, SETTLEMS) : outtable();
  if (q == nullptr) {
    fprintf(stderr, "%s: no memory for the output queue\n", progname);
    callerrestore();
    return EX_OSERR;
  }

  sigprocmask(SIG_BLOCK, &block, &oldmask);
  handle(SIGCHLD, reapchild);

  pid_t pid = fork();
  if (pid == -1) {
    fprintf(stderr, "%s: fork() failed: %s\n", progname, strerror(errno));
    delete q;
    sigprocmask(SIG_SETMASK, &oldmask, nullptr);
    callerrestore();
    return EX_TEMPFAIL;
  }
  if (pid == 0) runchild(words, ptym, ptys, ptyname, &oldmask);

  child = pid;
  if (debug) fprintf(stderr, "child %d\n", (int)pid);
  // Started under nohup, a hang-up stays ignored.
  if (!ignored(SIGHUP)) handle(SIGHUP, sighdlr);
  sigdelset(&block, SIGPIPE);
  sigprocmask(SIG_UNBLOCK, &block, nullptr);
  close(ptys);

  struct stream in, out;
  int fl = fcntl(ptym, F_GETFL);
  if (fl == -1 || fcntl(ptym, F_SETFL, fl | O_NONBLOCK) != 0 ||
      callerstream(STDIN_FILENO, &in) != 0 || callerstream(STDOUT_FILENO, &out) != 0) {
    fprintf(stderr, "%s: fcntl(NONBLOCK) failed: %s\n", progname, strerror(errno));
    callerrestore();
    exit(EX_OSERR);
  }

  int rval = relay(ptym, &in, &out, hbuf, q);
  delete q;
  callerrestore();
  int logged = logend();
  if (rval == 0) rval = logged;
  // -e: the program's own failures come first; a client that could not be
  // collected has no status to give.
  if (rval == 0 && eflag) rval = child != 0 ? EX_TEMPFAIL : clientstatus(cstatus);
  return rval;
}
