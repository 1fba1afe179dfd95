// The child-exit and hang-up handlers, the interrupt-and-reap step at the
// end of the run, and the handlers of the signals that end or stop the
// program and of the continue. The handlers only store to sig_atomic_t
// flags, trace with one write(2) and make async-signal-safe calls.
#include "brenvix.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

static_assert(sizeof(pid_t) <= sizeof(sig_atomic_t), "child must hold a pid");
static_assert(sizeof(int) <= sizeof(sig_atomic_t), "cstatus must hold a wait status");

volatile sig_atomic_t child;
volatile sig_atomic_t sigrx;
volatile sig_atomic_t cstatus;

void trace(const char *text, long n) {
  char line[64], digits[24];
  size_t len = 0, nd = 0;
  while (*text && len < sizeof line - 24) line[len++] = *text++;
  unsigned long u = n < 0 ? 0UL - (unsigned long)n : (unsigned long)n;
  do digits[nd++] = (char)('0' + u % 10); while ((u /= 10) != 0);
  if (n < 0) line[len++] = '-';
  while (nd > 0) line[len++] = digits[--nd];
  line[len++] = '\n';
  ssize_t r = write(STDERR_FILENO, line, len);
  (void)r;
}

void sighdlr(int sig) {
  int saved = errno;
  if (debug) trace("GOT SIGNAL ", sig);
  sigrx = 1;
  errno = saved;
}

void reapchild(int sig) {
  int saved = errno, status;
  pid_t pid;
  if (debug) trace("GOT SIGNAL ", sig);
  while ((pid = wait3(&status, WNOHANG, nullptr)) > 0) {
    if (debug) trace("reap child ", pid);
    if (pid == child) {
      cstatus = status;
      child = 0;
      sigrx = 1;
      break;
    }
  }
  errno = saved;
}

namespace {

// Waits up to half a second for the handler to collect the child.
void awaitchild() {
  for (int i = 0; child != 0 && i < 100; i++) {
    struct timespec ts = {0, 5 * 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
}

}  // namespace

void reapend(bool closed) {
  // A client that has closed its terminal is ending: its exit is given a
  // moment to be collected, so that no interrupt goes to a finished client.
  if (closed) awaitchild();
  // While the child's exit is held back it stays a zombie at worst, so the
  // recorded id cannot be collected, and reused, before the interrupt.
  sigset_t chld, old;
  sigemptyset(&chld);
  sigaddset(&chld, SIGCHLD);
  sigprocmask(SIG_BLOCK, &chld, &old);
  pid_t pid = child;
  if (pid != 0 && kill(pid, SIGINT) == 0) reapchild(SIGCHLD);
  sigprocmask(SIG_SETMASK, &old, nullptr);
  // The interrupted client's status is worth half a second to -e.
  if (eflag) awaitchild();
}

namespace {

// Those that come from outside and end the process by default, with the
// real-time signals after them; the faults (SIGSEGV and the like) are left
// alone, since nothing can be trusted after them. Then those that stop it,
// and the continue.
const int fixed[] = {
    SIGINT,  SIGQUIT,   SIGTERM, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM,
    SIGPROF, SIGXCPU,   SIGXFSZ, SIGABRT, SIGIO,
#if defined(SIGPOLL) && SIGPOLL != SIGIO
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
    SIGTSTP, SIGTTIN,   SIGTTOU, SIGCONT,
};
const int nfixed = sizeof fixed / sizeof fixed[0];
sigset_t caught;

// The i-th signal of those, or 0 past the last.
int catchable(int i) {
  if (i < nfixed) return fixed[i];
#ifdef SIGRTMIN
  if (i - nfixed <= SIGRTMAX - SIGRTMIN) return SIGRTMIN + (i - nfixed);
#endif
  return 0;
}

// Puts the caller's terminal and flags back and then takes the signal's
// default: the program ends, or stops, by it. Where it goes on (continued
// after a stop, or a stop not allowed to an orphaned process group, or a
// default that ignores), the handler is armed again and the run's own
// modes are set again.
void sigdie(int sig) {
  int saved = errno;
  callerrelease();
  struct sigaction sa, mine;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = SIG_DFL;
  sigaction(sig, &sa, &mine);
  sigset_t s;
  sigemptyset(&s);
  sigaddset(&s, sig);
  raise(sig);
  sigprocmask(SIG_UNBLOCK, &s, nullptr);
  sigprocmask(SIG_BLOCK, &s, nullptr);
  sigaction(sig, &mine, nullptr);
  callerretake();
  errno = saved;
}

volatile sig_atomic_t nconts;

void sigcont(int sig) {
  callerretake();
  nconts = nconts + 1;
  if (debug) trace("GOT SIGNAL ", sig);
}

}  // namespace

int continues() { return nconts; }

void guardsignals(sigset_t *set) {
  struct sigaction sa, old;
  memset(&sa, 0, sizeof sa);
  // One handler at a time, and none stopped by putting the terminal back
  // (SIGTTOU is among them). A call that a stop interrupted goes on after
  // the continue.
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  for (int i = 0, sig; (sig = catchable(i)) != 0; i++) sigaddset(&sa.sa_mask, sig);
  sigset_t blocked;
  sigprocmask(SIG_BLOCK, nullptr, &blocked);
  sigemptyset(&caught);
  for (int i = 0, sig; (sig = catchable(i)) != 0; i++) {
    // Those found ignored or handled stay as they are, in the client too.
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL ||
        (old.sa_flags & SA_SIGINFO))
      continue;
    sa.sa_handler = sig == SIGCONT ? sigcont : sigdie;
    if (sigaction(sig, &sa, nullptr) != 0) continue;
    sigaddset(&caught, sig);
    if (!sigismember(&blocked, sig)) sigaddset(set, sig);
  }
}

void unguardsignals() {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = SIG_DFL;
  for (int i = 0, sig; (sig = catchable(i)) != 0; i++)
    if (sigismember(&caught, sig)) sigaction(sig, &sa, nullptr);
}
