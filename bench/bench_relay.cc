// End-to-end benchmarks of the program against reference relays measured
// in the same run (each figure is the wrapper's own CPU, client excluded).
//
//   bench_relay throughput   MiB/s and CPU ms per MiB for plain lines and a
//                            redraw stream: brenvix, the one-write-per-line
//                            copy, and the first (literal) design
//   bench_relay idle         CPU share in each state in which an undamped
//                            relay wakes without work, brenvix vs literal
//   bench_relay latency      a keystroke's round trip through each wrapper
//   bench_relay many         200 wrappers with idle clients, together
//   bench_relay all          everything
#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bclient.h"
#include "benchutil.h"

namespace {

std::string brenvix = BRENVIX_BIN, refrelay = REFRELAY_BIN, bclient = BCLIENT_BIN;

std::vector<std::string> wrapper(const std::string &which) {
  if (which == "brenvix") return {brenvix};
  return {refrelay, which};
}

struct Tp {
  double mibs, cpums;
};

Tp throughput(const std::string &which, const std::string &mode, long bytes) {
  int in[2], out[2];
  if (pipe(in) || pipe(out)) abort();
  auto av = wrapper(which);
  av.insert(av.end(), {bclient, mode, std::to_string(bytes)});
  double start = now();
  pid_t pid = spawn(av, in[0], out[1]);
  close(in[0]);
  close(out[1]);
  std::string tail;
  long got = 0;
  char buf[65536];
  double cpu = 0, end = 0;
  for (;;) {
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    got += n;
    tail.append(buf, (size_t)n);
    if (tail.size() > 64) tail.erase(0, tail.size() - 64);
    if (tail.find(MARKER) != std::string::npos) {
      end = now();
      cpu = cpusecs(pid);
      break;
    }
  }
  finish(pid);
  close(out[0]);
  close(in[1]);
  double mib = (double)bytes / (1 << 20);
  if (end == 0) return {0, 0};
  return {mib / (end - start), cpu * 1000 / mib};
}

void throughputs() {
  struct Row {
    const char *which, *mode;
    long bytes;
  } rows[] = {
      {"brenvix", "plain", 64L << 20}, {"copy", "plain", 64L << 20},
      {"literal", "plain", 16L << 20},  {"brenvix", "redraw", 16L << 20},
      {"copy", "redraw", 16L << 20},   {"literal", "redraw", 256L << 10},
  };
  printf("%-8s %-7s %8s %10s %12s\n", "relay", "stream", "MiB", "MiB/s", "CPU ms/MiB");
  Tp r[6];
  for (int i = 0; i < 6; i++) {
    r[i] = throughput(rows[i].which, rows[i].mode, rows[i].bytes);
    printf("%-8s %-7s %8.2f %10.1f %12.2f\n", rows[i].which, rows[i].mode,
           (double)rows[i].bytes / (1 << 20), r[i].mibs, r[i].cpums);
  }
  printf("brenvix plain: %.2fx the copy's CPU per MiB, %.3fx the literal design's\n",
         r[0].cpums / r[1].cpums, r[0].cpums / r[2].cpums);
  printf("brenvix redraw: %.2fx its plain-text CPU per MiB, %.4fx the literal design's\n",
         r[3].cpums / r[0].cpums, r[3].cpums / r[5].cpums);
}

// CPU share of one core that the wrapper uses over a few seconds.
double idleshare(const std::string &which, const std::string &state) {
  int in[2], out[2];
  if (pipe(in) || pipe(out)) abort();
  auto av = wrapper(which);
  std::string client = state == "eof" ? "idle" : state == "fullout" ? "flood"
                       : state == "fullin" ? "idle" : state;
  av.insert(av.end(), {bclient, client});
  pid_t pid = spawn(av, state == "eof" ? -1 : in[0], out[1]);
  close(in[0]);
  close(out[1]);
  if (state == "fullin") {
    fcntl(in[1], F_SETFL, O_NONBLOCK);
    std::string lots(1 << 20, 'k');
    while (write(in[1], lots.data(), lots.size()) > 0) {
    }
  }
  // Read what the client writes, except where the state is a reader that
  // does not read.
  double until = now() + 1.0;
  char buf[4096];
  while (state != "fullout" && now() < until) {
    struct pollfd p = {out[0], POLLIN, 0};
    if (poll(&p, 1, 50) > 0 && read(out[0], buf, sizeof buf) <= 0) break;
  }
  if (state == "fullout") sleepsecs(1.0);
  double c0 = cpusecs(pid), t0 = now();
  sleepsecs(3.0);
  double c1 = cpusecs(pid), t1 = now();
  finish(pid);
  close(out[0]);
  close(in[1]);
  return (c1 - c0) / (t1 - t0);
}

void idles() {
  struct {
    const char *state, *what;
  } states[] = {
      {"eof", "standard input at end of file (/dev/null)"},
      {"hold", "a held unfinished sequence (pacing count 0)"},
      {"empty", "write interest on a buffer the cleaner emptied"},
      {"fullout", "full output buffer, reader not reading"},
      {"fullin", "full input buffer, client not reading"},
      {"idle", "idle client, idle caller (no busy state)"},
  };
  printf("%-48s %12s %12s %10s\n", "state", "brenvix %", "literal %", "ratio");
  for (auto &s : states) {
    double a = idleshare("brenvix", s.state), b = idleshare("literal", s.state);
    printf("%-48s %12.4f %12.4f %10.5f\n", s.what, a * 100, b * 100, b > 0 ? a / b : 0);
  }
}

// Round trip of one byte: caller to client, echoed, back to the caller.
std::vector<double> roundtrips(const std::string &which) {
  int in[2], out[2];
  if (pipe(in) || pipe(out)) abort();
  auto av = wrapper(which);
  av.insert(av.end(), {bclient, "echo"});
  pid_t pid = spawn(av, in[0], out[1]);
  close(in[0]);
  close(out[1]);
  sleepsecs(0.3);
  std::vector<double> v;
  char c;
  for (int i = 0; i < 200; i++) {
    double t0 = now();
    if (write(in[1], "k", 1) != 1) break;
    struct pollfd p = {out[0], POLLIN, 0};
    if (poll(&p, 1, 2000) <= 0 || read(out[0], &c, 1) != 1) break;
    v.push_back((now() - t0) * 1e6);
    sleepsecs(0.002);
  }
  finish(pid);
  close(out[0]);
  close(in[1]);
  std::sort(v.begin(), v.end());
  return v;
}

void latency() {
  auto a = roundtrips("brenvix"), b = roundtrips("literal");
  if (a.empty() || b.empty()) {
    printf("latency: no round trips\n");
    return;
  }
  printf("keystroke round trip, us: brenvix median %.0f max %.0f; literal median %.0f max %.0f\n",
         a[a.size() / 2], a.back(), b[b.size() / 2], b.back());
  printf("extra delay from damping: median %.0f us, worst %.0f us\n",
         a[a.size() / 2] - b[b.size() / 2], a.back() - b.back());
}

void many() {
  for (bool eof : {false, true}) {
    const int n = 200;
    std::vector<pid_t> pids;
    std::vector<int> fds;
    for (int i = 0; i < n; i++) {
      int in[2], out[2];
      if (pipe(in) || pipe(out)) abort();
      pids.push_back(spawn({brenvix, bclient, "idle"}, eof ? -1 : in[0], out[1]));
      close(in[0]);
      close(out[1]);
      fds.push_back(in[1]);
      fds.push_back(out[0]);
    }
    sleepsecs(1.5);
    double c0 = 0, c1 = 0;
    for (pid_t p : pids) c0 += cpusecs(p);
    double t0 = now();
    sleepsecs(3.0);
    for (pid_t p : pids) c1 += cpusecs(p);
    double t1 = now();
    for (pid_t p : pids) finish(p);
    for (int fd : fds) close(fd);
    printf("%d wrappers, idle clients, standard input %s: %.4f%% of one core together\n", n,
           eof ? "at end of file" : "an idle pipe", (c1 - c0) / (t1 - t0) * 100);
  }
}

}  // namespace

int main(int argc, char **argv) {
  std::string what = argc > 1 ? argv[1] : "all";
  setvbuf(stdout, nullptr, _IOLBF, 0);
  if (what == "throughput" || what == "all") throughputs();
  if (what == "idle" || what == "all") idles();
  if (what == "latency" || what == "all") latency();
  if (what == "many" || what == "all") many();
  return 0;
}
