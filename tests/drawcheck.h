// The terminal of -a driven as the program drives it, and the checks that
// hold for any input: shared by its unit test and its fuzz target.
#ifndef DRAWCHECK_H
#define DRAWCHECK_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "brenvix.h"
#include "brenvix/terminal.h"
#include "outq.h"

struct drawwrite {
  std::string b;
  size_t piece;  // made after this piece; after the end: the number of pieces
};

struct drawresult {
  std::vector<drawwrite> w;
  std::string answers;        // what the terminal answered the client
  const char *err = nullptr;  // the terminal stopped making progress
  std::string all() const {
    std::string s;
    for (auto &x : w) s += x.b;
    return s;
  }
};

// How a run cuts the output and when the client is quiet.
struct drawplan {
  std::vector<size_t> cuts;     // the pieces end at these ascending positions
  std::vector<size_t> pauses;   // after the pieces that end here, the client
                                // is quiet long enough for a settle
  uint32_t part = 0;            // non-zero: each write takes a pseudo-random
                                // share of what is offered (seeded by it)
  int rows = 24, cols = 132;
};

// The next write as the program makes it: the terminal's next line, or
// what there is of one.
inline size_t termline(const brenvix_terminal *d, const char **b) {
  size_t n;
  brenvix_terminal_output(d, b, &n);
  const char *lf = n > 0 ? (const char *)memchr(*b, '\n', n) : nullptr;
  return lf ? (size_t)(lf - *b) + 1 : n;
}

// Feeds s in the plan's pieces; after each piece (and after a feed that
// took less than it was given) it writes all the output, a line a write,
// and takes the answers; at a pause it settles the line first if it is
// due. Then it ends the stream and writes the rest, as long as the
// terminal holds anything.
inline drawresult drawrun(const std::string &s, const drawplan &p = drawplan()) {
  drawresult r;
  brenvix_terminal *d;
  if (brenvix_terminal_open(&d, p.rows, p.cols) != BRENVIX_OK) {
    r.err = "the terminal did not open";
    return r;
  }
  uint32_t x = p.part;
  auto next = [&](const char **b) { return termline(d, b); };
  auto drain = [&](size_t piece) {
    for (;;) {
      const char *a, *b;
      size_t c;
      brenvix_terminal_answers(d, &a, &c);
      if (c > 0) {
        r.answers.append(a, c);
        brenvix_terminal_answered(d, c);
      }
      size_t n = next(&b);
      if (n == 0) return;
      if (p.part) {
        x = x * 1103515245u + 12345u;
        n = (x >> 16) % n + 1;
      }
      r.w.push_back({std::string(b, n), piece});
      brenvix_terminal_take(d, n);
    }
  };
  auto fail = [&](const char *why) {
    r.err = why;
    brenvix_terminal_close(d);
    return r;
  };
  const char *b;
  size_t from = 0;
  for (size_t k = 0; k <= p.cuts.size(); k++) {
    size_t to = k < p.cuts.size() ? p.cuts[k] : s.size();
    do {
      size_t took;
      brenvix_terminal_feed(d, s.data() + from, to - from, &took);
      from += took;
      if (from < to && next(&b) == 0) return fail("a feed took less than it was given with nothing to write");
      drain(k);
    } while (from < to);
    if (std::find(p.pauses.begin(), p.pauses.end(), to) != p.pauses.end()) {
      brenvix_terminal_settle(d);
      if (brenvix_terminal_due(d) == 1) return fail("still due after a settle");
      drain(k);
    }
  }
  brenvix_terminal_end(d);
  while (brenvix_terminal_pending(d) == 1) {
    if (next(&b) == 0) return fail("holds output at the end and gives none");
    drain(p.cuts.size() + 1);
  }
  brenvix_terminal_close(d);
  return r;
}

// The same bytes as the program takes them with -a: through the output
// queue (one that settles after no quiet at all, so that a pause is its
// settle), read in pieces that end at the plan's cuts, with all that may
// go written after each read and a settle at its pauses; then the output
// ends, and the queue is written for as long as the relay would: until it
// is done, then its last unpaced write. *stalled: the queue was full and gave nothing to write,
// or gave nothing at the end while not done, or that last write found
// bytes left (a paced run leaves none).
inline std::string queuerun(const std::string &s, const drawplan &p, bool *stalled = nullptr,
                            std::string *answers = nullptr) {
  struct outq *q = outterm(p.rows, p.cols, 0);
  std::string got;
  auto drain = [&]() {
    const char *b;
    int c;
    while ((c = outnext(q, &b)) > 0) {
      got.append(b, (size_t)c);
      outwrote(q, (size_t)c);
    }
    size_t n = outanswers(q, &b);
    if (answers) answers->append(b, n);
    outanswered(q, n);
  };
  if (stalled) *stalled = false;
  size_t from = 0;
  for (size_t k = 0; k <= p.cuts.size(); k++) {
    size_t to = k < p.cuts.size() ? p.cuts[k] : s.size();
    while (from < to) {
      char *at;
      size_t n = std::min(outroom(q, &at), to - from);
      if (n == 0) {
        if (stalled) *stalled = true;
        outclose(q);
        return got;
      }
      memcpy(at, s.data() + from, n);
      outadded(q, n);
      from += n;
      drain();
    }
    if (std::find(p.pauses.begin(), p.pauses.end(), to) != p.pauses.end()) {
      outsettle(q);
      drain();
    }
  }
  outend(q);
  while (!outdone(q)) {
    const char *b;
    int c = outnext(q, &b);
    if (c <= 0) {
      // The call that told the terminal the end may give nothing more.
      if (stalled && !outdone(q)) *stalled = true;
      break;
    }
    got.append(b, (size_t)c);
    outwrote(q, (size_t)c);
  }
  const char *b;
  int left = outrest(q, &b);
  if (left > 0 && stalled) *stalled = true;
  got.append(b, (size_t)left);
  outclose(q);
  return got;
}

