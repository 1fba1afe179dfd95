// The relay end to end: output cleaned and paced as it crosses read
// boundaries, the ways a session ends, nothing lost at the end, the
// caller's streams left as they were, and the exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "harness.h"

namespace {

#define E "\033"

Result emit(std::vector<std::string> args, RunOpts o = RunOpts()) {
  std::vector<std::string> av{tclient_bin, "emit"};
  av.insert(av.end(), args.begin(), args.end());
  return brenvix(av, o);
}

// Client output that arrives in pieces: a sequence is removed once its end
// has come; what it follows is not held for it.
TEST(Relay, SequencesAcrossReads) {
  struct {
    std::vector<std::string> emit;
    std::string want;
  } cases[] = {
      {{"\\e[1mhi\\n\\e[", "@300", "Kz\\n"}, E "[1mhi\nz\n"},
      {{"\\e[2", "@300", "K"}, ""},
      {{"line\\n\\e[1;24", "@300", "r"}, "line\n"},
      {{"\\e", "@300", "E"}, "\r\n"},
      {{"a\\e[7mb\\e[0mc\\a\\n"}, "ab\r\nc\n"},
  };
  for (auto &c : cases) {
    Result r = emit(c.emit);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.want) << c.emit[0];
  }
}

// A prompt without a line end is not held back.
TEST(Relay, PromptAtOnce) {
  Result r = emit({"login: ", "@1500", "x\\n"});
  ASSERT_FALSE(r.chunks.empty());
  EXPECT_EQ(r.chunks[0].second, "login: ");
  EXPECT_LT(r.chunks[0].first, 1.0);
  EXPECT_GE(r.secs, 1.5);
  EXPECT_EQ(r.out, "login: x\n");
}

// A sequence that fills the buffer without ending cannot be completed; it
// goes out while the client runs on.
TEST(Relay, FullBufferOfOneSequence) {
  Result r = brenvix({tclient_bin, "fill", "5000", "2000"});
  EXPECT_EQ(r.status, 0);
  ASSERT_FALSE(r.chunks.empty());
  EXPECT_LT(r.chunks[0].first, 1.5);
  EXPECT_EQ(r.out.size(), 5000u + 5u);
  EXPECT_EQ(r.out.substr(r.out.size() - 5), "done\n");
}

// Each line goes out in a write of its own.
TEST(Relay, OneWritePerLine) {
  if (!have("strace")) GTEST_SKIP() << "strace is not installed (Debian package strace)";
  std::string dir = tmpdir(), log = dir + "/trace";
  Result r = run({"strace", "-o", log, "-e", "trace=write", "-e", "signal=none", "-s", "0",
                  brenvix_bin, tclient_bin, "emit", "one\\ntwo\\nthree\\n\\e[1mbold\\n", "@200",
                  "four\\r\\nfive"});
  EXPECT_EQ(r.out, "one\ntwo\nthree\n" E "[1mbold\nfour\r\nfive");
  std::vector<std::string> sizes;
  for (auto &l : lines(slurp(log))) {
    if (l.compare(0, 8, "write(1,") != 0) continue;
    size_t eq = l.rfind("= ");
    sizes.push_back(l.substr(eq + 2));
  }
  // "one\n" "two\n" "three\n" then the unknown sequence releases the rest
  // of what is held; later "four\r\n" and "five".
  EXPECT_EQ(sizes, (std::vector<std::string>{"4", "4", "6", "9", "6", "4"}));
  unlink(log.c_str());
  rmdir(dir.c_str());
}

// The ways a session ends.
TEST(Relay, Ends) {
  // Standard input hangs up with input still held: it reaches the client.
  RunOpts o;
  o.input = "first\nsecond\nquit\n";
  Result r = brenvix({tclient_bin, "echo"}, o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "got first\ngot second\n");
  // More of it than one read takes: the rest is read to its end after the
  // hang-up, and reaches the client too.
  std::string want;
  o.input.clear();
  for (int i = 0; i < 2000; i++) {
    o.input += "line" + std::to_string(i) + "\n";
    want += "got line" + std::to_string(i) + "\n";
  }
  o.input += "quit\n";
  r = brenvix({tclient_bin, "echo"}, o);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out == want) << r.out.size() << " bytes of " << want.size();

  // The reader of standard output goes away: a normal end.
  r = run({"bash", "-c",
           brenvix_bin + " " + tclient_bin + " burst 1000000 | head -c 10; echo \" ${PIPESTATUS[0]}\""});
  EXPECT_EQ(r.out, "line 00000 0\n") << r.err;
  EXPECT_EQ(r.err, "");
}

