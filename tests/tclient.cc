// tclient: small scripted clients for the end-to-end tests.
//
//   tclient probe              what the client finds: window, modes,
//                              session, controlling terminal, environment
//   tclient emit ARG...        writes each ARG in one write; "@N" sleeps N ms;
//                              \e \a \n \r \0 \\ \xHH are understood
//   tclient burst N            N bytes of numbered lines, as fast as possible
//   tclient trapint FILE MS    notes a SIGINT in FILE; ends after MS ms
//   tclient echo               answers each input line with "got LINE"
//   tclient fill N MS          writes ESC [ and N-2 bytes without a letter,
//                              then waits MS ms before a line "done"
//   tclient record FILE MS     writes "banner", then for MS ms keeps what
//                              it reads as input, and writes that to FILE
//   tclient slowecho MS        answers each input line after MS ms
//   tclient exit N             ends with status N; "exit sigN" ends by
//                              signal N
//   tclient ignint MS          ignores SIGINT, writes "ready", ends after MS
//                              ms or when its terminal goes
//   tclient ask Q MS           writes Q (escapes as for emit), reads its
//                              input for MS ms, and writes a line "got "
//                              and what it read, ESC shown as \e
//   tclient ignored MS         writes "ignored" and the numbers of the
//                              signals it found ignored, ends after MS ms
//   tclient play FILE [opost] N[@MS]...
//                              writes FILE's bytes in pieces of N bytes, each
//                              followed by a pause of MS ms, the rest in one
//                              write; opost: the terminal's output processing
//                              stays on (LF goes out as CR LF)
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

void sleepms(long ms) {
  struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0) {
  }
}

void out(const std::string &s) {
  size_t off = 0;
  while (off < s.size()) {
    ssize_t n = write(1, s.data() + off, s.size() - off);
    if (n <= 0) exit(3);
    off += (size_t)n;
  }
}

std::string unescape(const char *s) {
  std::string r;
  for (; *s; s++) {
    if (*s != '\\' || !s[1]) {
      r += *s;
      continue;
    }
    switch (*++s) {
      case 'e': r += '\033'; break;
      case 'a': r += '\007'; break;
      case 'n': r += '\n'; break;
      case 'r': r += '\r'; break;
      case '0': r += '\0'; break;
      case 'x': {
        char hex[3] = {s[1], s[2], 0};
        r += (char)strtol(hex, nullptr, 16);
        s += 2;
        break;
      }
      default: r += *s;
    }
  }
  return r;
}

// What arrives on standard input within ms milliseconds.
std::string inputfor(long ms) {
  std::string got;
  struct timespec t0, t;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);
  for (;;) {
    clock_gettime(CLOCK_MONOTONIC, &t);
    if ((t.tv_sec - t0.tv_sec) * 1000 + (t.tv_nsec - t0.tv_nsec) / 1000000 >= ms) break;
    char buf[256];
    ssize_t n = read(0, buf, sizeof buf);
    if (n > 0) got.append(buf, (size_t)n);
    else sleepms(10);
  }
  return got;
}

