// -a against a terminal: recordings of real programs and device shapes
// (tests/term/) are played by a client through the program, and what -a
// writes is set beside what a terminal shows of the same bytes
// (tests/term/oracle.py, on pyte). Each recording is played four ways:
//   whole   in one write
//   reads   in its recorded reads, no gap over 10 ms
//   bytes   one byte per write
//   live    in its reads, with every recorded pause over 50 ms kept as a
//           pause of 120 ms (so that -a gives out the line in between)
// tests/term/README.md says what is compared in each, and why.
// A line of the output is what comes before a CR LF (or the end), its TABs
// taken to the next multiple of 8 columns, its trailing blanks dropped;
// empty lines at the end are dropped.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

namespace {

const std::string termdir = TERM_DIR;

std::vector<std::string> recordings() {
  std::vector<std::string> v;
  if (DIR *d = opendir(termdir.c_str())) {
    while (struct dirent *e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > 4 && n.compare(n.size() - 4, 4, ".rec") == 0) v.push_back(n.substr(0, n.size() - 4));
    }
    closedir(d);
  }
  std::sort(v.begin(), v.end());
  return v;
}

// The escapes of a recording: \\ \e \r \n \t \b \a \xHH.
std::string unesc(const std::string &s) {
  std::string r;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      r += s[i];
      continue;
    }
    char e = s[++i];
    if (e == 'x') {
      r += (char)strtol(s.substr(i + 1, 2).c_str(), nullptr, 16);
      i += 2;
    } else {
      const char *from = "ernbta\\", *to = "\033\r\n\b\t\a\\";
      const char *p = strchr(from, e);
      r += p ? to[p - from] : e;
    }
  }
  return r;
}

// Bytes shown with their controls named, for messages.
std::string shown(const std::string &s) {
  std::string r;
  for (unsigned char c : s) {
    char hex[8];
    if (c == 0x1b) r += "\\e";
    else if (c == '\r') r += "\\r";
    else if (c == '\n') r += "\\n";
    else if (c == '\t') r += "\\t";
    else if (c < 0x20 || c == 0x7f) snprintf(hex, sizeof hex, "\\x%02x", c), r += hex;
    else r += (char)c;
  }
  return r;
}

struct Snap {
  size_t read;  // the pause after this read
  long line;    // which of the terminal's lines it becomes
  std::string text;
};

struct Oracle {
  std::string kind = "lines", size = "24x132";
  std::vector<std::string> lines;
  std::string answers;
  std::vector<Snap> snaps;
  bool utf8 = true;  // the recording's bytes are UTF-8
  std::string failed;
};

// A python3 that has pyte, or "" if none has.
const std::string &python() {
  static std::string found = [] {
    for (const char *p : {"/usr/bin/python3", "python3"}) {
      std::string cmd = std::string(p) + " -c 'import pyte, wcwidth' >/dev/null 2>&1";
      if (system(cmd.c_str()) == 0) return std::string(p);
    }
    return std::string();
  }();
  return found;
}

bool validutf8(const std::string &s) {
  mbstate_t st = {};
  const char *p = s.data(), *end = p + s.size();
  while (p < end) {
    wchar_t w;
    size_t n = mbrtowc(&w, p, (size_t)(end - p), &st);
    if (n == (size_t)-1 || n == (size_t)-2) return false;
    if (w >= 0x80 && w < 0xa0) return false;
    p += n ? n : 1;
  }
  return true;
}

Oracle oracle(const std::string &name) {
  Oracle o;
  std::string path = termdir + "/" + name + ".rec";
  Result r = run({python(), termdir + "/oracle.py", path}, [] {
    RunOpts ro;
    ro.timeout = 60;
    return ro;
  }());
  if (r.status != 0) {
    o.failed = "oracle.py failed: " + r.err;
    return o;
  }
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 2, "L ") == 0) {
      o.lines.push_back(unesc(line.substr(2)));
    } else if (line.compare(0, 2, "A ") == 0) {
      o.answers += unesc(line.substr(2));
    } else if (line.compare(0, 2, "S ") == 0) {
      Snap s;
      char *end;
      s.read = strtoul(line.c_str() + 2, &end, 10);
      s.line = strtol(end, &end, 10);
      s.text = unesc(end + 1);
      o.snaps.push_back(s);
    }
  }
  std::istringstream rec(slurp(path));
  std::string data;
  while (std::getline(rec, line)) {
    if (line.compare(0, 7, "# kind ") == 0) o.kind = line.substr(7);
    if (line.compare(0, 7, "# size ") == 0) o.size = line.substr(7);
    size_t sp = line.find(' ');
    if (line[0] != '#' && sp != std::string::npos) data += unesc(line.substr(sp + 1));
  }
  o.utf8 = validutf8(data);
  return o;
}

