// libFuzzer target: the line editor on arbitrary bytes cut at arbitrary
// places, with whole and partial writes between the pieces. The first four
// bytes choose the cuts and the writes' shares; the rest is the client's
// output. Checks: no crash or undefined behaviour; no ESC, DEL or control
// byte but TAB, LF and CR in CR LF reaches the caller; a write holds at most
// one line end, at its end; at a cut inside a sequence or string nothing of
// the unfinished line goes, and such a cut changes nothing; how much a
// write takes changes nothing. Then the same bytes as the program takes
// them with -a, through the output queue in reads at the same cuts: the
// caller's stream holds no such byte either, and the queue never stalls.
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
  uint32_t x = seed, every = seed % 13 + 1;
  std::vector<size_t> cuts;
  for (size_t p = 1; p < s.size(); p++) {
    x = x * 1103515245u + 12345u;
    if ((x >> 16) % every == 0) cuts.push_back(p);
  }
  bool mayflush = s.size() >= DRAWLINE || s.find('C') != std::string::npos;

  drawresult whole = drawrun(s, {});
  if (drawbad(s, {}, whole, true, mayflush)) abort();
  drawresult r = drawrun(s, cuts);
  if (drawbad(s, cuts, r, true, mayflush)) abort();
  std::string got = joined(r.w);
  if (joined(drawrun(s, freecuts(s, cuts)).w) != got) abort();
  drawresult part = drawrun(s, cuts, seed | 1);
  if (drawbad(s, cuts, part, false, mayflush)) abort();
  if (joined(part.w) != got) abort();

  bool stalled = false;
  std::string out = queuerun(s, cuts, &stalled);
  if (stalled || badbyte(out)) abort();
  return 0;
}