const char *notefile;
void onint(int) {
  int fd = open(notefile, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd >= 0) {
    ssize_t r = write(fd, "SIGINT\n", 7);
    (void)r;
    close(fd);
  }
  _exit(0);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  std::string cmd = argv[1];
  // Output reaches the relay byte for byte, as from a network client.
  struct termios raw;
  if (tcgetattr(1, &raw) == 0) {
    raw.c_oflag &= ~(tcflag_t)OPOST;
    tcsetattr(1, TCSANOW, &raw);
  }
  if (cmd == "probe") {
    struct winsize ws = {};
    struct termios t = {};
    ioctl(0, TIOCGWINSZ, &ws);
    tcgetattr(0, &t);
    const char *d = getenv("DISPLAY");
    const char *keep = getenv("BRENVIX_KEEP");
    std::string fds;
    for (int fd = 3; fd < 32; fd++)
      if (fcntl(fd, F_GETFD) != -1) fds += " " + std::to_string(fd);
    char buf[512];
    snprintf(buf, sizeof buf,
             "rows=%d cols=%d\necho=%d icanon=%d vmin=%d vtime=%d\nsid=%d ctty=%d tty=%d%d%d\n"
             "display=%s keep=%s\nfds=%s\nargs=",
             ws.ws_row, ws.ws_col, !!(t.c_lflag & ECHO), !!(t.c_lflag & ICANON), t.c_cc[VMIN],
             t.c_cc[VTIME], getsid(0) == getpid(), tcgetpgrp(0) == getpgrp(), isatty(0), isatty(1),
             isatty(2), d ? d : "(unset)", keep ? keep : "(unset)", fds.c_str());
    std::string s = buf;
    for (int i = 0; i < argc; i++) s += std::string(i ? " " : "") + argv[i];
    out(s + "\n");
    return 0;
  }
  if (cmd == "emit") {
    for (int i = 2; i < argc; i++) {
      if (argv[i][0] == '@')
        sleepms(atol(argv[i] + 1));
      else
        out(unescape(argv[i]));
    }
    return 0;
  }
  if (cmd == "burst" && argc > 2) {
    long n = atol(argv[2]);
    std::string s;
    char line[64];
    for (long i = 0; (long)s.size() < n; i++) {
      snprintf(line, sizeof line, "line %09ld of the burst, some text to fill\n", i);
      s += line;
    }
    s.resize((size_t)n);
    out(s);
    return 0;
  }
  if (cmd == "trapint" && argc > 3) {
    notefile = argv[2];
    signal(SIGINT, onint);
    signal(SIGHUP, SIG_IGN);  // outlives the terminal to report the interrupt
    out("ready\n");
    sleepms(atol(argv[3]));
    return 0;
  }
  if (cmd == "echo") {
    std::string line;
    char c;
    while (read(0, &c, 1) == 1) {
      if (c == '\r' || c == '\n') {
        if (line.empty()) continue;
        if (line == "quit") return 0;
        out("got " + line + "\n");
        line.clear();
      } else {
        line += c;
      }
    }
    return 0;
  }
  if (cmd == "record" && argc > 3) {
    out("banner\n");
    std::string got = inputfor(atol(argv[3]));
    FILE *f = fopen(argv[2], "w");
    if (!f) return 1;
    fwrite(got.data(), 1, got.size(), f);
    fclose(f);
    return 0;
  }
  if (cmd == "slowecho" && argc > 2) {
    std::string line;
    char c;
    while (read(0, &c, 1) == 1) {
      if (c != '\r' && c != '\n') {
        line += c;
      } else if (!line.empty()) {
        sleepms(atol(argv[2]));
        out("got " + line + "\n");
        line.clear();
      }
    }
    return 0;
  }
  if (cmd == "exit" && argc > 2) {
    if (strncmp(argv[2], "sig", 3) == 0) {
      signal(atoi(argv[2] + 3), SIG_DFL);
      raise(atoi(argv[2] + 3));
    }
    return atoi(argv[2]);
  }
  if (cmd == "ignint" && argc > 2) {
    signal(SIGINT, SIG_IGN);
    out("ready\n");
    sleepms(atol(argv[2]));
    return 0;
  }
  if (cmd == "play" && argc > 2) {
    FILE *f = fopen(argv[2], "rb");
    if (!f) return 1;
    std::string s;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    fclose(f);
    int i = 3;
    if (i < argc && strcmp(argv[i], "opost") == 0) {
      raw.c_oflag |= OPOST;
      tcsetattr(1, TCSANOW, &raw);
      i++;
    }
    size_t off = 0;
    for (; i < argc && off < s.size(); i++) {
      char *at;
      size_t k = std::min((size_t)strtoul(argv[i], &at, 10), s.size() - off);
      out(s.substr(off, k));
      off += k;
      if (*at == '@') sleepms(atol(at + 1));
    }
    out(s.substr(off));
    return 0;
  }
  if (cmd == "ask" && argc > 3) {
    out(unescape(argv[2]));
    std::string got;
    for (char c : inputfor(atol(argv[3]))) got += c == '\033' ? std::string("\\e") : std::string(1, c);
    out("got " + got + "\n");
    return 0;
  }
  if (cmd == "ignored" && argc > 2) {
    std::string s = "ignored";
    for (int sig = 1; sig < NSIG; sig++) {
      struct sigaction sa;
      if (sigaction(sig, nullptr, &sa) == 0 && sa.sa_handler == SIG_IGN)
        s += " " + std::to_string(sig);
    }
    out(s + "\n");
    sleepms(atol(argv[2]));
    return 0;
  }
  if (cmd == "fill" && argc > 3) {
    std::string s = "\033[";
    s.append((size_t)atol(argv[2]) - 2, '.');
    out(s);
    sleepms(atol(argv[3]));
    out("done\n");
    return 0;
  }
  return 2;
}
