// The cleaning table (table.cc): each row a POSIX extended regular
// expression and what becomes of its matches, and the matcher that the
// cleaner runs, built from the rows when the library is compiled. The
// tests' reference compiles the rows themselves.
#ifndef BRENVIX_TABLE_H
#define BRENVIX_TABLE_H

struct cleanrow {
  const char *re;  // the pattern
  bool repl;       // its matches become CR LF; otherwise they are deleted
};
extern const struct cleanrow cleantable[];
extern const int ncleanrows;

// The matcher: a deterministic automaton over what stands after an ESC,
// the byte after a state leading to the next state or completing a match.
enum { MSTATES = 64, MCLASSES = 32 };
enum { DEAD, AFTERESC };  // no row can be completed any more; the ESC alone
// What a byte completes, as a negative next state.
enum {
  END_RESTORE = -1,      // ESC 8, maybe the triple's
  END_ERASESCREEN = -2,  // ESC [2J
  END_ERASELINE = -3,    // ESC [2K
  END_REGION = -4,       // a scrolling region, maybe the triple's
  END_DELETE = -5,       // any other row that deletes
  END_REPLACE = -6,      // a row replaced by CR LF
};
struct matcher {
  signed char next[MSTATES][MCLASSES];  // the next state, or what completes
  unsigned char cls[256];               // each byte's class
  bool vanish[MSTATES];   // the state may still become ESC [2J or ESC [2K
  bool region[MSTATES];   // ... or the triple's region
  bool digloop[MSTATES];  // a digit leads back to the state itself
  int save;               // the state after the save cursor's 7
};
// Hidden: the library's own, reached without an indirection.
extern const struct matcher cleanmatcher __attribute__((visibility("hidden")));

#endif
