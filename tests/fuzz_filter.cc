// libFuzzer target: the program's cleaner against the reference form on
// arbitrary bytes, cleaning the whole buffer and, as the relay does, a clean
// prefix followed by new bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "brenvix.h"
#include "reffilter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > BUFMAX - 1) return 0;
  size_t cut = data[0] % size;
  data++;
  size--;
  char a[BUFMAX], b[BUFMAX];

  memcpy(a, data, size);
  memcpy(b, data, size);
  a[size] = b[size] = '\0';
  int na = filter(a, (int)size), nb = reffilter(b, (int)size);
  if (na != nb || memcmp(a, b, (size_t)na) != 0 || a[na] != '\0') abort();

  // Held bytes, cleaned by an earlier call, then a read's worth more.
  memcpy(a, data, cut);
  a[cut] = '\0';
  int clean = 0;
  int n = filterfrom(a, (int)cut, &clean);
  memcpy(a + n, data + cut, size - cut);
  int len = n + (int)(size - cut);
  a[len] = '\0';
  memcpy(b, a, (size_t)len + 1);
  na = filterfrom(a, len, &clean);
  nb = reffilter(b, len);
  if (na != nb || memcmp(a, b, (size_t)na) != 0 || a[na] != '\0') abort();
  if (clean > na || memchr(a, '\0', (size_t)clean) != nullptr) abort();
  return 0;
}
