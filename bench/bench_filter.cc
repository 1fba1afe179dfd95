// The cleaner in process.
//
// whole/...     one full buffer cleaned at once: the cleaner against the
//               reference form on plain text, a realistic redraw stream and
//               the reference's worst case (a buffer of bells), and the
//               cleaner alone on the shapes that cost it most (bclient.h)
// queue/S/R     1 MiB of shape S fed to a cleaner in reads of R bytes,
//               each followed by the writes the program's output queue
//               would make (line by line)
// lib/S         1 MiB of plain text, dense redraws or a listing whose
//               lines end with ESC [m, read as a library user reads a
//               channel: 4 KiB reads fed through the public interface, the
//               settled bytes taken after each (examples/readloop.c)
//
// Prints the ratios at the end: reference over cleaner, each shape's time
// per byte over plain text's at the same read size, and the library's
// MB/s on each shape.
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

void lib(benchmark::State &state, const std::string &(*block)()) {
  std::string in;
  while (in.size() < (1 << 20)) in += block();
  size_t out = 0;
  // Takes what is settled, or all of a full cleaner that settled nothing.
  auto drain = [&out](brenvix_cleaner *c) {
    const char *p;
    size_t held, settled;
    brenvix_cleaner_peek(c, &p, &held, &settled);
    if (settled == 0 && held == BRENVIX_CLEANER_MAX) settled = held;
    benchmark::DoNotOptimize(p);
    out += settled;
    brenvix_cleaner_take(c, settled);
  };
  for (auto _ : state) {
    brenvix_cleaner *c;
    brenvix_cleaner_open(&c, 0);
    for (size_t from = 0; from < in.size();) {
      size_t n = std::min((size_t)4096, in.size() - from);
      for (size_t off = 0, took; off < n; off += took) {
        brenvix_cleaner_feed(c, in.data() + from + off, n - off, &took);
        drain(c);
      }
      from += n;
    }
    brenvix_cleaner_end(c);
    drain(c);
    brenvix_cleaner_close(c);
  }
  benchmark::DoNotOptimize(out);
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)in.size());
  state.counters["bytes"] = (double)in.size();
}

const std::pair<const char *, const std::string &(*)()> libshapes[] = {
    {"plain", plainblock}, {"redraw", redrawblock}, {"listing", listingblock}};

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
    double p = times["lib/plain"];
    if (p > 0) {
      printf("library, reads of 4096 bytes:");
      for (auto &l : libshapes) printf(" %s %.0f MB/s", l.first, 1e3 / times[std::string("lib/") + l.first]);
      printf("; redraw %.1fx plain's time a byte\n", times["lib/redraw"] / p);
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
  for (auto &l : libshapes) benchmark::RegisterBenchmark((std::string("lib/") + l.first).c_str(), lib, l.second);
  benchmark::Initialize(&argc, argv);
  Ratios reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  return 0;
}
