// Many cleaners and terminals alive at once, each its own: fed in pieces
// interleaved with the others' in one thread, or each in a thread of its
// own (this test is also built alone under ThreadSanitizer), every stream
// comes out as its own whole cleaning.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "brenvix/brenvix.h"
#include "reffilter.h"
#include "streamcheck.h"

namespace {

#define E_ "\033"

// What a stream gives, with its answers for the client (a terminal's).
struct result {
  std::string out, answers;
  int errors = 0;  // calls that did not return BRENVIX_OK
  bool operator==(const result &o) const { return out == o.out && answers == o.answers && errors == o.errors; }
};

// One stream on its way through an instance, a piece at a time.
struct feeder {
  std::string in;
  size_t at = 0;
  result got;
  void check(int r) {
    if (r != BRENVIX_OK) got.errors++;
  }
  bool more() const { return at < in.size(); }
};

// A cleaner fed as the program feeds it: in place or by copy, then every
// line that may go taken.
struct cleanerfeed : feeder {
  brenvix_cleaner *c = nullptr;
  unsigned flags;
  explicit cleanerfeed(unsigned f) : flags(f) {}
  void open() { check(brenvix_cleaner_open(&c, flags)); }
  void lines() {
    for (size_t n; check(brenvix_cleaner_line(c, &n)), n > 0;) {
      const char *d;
      check(brenvix_cleaner_peek(c, &d, nullptr, nullptr));
      got.out.append(d, n);
      check(brenvix_cleaner_take(c, n));
    }
  }
  void piece(size_t n) {
    n = std::min(n, in.size() - at);
    if (at % 2) {
      size_t taken;
      check(brenvix_cleaner_feed(c, in.data() + at, n, &taken));
      at += taken;
    } else {
      char *to;
      size_t room;
      check(brenvix_cleaner_space(c, &to, &room));
      n = std::min(n, room);
      memcpy(to, in.data() + at, n);
      check(brenvix_cleaner_commit(c, n));
      at += n;
    }
    lines();
  }
  void finish() {
    check(brenvix_cleaner_end(c));
    lines();
    brenvix_cleaner_close(c);
    c = nullptr;
  }
};

// A terminal fed in pieces, its output and answers taken after each.
struct terminalfeed : feeder {
  brenvix_terminal *t = nullptr;
  int rows, cols;
  terminalfeed(int r, int c) : rows(r), cols(c) {}
  void open() { check(brenvix_terminal_open(&t, rows, cols)); }
  void take() {
    const char *d;
    size_t n;
    check(brenvix_terminal_answers(t, &d, &n));
    got.answers.append(d, n);
    check(brenvix_terminal_answered(t, n));
    check(brenvix_terminal_output(t, &d, &n));
    got.out.append(d, n);
    check(brenvix_terminal_take(t, n));
  }
  void piece(size_t n) {
    n = std::min(n, in.size() - at);
    size_t taken;
    check(brenvix_terminal_feed(t, in.data() + at, n, &taken));
    at += taken;
    take();
  }
  void finish() {
    check(brenvix_terminal_end(t));
    take();
    brenvix_terminal_close(t);
    t = nullptr;
  }
};

// The whole cleaning of a stream: the reference's, and for a NULSTOP
// cleaner the cleaning of the text up to its first NUL.
result cleanwhole(const std::string &in, unsigned flags) {
  result r;
  if (!(flags & BRENVIX_NULSTOP)) {
    r.out = wholeclean(in);
    return r;
  }
  std::vector<char> b(in.begin(), in.end());
  b.push_back('\0');
  r.out.assign(b.data(), (size_t)reffilter(b.data(), (int)in.size()));
  return r;
}

// A terminal's whole result: all of the stream fed at once, then the end.
result termwhole(const std::string &in, int rows, int cols) {
  terminalfeed f(rows, cols);
  f.in = in;
  f.open();
  while (f.more()) f.piece(in.size());
  f.finish();
  return f.got;
}

// Device output for both: the cleaner's pieces and the sequences that a
// terminal acts on or answers.
std::string devicegen(std::mt19937 &rng) {
  static const char *const extra[] = {"\b", "\b\b", "\t", "\r", E_ "[6n", E_ "[c", E_ "[3D", E_ "[2P",
                                      E_ "[1@", E_ "[A", E_ "[B", "\xe6\x97\xa5", "e\xcc\x81", "\n"};
  std::string s;
  size_t want = rng() % 1500 + 1;
  while (s.size() < want) {
    if (rng() % 4 == 0)
      s += extra[rng() % (sizeof extra / sizeof extra[0])];
    else
      s += streamgen(rng, 1);
  }
  if (s.size() > 4000) s.resize(4000);
  return s;
}

TEST(Instances, Interleaved) {
  std::mt19937 rng(29);
  for (int round = 0; round < 40; round++) {
    std::vector<cleanerfeed> cleaners;
    std::vector<terminalfeed> terminals;
    for (int i = 0; i < 6; i++) {
      cleaners.emplace_back(i % 3 == 2 ? (unsigned)BRENVIX_NULSTOP : 0u);
      cleaners.back().in = devicegen(rng);
      terminals.emplace_back(24, i % 2 ? 132 : 10);
      terminals.back().in = devicegen(rng);
    }
    for (auto &f : cleaners) f.open();
    for (auto &f : terminals) f.open();
    // Pieces of 1 to 40 bytes, to any of them in turn.
    for (bool more = true; more;) {
      more = false;
      for (size_t k = 0; k < cleaners.size(); k++) {
        if (cleaners[k].more()) cleaners[k].piece(rng() % 40 + 1);
        if (terminals[k].more()) terminals[k].piece(rng() % 40 + 1);
        more = more || cleaners[k].more() || terminals[k].more();
      }
    }
    for (auto &f : cleaners) f.finish();
    for (auto &f : terminals) f.finish();
    for (auto &f : cleaners)
      EXPECT_TRUE(f.got == cleanwhole(f.in, f.flags))
          << shown(f.in) << (f.flags ? " (NULSTOP)" : "") << "\n got   " << shown(f.got.out)
          << "\n whole " << shown(cleanwhole(f.in, f.flags).out) << "\n errors " << f.got.errors;
    for (auto &f : terminals) {
      result whole = termwhole(f.in, f.rows, f.cols);
      EXPECT_TRUE(f.got == whole) << shown(f.in) << "\n got   " << shown(f.got.out) << "\n whole "
                                  << shown(whole.out) << "\n answers " << shown(f.got.answers)
                                  << " / " << shown(whole.answers) << "\n errors " << f.got.errors;
    }
  }
}

// Each thread makes its instances as the others make theirs (the first of
// the process among them) and feeds them its own streams. The results are
// checked once all have ended, since the reference is not for threads.
TEST(Instances, Threads) {
  const int nthreads = 8, rounds = 6;
  struct work {
    std::vector<cleanerfeed> cleaners;
    std::vector<terminalfeed> terminals;
  };
  std::vector<work> all(nthreads);
  std::mt19937 rng(2029);
  for (int t = 0; t < nthreads; t++)
    for (int k = 0; k < rounds; k++) {
      all[t].cleaners.emplace_back(k % 3 == 2 ? (unsigned)BRENVIX_NULSTOP : 0u);
      all[t].cleaners.back().in = devicegen(rng);
      all[t].terminals.emplace_back(24, k % 2 ? 132 : 10);
      all[t].terminals.back().in = devicegen(rng);
    }
  std::atomic<int> ready(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < nthreads; t++)
    threads.emplace_back([&, t] {
      std::mt19937 cut((unsigned)t);
      ready++;
      while (ready.load() < nthreads) std::this_thread::yield();
      work &w = all[t];
      for (int k = 0; k < rounds; k++) {
        cleanerfeed &c = w.cleaners[k];
        terminalfeed &d = w.terminals[k];
        d.open();
        c.open();
        while (c.more() || d.more()) {
          if (c.more()) c.piece(cut() % 200 + 1);
          if (d.more()) d.piece(cut() % 200 + 1);
        }
        c.finish();
        d.finish();
      }
    });
  for (auto &th : threads) th.join();
  for (auto &w : all) {
    for (auto &f : w.cleaners)
      EXPECT_TRUE(f.got == cleanwhole(f.in, f.flags)) << shown(f.in) << "\n got " << shown(f.got.out);
    for (auto &f : w.terminals)
      EXPECT_TRUE(f.got == termwhole(f.in, f.rows, f.cols)) << shown(f.in) << "\n got " << shown(f.got.out);
  }
}

}  // namespace
