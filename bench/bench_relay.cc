// End-to-end benchmarks of the program beside the tools and reference
// relays a user would compare it with, all measured in the same run. The
// CPU figures are each wrapper's own, its client not counted.
//
//   bench_relay throughput  `cat` of a file through each wrapper: 80-column
//                           text lines and a dense menu redraw; MiB/s and
//                           CPU ms per MiB, median of 7, and the ratios
//   bench_relay idle        CPU share in each state in which an undamped
//                           relay wakes without work
//   bench_relay latency     a keystroke's round trip through each wrapper
//   bench_relay many        1000 wrappers with idle clients: CPU and memory
//                           per session
//   bench_relay all         everything
//
// The wrappers: brenvix; brenvix -a (the line editor in place of the
// table); brenvix+log (brenvix keeping a session log with
// its timing, -O and -T, in the streams' directory); script (util-linux's `script -q -E never -c CMD
// /dev/null`, what users pick to run a client on a pseudo-terminal); the
// reference relays of refrelay.cc: linecopy (one write(2) per line,
// nothing cleaned) and regexloop (the first design's loop). With
// BRENVIX_BEFORE naming another build of the program, the throughput table
// also has its rows ("before"), measured in the same turns.
//
// Every throughput run's output is checked against the stream it must be:
// the client's output as the terminal delivers it (LF as CR LF), cleaned by
// the reference for brenvix and regexloop, as it is for script and
// linecopy, and for brenvix -a drawn by the line editor from the whole of
// it. A wrong output is marked in the table; one of brenvix makes the run
// fail. (regexloop has no shutdown and may lose the end of its output.)
#include <poll.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bclient.h"
#include "benchutil.h"
#include "brenvix.h"
#include "brenvix/terminal.h"
#include "reffilter.h"

