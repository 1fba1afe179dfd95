// The built program against the reference, end to end: generated client
// outputs, written in cuts with pauses by a scripted client on a real
// pseudo-terminal, read by fast, slow and pausing readers through a pipe, a
// socket, a terminal and a regular file. The caller's stream must be the
// reference's cleaning of the client's whole output as the master delivers
// it, the run must end by itself, and its status must be 0.
//
// The outputs lean towards what is hard to clean at a read boundary: the
// table's sequences and their heads, sequences that a deletion joins, the
// save-region-restore triple, ESC ] strings, NULs, and long runs that put
// the 4095-byte mark of a full buffer inside a sequence.
//
// A buffer full of bytes that may all still change must go as it is, or
// the relay would stall; the cleaning then differs from the whole one.
// No generated output holds such a stretch: within any 4090 bytes stands a
// byte that no later byte can join to what came before it, or a NUL.
//
// Each shard runs its cases in turn; shards run in parallel. Environment:
//   BRENVIX_DIFF_CASES=N   cases per shard (a long run: many)
//   BRENVIX_DIFF_SEED=S    only the case of seed S (a failure names it)
// A failing case is shrunk to a smaller one that still fails, and both are
// printed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "harness.h"
#include "reffilter.h"

namespace {

#define E "\033"

enum Reader { FAST, SLOW, PAUSING };
enum Sink { PIPE, SOCKET, TERMINAL, REGULAR };
const char *readernames[] = {"a fast reader", "a slow reader", "a reader that pauses past the timeout"};
const char *sinknames[] = {"a pipe", "a socket", "a terminal", "a regular file"};

// A run of one unit of bytes.
struct Token {
  std::string unit;
  size_t count;
};

struct Case {
  unsigned long seed;
  std::vector<Token> out;  // the client's output
  std::vector<std::pair<size_t, int>> cuts;  // bytes of each write, and the pause after it
  bool opost;
  Reader reader;
  Sink sink;
  size_t chunk;  // the slow reader's reads, and its pause between them
  int pausems;
};

std::string bytes(const Case &c) {
  std::string s;
  for (auto &t : c.out)
    for (size_t i = 0; i < t.count; i++) s += t.unit;
  return s;
}

// Sequences of the table, their heads, what a deletion joins, what stays,
// strings, text and line ends.
const std::vector<std::string> &pieces() {
  static const std::vector<std::string> p = {
      E "7" E "[1;24r" E "8", E "7", E "[1;24r", E "8", E "[2J", E "[2K", E "[K", E "[12;40H",
      E "[24;1H", E "[3;7r", E "[?25l", E "[?25h", E "[?6l", E "[?7l", E "[7m", E "[0m", E "E",
      "\007", E "]0;user@host: ~\007", E "]0;", "title", "\030", E "[1m", E "[m", E "(B", E "#8",
      E "[5;", E "[12;", E, E "[", E "[2", E "[1;2", E "[?2", "[", "2", "4r", "J", "K", "8", "7",
      ";", "m", "E", "H", "12", E E "[", E E "[2J8", E "\007[2J", E "[2" E "[2KJ",
      E "7" E "[1;24r" E, E "[2K8", "x", "ok", "Select> ", "version ", "# ", "\xd0\x9f: ",
      "caf\xe9", "\r\n", "\n", "\r", " ", std::string(1, '\0')};
  return p;
}

// Units of the long runs.
const std::vector<std::string> &fillers() {
  static const std::vector<std::string> f = {
      "x", "ab\r\n", "12\r\n", "12\n", E, E "[2", E "7" E "[1;24r", "\007", "1", "12;", E "[",
      E "[K", "ab" E "[1m", std::string(1, '\0')};
  return f;
}

// The longest stretch of bytes without one that settles what came before.
size_t longestlive(const std::string &s) {
  size_t run = 0, most = 0;
  for (char ch : s) {
    run = ch == '\0' || refinert((unsigned char)ch) ? 0 : run + 1;
    if (run > most) most = run;
  }
  return most;
}

const size_t LIVEMAX = 4090;

Case generate(unsigned long seed) {
  std::mt19937_64 rng(seed);
  Case c;
  c.seed = seed;
  do {
    c.out.clear();
    size_t len = 0;
    int n = (int)(rng() % 30) + 1;
    for (int i = 0; i < n; i++) {
      if (rng() % 5 == 0) {
        // A run that ends a few bytes before a multiple of 4095 from the
        // start, so that the next piece straddles the mark.
        const std::string &u = fillers()[rng() % fillers().size()];
        size_t target = 4095 * (len / 4095 + 1 + rng() % 2) - rng() % 8;
        if (target > len + u.size()) {
          size_t k = (target - len) / u.size();
          c.out.push_back({u, k});
          len += k * u.size();
        }
      } else {
        const std::string &p = pieces()[rng() % pieces().size()];
        size_t k = rng() % 6 == 0 ? rng() % 5 + 2 : 1;
        c.out.push_back({p, k});
        len += k * p.size();
      }
    }
  } while (longestlive(bytes(c)) > LIVEMAX);
  size_t len = bytes(c).size();
  size_t at = 0;
  for (int k = (int)(rng() % 5); k > 0 && len > at + 1; k--) {
    size_t w = rng() % (len - at) + 1;
    c.cuts.push_back({w, (int)(rng() % 40)});
    at += w;
  }
  c.opost = rng() % 2;
  c.sink = (Sink)(rng() % 4);
  unsigned r = rng() % 20;
  c.reader = c.sink == REGULAR ? FAST : r < 8 ? FAST : r < 15 ? SLOW : PAUSING;
  c.chunk = rng() % 3 ? rng() % 700 + 1 : rng() % 16 + 1;
  c.pausems = (int)(rng() % 4) + 1;
  // The slow reader takes about two seconds at most.
  c.chunk = std::max(c.chunk, len * (size_t)c.pausems / 2000 + 1);
  return c;
}

// The client's output as the master delivers it.
std::string delivered(const Case &c) {
  std::string s = bytes(c), d;
  for (char ch : s) {
    if (ch == '\n' && c.opost) d += '\r';
    d += ch;
  }
  return d;
}

std::string showtokens(const std::vector<Token> &out) {
  std::string s;
  for (auto &t : out) s += " \"" + shown(t.unit) + "\"" + (t.count > 1 ? "x" + std::to_string(t.count) : "");
  return s;
}

std::string describe(const Case &c, bool shrunk = false) {
  std::string s = (shrunk ? "from seed " : "seed ") + std::to_string(c.seed) + ": brenvix -t 1 tclient cuts FILE" +
                  (c.opost ? " opost" : "");
  for (auto &k : c.cuts) s += " " + std::to_string(k.first) + "@" + std::to_string(k.second);
  s += "\n  read by " + std::string(readernames[c.reader]);
  if (c.reader == SLOW) s += " (" + std::to_string(c.chunk) + "-byte reads, " + std::to_string(c.pausems) + " ms apart)";
  s += " from " + std::string(sinknames[c.sink]) + "\n  FILE:" + showtokens(c.out) + " (" +
       std::to_string(bytes(c).size()) + " bytes)";
  return s;
}

// Where got and want part, with some bytes around.
std::string difference(const std::string &got, const std::string &want) {
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) i++;
  size_t from = i > 40 ? i - 40 : 0;
  return "first difference at byte " + std::to_string(i) + " of " + std::to_string(got.size()) +
         " (want " + std::to_string(want.size()) + ")\n  got  ..." + shown(got.substr(from, 80)) +
         "\n  want ..." + shown(want.substr(from, 80));
}

