// The line rule (line.cc): how many leading bytes of cleaned text a reader
// that goes line by line takes next. brenvix_cleaner_line() gives it; the
// tests and the reference relay use its pieces directly.
#ifndef BRENVIX_LINE_H
#define BRENVIX_LINE_H

#include <stddef.h>
#include <sys/types.h>

// The index of the first ESC, BEL, CR or LF in the NUL-terminated s, or
// of its NUL.
size_t firststop(const char *s);

// Whether the sequence of len bytes at buf, an ESC, is unfinished: after
// ESC [ (or an ESC and a digit) no letter, after ESC # no digit, anywhere
// up to the end; any other second byte counts as finished. len >= 2.
int expectmore(const char *buf, int len);

// The rule over the whole of held, n bytes with a NUL behind them: up to
// and including the first line end (one or two of CR and LF, in any
// order); everything when a BEL, a finished sequence or a NUL comes first;
// only what precedes an unfinished ESC [ or ESC # sequence.
int pace(const char *held, ssize_t n);

// The rule as the cleaner gives it, over held bytes p[0, n) (a NUL
// behind them) of which the first `settled` can no longer change: the
// rule's count, never past the settled bytes. full: no more bytes can be
// fed until some are taken, so the settled bytes go whatever the rule
// holds back, and all of them where none is settled. ended: no more bytes
// can come, so nothing waits. The cleaner keeps where an ASCII letter and
// a digit stand past the held text's sequences (for each ESC held, at
// least two past it where one stands there; else less, or -1), so the
// rule need not scan for the end of a held sequence.
size_t linecount(const char *p, size_t n, size_t settled, bool full, bool ended, long lastletter,
                 long lastdigit);

#endif
