/* libbrenvix: the cleaner.
 *
 * It removes a fixed table of VT100 screen-control sequences from a byte
 * stream (screen and line erasing, cursor positions, scrolling regions,
 * cursor save and restore, origin and wrap modes, cursor visibility,
 * reverse video, the bell) and turns attribute reset (ESC [0m) and next
 * line (ESC E) into CR LF; everything else passes unchanged.
 *
 * The stream may be fed cut anywhere: what the cleaner holds is always
 * the cleaning of everything fed so far, and its settled bytes are those
 * that no later byte can change. Taking only settled bytes, a reader gets
 * exactly the cleaning of the whole stream, however it was cut.
 *
 * A cleaner holds at most BRENVIX_CLEANER_MAX bytes. When that much is
 * held, it takes no more until some are taken; if none of them is settled
 * (a sequence that long without its end), taking them anyway is the only
 * way on, and they go as they stand. brenvix_cleaner_line() says how much
 * to take in every case. */
#ifndef BRENVIX_CLEANER_H
#define BRENVIX_CLEANER_H

#include "base.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { BRENVIX_CLEANER_MAX = 4095 };

/* Flags of brenvix_cleaner_open(). */
enum {
  /* A NUL ends the text: it and every byte after it pass uncleaned, as the
   * whole-buffer cleaning of a C string has it. Without it, a NUL is a
   * byte like others, and settles what came before it. */
  BRENVIX_NULSTOP = 1
};

typedef struct brenvix_cleaner brenvix_cleaner;

/* Makes a cleaner in *cp for a new stream. */
BRENVIX_API int brenvix_cleaner_open(brenvix_cleaner **cp, unsigned flags);
/* Ends it; a null c is no error. */
BRENVIX_API void brenvix_cleaner_close(brenvix_cleaner *c);
/* Starts a new stream: what is held is dropped, and an end is forgotten. */
BRENVIX_API int brenvix_cleaner_reset(brenvix_cleaner *c);

/* Takes up to n bytes of data and cleans them in; *taken is how many it
 * took, fewer than n only when it is full. */
BRENVIX_API int brenvix_cleaner_feed(brenvix_cleaner *c, const void *data, size_t n,
                                     size_t *taken);
/* Feeding without a copy: *at and *room say where the next bytes may be
 * put and how many (0 when it is full); commit says that n of them were
 * put there, and cleans them in. After the end both are
 * BRENVIX_EENDED. */
BRENVIX_API int brenvix_cleaner_space(brenvix_cleaner *c, char **at, size_t *room);
BRENVIX_API int brenvix_cleaner_commit(brenvix_cleaner *c, size_t n);

/* The held text: *data its first byte, *held its length, *settled how
 * many of its leading bytes no later byte can change (all of them after
 * the end). Valid until the next call that changes the cleaner. Any of
 * the three may be null. */
BRENVIX_API int brenvix_cleaner_peek(const brenvix_cleaner *c, const char **data, size_t *held,
                                     size_t *settled);
/* How many leading held bytes to take next when reading line by line: up
 * to and including the first line end (one or two of CR and LF in a row,
 * in any order), or all of the settled bytes where they hold none or
 * where what the cleaner leaves in place comes first (a finished escape
 * sequence it does not know, a BEL that ends an ESC ] string, a NUL);
 * never bytes that may still change, nor the head of an ESC [ or ESC #
 * sequence whose end has not come. 0 when the next bytes must wait, which
 * never happens while the cleaner is full (then its settled bytes, or all
 * it holds where none is settled) or after the end with bytes held. */
BRENVIX_API int brenvix_cleaner_line(const brenvix_cleaner *c, size_t *n);
/* The first n held bytes were taken. Bytes beyond the settled ones go as
 * they stand: the held text that may still change is cut there. */
BRENVIX_API int brenvix_cleaner_take(brenvix_cleaner *c, size_t n);
/* The stream has ended: everything held is settled, and feeding more is
 * BRENVIX_EENDED until a reset. */
BRENVIX_API int brenvix_cleaner_end(brenvix_cleaner *c);

#ifdef __cplusplus
}
#endif

#endif
