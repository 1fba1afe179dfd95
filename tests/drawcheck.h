// The line editor driven as the relay drives it, and the checks that hold
// for any input: shared by its unit test and its fuzz target.
#ifndef DRAWCHECK_H
#define DRAWCHECK_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "brenvix.h"

struct drawwrite {
  std::string b;
  size_t piece;  // made after this piece; after drawend: the number of pieces
};

struct drawresult {
  std::vector<drawwrite> w;
  const char *err = nullptr;  // the editor stopped making progress
};

// Feeds s cut at the ascending positions cuts; after each piece (and after
// a feed that took less than it was given) it writes all that drawnext()
// offers, then ends the output and writes the rest. With part non-zero
// each write takes a pseudo-random share of the offer (seeded by part).
// more is passed with every piece.
inline drawresult drawrun(const std::string &s, const std::vector<size_t> &cuts, uint32_t part = 0,
                          bool more = false) {
  static struct draw d;
  drawresult r;
  drawinit(&d);
  uint32_t x = part;
  auto drain = [&](size_t piece) {
    for (;;) {
      int c;
      const char *p = drawnext(&d, &c);
      if (c <= 0) return;
      size_t n = (size_t)c;
      if (part) {
        x = x * 1103515245u + 12345u;
        n = (x >> 16) % n + 1;
      }
      r.w.push_back({std::string(p, n), piece});
      drawtake(&d, n);
    }
  };
  size_t from = 0;
  for (size_t k = 0; k <= cuts.size(); k++) {
    size_t to = k < cuts.size() ? cuts[k] : s.size();
    do {
      from += drawfeed(&d, s.data() + from, to - from, more);
      int c;
      drawnext(&d, &c);
      if (from < to && c == 0) {
        r.err = "a feed took less than it was given with nothing to write";
        return r;
      }
      drain(k);
    } while (from < to);
  }
  drawend(&d);
  drain(cuts.size() + 1);
  return r;
}

// The same bytes as the program takes them with -a: through the output
// queue (the table first), read in pieces that end at the ascending
// positions cuts, with all that may go written after each read; then the
// end of the output, written until the relay's end condition holds, and
// the relay's last unpaced write. Empty with *stalled set when the queue
// is full and gives nothing to write; *stalled is also set when the end
// leaves bytes for that last write, which a paced run never does.
inline std::string queuerun(const std::string &s, const std::vector<size_t> &cuts,
                            bool *stalled = nullptr) {
  static char buf[BUFMAX];
  static struct outq q;
  static struct draw d;
  outinit(&q, buf, &d);
  std::string got;
  auto drain = [&](bool ended) {
    int c;
    while (!outdone(&q, ended) && (c = outcount(&q, ended)) > 0) {
      got.append(outdata(&q), (size_t)c);
      outtake(&q, c);
    }
  };
  size_t from = 0;
  for (size_t k = 0; k <= cuts.size(); k++) {
    size_t to = k < cuts.size() ? cuts[k] : s.size();
    while (from < to) {
      char *at;
      size_t n = std::min(outroom(&q, &at), to - from);
      if (n == 0) {
        if (stalled) *stalled = true;
        return "";
      }
      memcpy(at, s.data() + from, n);
      outadd(&q, (ssize_t)n);
      from += n;
      drain(false);
    }
  }
  drain(true);
  bool done = outdone(&q, true);
  int left = outleft(&q);
  got.append(outdata(&q), (size_t)left);
  if (stalled) *stalled = !done || left > 0;
  return got;
}

// Whether s holds a byte that must not reach the caller: ESC, DEL, or a
// control byte other than TAB, LF and a CR in CR LF.
inline bool badbyte(const std::string &s) {
  for (size_t i = 0; i < s.size(); i++) {
    unsigned char c = (unsigned char)s[i];
    bool crlf = c == '\r' && i + 1 < s.size() && s[i + 1] == '\n';
    if (c == 0x1b || c == 0x7f || (c < 0x20 && c != '\t' && c != '\n' && !crlf)) return true;
  }
  return false;
}

