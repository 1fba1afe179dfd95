// The cleaner in process.
//
// whole/...     one full buffer cleaned at once: the cleaner against the
//               reference form on plain text, a realistic redraw stream and
//               the reference's worst case (a buffer of bells), and the
//               cleaner alone on the shapes that cost it most (bclient.h)
// queue/S/R     1 MiB of shape S fed to a cleaner in reads of R bytes,
//               each followed by the writes the program's output queue
//               would make (line by line)
//
// Prints the ratios at the end: reference over cleaner, and each shape's
// time per byte over plain text's at the same read size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bclient.h"
#include "brenvix/cleaner.h"
#include "filter.h"
#include "reffilter.h"

namespace {

const std::vector<std::string> shapes = {"plain",  "redraw", "triple", "bells", "saves",
                                         "escs",   "joins",  "erases", "held",  "digits"};
const int reads[] = {4095, 64, 1};

void whole(benchmark::State &state, int (*fn)(char *, int), const std::string &shape) {
  std::string in = worstblock(shape);
  char buf[BRENVIX_CLEANER_MAX + 1];
  for (auto _ : state) {
    memcpy(buf, in.data(), in.size() + 1);
    benchmark::DoNotOptimize(fn(buf, (int)in.size()));
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)in.size());
  state.counters["bytes"] = (double)in.size();
}

void queue(benchmark::State &state, const std::string &shape, int rd) {
  std::string block = worstblock(shape), in;
  while (in.size() < (1 << 20)) in += block;
  size_t written = 0;
  for (auto _ : state) {
    brenvix_cleaner *c;
    brenvix_cleaner_open(&c, 0);
    for (size_t from = 0; from < in.size();) {
      char *at;
      size_t room;
      brenvix_cleaner_space(c, &at, &room);
      size_t n = std::min(room, std::min((size_t)rd, in.size() - from));
      memcpy(at, in.data() + from, n);
      brenvix_cleaner_commit(c, n);
      from += n;
      for (size_t k; brenvix_cleaner_line(c, &k), k > 0;) {
        written += k;
        brenvix_cleaner_take(c, k);
      }
    }
    brenvix_cleaner_close(c);
    benchmark::DoNotOptimize(written);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)in.size());
  state.counters["bytes"] = (double)in.size();
}

class Ratios : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    for (auto &r : runs) times[r.benchmark_name()] = r.GetAdjustedCPUTime() / bytes(r);
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char *s : {"plain", "redraw", "bells"}) {
      double c = times[std::string("whole/cleaner/") + s], r = times[std::string("whole/reference/") + s];
      if (c > 0) printf("whole %-7s the cleaner is %.1f times as fast as the reference\n", s, r / c);
    }
    for (int rd : reads) {
      double p = times["queue/plain/" + std::to_string(rd)];
      printf("queue, reads of %4d bytes: plain %.2f ns/byte;", rd, p);
      for (auto &s : shapes)
        if (s != "plain") printf(" %s %.1fx", s.c_str(), times["queue/" + s + "/" + std::to_string(rd)] / p);
      printf("\n");
    }
  }

 private:
  static double bytes(const Run &r) {
    auto it = r.counters.find("bytes");
    return it == r.counters.end() ? 1 : it->second.value;
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char **argv) {
  for (const char *s : {"plain", "redraw", "bells"}) {
    benchmark::RegisterBenchmark((std::string("whole/cleaner/") + s).c_str(), whole, filter, s);
    benchmark::RegisterBenchmark((std::string("whole/reference/") + s).c_str(), whole, reffilter, s);
  }
  for (auto &s : shapes)
    if (s != "plain" && s != "redraw" && s != "bells")
      benchmark::RegisterBenchmark(("whole/cleaner/" + s).c_str(), whole, filter, s);
  for (int rd : reads)
    for (auto &s : shapes)
      benchmark::RegisterBenchmark(("queue/" + s + "/" + std::to_string(rd)).c_str(), queue, s, rd);
  benchmark::Initialize(&argc, argv);
  Ratios reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  return 0;
}
