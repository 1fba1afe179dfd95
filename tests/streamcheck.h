// The cleaner driven as the program's output queue drives it, and what
// must hold however the client's output is cut into reads and written:
// shared by the stream property (test_stream.cc) and the cleaner's fuzz
// target.
#ifndef STREAMCHECK_H
#define STREAMCHECK_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "brenvix/cleaner.h"
#include "line.h"
#include "reffilter.h"
#include "table.h"

// What the caller must receive for a client output: the reference's
// cleaning of all of it.
inline std::string wholeclean(const std::string &out) {
  std::vector<char> b(out.begin(), out.end());
  b.push_back('\0');
  return std::string(b.data(), (size_t)refstream(b.data(), (int)out.size()));
}

// How the output is read and written.
struct streamplan {
  std::vector<size_t> cuts;  // where reads end, ascending; the last ends at the end
  int writes = 1 << 20;      // writes after each read; 0: none before the end
  bool settled = false;      // each write takes any share of the settled bytes,
                             // not the line rule's count
  uint32_t partial = 0;      // non-zero: seeds writes that take part of their count
  bool held = true;          // after each read, check what was written and
                             // what is held against the cleaning so far
};

// Feeds out to a cleaner as the plan says, each read as large as the room
// allows within its cut (a full cleaner is written from before it is read
// into again), and ends as the program does: the end, line after line
// until nothing is held. Returns what was written; *fault names the first
// thing that went wrong: a count that is not the line rule's, a full
// cleaner that gave nothing to write (the program would stall), held text
// that is not the cleaning so far, or a line of 0 after the end with bytes
// held.
inline std::string streamdrive(const std::string &out, const streamplan &p, const char **fault) {
  brenvix_cleaner *c;
  brenvix_cleaner_open(&c, 0);
  std::string got;
  bool ended = false;
  uint32_t x = p.partial;
  auto rnd = [&x](uint32_t n) {
    x = x * 1103515245u + 12345u;
    return (x >> 16) % n;
  };
  auto fail = [&](const char *what) {
    if (!*fault) *fault = what;
  };
  auto held = [&](const char **data = nullptr, size_t *settled = nullptr) {
    size_t n;
    brenvix_cleaner_peek(c, data, &n, settled);
    return n;
  };
  auto write = [&](int times) {
    for (int i = 0; i < times && held() > 0; i++) {
      const char *d;
      size_t s, h = held(&d, &s), n;
      if (p.settled && !ended) {
        n = rnd((uint32_t)s + 1);
      } else {
        brenvix_cleaner_line(c, &n);
        if (n > h || (!ended && n > s && s > 0)) fail("a count beyond the settled bytes");
        if (!ended) {
          // The line rule capped at the settled bytes; a full cleaner
          // gives its settled bytes, and all of them when none is settled.
          size_t want = s > 0 ? std::min((size_t)pace(d, (ssize_t)h), s) : 0;
          if (want == 0 && h >= BRENVIX_CLEANER_MAX) want = s > 0 ? s : h;
          if (n != want) fail("a count that is not the line rule's");
        } else if (n == 0) {
          fail("a line of 0 after the end with bytes held");
        }
      }
      if (n == 0) break;
      if (p.partial && rnd(4) == 0) n = rnd((uint32_t)n) + 1;
      got.append(d, n);
      brenvix_cleaner_take(c, n);
    }
  };
  size_t from = 0;
  for (size_t k = 0; k <= p.cuts.size(); k++) {
    size_t to = k < p.cuts.size() ? std::min(p.cuts[k], out.size()) : out.size();
    while (from < to) {
      char *at;
      size_t room;
      brenvix_cleaner_space(c, &at, &room);
      if (room == 0) {
        write(std::max(p.writes, 1));
        brenvix_cleaner_space(c, &at, &room);
        if (room == 0) {
          fail("a full cleaner gave nothing to write");
          brenvix_cleaner_close(c);
          return got;
        }
      }
      size_t n = std::min(room, to - from);
      memcpy(at, out.data() + from, n);
      brenvix_cleaner_commit(c, n);
      from += n;
    }
    const char *d;
    size_t h = held(&d);
    if (p.held && got + std::string(d, h) != wholeclean(out.substr(0, from)))
      fail("what was written and what is held is not the cleaning so far");
    write(p.writes);
  }
  brenvix_cleaner_end(c);
  ended = true;
  write(1 << 20);
  const char *d;
  size_t left = held(&d);
  if (left > 0) fail("output was left after the end");
  got.append(d, left);
  brenvix_cleaner_close(c);
  return got;
}

// Client outputs made of the table's sequences, their heads and pieces,
// neighbours that stay, strings, NULs and text, so that deletions join
// them across reads.
inline const std::vector<std::string> &streampieces() {
  static const std::vector<std::string> t = [] {
    std::vector<std::string> v = {
        "\0337", "\033[1;24r", "\0338", "\033[2J", "\033[2K", "\033[K", "\033[12;40H",
        "\033[3;7r", "\033[?25l", "\033[7m", "\033[0m", "\033E", "\007",
        // Neighbours that stay.
        "\033[H", "\033[5H", "\033[;5H", "\033[5;10f", "\033[J", "\033[0K", "\033[1K", "\033[m",
        "\033[1m", "\033[0;7m", "\033[27m", "\033[2;20r", "\033#8", "\033(B",
        // Strings and their ends.
        "\033]0;", "title", "\030",
        // Pieces.
        "\033", "\033\033[", "[", ";", "7", "8", "r", "H", "K", "m", "E", "?", "2", "4", "1", "0",
        "J", "4r", std::string(1, '\0'), "\r\n", "\n", "x", "ok", "# ", "\xd0\x9f: ", "\xe9\x80",
    };
    // What each row of the table matches, and every proper prefix of it:
    // a row added to the table is tried here.
    for (int r = 0; r < ncleanrows; r++)
      for (unsigned seed = 0; seed < 3; seed++) {
        std::string m = refsample(cleantable[r].re, seed);
        for (size_t k = 1; k <= m.size(); k++) v.push_back(m.substr(0, k));
      }
    return v;
  }();
  return t;
}

// n pieces, and now and then parameters of many digits.
inline std::string streamgen(std::mt19937 &rng, size_t n) {
  const auto &t = streampieces();
  std::string s;
  auto digits = [&rng] {
    std::string d;
    int k = rng() % 20 == 0 ? 200 + (int)(rng() % 300) : (int)(rng() % 8) + 1;
    for (int i = 0; i < k; i++) d += (char)('0' + rng() % 10);
    return d;
  };
  for (size_t k = 0; k < n; k++) {
    unsigned r = rng() % 100;
    if (r < 6)
      s += "\033[" + digits() + ";" + digits() + (rng() % 2 ? "r" : "H");
    else if (r < 8)
      s += "\033[" + digits();
    else
      s += t[rng() % t.size()];
  }
  if (s.size() > BRENVIX_CLEANER_MAX) s.resize(BRENVIX_CLEANER_MAX);
  return s;
}

#endif
