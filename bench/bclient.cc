// bclient: clients for the benchmarks.
//   bclient plain N     N bytes of text lines, a marker line, then idles
//   bclient redraw N    N bytes of a device redrawing its menus, the marker
//   bclient idle        writes nothing and idles
//   bclient hold        writes "abc ESC [" (the sequence stays held), idles
//   bclient empty       writes "abc ESC [", then "K", which the cleaner removes
//   bclient flood       writes lines without end
//   bclient echo        writes back every byte it reads
//   bclient worst SHAPE N          N bytes of a worst shape (bclient.h), the
//                                  marker
//   bclient trickle SHAPE N K US   the same in writes of K bytes, US
//                                  microseconds apart (SHAPE plain: text)
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bclient.h"

namespace {

void out(const char *s, size_t n) {
  while (n > 0) {
    ssize_t w = write(1, s, n);
    if (w <= 0) exit(1);
    s += w;
    n -= (size_t)w;
  }
}

void stream(const std::string &block, long n) {
  for (long done = 0; done < n;) {
    size_t k = (size_t)std::min<long>((long)block.size(), n - done);
    out(block.data(), k);
    done += (long)k;
  }
  out(MARKER, strlen(MARKER));
}

}  // namespace

int main(int argc, char **argv) {
  struct termios t;
  if (tcgetattr(1, &t) == 0) {
    t.c_oflag &= ~(tcflag_t)OPOST;
    tcsetattr(1, TCSANOW, &t);
  }
  std::string cmd = argc > 1 ? argv[1] : "";
  long n = argc > 2 ? atol(argv[2]) : 0;
  if (cmd == "plain") stream(plainblock(), n);
  else if (cmd == "redraw") stream(redrawblock(), n);
  else if (cmd == "worst" && argc > 3) stream(worstblock(argv[2]), atol(argv[3]));
  else if (cmd == "trickle" && argc > 5) {
    std::string b = worstblock(argv[2]);
    long total = atol(argv[3]), k = atol(argv[4]), us = atol(argv[5]);
    std::string chunk;
    for (long done = 0; done < total; done += k) {
      chunk.clear();
      for (long i = 0; i < k; i++) chunk += b[(size_t)((done + i) % (long)b.size())];
      out(chunk.data(), chunk.size());
      usleep((useconds_t)us);
    }
    out(MARKER, strlen(MARKER));
  } else if (cmd == "hold") out("abc\033[", 5);
  else if (cmd == "empty") {
    out("abc\033[", 5);
    usleep(100000);
    out("K", 1);
  } else if (cmd == "flood") {
    for (;;) out(plainblock().data(), plainblock().size());
  } else if (cmd == "echo") {
    char buf[256];
    ssize_t r;
    while ((r = read(0, buf, sizeof buf)) > 0) out(buf, (size_t)r);
    return 0;
  } else if (cmd != "idle") {
    return 2;
  }
  sleep(60);
  return 0;
}