namespace {

std::string brenvix = BRENVIX_BIN, refrelay = REFRELAY_BIN, bclient = BCLIENT_BIN;
std::string logdir = "/tmp";  // where brenvix+log keeps its session log

// The command line that runs the client command `cmd` through `which`.
// quiet: brenvix's quiet timeout, where not the default (standard input at
// its end has ended the session, and the drain waits that long).
std::vector<std::string> wrapped(const std::string &which, const std::vector<std::string> &cmd,
                                 const char *quiet = nullptr) {
  std::vector<std::string> av;
  if (which == "script") {
    std::string line;
    for (auto &w : cmd) line += (line.empty() ? "" : " ") + w;
    // Without -E never, script leaves the terminal's echo on when its
    // standard input is not a terminal, and a keystroke would come back
    // from the kernel without reaching the client.
    return {"script", "-q", "-E", "never", "-c", line, "/dev/null"};
  }
  if (which == "brenvix") av = {brenvix};
  else if (which == "before") av = {getenv("BRENVIX_BEFORE")};
  else if (which == "brenvix-a") av = {brenvix, "-a"};
  else if (which == "brenvix+log") av = {brenvix, "-O", logdir + "/log", "-T", logdir + "/timing"};
  else av = {refrelay, which};
  if (quiet && av[0] != refrelay) av.insert(av.begin() + 1, {"-t", quiet});
  av.insert(av.end(), cmd.begin(), cmd.end());
  return av;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The streams, as files that `cat` writes through the wrapper.
struct Streams {
  std::string dir, plain, dense;
  Streams() {
    char tmpl[] = "/tmp/brenvix-bench-XXXXXX";
    dir = mkdtemp(tmpl);
    plain = dir + "/plain";
    dense = dir + "/dense";
    std::string lines;
    char line[128];
    for (int i = 0; lines.size() < (1 << 20); i++) {
      snprintf(line, sizeof line, "interface GigabitEthernet0/%-6d description uplink %-8d vlan %-4d",
               i, i * 7, 10 + i % 90);
      std::string l = line;
      l.resize(79, ' ');
      lines += l + "\n";
    }
    fill(plain, lines, 32L << 20);
    fill(dense, redrawblock(), 16L << 20);
    logdir = dir;
  }
  ~Streams() {
    unlink(plain.c_str());
    unlink(dense.c_str());
    unlink((dir + "/log").c_str());
    unlink((dir + "/timing").c_str());
    rmdir(dir.c_str());
  }
  static void fill(const std::string &path, const std::string &block, long bytes) {
    FILE *f = fopen(path.c_str(), "w");
    for (long done = 0; done < bytes; done += (long)block.size())
      fwrite(block.data(), 1, std::min<long>((long)block.size(), bytes - done), f);
    fclose(f);
  }
};

long filesize(const std::string &path) {
  FILE *f = fopen(path.c_str(), "r");
  fseek(f, 0, SEEK_END);
  long n = ftell(f);
  fclose(f);
  return n;
}

std::string slurp(const std::string &path) {
  std::string s;
  FILE *f = fopen(path.c_str(), "rb");
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  fclose(f);
  return s;
}

// What the line editor of -a draws from the whole of s, on the program's
// window.
std::string drawn(const std::string &s) {
  brenvix_terminal *d;
  brenvix_terminal_open(&d, winrows, wincols);
  std::string out;
  auto take = [&]() {
    size_t c;
    const char *p;
    while (brenvix_terminal_output(d, &p, &c), c > 0) {
      out.append(p, c);
      brenvix_terminal_take(d, c);
    }
  };
  for (size_t from = 0; from < s.size(); take()) {
    size_t took;
    brenvix_terminal_feed(d, s.data() + from, s.size() - from, &took);
    from += took;
  }
  brenvix_terminal_end(d);
  take();
  brenvix_terminal_close(d);
  return out;
}

// The streams each wrapper must give for a file that `cat` writes on a
// terminal: as it comes, cleaned, and drawn for -a.
struct Wants {
  std::string raw, cleaned, drawn;
  explicit Wants(const std::string &file) {
    std::string s = slurp(file);
    raw.reserve(s.size() + s.size() / 16);
    for (char c : s) {
      if (c == '\n') raw += '\r';
      raw += c;
    }
    cleaned = refclean(raw);
    drawn = ::drawn(raw);
  }
  const std::string &of(const std::string &which) const {
    if (which == "brenvix" || which == "brenvix+log" || which == "regexloop" || which == "before")
      return cleaned;
    return which == "brenvix-a" ? drawn : raw;
  }
};

struct Run {
  double secs, cpu;
  long bytes;
  bool ok;
};

// One `cat` of the file through the wrapper, read as fast as it comes and
// compared with want as it comes.
Run catrun(const std::string &which, const std::string &file, const std::string &want) {
  int in[2], out[2];
  if (pipe(in) || pipe(out)) abort();
  double start = now();
  pid_t pid = spawn(wrapped(which, {"cat", file}), in[0], out[1]);
  close(in[0]);
  close(out[1]);
  Run r = {0, 0, 0, true};
  char buf[65536];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) {
    size_t at = (size_t)r.bytes;
    r.ok = r.ok && at + (size_t)n <= want.size() && memcmp(want.data() + at, buf, (size_t)n) == 0;
    r.bytes += n;
  }
  r.ok = r.ok && (size_t)r.bytes == want.size();
  r.secs = now() - start;
  r.cpu = exitcpu(pid);
  close(out[0]);
  close(in[1]);
  return r;
}

// false when an output of brenvix was wrong.
bool throughputs() {
  Streams st;
  Wants plain(st.plain), dense(st.dense);
  struct Row {
    const char *which, *stream;
    std::string file;
    const Wants *want;
    int reps;
    std::vector<double> mibs, cpums;
    int wrong;
  };
  std::vector<Row> rows = {
      {"script", "plain", st.plain, &plain, 7, {}, {}, 0},
      {"linecopy", "plain", st.plain, &plain, 7, {}, {}, 0},
      {"brenvix", "plain", st.plain, &plain, 7, {}, {}, 0},
      {"script", "dense", st.dense, &dense, 7, {}, {}, 0},
      {"linecopy", "dense", st.dense, &dense, 7, {}, {}, 0},
      {"brenvix", "dense", st.dense, &dense, 7, {}, {}, 0},
      {"regexloop", "plain", st.plain, &plain, 1, {}, {}, 0},
      {"brenvix+log", "plain", st.plain, &plain, 7, {}, {}, 0},
      {"brenvix-a", "plain", st.plain, &plain, 7, {}, {}, 0},
      {"brenvix-a", "dense", st.dense, &dense, 7, {}, {}, 0},
  };
  // BRENVIX_BEFORE names another build of the program (an earlier one, say)
  // to measure beside this one, taking turns with the rest.
  bool before = getenv("BRENVIX_BEFORE") != nullptr;
  if (before) {
    rows.push_back({"before", "plain", st.plain, &plain, 7, {}, {}, 0});
    rows.push_back({"before", "dense", st.dense, &dense, 7, {}, {}, 0});
  }
  // The runs take turns, so that a change in the machine's load is shared.
  for (int rep = 0; rep < 7; rep++) {
    for (auto &row : rows) {
      if (rep >= row.reps) continue;
      Run r = catrun(row.which, row.file, row.want->of(row.which));
      double mib = (double)filesize(row.file) / (1 << 20);
      row.mibs.push_back(mib / r.secs);
      row.cpums.push_back(r.cpu * 1000 / mib);
      if (!r.ok) row.wrong++;
    }
  }
  printf("%-12s %-6s %10s %12s  %s\n", "wrapper", "stream", "MiB/s", "CPU ms/MiB", "output");
  double mibs[12], cpu[12];
  bool allok = true;
  for (size_t i = 0; i < rows.size(); i++) {
    mibs[i] = median(rows[i].mibs);
    cpu[i] = median(rows[i].cpums);
    std::string verdict = rows[i].wrong ? "WRONG in " + std::to_string(rows[i].wrong) + " of " +
                                              std::to_string(rows[i].reps) + " runs"
                                        : "ok";
    printf("%-12s %-6s %10.1f %12.2f  %s\n", rows[i].which, rows[i].stream, mibs[i], cpu[i],
           verdict.c_str());
    if (std::string(rows[i].which).compare(0, 7, "brenvix") == 0) allok = allok && !rows[i].wrong;
  }
  printf("plain: brenvix moves %.2fx script's MiB/s at %.2fx its CPU per MiB;"
         " %.2fx the linecopy's CPU per MiB\n",
         mibs[2] / mibs[0], cpu[2] / cpu[0], cpu[2] / cpu[1]);
  printf("dense: brenvix moves %.2fx script's MiB/s; %.2fx its own plain-text CPU per MiB\n",
         mibs[5] / mibs[3], cpu[5] / cpu[2]);
  printf("regexloop (first design), plain: %.2fx brenvix's CPU per MiB\n", cpu[6] / cpu[2]);
  printf("plain with -O -T: %.2fx brenvix's CPU per MiB without them (%+.2f ms/MiB)\n",
         cpu[7] / cpu[2], cpu[7] - cpu[2]);
  printf("-a: plain at %.2fx brenvix's MiB/s and %.2fx its CPU per MiB; dense at %.2fx"
         " brenvix's dense CPU per MiB\n",
         mibs[8] / mibs[2], cpu[8] / cpu[2], cpu[9] / cpu[5]);
  if (before)
    printf("this build against BRENVIX_BEFORE: plain %.2fx its MiB/s at %.2fx its CPU per MiB;"
           " dense %.2fx its MiB/s at %.2fx its CPU per MiB\n",
           mibs[2] / mibs[10], cpu[2] / cpu[10], mibs[5] / mibs[11], cpu[5] / cpu[11]);
  if (!allok) printf("throughput: an output of brenvix was WRONG\n");
  return allok;
}

// CPU share of one core that the wrapper uses over a few seconds.
double idleshare(const std::string &which, const std::string &state) {
  int in[2], out[2];
  if (pipe(in) || pipe(out)) abort();
  std::string client = state == "eof" ? "idle" : state == "fullout" ? "flood"
                       : state == "fullin" ? "idle" : state;
  pid_t pid = spawn(wrapped(which, {bclient, client}, state == "eof" ? "60" : nullptr),
                    state == "eof" ? -1 : in[0], out[1]);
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
      {"eof", "standard input at its end (/dev/null): the drain"},
      {"hold", "a held unfinished sequence (pacing count 0)"},
      {"empty", "write interest on a buffer the cleaner emptied"},
      {"fullout", "full output buffer, reader not reading"},
      {"fullin", "full input buffer, client not reading"},
      {"idle", "idle client, idle caller (no busy state)"},
  };
  printf("%-48s %12s %12s\n", "state", "brenvix %", "regexloop %");
  for (auto &s : states) {
    double a = idleshare("brenvix", s.state), b = idleshare("regexloop", s.state);
    printf("%-48s %12.4f %12.4f\n", s.what, a * 100, b * 100);
  }
}

