// The regular-expression form of the cleaning table, kept as the reference.
#ifndef REFFILTER_H
#define REFFILTER_H

int reffilter(char *buf, int len);
int refcompiled();  // non-zero once the table has been compiled
// The reference over a stream of client output, in place: each NUL ends a
// text of its own, and an ESC ] string open at a NUL (a BEL there would
// stay) goes on after it.
int refstream(char *buf, int len);

#include <string>
// The same over a client output of any length, in the time the pieces take:
// the output is cleaned piece by piece, cut after a byte that no match of
// the table can hold, so that long outputs cost what their pieces cost
// (and a piece seen before costs nothing).
std::string refclean(const std::string &out);
// Whether no match of the table can hold byte c: nothing after it changes
// what came before it.
bool refinert(unsigned char c);
// A text that a row of the cleaning table matches: its bytes as they
// stand, each [a-b] a byte from that range and each + one to three of them,
// chosen by seed.
std::string refsample(const char *re, unsigned seed);

// Bytes as the tests' messages show them: ESC as <E>, BEL as <B>, NUL as
// <0>, other bytes outside printable ASCII by their value.
std::string shown(const std::string &s);

#endif
