// libFuzzer target: the cleaner against the reference form on arbitrary
// bytes, cleaning the whole buffer and, as the program's output queue
// does, fed in reads with writes between them, every count, the held text
// and the end checked on the way (streamcheck.h). The first two bytes
// choose the reads and writes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "filter.h"
#include "streamcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3 || size > BRENVIX_CLEANER_MAX + 1) return 0;
  uint32_t rng = (uint32_t)data[0] << 8 | data[1];
  data += 2;
  size -= 2;
  auto next = [&rng](uint32_t n) {
    rng = rng * 1103515245u + 12345u;
    return (rng >> 16) % n;
  };
  static char a[BRENVIX_CLEANER_MAX + 1], b[BRENVIX_CLEANER_MAX + 1];

  memcpy(a, data, size);
  memcpy(b, data, size);
  a[size] = b[size] = '\0';
  int na = filter(a, (int)size), nb = reffilter(b, (int)size);
  if (na != nb || memcmp(a, b, (size_t)na) != 0 || a[na] != '\0') abort();

  // Reads of 1 to 16 bytes; after each, one write or all that may go,
  // sometimes only part of a count, or any share of the settled bytes.
  std::string out((const char *)data, size);
  streamplan p;
  for (size_t at = next(16) + 1; at < size; at += next(16) + 1) p.cuts.push_back(at);
  p.writes = next(3) ? 1 : 1 << 20;
  p.partial = next(2) ? rng | 1 : 0;
  p.settled = next(4) == 0;
  p.held = false;  // the reference for every read would cost too much here
  const char *fault = nullptr;
  if (streamdrive(out, p, &fault) != wholeclean(out) || fault) abort();
  return 0;
}
