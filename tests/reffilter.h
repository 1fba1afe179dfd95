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

// Bytes as the tests' messages show them: ESC as <E>, BEL as <B>, NUL as
// <0>, other bytes outside printable ASCII by their value.
#include <string>
std::string shown(const std::string &s);

#endif
