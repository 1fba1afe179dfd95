// The regular-expression form of the cleaning table, kept as the reference.
#ifndef REFFILTER_H
#define REFFILTER_H

int reffilter(char *buf, int len);
// The same without the erase-line entries (ESC [2K and ESC [K), as -a has
// the table.
int reffilterkeep(char *buf, int len);
int refcompiled();  // non-zero once the table has been compiled
// The reference over a stream of client output, in place: each NUL ends a
// text of its own, and an ESC ] string open at a NUL (a BEL there would
// stay) goes on after it.
int refstream(char *buf, int len);

// A text that a row of the cleaning table matches: its bytes as they
// stand, each [a-b] a byte from that range and each + one to three of them,
// chosen by seed.
#include <string>
std::string refsample(const char *re, unsigned seed);

// Bytes as the tests' messages show them: ESC as <E>, BEL as <B>, NUL as
// <0>, other bytes outside printable ASCII by their value.
#include <string>
std::string shown(const std::string &s);

#endif