// One line as a reader sees it: TABs to the next multiple of 8 columns
// (counted in display columns; a byte that is not UTF-8 is one), trailing
// blanks dropped.
std::string flat(const std::string &s) {
  std::string r;
  int col = 0;
  mbstate_t st = {};
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '\t') {
      do r += ' ';
      while (++col % 8);
      i++;
      continue;
    }
    wchar_t w;
    size_t n = mbrtowc(&w, s.data() + i, s.size() - i, &st);
    if (n == (size_t)-1 || n == (size_t)-2 || n == 0) {
      st = mbstate_t();
      n = 1, w = L'?';
    }
    int wd = wcwidth(w);
    col += wd > 0 ? wd : 0;
    r.append(s, i, n);
    i += n;
  }
  while (!r.empty() && r.back() == ' ') r.pop_back();
  return r;
}

std::vector<std::string> seen(const std::string &out) {
  std::vector<std::string> v;
  size_t at = 0;
  for (size_t e; (e = out.find("\r\n", at)) != std::string::npos; at = e + 2)
    v.push_back(flat(out.substr(at, e - at)));
  if (at < out.size()) v.push_back(flat(out.substr(at)));
  while (!v.empty() && v.back().empty()) v.pop_back();
  return v;
}

// What -a may never write: an ESC, a control byte other than TAB and a CR
// LF pair, a C1 control, and invalid UTF-8 where the input was valid.
std::string textfault(const std::string &out, bool utf8) {
  for (size_t i = 0; i < out.size(); i++) {
    unsigned char c = (unsigned char)out[i];
    bool pair = (c == '\r' && i + 1 < out.size() && out[i + 1] == '\n') ||
                (c == '\n' && i > 0 && out[i - 1] == '\r');
    if ((c < 0x20 && c != '\t' && !pair) || c == 0x7f)
      return "a control byte at " + std::to_string(i) + ": " + shown(out.substr(i > 20 ? i - 20 : 0, 40));
  }
  if (utf8 && !validutf8(out)) return "invalid UTF-8 or a C1 control";
  return "";
}

// Live: the terminal's lines F appear in order in the output O, and every
// other output line is a snapshot (the cursor's line at a pause) of a line
// that no output line has matched yet: a line that a later line replaced.
// A snapshot of a line that ends empty at the end (an erased last prompt)
// is of a line past F's end: the empty lines before it, dropped from F as
// trailing, may stand in the output before the snapshot.
bool replaced(const std::vector<std::string> &O, std::vector<std::string> F,
              const std::vector<Snap> &snaps, std::string *why) {
  std::map<std::string, long> latest;  // snapshot text: the last line it becomes
  for (auto &s : snaps) latest[s.text] = std::max(latest.count(s.text) ? latest[s.text] : -1, s.line);
  size_t need = F.size();
  for (auto &s : snaps)
    if (s.line > (long)F.size()) F.resize((size_t)s.line);
  // ok[i][j]: the first i output lines can be the first j terminal lines
  // and replaced lines.
  std::vector<std::vector<char>> ok(O.size() + 1, std::vector<char>(F.size() + 1, 0));
  ok[0][0] = 1;
  size_t stuck = 0;
  for (size_t i = 0; i < O.size(); i++) {
    bool any = false;
    for (size_t j = 0; j <= F.size(); j++) {
      if (!ok[i][j]) continue;
      if (j < F.size() && O[i] == F[j]) ok[i + 1][j + 1] = 1, any = true;
      auto it = latest.find(O[i]);
      if (it != latest.end() && it->second >= (long)j) ok[i + 1][j] = 1, any = true;
    }
    if (!any) {
      stuck = i;
      break;
    }
    stuck = i + 1;
  }
  for (size_t j = need; j <= F.size(); j++)
    if (ok[O.size()][j]) return true;
  *why = "no way through at output line " + std::to_string(stuck + 1) + ": " +
         (stuck < O.size() ? shown(O[stuck]) : "(the end: terminal lines are missing)");
  return false;
}

std::vector<std::string> words(const std::vector<std::string> &lines) {
  std::vector<std::string> w;
  for (auto &l : lines) {
    std::istringstream in(l);
    std::string s;
    while (in >> s) w.push_back(s);
  }
  return w;
}

std::string joined(const std::vector<std::string> &v) {
  std::string s;
  for (auto &l : v) s += "  |" + shown(l) + "|\n";
  return s;
}

struct Case {
  std::string rec, mode;
};
void PrintTo(const Case &c, std::ostream *os) { *os << c.rec << " " << c.mode; }

std::vector<Case> cases() {
  std::vector<Case> v;
  for (auto &r : recordings())
    for (const char *m : {"whole", "reads", "bytes", "live"}) v.push_back({r, m});
  return v;
}

