/* libbrenvix: the terminal, the cleaning of brenvix -a.
 *
 * It reads a byte stream as a terminal of rows x cols would (the DEC/ANSI
 * parser, the screen with its cursor, scrolling, wrapping and edits) and
 * gives out the lines a person would read there, as text: no escape
 * sequence and no control byte but TAB, each line ended with CR LF. The
 * device's bytes are kept as they came (UTF-8 or not); decoding them is
 * the caller's business.
 *
 * Lines are given out as they become final (scrolled off the screen), and
 * on a settle: the caller says that the device has been quiet (brenvix
 * waits 50 ms), and what is drawn and not yet given out goes, top to
 * bottom, the cursor's line as drawn and without its line end (a prompt,
 * its last blank kept). What was
 * given out is never taken back: a line changed after it went out goes
 * out again, whole, as a line of its own.
 *
 * The terminal answers the device's queries (the cursor's position, its
 * attributes) as a terminal does; the answers wait in the terminal until
 * the caller takes them and sends them to the device. */
#ifndef BRENVIX_TERMINAL_H
#define BRENVIX_TERMINAL_H

#include "base.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct brenvix_terminal brenvix_terminal;

/* Makes a terminal in *tp for a window of rows x cols (each 1 to 65535). */
BRENVIX_API int brenvix_terminal_open(brenvix_terminal **tp, int rows, int cols);
/* Ends it; a null t is no error. */
BRENVIX_API void brenvix_terminal_close(brenvix_terminal *t);

/* Takes up to n bytes of data; *taken is how many it took, fewer than n
 * only while its output area is full of output not yet taken (take it,
 * then feed the rest). Answers that find their own area full are
 * dropped. */
BRENVIX_API int brenvix_terminal_feed(brenvix_terminal *t, const void *data, size_t n,
                                      size_t *taken);
/* What was given out and not yet taken: *data its first byte, *n its
 * length. Valid until the next call that changes the terminal. */
BRENVIX_API int brenvix_terminal_output(const brenvix_terminal *t, const char **data, size_t *n);
/* The first n bytes of the output were taken. */
BRENVIX_API int brenvix_terminal_take(brenvix_terminal *t, size_t n);

/* 1 when a settle would give out more now, else 0 (or a negative result). */
BRENVIX_API int brenvix_terminal_due(const brenvix_terminal *t);
/* 1 while anything fed is still to come out: drawn and not given out, or
 * given out and not taken; else 0 (or a negative result). */
BRENVIX_API int brenvix_terminal_pending(const brenvix_terminal *t);
/* The device has been quiet: what is drawn goes out (above). Nothing
 * happens where no settle is due. */
BRENVIX_API int brenvix_terminal_settle(brenvix_terminal *t);

/* The answers for the device, not yet taken; answered says that the first
 * n bytes were sent. */
BRENVIX_API int brenvix_terminal_answers(const brenvix_terminal *t, const char **data, size_t *n);
BRENVIX_API int brenvix_terminal_answered(brenvix_terminal *t, size_t n);

/* The stream has ended: whatever is drawn and not given out goes out, and
 * feeding more is BRENVIX_EENDED. */
BRENVIX_API int brenvix_terminal_end(brenvix_terminal *t);

#ifdef __cplusplus
}
#endif

#endif
