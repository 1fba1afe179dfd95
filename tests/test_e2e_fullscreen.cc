// A full-screen program that no one here wrote, through the program: what
// comes out holds none of the table's sequences and is otherwise what the
// program's raw output on a plain pseudo-terminal gives when cleaned.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "harness.h"
#include "reffilter.h"

namespace {

// Runs argv on a pseudo-terminal set up as the program sets up its own
// (24 by 132, no echo, non-canonical) and returns everything it wrote;
// input goes in once the output holds inputon.
std::string rawrun(const std::vector<std::string> &argv, const std::string &inputon,
                   const std::string &input) {
  int m = posix_openpt(O_RDWR | O_NOCTTY);
  if (m < 0 || grantpt(m) || unlockpt(m)) return "";
  std::string sname = ptsname(m);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    int s = open(sname.c_str(), O_RDWR);
    struct termios t;
    tcgetattr(s, &t);
    t.c_lflag &= ~(tcflag_t)(ECHO | ICANON);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(s, TCSANOW, &t);
    struct winsize ws = {};
    ws.ws_row = 24;
    ws.ws_col = 132;
    ioctl(s, TIOCSWINSZ, &ws);
    ioctl(s, TIOCSCTTY, nullptr);
    for (int fd = 0; fd < 3; fd++) dup2(s, fd);
    if (s > 2) close(s);
    close(m);
    std::vector<char *> av;
    for (auto &a : argv) av.push_back(strdup(a.c_str()));
    av.push_back(nullptr);
    execvp(av[0], av.data());
    _exit(127);
  }
  std::string out;
  bool sent = false;
  for (int i = 0; i < 600; i++) {
    struct pollfd p = {m, POLLIN, 0};
    if (poll(&p, 1, 50) > 0) {
      char buf[4096];
      ssize_t n = read(m, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, (size_t)n);
    }
    if (!sent && out.find(inputon) != std::string::npos) {
      if (write(m, input.data(), input.size()) != (ssize_t)input.size()) break;
      sent = true;
    }
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(m);
  return out;
}

std::string cleaned(const std::string &s) {
  std::vector<char> buf(s.begin(), s.end());
  buf.push_back('\0');
  int n = reffilter(buf.data(), (int)s.size());
  return std::string(buf.data(), (size_t)n);
}

TEST(FullScreen, DialogMenu) {
  if (!have("dialog")) {
    if (getenv("CI")) FAIL() << "dialog is not installed (Debian package dialog)";
    GTEST_SKIP() << "dialog is not installed (Debian package dialog)";
  }
  std::vector<std::string> cmd = {"dialog", "--title", "Device", "--menu", "Choose an action", "15",
                                  "60", "4",  "1",       "Status", "2",    "Configuration",  "3",
                                  "Logout"};
  setenv("TERM", "vt100", 1);
  setenv("LANG", "C", 1);
  std::string raw = rawrun(cmd, "Logout", "\r");
  ASSERT_NE(raw.find("Choose an action"), std::string::npos) << raw;
  // The raw screen does use sequences of the table.
  ASSERT_NE(cleaned(raw), raw);

  RunOpts o;
  o.inputon = "Logout";
  o.input = "\r";
  o.keepin = true;
  o.timeout = 30;
  std::vector<std::string> args{"-t", "1"};
  args.insert(args.end(), cmd.begin(), cmd.end());
  Result r = brenvix(args, o);
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(r.timedout);
  EXPECT_NE(r.out.find("Configuration"), std::string::npos) << r.out;
  EXPECT_EQ(cleaned(r.out), r.out) << "a table sequence came through";
  EXPECT_EQ(r.out, cleaned(raw));
}

}  // namespace
