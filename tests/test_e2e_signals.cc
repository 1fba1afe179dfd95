// The child's exit and a hang-up, the interrupt at the end, and the traces
// of -d.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "harness.h"

namespace {

int count(const std::string &s, const std::string &what) {
  int n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
  return n;
}

std::string childpid(const std::string &err) {
  std::smatch m;
  if (std::regex_search(err, m, std::regex("child ([0-9]+)\n"))) return m[1];
  return "";
}


TEST(Signals, ChildEndsDuringTheRelay) {
  Result r = brenvix({"-d", tclient_bin, "emit", "x\\n", "@200", "y\\n"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "x\ny\n");
  std::string pid = childpid(r.err);
  ASSERT_NE(pid, "") << r.err;
  EXPECT_EQ(r.err, "child " + pid + "\nGOT SIGNAL " + std::to_string(SIGCHLD) + "\nreap child " +
                       pid + "\n");
}

// A hang-up ends the run after timeo idle seconds; the client, still
// running, is interrupted, and the direct reaping call is traced.
TEST(Signals, HangupEndsAfterIdleTimeout) {
  Note note;
  RunOpts o;
  o.keepin = true;
  o.signalon = "ready";
  o.signo = SIGHUP;
  Result r = brenvix({"-d", "-t", "1", tclient_bin, "trapint", note.path, "10000"}, o);
  EXPECT_EQ(r.status, 0);
  EXPECT_GE(r.secs, 1.0);
  EXPECT_LT(r.secs, 4.0);
  std::string pid = childpid(r.err);
  std::string sigchld = "GOT SIGNAL " + std::to_string(SIGCHLD) + "\n";
  EXPECT_EQ(r.err.find("child " + pid + "\nGOT SIGNAL 1\n" + sigchld), 0u) << r.err;
  EXPECT_EQ(note.wait(), "SIGINT\n");
  // The client is collected by the direct call or by the handler when its
  // exit signal comes, before or after the program ends; the handler may
  // also find nothing left to collect.
  std::string rest = r.err.substr(r.err.find(sigchld) + sigchld.size());
  EXPECT_LE(count(rest, sigchld), 1) << r.err;
  for (size_t at; (at = rest.find(sigchld)) != std::string::npos;) rest.erase(at, sigchld.size());
  EXPECT_TRUE(rest == "" || rest == "reap child " + pid + "\n") << r.err;
}

// The quiet timeout is a deadline: once the session is over, signals that
// cut the waits short do not stretch it. Standard input ends at once, the
// client says "ready" and then stays quiet; hang-ups keep coming.
TEST(Signals, QuietTimeoutIsADeadline) {
  RunOpts o;
  o.signalon = "ready";
  o.signo = SIGHUP;
  o.signalevery = 150;
  o.timeout = 30;
  Result r = brenvix({"-t", "1", tclient_bin, "ignint", "8000"}, o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "ready\n");
  ASSERT_FALSE(r.chunks.empty());
  double quiet = r.secs - r.chunks.back().first;
  EXPECT_GE(quiet, 0.9);
  EXPECT_LT(quiet, 3.0) << "the hang-ups stretched the quiet timeout";
}

// While the client keeps writing, a hang-up does not end the run; the
// first idle wait does.
TEST(Signals, HangupWhileBusy) {
  std::vector<std::string> args{"-t", "1", tclient_bin, "emit", "start\\n"};
  for (int i = 0; i < 12; i++) {
    args.push_back("@250");
    args.push_back("tick\\n");
  }
  args.push_back("@5000");
  args.push_back("never\\n");
  RunOpts o;
  o.keepin = true;
  o.signalon = "start";
  o.signo = SIGHUP;
  Result r = brenvix(args, o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(count(r.out, "tick\n"), 12);
  EXPECT_EQ(count(r.out, "never"), 0);
  EXPECT_GE(r.secs, 3.5);
  EXPECT_LT(r.secs, 6.5);
}

// A child the program did not fork is collected and traced, and changes
// nothing: the run goes on to the client's own end.
TEST(Signals, ForeignChild) {
  std::string cmd = "sleep 0.5 & exec " + brenvix_bin + " -d -t 1 " + tclient_bin +
                    " emit a\\\\n @2500 late\\\\n";
  RunOpts o;
  o.keepin = true;
  Result r = run({"bash", "-c", cmd}, o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "a\nlate\n") << r.err;
  std::string pid = childpid(r.err);
  std::smatch m;
  std::string err = r.err;
  std::vector<std::string> reaped;
  while (std::regex_search(err, m, std::regex("reap child ([0-9]+)\n"))) {
    reaped.push_back(m[1]);
    err = m.suffix();
  }
  ASSERT_EQ(reaped.size(), 2u) << r.err;
  EXPECT_NE(reaped[0], pid);
  EXPECT_EQ(reaped[1], pid);
  EXPECT_EQ(count(r.err, "GOT SIGNAL " + std::to_string(SIGCHLD)), 2) << "an interrupt was sent";
}

// A client that fails at once, many times: every run ends promptly, and
// none sends a signal (which would show as a second SIGCHLD trace from the
// direct reaping call).
TEST(Signals, ClientThatFailsAtOnce) {
  for (int i = 0; i < 200; i++) {
    RunOpts o;
    o.timeout = 20;
    o.env = {plainpath};
    Result r = brenvix({"-d", "brenvix-no-such-client", "x"}, o);
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.out, "brenvix: execvp() failed: No such file or directory\r\n");
    ASSERT_LT(r.secs, 5.0);
    std::string pid = childpid(r.err);
    ASSERT_EQ(r.err, "child " + pid + "\nGOT SIGNAL " + std::to_string(SIGCHLD) + "\nreap child " +
                         pid + "\n")
        << "run " << i;
  }
}

TEST(Signals, QuietWithoutDebug) {
  RunOpts o;
  o.keepin = true;
  o.signalon = "x";
  o.signo = SIGHUP;
  Result r = brenvix({"-t", "1", tclient_bin, "emit", "x\\n", "@1500"}, o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

}  // namespace

namespace {

// With standard input at its end from the start (/dev/null) the caller's
// input has ended at once; a hang-up in the drain changes nothing: the run
// ends after the idle timeout, the client interrupted.
TEST(Signals, HangupWithInputAtItsEnd) {
  Note note;
  RunOpts o;
  o.infd = open("/dev/null", O_RDONLY);
  o.signalon = "ready";
  o.signo = SIGHUP;
  Result r = brenvix({"-t", "1", tclient_bin, "trapint", note.path, "10000"}, o);
  close(o.infd);
  EXPECT_EQ(r.status, 0);
  EXPECT_GE(r.secs, 1.0);
  EXPECT_LT(r.secs, 4.0);
  EXPECT_EQ(note.wait(), "SIGINT\n");
}

}  // namespace

namespace {

// -t values below 1, or without digits, give an idle timeout of 1 second.
TEST(Signals, TimeoutForms) {
  for (auto form : {std::vector<std::string>{"-t0"}, std::vector<std::string>{"-t", "abc"},
                    std::vector<std::string>{"-t-5"}}) {
    Note note;
    RunOpts o;
    o.keepin = true;
    o.signalon = "ready";
    o.signo = SIGHUP;
    std::vector<std::string> args = form;
    args.insert(args.end(), {tclient_bin, "trapint", note.path, "10000"});
    Result r = brenvix(args, o);
    EXPECT_EQ(r.status, 0);
    EXPECT_GE(r.secs, 1.0) << form[0];
    EXPECT_LT(r.secs, 3.0) << form[0];
    EXPECT_EQ(note.wait(), "SIGINT\n");
  }
}

}  // namespace
