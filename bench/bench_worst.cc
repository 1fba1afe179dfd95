// The wrapper's own CPU per MiB on the output shapes that cost the cleaner
// most (bclient.h), beside plain text in the same run, end to end.
//
//   bench_worst [WRAPPER]   bulk: the client writes as fast as it can;
//                           trickle: 32-byte writes 20 us apart, so that
//                           the wrapper reads small pieces (its baseline
//                           is plain text trickled the same way)
//
// Each run's output is checked against the reference's cleaning of the
// client's output; a wrong one is marked and makes the run fail.
#include <cstdio>
#include <string>
#include <vector>

#include "bclient.h"
#include "benchutil.h"
#include "reffilter.h"

namespace {

std::string wrapper = BRENVIX_BIN, bclient = BCLIENT_BIN;

// The reference's cleaning of the client's output: the block repeated to
// n bytes, then the marker. A block that cleans the same next to another
// one (the reference on two in a row) is cleaned once; the last whole
// block, the part of one and the marker are cleaned together. Empty when
// blocks do not clean on their own.
std::string expected(const std::string &b, long n) {
  size_t k = (size_t)n / b.size(), rest = (size_t)n % b.size();
  std::string one = refclean(b);
  if (k == 0 || refclean(b + b) != one + one) return "";
  std::string last = refclean(b + b.substr(0, rest) + MARKER);
  if (last.compare(0, one.size(), one) != 0) return "";
  std::string w;
  w.reserve(one.size() * k + last.size());
  for (size_t i = 1; i < k; i++) w += one;
  return w + last;
}

// CPU ms per MiB of client output, or -1 if the marker never came; *ok:
// the output up to the marker was want.
double cpupermib(const std::vector<std::string> &client, long bytes, const std::string &want,
                 bool *ok) {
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
  size_t at = 0;
  *ok = !want.empty();
  for (;;) {
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    *ok = *ok && at + (size_t)n <= want.size() && memcmp(want.data() + at, buf, (size_t)n) == 0;
    at += (size_t)n;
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
  *ok = *ok && at == want.size();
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
  printf("%-8s %-8s %12s %10s  %s\n", "mode", "shape", "CPU ms/MiB", "x plain", "output");
  bool allok = true;
  for (auto &m : modes) {
    double plain = 0;
    for (const char *s : shapes) {
      std::string n = std::to_string(m.bytes);
      std::vector<std::string> client =
          std::string(m.mode) == "bulk"
              ? std::vector<std::string>{bclient, "worst", s, n}
              : std::vector<std::string>{bclient, "trickle", s, n, "32", "20"};
      std::string want = expected(worstblock(s), m.bytes);
      bool ok;
      double c = cpupermib(client, m.bytes, want, &ok);
      if (plain == 0) plain = c;
      printf("%-8s %-8s %12.2f %10.2f  %s\n", m.mode, s, c, plain > 0 ? c / plain : 0,
             want.empty() ? "not known" : ok ? "ok" : "WRONG");
      allok = allok && ok;
    }
  }
  if (!allok) printf("worst shapes: an output was WRONG or not known\n");
  return allok ? 0 : 1;
}