class Term : public ::testing::TestWithParam<Case> {};

TEST_P(Term, AsTheTerminalShows) {
  setlocale(LC_CTYPE, "C.UTF-8");
  const Case &c = GetParam();
  // BRENVIX_UNDER_TEST: another build of the program to measure.
  if (const char *other = getenv("BRENVIX_UNDER_TEST")) brenvix_bin = other;
  if (python().empty()) {
    if (getenv("CI")) FAIL() << "pyte is not installed (Debian package python3-pyte)";
    GTEST_SKIP() << "pyte is not installed (Debian package python3-pyte)";
  }
  Oracle o = oracle(c.rec);
  ASSERT_EQ(o.failed, "");

  std::string dir = tmpdir(), log = dir + "/log";
  std::vector<std::string> args{"-a", "-t", "1"};
  if (o.size != "24x132") args.insert(args.end(), {"-s", o.size});
  args.insert(args.end(), {tclient_bin, "play", termdir + "/" + c.rec + ".rec", c.mode, log});
  RunOpts ro;
  ro.timeout = 30;
  Result r = brenvix(args, ro);
  std::string played = slurp(log);
  unlink(log.c_str());
  rmdir(dir.c_str());
  ASSERT_FALSE(r.timedout);
  EXPECT_EQ(r.status, 0) << r.err;

  EXPECT_EQ(textfault(r.out, o.utf8), "");

  // The client was answered as a terminal answers.
  std::vector<double> wrote;
  std::string input;
  double held = 0;
  std::istringstream pl(played);
  for (std::string l; std::getline(pl, l);) {
    if (l.compare(0, 2, "W ") == 0) wrote.push_back(strtod(strchr(l.c_str() + 2, ' ') + 1, nullptr));
    if (l.compare(0, 2, "I ") == 0) input = unesc(l.substr(2));
    if (l.compare(0, 2, "H ") == 0) held = atof(l.c_str() + 2);
  }
  EXPECT_EQ(shown(input), shown(o.answers)) << "the answers the client was sent";

  std::vector<std::string> got = seen(r.out);
  if (o.kind == "screen") {
    // A full-screen program: the terminal's rows are not lines, but every
    // word it shows is in the output.
    std::multiset<std::string> have;
    for (auto &w : words(got)) have.insert(w);
    for (auto &w : words(o.lines)) {
      auto it = have.find(w);
      EXPECT_TRUE(it != have.end()) << "the word " << shown(w) << " is missing; got:\n" << joined(got);
      if (it == have.end()) break;
      have.erase(it);
    }
    return;
  }
  if (c.mode != "live") {
    // A client held up for 40 ms (a loaded machine) may have let -a settle
    // between two reads: then these were not the reads this case plays.
    if (held > 40 && c.mode != "whole" && joined(got) != joined(o.lines))
      GTEST_SKIP() << "the client was held up " << held << " ms between two writes";
    EXPECT_EQ(joined(got), joined(o.lines));
    return;
  }
  std::string why;
  EXPECT_TRUE(replaced(got, o.lines, o.snaps, &why))
      << why << "\ngot:\n" << joined(got) << "the terminal's:\n" << joined(o.lines);
  // At each pause the line as it stands was out within 100 ms of its last
  // byte: the output's last line (after its last CR LF) was that line.
  double slowest = 0;
  for (auto &s : o.snaps) {
    if (s.read >= wrote.size()) continue;
    double at = -1;
    std::string out;
    auto last = [&out] {
      size_t nl = out.rfind("\r\n");
      return flat(nl == std::string::npos ? out : out.substr(nl + 2));
    };
    bool after = false;  // some output came after the last byte
    for (auto &ch : r.chunks) {
      double t = r.t0 + ch.first - wrote[s.read];
      if (t >= 0 && !after && last() == s.text) at = 0;  // it was out already
      if (at >= 0) break;
      after = after || t >= 0;
      out += ch.second;
      if (t >= 0 && last() == s.text) at = t;
    }
    if (at < 0 && !after && last() == s.text) at = 0;
    slowest = std::max(slowest, at);
    EXPECT_TRUE(at >= 0 && at <= 0.1)
        << "the line after read " << s.read << ", " << shown(s.text) << ", was "
        << (at < 0 ? std::string("never the output's last line")
                   : "out only " + std::to_string((int)(at * 1000)) + " ms after its last byte");
  }
  RecordProperty("slowest_line_ms", (int)(slowest * 1000));
}

INSTANTIATE_TEST_SUITE_P(Recordings, Term, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case> &i) {
                           return i.param.rec + "_" + i.param.mode;
                         });

}  // namespace
