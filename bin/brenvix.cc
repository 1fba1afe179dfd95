// brenvix: runs a terminal client on a fresh pseudo-terminal and relays
// between it and the caller's standard streams, cleaning the client's
// output of screen-control sequences.
//
// This unit is the entry: the settings, the one table of options (from
// which the option string, the usage line and --help are made), the
// version, and the reading of the command line. The session itself starts
// in session.cc.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "brenvix.h"
#include "config.h"
#include "options.h"
#include "version.h"

const char *progname = "brenvix";
int debug;
int timeo = 5;
int aflag, eflag;
int winrows = 24, wincols = 132;
const char *logpath, *timingpath;
const char package[] = BRENVIX_PACKAGE;
const char version[] = BRENVIX_VERSION;

namespace {

// The options: letter, argument name (null for none), and what --help says.
// The usage line lists the letters without an argument first, then those
// with one, each in this order.
struct opt {
  char letter;
  const char *arg;
  const char *help;
};
const struct opt opts[] = {
    {'a', nullptr, "clean text from any device: every escape sequence goes, line edits take effect"},
    {'d', nullptr, "trace on standard error: the child's process id, signals, reaping"},
    {'e', nullptr, "exit with the client's status"},
    {'h', nullptr, "print the usage line and exit with 64"},
    {'O', "logfile", "keep a session log in logfile: the client's raw output, as script(1) writes "
                     "its typescript"},
    {'s', "rowsxcols", "the window the client sees (rowsxcols), instead of 24 rows and 132 columns"},
    {'T', "timingfile", "with -O: the log's timing in timingfile, as script(1) writes it, for "
                        "scriptreplay"},
    {'t', "timeout", "idle seconds (default 5) after which a session whose client has ended, "
                     "or that received a hang-up, is closed"},
    {'v', nullptr, "print the version line and exit with 0"},
};

const char operands[] = "<telnet|ssh> [<ssh options>] <hostname> [<telnet_port>]";

// The usage line, without its line end, into buf.
void usageline(char *buf, size_t size) {
  size_t n = (size_t)snprintf(buf, size, "usage: %s [-", progname);
  for (const struct opt &o : opts)
    if (!o.arg && n + 1 < size) buf[n++] = o.letter;
  n += (size_t)snprintf(buf + n, n < size ? size - n : 0, "]");
  for (const struct opt &o : opts)
    if (o.arg && n < size) n += (size_t)snprintf(buf + n, size - n, " [-%c %s]", o.letter, o.arg);
  if (n < size) snprintf(buf + n, size - n, " %s", operands);
}

}  // namespace

const char *optstring() {
  static char s[2 * sizeof opts / sizeof opts[0] + sizeof GETOPT_PREFIX];
  if (s[0] == '\0') {
    size_t n = 0;
    for (const char *p = GETOPT_PREFIX; *p; p++) s[n++] = *p;
    for (const struct opt &o : opts) {
      s[n++] = o.letter;
      if (o.arg) s[n++] = ':';
    }
    s[n] = '\0';
  }
  return s;
}

void usage() {
  char line[512];
  usageline(line, sizeof line);
  fprintf(stderr, "%s\n", line);
}

void vers() { fprintf(stderr, "%s: %s version %s\n", progname, package, version); }

void help() {
  char line[512];
  usageline(line, sizeof line);
  printf("%s\n", line);
  for (const struct opt &o : opts) printf("  -%c  %s\n", o.letter, o.help);
  printf("See the manual, brenvix(1), for more.\n");
}

const char *mkprogname(char *arg0) {
  if (arg0 == nullptr) return "brenvix";
  char *p = strrchr(arg0, '/');
  p = p ? p + 1 : arg0;
  char *dot = strrchr(p, '.');
  if (dot) *dot = '\0';
  return p;
}

int readtimeo(const char *arg) {
  // As atoi reads it, but clamped so that the timeout in milliseconds
  // still fits the int that poll takes.
  const long max = INT_MAX / 1000;
  while (*arg == ' ' || (*arg >= '\t' && *arg <= '\r')) arg++;
  bool neg = false;
  if (*arg == '+' || *arg == '-') neg = *arg++ == '-';
  long v = 0;
  for (; *arg >= '0' && *arg <= '9'; arg++)
    if (v <= max) v = v * 10 + (*arg - '0');
  if (neg || v < 1) return 1;
  return (int)(v > max ? max : v);
}

int readsize(const char *arg, int *rows, int *cols) {
  // ROWSxCOLS, each a decimal number from 1 to 65535.
  long v[2];
  for (int k = 0; k < 2; k++) {
    const char *p = arg;
    v[k] = 0;
    for (; *arg >= '0' && *arg <= '9'; arg++)
      if ((v[k] = v[k] * 10 + (*arg - '0')) > 65535) return -1;
    if (arg == p || v[k] < 1 || *arg++ != (k ? '\0' : 'x')) return -1;
  }
  *rows = (int)v[0];
  *cols = (int)v[1];
  return 0;
}

int options(int argc, char **argv, int *status) {
  // GNU-style --help and --version, as the first word only: after a
  // command word they are the client's.
  if (argc > 1 && strcmp(argv[1], "--help") == 0) {
    help();
    *status = fflush(stdout) == 0 ? EX_OK : EX_IOERR;
    return -1;
  }
  if (argc > 1 && strcmp(argv[1], "--version") == 0) {
    printf("%s: %s version %s\n", progname, package, version);
    *status = fflush(stdout) == 0 ? EX_OK : EX_IOERR;
    return -1;
  }
  int c;
  while ((c = getopt(argc, argv, optstring())) != -1) {
    switch (c) {
      case 'a':
        aflag = 1;
        break;
      case 'd':
        debug++;
        break;
      case 'e':
        eflag = 1;
        break;
      case 'O':
        logpath = optarg;
        break;
      case 'T':
        timingpath = optarg;
        break;
      case 's':
        if (readsize(optarg, &winrows, &wincols) != 0) {
          fprintf(stderr, "%s: invalid window size -- '%s'\n", progname, optarg);
          usage();
          *status = EX_USAGE;
          return -1;
        }
        break;
      case 't':
        timeo = readtimeo(optarg);
        break;
      case 'v':
        vers();
        *status = EX_OK;
        return -1;
      default:
        usage();
        *status = EX_USAGE;
        return -1;
    }
  }
  if (timingpath != nullptr && logpath == nullptr) {
    fprintf(stderr, "%s: -T needs -O\n", progname);
    usage();
    *status = EX_USAGE;
    return -1;
  }
  if (argc - optind < 2) {
    usage();
    *status = EX_USAGE;
    return -1;
  }
  return optind;
}

int brenvix(int argc, char **argv) {
  // Before anything opens a descriptor: the pseudo-terminal must never
  // land on a closed standard stream.
  callerfds();
  progname = mkprogname(argc > 0 ? argv[0] : nullptr);
  int status, first = options(argc, argv, &status);
  if (first < 0) return status;
  return session(argv + first);
}