inline std::string joined(const std::vector<drawwrite> &w) {
  std::string s;
  for (auto &x : w) s += x.b;
  return s;
}

// held[p]: after the bytes before p an escape sequence or string is still
// unfinished, or a CR waits for the byte after it. Read from the forms of
// the option's description, a span at a time.
inline std::vector<bool> heldcuts(const std::string &s) {
  size_t n = s.size();
  std::vector<bool> held(n + 1, false);
  size_t i = 0;
  while (i < n) {
    unsigned char c = (unsigned char)s[i];
    if (c == '\r') held[i + 1] = true;
    if (c != 0x1b) {
      i++;
      continue;
    }
    // j: the byte that ends the sequence begun at i; taken: it is part of it.
    enum { AFTERESC, INTER, CSI, OSC, OTHERSTR } form = AFTERESC;
    size_t j = i + 1;
    bool taken = false;
    for (; j < n; j++) {
      unsigned char b = (unsigned char)s[j];
      if (j - i >= DRAWSEQ || b == 0x1b) break;  // dropped; b is read afresh
      if (b == 0x18 || b == 0x1a || (form == OSC && b == 0x07)) {
        taken = true;
        break;
      }
      if (form == OSC || form == OTHERSTR) continue;
      if (b < 0x20 || b == 0x7f) {
        if (b == '\r') held[j + 1] = true;  // and the sequence goes on
        continue;
      }
      if (b >= 0x80) break;  // text
      bool fin = false;
      switch (form) {
        case AFTERESC:
          if (b == '[') form = CSI;
          else if (b == ']') form = OSC;
          else if (b == 'P' || b == 'X' || b == '^' || b == '_') form = OTHERSTR;
          else if (b < 0x30) form = INTER;
          else fin = true;
          break;
        case INTER:
          fin = b >= 0x30;
          break;
        default:
          fin = b >= 0x40;
          break;
      }
      if (fin) {
        taken = true;
        break;
      }
    }
    for (size_t p = i + 1; p <= j && p <= n; p++) held[p] = true;
    i = taken ? j + 1 : j;
  }
  return held;
}

// The cut positions that are not held.
inline std::vector<size_t> freecuts(const std::string &s, const std::vector<size_t> &cuts) {
  std::vector<bool> held = heldcuts(s);
  std::vector<size_t> f;
  for (size_t c : cuts)
    if (!held[c]) f.push_back(c);
  return f;
}

// What must hold of any run: no ESC, no DEL and no control byte but TAB,
// LF and CR (only in CR LF) reach the caller; a write holds at most one
// line end, at its end; and at a held cut nothing of the unfinished line
// goes, so every write made there ends a line (whole is false when writes
// took only part of an offer; mayflush when a line can pass DRAWLINE bytes
// and be written without a line end).
inline const char *drawbad(const std::string &s, const std::vector<size_t> &cuts,
                           const drawresult &r, bool whole, bool mayflush) {
  if (r.err) return r.err;
  std::string all = joined(r.w);
  for (size_t i = 0; i < all.size(); i++) {
    unsigned char c = (unsigned char)all[i];
    if (c == 0x1b) return "ESC in the stream";
    if (c == 0x7f) return "DEL in the stream";
    if (c == '\r' && (i + 1 == all.size() || all[i + 1] != '\n')) return "CR without LF";
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return "control byte in the stream";
  }
  std::vector<bool> held = heldcuts(s);
  for (auto &w : r.w) {
    if (w.b.empty()) return "empty write";
    const char *lf = (const char *)memchr(w.b.data(), '\n', w.b.size());
    if (lf && lf != w.b.data() + w.b.size() - 1) return "a write holds more than its line";
    if (whole && !mayflush && w.piece < cuts.size() && held[cuts[w.piece]] && !lf)
      return "part of a line written at a held cut";
  }
  return nullptr;
}

#endif
