// libFuzzer target: the line editor on arbitrary bytes cut at arbitrary
// places, with whole and partial writes and pauses between the pieces.
// The first four bytes choose the cuts, the pauses, the writes' shares and
// the window's width; the rest is the client's output. Checks: no crash or
// undefined behaviour; no ESC, DEL, C1 or control byte but TAB and CR LF
// reaches the caller, and valid UTF-8 input stays valid; a write holds at
// most one line end, at its end; without pauses, where the output is cut
// and how much a write takes change nothing, nor does going through the
// output queue; with pauses, the lines without them stand in order among
// the lines, no more replaced than there were pauses.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drawcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4) return 0;
  uint32_t seed;
  memcpy(&seed, data, 4);
  std::string s((const char *)data + 4, size - 4);
  drawplan plan;
  const int widths[] = {132, 80, 10, 3, 1};
  plan.cols = widths[seed % 5];
  plan.rows = seed % 7 == 0 ? 2 : 24;
  uint32_t x = seed, every = seed % 13 + 1;
  for (size_t p = 1; p < s.size(); p++) {
    x = x * 1103515245u + 12345u;
    if ((x >> 16) % every == 0) plan.cuts.push_back(p);
  }

  drawplan whole = plan;
  whole.cuts.clear();
  drawresult u = drawrun(s, whole);
  if (drawbad(s, u)) abort();
  drawresult r = drawrun(s, plan);
  if (drawbad(s, r) || r.all() != u.all() || r.answers != u.answers) abort();
  plan.part = seed | 1;
  drawresult part = drawrun(s, plan);
  if (drawbad(s, part) || part.all() != u.all()) abort();
  bool stalled = false;
  if (queuerun(s, plan, &stalled) != u.all() || stalled) abort();

  for (size_t c : plan.cuts) {
    x = x * 1103515245u + 12345u;
    if ((x >> 16) % 3 == 0) plan.pauses.push_back(c);
  }
  drawresult z = drawrun(s, plan);
  if (drawbad(s, z) || settledbad(u.all(), z.all(), plan.pauses.size(), (size_t)plan.rows * (size_t)plan.cols)) abort();
  return 0;
}