// Round trips of a keystroke and its line end, caller to client, echoed,
// back to the caller. (A line, since script gives its client a canonical
// terminal when its own standard input is not one.)
std::vector<double> roundtrips(const std::string &which) {
  int in[2], out[2];
  if (pipe(in) || pipe(out)) abort();
  pid_t pid = spawn(wrapped(which, {bclient, "echo"}), in[0], out[1]);
  close(in[0]);
  close(out[1]);
  sleepsecs(0.5);
  std::vector<double> v;
  for (int i = 0; i < 300; i++) {
    double t0 = now();
    if (write(in[1], "k\n", 2) != 2) break;
    std::string got;
    while (got.find('\n') == std::string::npos) {
      char buf[64];
      struct pollfd p = {out[0], POLLIN, 0};
      ssize_t n;
      if (poll(&p, 1, 2000) <= 0 || (n = read(out[0], buf, sizeof buf)) <= 0) break;
      got.append(buf, (size_t)n);
    }
    if (got.find('\n') == std::string::npos) break;
    v.push_back((now() - t0) * 1e6);
    sleepsecs(0.002);
  }
  finish(pid);
  close(out[0]);
  close(in[1]);
  return v;
}

void latency() {
  // Interleaved in rounds, so that all three see the same machine.
  const char *which[] = {"brenvix", "linecopy", "script"};
  std::vector<double> all[3];
  for (int round = 0; round < 3; round++)
    for (int i = 0; i < 3; i++) {
      auto v = roundtrips(which[i]);
      all[i].insert(all[i].end(), v.begin(), v.end());
    }
  double med[3];
  for (int i = 0; i < 3; i++) {
    std::sort(all[i].begin(), all[i].end());
    med[i] = median(all[i]);
    printf("keystroke round trip through %-8s median %6.0f us, 90th percentile %6.0f us\n",
           which[i], med[i], all[i].empty() ? 0 : all[i][all[i].size() * 9 / 10]);
  }
  printf("brenvix: %.3fx the linecopy's median, %.3fx script's\n", med[0] / med[1], med[0] / med[2]);
}

