// The cleaner against the reference form of the table, in process, on plain
// text, a realistic redraw stream and the worst case (a buffer full of the
// shortest deletable sequences). Prints the ratios at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "bclient.h"
#include "brenvix.h"
#include "reffilter.h"

namespace {

std::string input(int which) {
  std::string s;
  if (which == 0) s = plainblock();
  if (which == 1) s = redrawblock();
  if (which == 2) s.assign(BUFMAX - 1, '\007');
  s.resize(BUFMAX - 1);
  return s;
}

const char *names[] = {"plain", "redraw", "worst"};

template <int (*fn)(char *, int)>
void run(benchmark::State &state) {
  std::string in = input((int)state.range(0));
  char buf[BUFMAX];
  for (auto _ : state) {
    memcpy(buf, in.data(), in.size() + 1);
    benchmark::DoNotOptimize(fn(buf, (int)in.size()));
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)in.size());
  state.SetLabel(names[state.range(0)]);
}

void cleaner(benchmark::State &s) { run<filter>(s); }
void reference(benchmark::State &s) { run<reffilter>(s); }

BENCHMARK(cleaner)->DenseRange(0, 2);
BENCHMARK(reference)->DenseRange(0, 2);

class Ratios : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    for (auto &r : runs) times[r.benchmark_name()] = r.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (int i = 0; i < 3; i++) {
      double c = times["cleaner/" + std::to_string(i)], r = times["reference/" + std::to_string(i)];
      if (c > 0) printf("%-7s the cleaner is %.1f times as fast as the reference\n", names[i], r / c);
    }
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  Ratios reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  return 0;
}
