// Runs the built program (or any command) with chosen standard streams and
// collects what it writes, with a bound on time so that no test hangs.
#ifndef HARNESS_H
#define HARNESS_H

#include <string>
#include <vector>

struct Result {
  int status = -1;     // exit status, or 128 + signal
  bool timedout = false;
  std::string out, err;
  double secs = 0;
  std::vector<std::pair<double, std::string>> chunks;  // reads of stdout, with their times
  double t0 = 0;       // CLOCK_MONOTONIC at the start, which the times count from
  int pid = 0;
};

struct RunOpts {
  std::string input;        // written to standard input, then closed
  bool keepin = false;      // leave standard input open until the end
  int infd = -1;            // use this descriptor as standard input
  int outfd = -1;           // use this descriptor as standard output
  double timeout = 60;      // seconds before the run is killed
  size_t readchunk = 0;     // read standard output this many bytes at a time...
  int readpausems = 0;      // ...pausing this long between reads
  std::vector<std::string> env;  // NAME=VALUE added to the environment
  std::vector<std::string> unset;
  std::string signalon;     // once standard output holds this text...
  int signo = 0;            // ...send this signal to the program
  int signalevery = 0;      // ...and again every this many ms until it ends
  std::string closeon;      // once standard output holds this, stop reading it
  std::string inputon;      // write the input only once standard output holds this
  int closeinms = -1;       // with keepin: close standard input after this many ms
  int readdelayms = 0;      // start reading standard output only after this many ms
  int readfd = -1;          // with outfd: read standard output here, at the other end
                            // of outfd, which is closed here once the program runs;
                            // reading ends at its end, or once the program ended
                            // and nothing came for 200 ms
  int pipesize = 0;         // the standard output pipe's capacity, if not 0 (Linux)
};

extern std::string brenvix_bin, tclient_bin, menudevice_bin;
// The usage line as the program prints it, with its line end.
extern const std::string usageline;

// A PATH without the caller's own directories: a client that is not found
// there fails with ENOENT, whoever runs the tests (a directory on PATH that
// the user may not search makes it EACCES).
const char *const plainpath = "PATH=/usr/bin:/bin";

Result run(const std::vector<std::string> &argv, const RunOpts &o = RunOpts());
// The program with the given arguments.
Result brenvix(const std::vector<std::string> &args, const RunOpts &o = RunOpts());
// Lines of s.
std::vector<std::string> lines(const std::string &s);
std::string tmpdir();
bool have(const char *tool);
std::string slurp(const std::string &path);

// A file in a directory of its own where a trapint client notes the
// interrupt it receives; both go when the test ends.
struct Note {
  Note();
  ~Note();
  std::string path;
  // What the client noted, once it has (within two seconds).
  std::string wait() const;

 private:
  std::string dir;
};

#endif
