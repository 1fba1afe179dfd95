// The wrapper's own CPU per MiB on the output shapes that cost the cleaner
// most (bclient.h), beside plain text in the same run, end to end.
//
//   bench_worst [WRAPPER]   bulk: the client writes as fast as it can;
//                           trickle: 32-byte writes 20 us apart, so that
//                           the wrapper reads small pieces (its baseline
//                           is plain text trickled the same way)
#include <cstdio>
#include <string>
#include <vector>

#include "bclient.h"
#include "benchutil.h"

namespace {

std::string wrapper = BRENVIX_BIN, bclient = BCLIENT_BIN;

// CPU ms per MiB of client output, or -1 if the marker never came.
double cpupermib(const std::vector<std::string> &client, long bytes) {
  int in[2], out[2];
  if (pipe(in) || pipe(out)) abort();
  std::vector<std::string> av{wrapper};
  av.insert(av.end(), client.begin(), client.end());
  pid_t pid = spawn(av, in[0], out[1]);
  close(in[0]);
  close(out[1]);
  std::string tail;
  char buf[65536];
  double cpu = -1;
  for (;;) {
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    tail.append(buf, (size_t)n);
    if (tail.size() > 64) tail.erase(0, tail.size() - 64);
    if (tail.find(MARKER) != std::string::npos) {
      cpu = cpusecs(pid);
      break;
    }
  }
  finish(pid);
  close(out[0]);
  close(in[1]);
  return cpu < 0 ? -1 : cpu * 1000 / ((double)bytes / (1 << 20));
}

}  // namespace

int main(int argc, char **argv) {
  if (argc > 1) wrapper = argv[1];
  setvbuf(stdout, nullptr, _IOLBF, 0);
  const char *shapes[] = {"plain", "redraw", "triple", "bells", "saves",
                          "escs",  "joins",  "erases", "held",  "digits"};
  struct {
    const char *mode;
    long bytes;
  } modes[] = {{"bulk", 16L << 20}, {"trickle", 1L << 20}};
  printf("%-8s %-8s %12s %10s\n", "mode", "shape", "CPU ms/MiB", "x plain");
  for (auto &m : modes) {
    double plain = 0;
    for (const char *s : shapes) {
      std::string n = std::to_string(m.bytes);
      std::vector<std::string> client =
          std::string(m.mode) == "bulk"
              ? std::vector<std::string>{bclient, "worst", s, n}
              : std::vector<std::string>{bclient, "trickle", s, n, "32", "20"};
      double c = cpupermib(client, m.bytes);
      if (plain == 0) plain = c;
      printf("%-8s %-8s %12.2f %10.2f\n", m.mode, s, c, plain > 0 ? c / plain : 0);
    }
  }
  return 0;
}
