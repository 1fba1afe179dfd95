// tclient: small scripted clients for the end-to-end tests.
//
//   tclient probe              what the client finds: window, modes,
//                              session, controlling terminal, environment
//   tclient emit ARG...        writes each ARG in one write; "@N" sleeps N ms;
//                              \e \a \b \t \n \r \0 \\ \xHH are understood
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
//   tclient play FILE MODE LOG plays a recording (tests/term/README.md):
//                              whole in one write; reads, each read in one
//                              write, gaps at most 10 ms; bytes, one byte a
//                              write; live, the reads with gaps up to 50 ms
//                              kept (at most 10 ms) and longer ones 120 ms.
//                              LOG gets the time each read was written, all
//                              the input the client was sent, and the
//                              longest time in ms that the client was held
//                              up between two writes beyond the gap played.
//   tclient ignored MS         writes "ignored" and the numbers of the
//                              signals it found ignored, ends after MS ms
//   tclient cuts FILE [opost] N[@MS]...
//                              writes FILE's bytes in pieces of N bytes, each
//                              followed by a pause of MS ms, the rest in one
//                              write; opost: the terminal's output processing
//                              stays on (LF goes out as CR LF)
#include <fcntl.h>
#include <poll.h>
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
#include <utility>
#include <vector>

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
      case 't': r += '\t'; break;
      case 'b': r += '\b'; break;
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

double monotonic() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

// The reads of a recording: lines "DELAY BYTES" with the bytes escaped;
// lines that begin with # are comments.
std::vector<std::pair<long, std::string>> loadrec(const char *path) {
  std::vector<std::pair<long, std::string>> rec;
  FILE *f = fopen(path, "r");
  if (!f) exit(4);
  char *line = nullptr;
  size_t cap = 0;
  ssize_t n;
  while ((n = getline(&line, &cap, f)) > 0) {
    if (line[0] == '#') continue;
    if (line[n - 1] == '\n') line[n - 1] = 0;
    char *body = strchr(line, ' ');
    if (!body) continue;
    *body++ = 0;
    rec.emplace_back(atol(line), unescape(body));
  }
  free(line);
  fclose(f);
  return rec;
}

// Waits ms, keeping what arrives as input meanwhile.
void listen(double ms, std::string &got) {
  double end = monotonic() + ms / 1000;
  for (;;) {
    double left = end - monotonic();
    if (left <= 0) return;
    struct pollfd p = {0, POLLIN, 0};
    if (poll(&p, 1, (int)(left * 1000) + 1) > 0) {
      char buf[256];
      ssize_t n = read(0, buf, sizeof buf);
      if (n > 0)
        got.append(buf, (size_t)n);
      else
        sleepms(1);
    }
  }
}

int play(const char *path, const std::string &mode, const char *logpath) {
  auto rec = loadrec(path);
  fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);
  std::string got, log;
  size_t queries = 0;
  char stamp[64];
  double last = 0, held = 0;  // the last write, the longest gap not asked for
  auto wrote = [&](long gap) {
    double t = monotonic();
    if (last > 0 && (t - last) * 1000 - (double)gap > held) held = (t - last) * 1000 - (double)gap;
    last = t;
  };
  if (mode == "whole") {
    std::string all;
    for (auto &c : rec) all += c.second;
    out(all);
  }
  for (size_t i = 0; i < rec.size() && mode != "whole"; i++) {
    const std::string &s = rec[i].second;
    long gap = rec[i].first > 50 && mode == "live" ? 120 : rec[i].first > 10 ? 10 : rec[i].first;
    if (i > 0) listen(gap > 0 ? (double)gap : 1, got);
    if (mode == "bytes") {
      for (size_t k = 0; k < s.size(); k++) {
        out(std::string(1, s[k]));
        wrote(k == 0 ? gap : 0);
        struct timespec ts = {0, 100000};
        nanosleep(&ts, nullptr);
      }
    } else {
      out(s);
      wrote(gap);
    }
    snprintf(stamp, sizeof stamp, "W %zu %.6f\n", i, monotonic());
    log += stamp;
  }
  for (auto &c : rec)
    for (size_t at = 0; (at = c.second.find("\033[", at)) != std::string::npos; at++)
      if (c.second.compare(at, 4, "\033[6n") == 0 || c.second.compare(at, 3, "\033[c") == 0 ||
          c.second.compare(at, 4, "\033[0c") == 0)
        queries++;
  // The answers come within a second; a last settle is waited for.
  for (int i = 0; i < 100 && queries > 0; i++) {
    size_t answers = 0;
    for (char c : got) answers += c == 'R' || c == 'c';
    if (answers >= queries) break;
    listen(10, got);
  }
  listen(mode == "live" ? 150 : 20, got);
  std::string esc;
  for (unsigned char c : got) {
    char hex[8];
    if (c == 0x1b) esc += "\\e";
    else if (c < 0x20 || c >= 0x7f || c == '\\') snprintf(hex, sizeof hex, "\\x%02x", c), esc += hex;
    else esc += (char)c;
  }
  log += "I " + esc + "\n";
  snprintf(stamp, sizeof stamp, "H %.0f\n", held);
  log += stamp;
  FILE *f = fopen(logpath, "w");
  if (!f) return 1;
  fwrite(log.data(), 1, log.size(), f);
  fclose(f);
  return 0;
}

// What arrives on standard input within ms milliseconds.
std::string inputfor(long ms) {
  std::string got;
  fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);
  listen((double)ms, got);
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
  if (cmd == "cuts" && argc > 2) {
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
  if (cmd == "play" && argc > 4) return play(argv[2], argv[3], argv[4]);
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