// Runs the case; empty when the caller got what it must.
std::string check(const Case &c) {
  std::string dir = tmpdir(), file = dir + "/out", sinkfile = dir + "/sink";
  std::string data = bytes(c);
  FILE *f = fopen(file.c_str(), "wb");
  fwrite(data.data(), 1, data.size(), f);
  fclose(f);
  std::vector<std::string> args{"-t", "1", tclient_bin, "cuts", file};
  if (c.opost) args.push_back("opost");
  for (auto &k : c.cuts) args.push_back(std::to_string(k.first) + "@" + std::to_string(k.second));

  RunOpts o;
  o.timeout = 60;
  if (c.reader == SLOW) {
    o.readchunk = c.chunk;
    o.readpausems = c.pausems;
  }
  if (c.reader == PAUSING) o.readdelayms = 1200;
  o.pipesize = 4096;  // so that a reader that does not keep up soon blocks the program
  int keep = -1;      // the test's own end of a terminal, kept open through the run
  if (c.sink == SOCKET) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return "socketpair failed";
    int size = 4096;
    setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    setsockopt(sv[0], SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    o.outfd = sv[1];
    o.readfd = sv[0];
  } else if (c.sink == TERMINAL) {
    int m = posix_openpt(O_RDWR | O_NOCTTY);
    if (m < 0 || grantpt(m) || unlockpt(m)) return "no terminal";
    keep = open(ptsname(m), O_RDWR | O_NOCTTY);
    struct termios t;
    tcgetattr(keep, &t);
    t.c_oflag &= ~(tcflag_t)OPOST;  // the program's bytes as they are
    tcsetattr(keep, TCSANOW, &t);
    o.outfd = dup(keep);
    o.readfd = m;
  } else if (c.sink == REGULAR) {
    o.outfd = open(sinkfile.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
  }
  Result r = brenvix(args, o);
  if (o.readfd >= 0) close(o.readfd);
  if (keep >= 0) close(keep);
  if (c.sink == REGULAR) {
    close(o.outfd);
    r.out = slurp(sinkfile);
    unlink(sinkfile.c_str());
  }
  unlink(file.c_str());
  rmdir(dir.c_str());

  std::string want = refclean(delivered(c));
  if (r.timedout || r.secs >= o.timeout)
    return "the run did not end within 60 s; " + difference(r.out, want);
  if (r.status != 0) return "status " + std::to_string(r.status) + " " + r.err;
  if (!r.err.empty()) return "standard error: " + r.err;
  if (r.out != want) return difference(r.out, want);
  return "";
}

// A smaller case that still fails: fewer tokens, fewer cuts, a plainer
// reader and stream, within a bound of runs.
Case shrink(Case c) {
  int runs = 0;
  time_t until = time(nullptr) + 60;
  auto fails = [&](const Case &t) {
    return longestlive(bytes(t)) <= LIVEMAX && runs++ < 80 && time(nullptr) < until && !check(t).empty();
  };
  for (bool again = true; again;) {
    again = false;
    for (size_t i = c.out.size(); i-- > 0;) {
      Case t = c;
      t.out.erase(t.out.begin() + (long)i);
      if (!t.out.empty() && fails(t)) c = t, again = true;
    }
    for (size_t i = c.cuts.size(); i-- > 0;) {
      Case t = c;
      t.cuts.erase(t.cuts.begin() + (long)i);
      if (fails(t)) c = t, again = true;
    }
  }
  Case t = c;
  t.reader = FAST;
  if (c.reader != FAST && fails(t)) c = t;
  t = c;
  t.sink = PIPE;
  if (c.sink != PIPE && fails(t)) c = t;
  t = c;
  t.opost = false;
  if (c.opost && fails(t)) c = t;
  return c;
}

long envlong(const char *name, long dflt) {
  const char *v = getenv(name);
  return v && *v ? atol(v) : dflt;
}

class Differential : public testing::TestWithParam<int> {};

TEST_P(Differential, StreamIsTheReferenceCleaning) {
  const int shards = 8;
  long cases = envlong("BRENVIX_DIFF_CASES", 60);
  long only = envlong("BRENVIX_DIFF_SEED", -1);
  std::vector<unsigned long> seeds;
  if (only >= 0) {
    if (GetParam() == 0) seeds.push_back((unsigned long)only);
  } else {
    for (long i = 0; i < cases; i++) seeds.push_back((unsigned long)(i * shards + GetParam()));
  }
  int failures = 0;
  for (unsigned long seed : seeds) {
    Case c = generate(seed);
    std::string d = check(c);
    if (d.empty()) continue;
    if (failures++ >= 2) continue;  // the first ones are shrunk and shown
    Case s = shrink(c);
    std::string again = check(s);
    ADD_FAILURE() << describe(c) << "\n  " << d << "\nshrunk to " << describe(s, true) << "\n  "
                  << (again.empty() ? "(passed when run once more)" : again);
  }
  EXPECT_EQ(failures, 0) << "of " << seeds.size() << " cases";
}

INSTANTIATE_TEST_SUITE_P(Shard, Differential, testing::Range(0, 8));

}  // namespace
