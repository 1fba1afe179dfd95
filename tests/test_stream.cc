// The caller's stream is the cleaning of the client's whole output, however
// the output is cut into reads and written: one property, driven through a
// cleaner as the program's output queue drives it (with every check of the
// count, the held text and the end on the way) and through the built
// program.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "harness.h"
#include "streamcheck.h"

namespace {

#define E "\033"

std::string times(const std::string &s, int n) {
  std::string r;
  for (int i = 0; i < n; i++) r += s;
  return r;
}

// Outputs that show a fault, with the read boundaries that show it and,
// where given, what the cleaning must be (which checks the reference too).
struct example {
  std::string out;
  std::vector<size_t> cuts;
  std::string want;
};

const std::vector<example> &examples() {
  static const std::vector<example> v = {
      // A deletion joins bytes of two reads.
      {"x" E E "[2J8\n", {4}, "x\n"},
      {"x" E E "[", {}, ""},
      {E E E "[2J[2J[2J", {3}, ""},
      {"pre\007" E "[2J", {3}, "pre"},
      {"a" E "[2Kb", {3}, "ab"},
      {"a" E "[K", {2}, "a"},
      // The triple, its restore in a later read; with a bell between, the
      // save cursor stays.
      {E "7" E "[1;24r" E "8ok", {9}, "ok"},
      {E "7" E "[1;24r" E E "[2K8ok", {11}, "ok"},
      {E "7" E "[1;24r" E "\0078ok\n", {9}, E "7ok\n"},
      {"x" E "7" E "[1;2" "4r" E "8y", {7}, "xy"},
      // Sequences cut inside their parameters, and the replacements.
      {"text\r\n" E "[1;2" "4rz", {11}, "text\r\nz"},
      {"ab" E "[12" "3;4Hc", {6}, "abc"},
      {"q" E "[0" "m", {4}, "q\r\n"},
      {"x" E "E", {2}, "x\r\n"},
      // A title's end stays, whole or cut after its head.
      {E "]0;ti" "tle\007$ ", {5}, E "]0;title\007$ "},
      {E "]0;user@host: ~\007$ ", {16}, E "]0;user@host: ~\007$ "},
      {"ding\007\n", {4}, "ding\n"},
      {E "[1mhi\n" E "[Kz\n", {8}, E "[1mhi\nz\n"},
      // A read that fills the buffer, whatever the rule finds first: a
      // kept sequence, a save cursor, a NUL, its own hold of ESC [; and a
      // buffer with nothing settled, which goes whole without stalling.
      {E "[1m" + std::string(4089, 'x') + E "[K\n", {}, ""},
      {"xxx" E "7" + times(E "[2", 1362) + E E "[0m12\r", {}, ""},
      {std::string("xx\0", 3) + std::string(4092, '\033') + "E \r", {}, ""},
      {"x" E "[5;" + times("12\r\n", 1021) + E "[12;34H version", {}, ""},
      {times(E "[2", 1400) + "x", {}, ""},
  };
  return v;
}

// The ways of reading and writing.
enum way { EVERYCUT, RANDOMCUTS, HELD, SETTLED, PARTIAL, PROGRAM };
struct wayinfo {
  way w;
  const char *name;
};

void PrintTo(const wayinfo &w, std::ostream *os) { *os << w.name; }

class Stream : public ::testing::TestWithParam<wayinfo> {};

// One run through the queue; a failure says how the output was cut.
int failures;
void check(const std::string &out, const streamplan &p, const std::string &want = "") {
  const char *fault = nullptr;
  std::string got = streamdrive(out, p, &fault), whole = wholeclean(out);
  if ((got == whole && !fault && (want.empty() || want == whole)) || failures++ >= 5) return;
  std::string at;
  for (size_t c : p.cuts) at += " " + std::to_string(c);
  size_t from = 0;
  while (from < got.size() && from < whole.size() && got[from] == whole[from]) from++;
  from = from > 20 ? from - 20 : 0;
  ADD_FAILURE() << shown(out.substr(0, 60)) << (out.size() > 60 ? "..." : "") << " (" << out.size()
                << " bytes) cut at" << at << ", " << p.writes << " writes a read"
                << (p.settled ? " of settled bytes" : "") << (p.partial ? ", partial" : "")
                << (fault ? std::string("\n ") + fault : "") << "\n from byte " << from
                << "\n got   " << shown(got.substr(from, 60)) << "\n whole "
                << shown(whole.substr(from, 60)) << (want.empty() || want == whole ? "" : "\n want  " + shown(want));
}

std::vector<size_t> randomcuts(std::mt19937 &rng, size_t n, unsigned most) {
  std::vector<size_t> cuts;
  for (size_t at = rng() % most + 1; at < n; at += rng() % most + 1) cuts.push_back(at);
  return cuts;
}

TEST_P(Stream, IsTheWholeCleaning) {
  failures = 0;
  std::mt19937 rng(14);
  streamplan p;
  switch (GetParam().w) {
    case EVERYCUT:
      // Every single cut of short outputs, one write or all after a read.
      for (const example &e : examples())
        for (int writes : {1, 1 << 20}) {
          p.writes = writes;
          p.cuts = e.cuts;
          check(e.out, p, e.want);
        }
      p.held = false;
      for (int i = 0; i < 4000; i++) {
        std::string out = streamgen(rng, rng() % 5 + 2);
        for (size_t cut = 1; cut < out.size(); cut++)
          for (int writes : {1, 1 << 20}) {
            p.writes = writes;
            p.cuts = {cut};
            check(out, p);
          }
      }
      break;
    case RANDOMCUTS:
      p.held = false;  // the stream at the end is the point here
      for (int i = 0; i < 20000; i++) {
        std::string out = streamgen(rng, rng() % 30 + 2);
        p.cuts = randomcuts(rng, out.size(), 6);
        p.writes = rng() % 3 ? 1 : 1 << 20;
        check(out, p);
      }
      break;
    case HELD:
      // Nothing written before the end: the held text is the cleaning of
      // the pieces so far at every read.
      p.writes = 0;
      for (const example &e : examples()) {
        p.cuts = e.cuts;
        check(e.out, p, e.want);
      }
      for (int i = 0; i < 8000; i++) {
        std::string out = streamgen(rng, rng() % 40 + 2);
        p.cuts = randomcuts(rng, out.size(), 40);
        check(out, p);
      }
      break;
    case SETTLED:
      // Any share of the settled bytes may be written: none of them changes.
      p.settled = true;
      p.writes = 1;
      for (int i = 0; i < 15000; i++) {
        std::string out = streamgen(rng, rng() % 40 + 2);
        p.cuts = randomcuts(rng, out.size(), 40);
        p.partial = (uint32_t)rng() | 1;
        check(out, p);
      }
      break;
    case PARTIAL:
      // Writes that take only part of their count.
      p.held = false;
      for (int i = 0; i < 20000; i++) {
        std::string out = streamgen(rng, rng() % 30 + 2);
        p.cuts = randomcuts(rng, out.size(), 6);
        p.writes = rng() % 3 ? 1 : 1 << 20;
        p.partial = (uint32_t)rng() | 1;
        check(out, p);
      }
      p.held = true;
      for (const example &e : examples()) {
        p.cuts = e.cuts;
        p.partial = 4095;
        check(e.out, p, e.want);
      }
      break;
    case PROGRAM:
      // The built program, the client writing the cut examples with a
      // pause at each cut, and whole.
      for (const example &e : examples()) {
        if (e.cuts.empty()) continue;
        std::vector<std::string> av{tclient_bin, "emit"}, whole{tclient_bin, "emit"};
        size_t from = 0;
        auto esc = [](const std::string &s) {
          std::string r;
          for (unsigned char c : s) {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02x", c);
            r += c == '\\' ? std::string("\\\\") : c < 0x20 || c >= 0x7f ? std::string(hex) : std::string(1, (char)c);
          }
          return r;
        };
        for (size_t c : e.cuts) {
          av.push_back(esc(e.out.substr(from, c - from)));
          av.push_back("@150");
          from = c;
        }
        av.push_back(esc(e.out.substr(from)));
        whole.push_back(esc(e.out));
        for (auto &args : {av, whole}) {
          Result r = brenvix(args);
          EXPECT_EQ(r.status, 0);
          EXPECT_EQ(r.out, wholeclean(e.out)) << shown(e.out) << (args.size() > 3 ? " cut" : " whole");
          if (!e.want.empty()) {
            EXPECT_EQ(r.out, e.want) << shown(e.out);
          }
        }
      }
      break;
  }
  EXPECT_EQ(failures, 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, Stream,
                         ::testing::Values(wayinfo{EVERYCUT, "EveryCut"}, wayinfo{RANDOMCUTS, "RandomCuts"},
                                           wayinfo{HELD, "HeldText"}, wayinfo{SETTLED, "SettledBytes"},
                                           wayinfo{PARTIAL, "PartialWrites"},
                                           wayinfo{PROGRAM, "ThroughTheProgram"}),
                         [](const ::testing::TestParamInfo<wayinfo> &i) { return i.param.name; });

}  // namespace
