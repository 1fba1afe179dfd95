// menudevice: a sample command line of a network device that draws its
// screen for a full-screen terminal: clear screen, cursor positioning, a
// scrolling region, a reverse-video menu bar, erase line and the bell.
//
//   menudevice HOSTNAME [LINES]
//
// It reads commands a line at a time (CR, LF or both end a line) from
// standard input and answers on standard output:
//   show version          a few lines about the device
//   show running-config   a configuration listing of LINES interfaces
//                         (default 500), ending with "end"
//   menu                  redraws the menu screen
//   logout, exit, quit    says goodbye and ends
// Anything else gets "% Unknown command" and the bell.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

const char *host = "switch";
long ifaces = 500;

void put(const char *s, size_t n) {
  while (n > 0) {
    ssize_t w = write(STDOUT_FILENO, s, n);
    if (w <= 0) exit(1);
    s += w;
    n -= (size_t)w;
  }
}

void puts_(const char *s) { put(s, strlen(s)); }

// Screen updates reach the caller in pieces, as they do over a network.
void pause_() {
  struct timespec ts = {0, 2 * 1000 * 1000};
  nanosleep(&ts, nullptr);
}

void menu() {
  char line[256];
  puts_("\033[2J\033[1;1H");
  puts_("\0337\033[1;24r\0338");
  snprintf(line, sizeof line, "\033[7m %s  Main Menu \033[0m\033[K\r\n", host);
  puts_(line);
  puts_("\033[3;1H 1. show version\033[K\r\n");
  puts_("\033[");
  pause_();
  puts_("4;1H 2. show running-config\033[K\r\n");
  puts_("\033[5;1H 3. logout\033");
  pause_();
  puts_("[K\r\n");
  puts_("\033[?25l\033[6;1H\033[?25h");
}

void prompt() {
  char line[128];
  snprintf(line, sizeof line, "\033[24;1H\033[2K%s> ", host);
  puts_(line);
}

void config() {
  char line[256];
  snprintf(line, sizeof line, "Building configuration...\r\n\r\nhostname %s\r\n!\r\n", host);
  puts_(line);
  for (long i = 0; i < ifaces; i++) {
    int n = snprintf(line, sizeof line,
                     "interface GigabitEthernet0/%ld\r\n description uplink port %ld\r\n"
                     " switchport access vlan %ld\r\n!\r\n",
                     i, i, 10 + i % 90);
    put(line, (size_t)n);
  }
  puts_("end\r\n");
}

void command(const char *cmd) {
  if (strcmp(cmd, "show version") == 0) {
    puts_("\033[KSample Device Software, Version 1.0\r\nuptime is 42 days\r\n");
  } else if (strcmp(cmd, "show running-config") == 0) {
    config();
  } else if (strcmp(cmd, "menu") == 0) {
    menu();
  } else if (strcmp(cmd, "logout") == 0 || strcmp(cmd, "exit") == 0 || strcmp(cmd, "quit") == 0) {
    puts_("\r\nBye.\r\n");
    exit(0);
  } else if (*cmd) {
    puts_("% Unknown command\007\r\n");
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc > 1) host = argv[1];
  if (argc > 2) ifaces = atol(argv[2]);

  // On a terminal of its own, send line ends as they are, the way a
  // network client's raw mode passes a remote device's output.
  struct termios t;
  if (tcgetattr(STDOUT_FILENO, &t) == 0) {
    t.c_oflag &= ~(tcflag_t)OPOST;
    tcsetattr(STDOUT_FILENO, TCSANOW, &t);
  }

  puts_("\r\nWelcome to the sample device.\r\nAuthorized access only.\r\n\007");
  menu();
  prompt();

  char cmd[512];
  size_t n = 0;
  char c, last = 0;
  while (read(STDIN_FILENO, &c, 1) == 1) {
    if (c == '\r' || c == '\n') {
      if (c == '\n' && last == '\r') {
        last = c;
        continue;
      }
      last = c;
      cmd[n] = '\0';
      puts_("\r\n");
      command(cmd);
      n = 0;
      prompt();
      continue;
    }
    last = c;
    if (n < sizeof cmd - 1) cmd[n++] = c;
  }
  return 0;
}