// A write to standard output that fails loses output: status 74, said once,
// and the client is interrupted at the end.
TEST(Relay, FailedOutputIsAnError) {
  Note note;
  RunOpts o;
  o.outfd = open("/dev/full", O_WRONLY);
  ASSERT_GE(o.outfd, 0);
  Result r = brenvix({tclient_bin, "trapint", note.path, "5000"}, o);
  close(o.outfd);
  EXPECT_EQ(r.status, 74);
  EXPECT_EQ(r.err, "brenvix: write() failed: No space left on device\n");
  EXPECT_LT(r.secs, 4.0);
  EXPECT_EQ(note.wait(), "SIGINT\n");
}

bool nonblocking(int fd) { return fcntl(fd, F_GETFL) & O_NONBLOCK; }

// The caller's streams are open file descriptions it shares: their status
// flags are as they were after the run.
TEST(Relay, CallerStreamsPutBack) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(write(in[1], "x\n", 2), 2);
  RunOpts o;
  o.infd = in[0];
  o.outfd = out[1];
  Result r = brenvix({tclient_bin, "emit", "hello\\n"}, o);
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(nonblocking(in[0]));
  EXPECT_FALSE(nonblocking(out[1]));
  char buf[16];
  EXPECT_EQ(read(out[0], buf, sizeof buf), 6);
  for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);

  r = run({"bash", "-c",
           "(sleep 1; echo data) | { " + brenvix_bin + " sh -c 'echo x'; cat; echo \"cat $?\"; }"});
  EXPECT_EQ(r.out, "x\r\ndata\ncat 0\n") << r.err;
}

// Whatever the client wrote before it exited reaches the caller, however
// much and however slowly the caller reads.
TEST(Relay, BurstThenExit) {
  for (long n : {16L << 10, 1L << 20, 16L << 20}) {
    for (bool slow : {false, true}) {
      RunOpts o;
      o.timeout = 120;
      if (slow) {
        o.readchunk = 4096;
        o.readpausems = 2;
      }
      Result r = brenvix({tclient_bin, "burst", std::to_string(n)}, o);
      EXPECT_EQ(r.status, 0);
      EXPECT_FALSE(r.timedout);
      ASSERT_EQ((long)r.out.size(), n) << (slow ? "slow " : "fast ") << n;
      Result want = run({tclient_bin, "burst", std::to_string(n)});
      EXPECT_TRUE(r.out == want.out) << (slow ? "slow " : "fast ") << n;
    }
  }
}

}  // namespace

namespace {

// A wait that fails every time is given up after a while: status 74, one
// line saying so, and the client is interrupted as at any end.
TEST(Relay, WaitThatAlwaysFails) {
  Note note;
  RunOpts o;
  o.keepin = true;
  o.env = {std::string("LD_PRELOAD=") + FAILPOLL_LIB, "ASAN_OPTIONS=verify_asan_link_order=0"};
  Result r = brenvix({tclient_bin, "trapint", note.path, "8000"}, o);
  EXPECT_EQ(r.status, 74);
  EXPECT_EQ(r.err, "brenvix: poll() failed: Cannot allocate memory\n");
  EXPECT_LT(r.secs, 5.0);
  EXPECT_EQ(note.wait(), "SIGINT\n");
}

}  // namespace

namespace {

// A regular file as standard input is read again after its end, since it
// may grow.
TEST(Relay, GrowingFileInput) {
  std::string dir = tmpdir(), path = dir + "/input";
  int fd = open(path.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "first\n", 6), 6);
  RunOpts o;
  o.infd = open(path.c_str(), O_RDONLY);
  pid_t pid = fork();
  if (pid == 0) {
    usleep(800000);
    ssize_t n = write(fd, "second\nquit\n", 12);
    _exit(n == 12 ? 0 : 1);
  }
  Result r = brenvix({tclient_bin, "echo"}, o);
  waitpid(pid, nullptr, 0);
  close(o.infd);
  close(fd);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "got first\ngot second\n");
  unlink(path.c_str());
  rmdir(dir.c_str());
}

}  // namespace
