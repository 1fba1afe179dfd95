// Helpers of the end-to-end benchmarks: start a wrapper with chosen
// streams, read a process's own CPU time, clean up.
#ifndef BENCHUTIL_H
#define BENCHUTIL_H

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

inline double now() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

// CPU time the process itself has used, in seconds, children not counted.
inline double cpusecs(pid_t pid) {
  std::string path = "/proc/" + std::to_string(pid) + "/schedstat";
  FILE *f = fopen(path.c_str(), "r");
  if (!f) return -1;
  unsigned long long ns = 0;
  if (fscanf(f, "%llu", &ns) != 1) ns = 0;
  fclose(f);
  return (double)ns / 1e9;
}

// Starts argv in a process group of its own with the given descriptors as
// standard input and output (-1: /dev/null).
inline pid_t spawn(const std::vector<std::string> &argv, int in, int out) {
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    int null = open("/dev/null", O_RDWR);
    dup2(in >= 0 ? in : null, 0);
    dup2(out >= 0 ? out : null, 1);
    dup2(null, 2);
    for (int fd = 3; fd < 1024; fd++) close(fd);
    std::vector<char *> av;
    for (auto &a : argv) av.push_back(strdup(a.c_str()));
    av.push_back(nullptr);
    execvp(av[0], av.data());
    _exit(127);
  }
  setpgid(pid, pid);
  return pid;
}

// Waits for pid to end and returns the CPU it used itself, read while it is
// a zombie (children not counted); then collects it.
inline double exitcpu(pid_t pid) {
  siginfo_t si;
  waitid(P_PID, (id_t)pid, &si, WEXITED | WNOWAIT);
  double cpu = cpusecs(pid);
  waitpid(pid, nullptr, 0);
  return cpu;
}

// Resident and proportional set size of pid, in KiB.
inline void memkib(pid_t pid, long *rss, long *pss) {
  std::string path = "/proc/" + std::to_string(pid) + "/smaps_rollup";
  FILE *f = fopen(path.c_str(), "r");
  *rss = *pss = 0;
  if (!f) return;
  char line[256];
  while (fgets(line, sizeof line, f)) {
    sscanf(line, "Rss: %ld", rss);
    sscanf(line, "Pss: %ld", pss);
  }
  fclose(f);
}

// Ends the wrapper and the client it started (a session of its own).
inline void finish(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

inline void sleepsecs(double s) {
  struct timespec ts = {(time_t)s, (long)((s - (double)(time_t)s) * 1e9)};
  nanosleep(&ts, nullptr);
}

#endif
