// The system calls that pseudo-terminal allocation makes on device names,
// behind one table so that tests can put a simulated /dev in their place.
#ifndef PTYSYS_H
#define PTYSYS_H

#include <sys/types.h>

struct group;

struct ptysys {
  int (*open)(const char *path, int flags);
  int (*close)(int fd);
  int (*chown)(const char *path, uid_t owner, gid_t group);
  int (*chmod)(const char *path, mode_t mode);
  struct group *(*getgrnam)(const char *name);
  uid_t (*getuid)();
  gid_t (*getgid)();
};

extern const struct ptysys syscalls;
extern const struct ptysys *ptysys;  // &syscalls unless a test swaps it

#endif
