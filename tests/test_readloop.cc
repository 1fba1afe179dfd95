// The C example (examples/readloop.c, on the shared library) reading a
// file in 4 KiB reads: what it writes is the whole stream's cleaning, on
// the shapes a library user meets and on generated output; a sequence
// longer than the cleaner holds goes through as it stands, without a stall.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>

#include "harness.h"
#include "streamcheck.h"

namespace {

std::string readloop(const std::string &in) {
  std::string dir = tmpdir(), path = dir + "/in";
  FILE *f = fopen(path.c_str(), "wb");
  EXPECT_TRUE(f != nullptr);
  if (!f) return "";
  fwrite(in.data(), 1, in.size(), f);
  fclose(f);
  RunOpts o;
  o.infd = open(path.c_str(), O_RDONLY);
  o.timeout = 20;
  Result r = run({READLOOP_BIN}, o);
  close(o.infd);
  unlink(path.c_str());
  rmdir(dir.c_str());
  EXPECT_FALSE(r.timedout);
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

struct shape {
  const char *name;
  std::string (*make)();
};

// A configuration listing whose lines end with an attribute reset, as
// ESC [m (which the table keeps) and as ESC [0m (which becomes CR LF).
std::string listing() {
  std::string s;
  char line[96];
  for (int i = 0; s.size() < 200000; i++) {
    snprintf(line, sizeof line, " description uplink-%d to core %d\033[%sm\r\n", i, i % 7, i % 3 ? "" : "0");
    s += line;
  }
  return s;
}

// A switch's menu redrawn over and over.
std::string redraws() {
  std::string s;
  char line[160];
  for (int i = 0; s.size() < 200000; i++) {
    int row = i % 22 + 2;
    if (row == 2) s += "\033[2J\033[1;1H\0337\033[1;24r\0338\033[7m Main \033[0m\033[K\r\n";
    snprintf(line, sizeof line, "\033[%d;1H\033[2K%2d. Port %d \033[1mup\033[m\033[K\033E", row, row, i);
    s += line;
    if (i % 5 == 0) s += "\007\033[?25l\033[24;1H\033[2K> \033[?25h";
  }
  return s;
}

// The generated client output of the stream property, joined.
std::string generated() {
  std::mt19937 rng(30);
  std::string s;
  while (s.size() < 200000) s += streamgen(rng, rng() % 200 + 2);
  return s;
}

// One unfinished sequence longer than the cleaner holds, then text.
std::string toolong() { return "\033[" + std::string(5000, '1') + "x\r\nafter\r\n"; }

TEST(Readloop, IsTheWholeCleaning) {
  for (const shape &s : {shape{"listing", listing}, shape{"redraws", redraws}, shape{"generated", generated},
                         shape{"toolong", toolong}}) {
    std::string in = s.make(), got = readloop(in), want = refclean(in);
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) at++;
    EXPECT_TRUE(got == want) << s.name << ": " << got.size() << " bytes for " << want.size() << ", from byte "
                             << at << "\n got  " << shown(got.substr(at, 60)) << "\n want "
                             << shown(want.substr(at, 60));
  }
}

}  // namespace
