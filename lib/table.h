// The cleaning table (cleaner.cc): each row a POSIX extended regular
// expression and what becomes of its matches. The cleaner's matcher is
// built from these rows; the tests' reference compiles them.
#ifndef BRENVIX_TABLE_H
#define BRENVIX_TABLE_H

struct cleanrow {
  const char *re;  // the pattern
  bool repl;       // its matches become CR LF; otherwise they are deleted
};
extern const struct cleanrow cleantable[];
extern const int ncleanrows;

#endif
