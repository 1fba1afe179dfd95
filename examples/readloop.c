/* readloop: the read loop of a program that holds its own channel to a
 * device, here standard input. Each read (4 KiB, cut wherever it falls)
 * is fed to a cleaner, and what the cleaner has settled, which no later
 * byte can change, is written out; at the end of the stream, the rest.
 * The output is the cleaning of the whole stream, however the reads cut
 * it: a sequence split between two reads is still removed whole.
 *
 *   cc readloop.c $(pkg-config --cflags --libs brenvix) -o readloop
 *   ./readloop < session.log
 */
#include <brenvix/brenvix.h>

#include <errno.h>
#include <stdio.h>
#include <unistd.h>

static int put(const char *p, size_t n) {
  while (n > 0) {
    ssize_t w = write(1, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return -1;
    p += w;
    n -= (size_t)w;
  }
  return 0;
}

/* Writes what the cleaner has settled and takes it out. A cleaner that is
 * full with nothing settled (one sequence of 4095 bytes without its end)
 * gives what it holds as it stands: that is the only way on. */
static int drain(brenvix_cleaner *c) {
  const char *p;
  size_t held, settled;
  brenvix_cleaner_peek(c, &p, &held, &settled);
  if (settled == 0 && held == BRENVIX_CLEANER_MAX) settled = held;
  if (put(p, settled) < 0) return -1;
  return brenvix_cleaner_take(c, settled);
}

int main(void) {
  brenvix_cleaner *c;
  int r = brenvix_cleaner_open(&c, 0);
  if (r != BRENVIX_OK) {
    fprintf(stderr, "readloop: %s\n", brenvix_strerror(r));
    return 1;
  }
  char buf[4096];
  ssize_t n;
  int failed = 0;
  while (!failed && (n = read(0, buf, sizeof buf)) != 0) {
    if (n < 0) {
      failed = errno != EINTR;
      continue;
    }
    /* The cleaner takes what it has room for; the rest goes in once the
     * settled bytes are out. */
    for (size_t off = 0, took; !failed && off < (size_t)n; off += took) {
      brenvix_cleaner_feed(c, buf + off, (size_t)n - off, &took);
      failed = drain(c) < 0;
    }
  }
  if (!failed) {
    brenvix_cleaner_end(c);
    failed = drain(c) < 0;
  }
  if (failed) perror("readloop");
  brenvix_cleaner_close(c);
  return failed;
}
