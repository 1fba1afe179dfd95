// The terminal of -a in process, through the public interface: plain
// text, a redraw stream dense with sequences, a listing whose lines end
// with ESC [m, keystroke echo with cursor-left, and UTF-8 text with wide
// characters, fed raw in 4 KiB reads and written out a line a write, as
// the relay would. Prints each shape's MB/s at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bclient.h"
#include "brenvix/terminal.h"

namespace {

const std::string &echoblock() {
  static const std::string b = [] {
    std::string s;
    const char *cmd = "show interfaces GigabitEthernet0/1 status";
    while (s.size() < 64 * 1024) {
      s += "<sw1>";
      for (const char *c = cmd; *c; c++) {
        s += *c;
        s += " \033[1D";
      }
      s += "\r\n";
    }
    return s;
  }();
  return b;
}

const std::string &utf8block() {
  static const std::string b = [] {
    std::string s;
    while (s.size() < 64 * 1024)
      s += "\xd0\x9f\xd0\xbe\xd1\x80\xd1\x82 5 \xe2\x80\x94 \xe6\x97\xa5\xe6\x9c\xac "
           "\xd0\xb2\xd0\xba\xd0\xbb\xd1\x8e\xd1\x87\xd0\xb5\xd0\xbd caf\xc3\xa9\r\n";
    return s;
  }();
  return b;
}

const std::string &input(int which) {
  if (which == 0) return plainblock();
  if (which == 1) return redrawblock();
  if (which == 2) return listingblock();
  if (which == 3) return echoblock();
  return utf8block();
}

const char *names[] = {"plain", "redraw", "listing", "echo", "utf8"};

void draw(benchmark::State &state) {
  const std::string &in = input((int)state.range(0));
  size_t out = 0;
  for (auto _ : state) {
    brenvix_terminal *d;
    brenvix_terminal_open(&d, 24, 132);
    for (size_t from = 0; from < in.size();) {
      size_t n = in.size() - from < 4096 ? in.size() - from : 4096;
      size_t to = from + n;
      while (from < to) {
        size_t took;
        brenvix_terminal_feed(d, in.data() + from, to - from, &took);
        from += took;
        // A line a write, as the program writes them.
        const char *p;
        size_t c;
        while (brenvix_terminal_output(d, &p, &c), c > 0) {
          const char *lf = (const char *)memchr(p, '\n', c);
          if (lf) c = (size_t)(lf - p) + 1;
          benchmark::DoNotOptimize(p);
          out += c;
          brenvix_terminal_take(d, c);
        }
      }
    }
    brenvix_terminal_close(d);
  }
  benchmark::DoNotOptimize(out);
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)in.size());
  state.counters["bytes"] = (double)in.size();
  state.SetLabel(names[state.range(0)]);
}

BENCHMARK(draw)->DenseRange(0, 4);

class Rates : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    for (auto &r : runs) {
      auto it = r.counters.find("bytes");
      if (it != r.counters.end()) rates.emplace_back(r.report_label, it->second.value * 1e3 / r.GetAdjustedCPUTime());
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    printf("terminal, reads of 4096 bytes:");
    for (auto &r : rates) printf(" %s %.0f MB/s", r.first.c_str(), r.second);
    printf("\n");
  }

 private:
  std::vector<std::pair<std::string, double>> rates;
};

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  Rates reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  return 0;
}
