// The line rule: a line-by-line reader takes the cleaned text up to and
// including its first line end, but never the head of an ESC [ or ESC #
// sequence whose end has not come (the cleaner could not remove it whole
// once its head was gone), and everything at once when something the
// cleaner leaves in place (a finished sequence it does not know, an ESC ]
// string's BEL, a NUL) comes first.
#include "line.h"

#include <cstring>

namespace {

const char ESC = '\033';
const char stops[] = {ESC, '\007', '\r', '\n', '\0'};

bool isletter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isdigitc(unsigned char c) { return c >= '0' && c <= '9'; }
bool islineend(char c) { return c == '\r' || c == '\n'; }

// The rule, given the first stop byte at idx and whether the sequence
// that an ESC there begins is unfinished.
size_t rule(const char *p, size_t n, size_t idx, bool more) {
  char c = p[idx];
  if (c == ESC && (n - idx < 2 || more)) return idx;
  if (islineend(c)) return idx + (islineend(p[idx + 1]) ? 2 : 1);
  return n;
}

}  // namespace

size_t firststop(const char *s) { return strcspn(s, stops); }

int expectmore(const char *buf, int len) {
  unsigned char c = (unsigned char)buf[1];
  // After "[" a letter ends the sequence; after "#" a digit.
  if (c != '[' && c != '#') return 0;
  for (int i = 2; i < len; i++) {
    unsigned char b = (unsigned char)buf[i];
    if (c == '[' ? isletter(b) : isdigitc(b)) return 0;
  }
  return 1;
}

int pace(const char *held, ssize_t n) {
  size_t idx = firststop(held);
  bool more = held[idx] == ESC && n - (ssize_t)idx >= 2 && expectmore(held + idx, (int)(n - (ssize_t)idx));
  return (int)rule(held, (size_t)n, idx, more);
}

size_t linecount(const char *p, size_t n, size_t settled, bool full, bool ended, long lastletter,
                 long lastdigit) {
  if (n == 0) return 0;
  size_t count = 0;
  if (settled > 0) {
    // The settled bytes end where a sequence that may still change begins,
    // at an ESC, so the first stop byte lies within them.
    size_t idx = firststop(p);
    bool more = false;
    if (p[idx] == ESC && idx + 1 < n && (p[idx + 1] == '[' || p[idx + 1] == '#'))
      more = (p[idx + 1] == '[' ? lastletter : lastdigit) < (long)(idx + 2);
    count = rule(p, n, idx, more);
    if (count > settled) count = settled;
    if (count == 0 && full) count = settled;
  } else if (full) {
    // Nothing in a full cleaner is settled: it goes as it is, or the
    // reader would wait for ever.
    count = n;
  }
  if (count == 0 && ended) count = n;
  return count;
}