// Whether s is valid UTF-8.
inline bool utf8ok(const std::string &s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = (unsigned char)s[i];
    size_t n = c < 0x80 ? 1 : c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3
             : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; k++)
      if (((unsigned char)s[i + k] & 0xc0) != 0x80) return false;
    unsigned char c1 = (unsigned char)s[i + 1];
    if ((c == 0xe0 && c1 < 0xa0) || (c == 0xed && c1 >= 0xa0) || (c == 0xf0 && c1 < 0x90) ||
        (c == 0xf4 && c1 >= 0x90))
      return false;
    i += n;
  }
  return true;
}

// What must not reach the caller, or null: ESC, DEL, a control byte
// other than TAB and CR LF; and where the input was valid UTF-8, a C1
// control in UTF-8 or invalid UTF-8. (Bytes that are not UTF-8 go out as
// they came, one cell each, and cells side by side may spell anything.)
inline const char *badbytes(const std::string &in, const std::string &out) {
  bool valid = utf8ok(in);
  for (size_t i = 0; i < out.size(); i++) {
    unsigned char c = (unsigned char)out[i];
    if (c == 0x1b) return "ESC in the stream";
    if (c == 0x7f) return "DEL in the stream";
    if (c == '\r' && (i + 1 == out.size() || out[i + 1] != '\n')) return "CR without LF";
    if (c == '\n' && (i == 0 || out[i - 1] != '\r')) return "LF without CR";
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return "control byte in the stream";
    if (valid && c == 0xc2 && i + 1 < out.size() && (unsigned char)out[i + 1] >= 0x80 &&
        (unsigned char)out[i + 1] < 0xa0)
      return "C1 control in the stream";
  }
  if (valid && !utf8ok(out)) return "invalid UTF-8 from valid input";
  return nullptr;
}

// What must hold of any run: the bytes above, and a write holds at most
// one line end, at its end.
inline const char *drawbad(const std::string &s, const drawresult &r) {
  if (r.err) return r.err;
  if (const char *bad = badbytes(s, r.all())) return bad;
  for (auto &w : r.w) {
    if (w.b.empty()) return "empty write";
    const char *lf = (const char *)memchr(w.b.data(), '\n', w.b.size());
    if (lf && lf != w.b.data() + w.b.size() - 1) return "a write holds more than its line";
  }
  return nullptr;
}

// The lines of a stream, each with its CR LF (the last maybe without).
inline std::vector<std::string> drawlines(const std::string &s) {
  std::vector<std::string> v;
  size_t from = 0;
  while (from < s.size()) {
    size_t lf = s.find('\n', from);
    size_t to = lf == std::string::npos ? s.size() : lf + 1;
    v.push_back(s.substr(from, to - from));
    from = to;
  }
  return v;
}

// A line without the blanks before its end.
inline std::string trimmed(std::string l) {
  bool crlf = l.size() >= 2 && l.compare(l.size() - 2, 2, "\r\n") == 0;
  if (crlf) l.resize(l.size() - 2);
  while (!l.empty() && l.back() == ' ') l.pop_back();
  return crlf ? l + "\r\n" : l;
}

// What settles may add to a run: the lines of the run without them
// (quiet) stand in order among its lines (paused), trailing blanks aside,
// each of the others is a line that a later one replaced, and there are
// at most as many of those as there were settles. Returns what went
// wrong, or null. A line that filled the window (area cells) went out in
// parts, and an edit's fresh copy holds only its last part: such a run
// is not judged.
inline const char *settledbad(const std::string &quiet, const std::string &paused,
                              size_t settles, size_t area) {
  std::vector<std::string> q = drawlines(quiet), p = drawlines(paused);
  for (auto &l : q)
    if (l.size() >= area) return nullptr;
  for (auto &l : q) l = trimmed(l);
  for (auto &l : p) l = trimmed(l);
  size_t k = 0, extra = 0;
  for (size_t i = 0; i < p.size(); i++) {
    if (k < q.size() && p[i] == q[k])
      k++;
    else
      extra++;
  }
  // The line left unfinished at the end may stand as a settle left it.
  if (k < q.size()) return "a line of the run without pauses is missing";
  if (extra > settles) return "more lines replaced than there were pauses";
  return nullptr;
}

#endif
