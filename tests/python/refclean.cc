// pyrefclean: the tests' reference cleaning for the Python tests. Each
// request on standard input is a length (4 bytes, little-endian) and that
// many bytes of client output; each answer on standard output is the
// length and the bytes of its whole-stream cleaning. It ends at the end of
// its input.
#include <cstdint>
#include <cstdio>
#include <string>

#include "reffilter.h"

namespace {

bool readall(void *p, size_t n) { return fread(p, 1, n, stdin) == n; }

void putlen(uint32_t n) {
  unsigned char b[4] = {(unsigned char)n, (unsigned char)(n >> 8), (unsigned char)(n >> 16),
                        (unsigned char)(n >> 24)};
  fwrite(b, 1, 4, stdout);
}

}  // namespace

int main() {
  unsigned char b[4];
  while (readall(b, 4)) {
    uint32_t n = b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
    std::string in(n, '\0');
    if (n > 0 && !readall(&in[0], n)) return 1;
    std::string out = refclean(in);
    putlen((uint32_t)out.size());
    fwrite(out.data(), 1, out.size(), stdout);
    fflush(stdout);
  }
  return 0;
}
