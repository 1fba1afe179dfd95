// The session log of -O and its timing of -T (log.cc).
#ifndef BRENVIX_LOG_H
#define BRENVIX_LOG_H

#include <stddef.h>
#include <time.h>

// Opens them and writes the header: 0, or EX_CANTCREAT after a message.
// Without a log it does nothing.
int logopen(const char *log, const char *timing);
// n bytes were read from the client's terminal; nothing without a log.
void logread(const char *p, size_t n);
// Closes them: EX_IOERR when the log lost bytes, else 0.
int logend();
// The header line as script(1) writes it for time t; its length, or -1.
int loghead(char *buf, size_t size, time_t t, int rows, int cols);
// The timing line of a read of count bytes at `to`, the previous at
// `from`; its length, or -1.
int logtiming(char *buf, size_t size, const struct timespec *from, const struct timespec *to,
              size_t count);

#endif
