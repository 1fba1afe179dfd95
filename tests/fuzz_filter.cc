// libFuzzer target: the program's cleaner against the reference form on
// arbitrary bytes, cleaning the whole buffer and, as the relay does, fed to
// the output queue in reads with writes between them. The first two bytes
// choose the reads and writes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "brenvix.h"
#include "reffilter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3 || size > BUFMAX) return 0;
  uint32_t rng = (uint32_t)data[0] << 8 | data[1];
  data += 2;
  size -= 2;
  auto next = [&rng](uint32_t n) {
    rng = rng * 1103515245u + 12345u;
    return (rng >> 16) % n;
  };
  static char a[BUFMAX], b[BUFMAX];

  memcpy(a, data, size);
  memcpy(b, data, size);
  a[size] = b[size] = '\0';
  int na = filter(a, (int)size), nb = reffilter(b, (int)size);
  if (na != nb || memcmp(a, b, (size_t)na) != 0 || a[na] != '\0') abort();

  // Reads of 1 to 16 bytes; after each, writes of what the queue allows,
  // sometimes only part of it; then the end of the client's output.
  struct outq *q = outopen(a, false);
  char got[2 * BUFMAX];
  size_t ngot = 0, from = 0;
  auto write = [&](int times, bool ended) {
    for (; times > 0 && !outdone(q, ended); times--) {
      int c = outcount(q, ended), s = outsettled(q, ended);
      if (c > s || (!ended && c != (s ? std::min(pace(outdata(q), outlen(q)), s) : 0))) abort();
      if (c == 0) break;
      int n = next(4) ? c : (int)next((uint32_t)c) + 1;
      memcpy(got + ngot, outdata(q), (size_t)n);
      ngot += (size_t)n;
      outtake(q, n);
    }
  };
  while (from < size) {
    char *at;
    size_t n = std::min(outroom(q, &at), std::min(size - from, (size_t)next(16) + 1));
    memcpy(at, data + from, n);
    outadd(q, (ssize_t)n);
    from += n;
    write(next(3) ? 1 : 1 << 20, false);
  }
  write(1 << 20, true);
  if (outleft(q) > 0) abort();  // the relay's end left output to its last unpaced write
  memcpy(b, data, size);
  b[size] = '\0';
  nb = refstream(b, (int)size);
  if (ngot != (size_t)nb || memcmp(got, b, ngot) != 0) abort();
  return 0;
}