// n wrappers of idle clients: CPU of all of them together, and memory per
// session, the wrapper's own.
void manyof(const std::string &which, int n, bool eof) {
  int in[2], out[2];
  if (pipe(in) || pipe(out)) abort();
  std::vector<pid_t> pids;
  for (int i = 0; i < n; i++)
    pids.push_back(spawn(wrapped(which, {bclient, "idle"}, eof ? "60" : nullptr), eof ? -1 : in[0], out[1]));
  close(in[0]);
  close(out[1]);
  sleepsecs(2.0);
  double c0 = 0, c1 = 0;
  for (pid_t p : pids) c0 += cpusecs(p);
  double t0 = now();
  sleepsecs(3.0);
  long rss = 0, pss = 0;
  for (pid_t p : pids) {
    c1 += cpusecs(p);
    long r, s;
    memkib(p, &r, &s);
    rss += r;
    pss += s;
  }
  double t1 = now();
  for (pid_t p : pids) finish(p);
  close(out[0]);
  close(in[1]);
  printf("%d %-8s idle clients, standard input %-14s %.4f%% of one core together;"
         " per session RSS %ld KiB, PSS %ld KiB\n",
         n, which.c_str(), eof ? "at end of file" : "an idle pipe", (c1 - c0) / (t1 - t0) * 100,
         rss / n, pss / n);
}

void many() {
  manyof("brenvix", 1000, false);
  manyof("brenvix", 1000, true);
  manyof("script", 1000, false);
}

}  // namespace

int main(int argc, char **argv) {
  std::string what = argc > 1 ? argv[1] : "all";
  setvbuf(stdout, nullptr, _IOLBF, 0);
  struct rlimit nofile;
  if (getrlimit(RLIMIT_NOFILE, &nofile) == 0) {
    nofile.rlim_cur = nofile.rlim_max;
    setrlimit(RLIMIT_NOFILE, &nofile);
  }
  bool ok = true;
  if (what == "throughput" || what == "all") ok = throughputs();
  if (what == "idle" || what == "all") idles();
  if (what == "latency" || what == "all") latency();
  if (what == "many" || what == "all") many();
  return ok ? 0 : 1;
}
