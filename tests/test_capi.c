/* The interface from C (C99, pedantic), through the shared library's
 * exported symbols: every call gives its error result for a null instance
 * or pointer, a bad size or flag, or a feed after the end, and the
 * instance goes on after it; a stream cut at every byte is cleaned as a
 * whole; the terminal answers a query. The library's behaviour itself is
 * the C++ tests' (test_api, test_filter, test_draw). */
#include <brenvix/brenvix.h>

#include <stdio.h>
#include <string.h>

/* Runs the calls from plain C without a test framework: the three check functions and main count
   into two shared totals, and the exit status comes from the failures. A failed check is reported
   and the run goes on, but a function returns early when its open gives no instance. The cleaner
   and terminal functions each open, use and close their own instance, so their order in main does
   not matter. */
static int failed, passed;

/* The condition is evaluated once, which matters because most checks make a call that changes the
   instance. The do-while form makes the macro one statement, so it can be the whole body of the
   loop in main. */
#define CHECK(cond)                                             \
  do {                                                          \
    if (cond) {                                                 \
      passed++;                                                 \
    } else {                                                    \
      failed++;                                                 \
      fprintf(stderr, "%s:%d: FAIL: %s\n", __FILE__, __LINE__, #cond); \
    }                                                           \
  } while (0)

/* The other pointers are valid, so the null instance alone must cause the error. The two closes
   return nothing; it is enough that they come back. */
static void nulls(void) {
  const char *d;
  char *at;
  size_t n;
  CHECK(brenvix_cleaner_open(NULL, 0) == BRENVIX_ENULL);
  CHECK(brenvix_cleaner_reset(NULL) == BRENVIX_ENULL);
  CHECK(brenvix_cleaner_feed(NULL, "x", 1, &n) == BRENVIX_ENULL);
  CHECK(brenvix_cleaner_space(NULL, &at, &n) == BRENVIX_ENULL);
  CHECK(brenvix_cleaner_commit(NULL, 0) == BRENVIX_ENULL);
  CHECK(brenvix_cleaner_peek(NULL, &d, &n, &n) == BRENVIX_ENULL);
  CHECK(brenvix_cleaner_line(NULL, &n) == BRENVIX_ENULL);
  CHECK(brenvix_cleaner_take(NULL, 0) == BRENVIX_ENULL);
  CHECK(brenvix_cleaner_end(NULL) == BRENVIX_ENULL);
  brenvix_cleaner_close(NULL);
  CHECK(brenvix_terminal_open(NULL, 24, 80) == BRENVIX_ENULL);
  CHECK(brenvix_terminal_feed(NULL, "x", 1, &n) == BRENVIX_ENULL);
  CHECK(brenvix_terminal_output(NULL, &d, &n) == BRENVIX_ENULL);
  CHECK(brenvix_terminal_take(NULL, 0) == BRENVIX_ENULL);
  CHECK(brenvix_terminal_due(NULL) == BRENVIX_ENULL);
  CHECK(brenvix_terminal_pending(NULL) == BRENVIX_ENULL);
  CHECK(brenvix_terminal_settle(NULL) == BRENVIX_ENULL);
  CHECK(brenvix_terminal_answers(NULL, &d, &n) == BRENVIX_ENULL);
  CHECK(brenvix_terminal_answered(NULL, 0) == BRENVIX_ENULL);
  CHECK(brenvix_terminal_end(NULL) == BRENVIX_ENULL);
  brenvix_terminal_close(NULL);
}

static void cleaner(void) {
  static const char in[] = "a\033[2Jb\033[0mc\033[";
  /* The clear sequence goes, the colour reset becomes CR LF, and the unfinished ESC [ at the end
     is kept: 13 bytes in, 7 out. */
  static const char want[] = "ab\r\nc\033[";
  brenvix_cleaner *c = NULL;
  char got[64];
  size_t k, n, got_n = 0;
  const char *d;
  CHECK(brenvix_cleaner_open(&c, 4) == BRENVIX_EFLAGS && c == NULL);
  CHECK(brenvix_cleaner_open(&c, BRENVIX_NULSTOP) == BRENVIX_OK && c != NULL);
  if (c == NULL) return;
  CHECK(brenvix_cleaner_feed(c, "x", 1, NULL) == BRENVIX_ENULL);
  CHECK(brenvix_cleaner_take(c, 2) == BRENVIX_ERANGE);
  /* Empties the cleaner so that the refused calls above cannot affect the text compared below. */
  CHECK(brenvix_cleaner_reset(c) == BRENVIX_OK);
  /* A byte at a time, the settled bytes taken after each. */
  for (k = 0; k < sizeof in - 1; k++) {
    size_t settled;
    CHECK(brenvix_cleaner_feed(c, in + k, 1, &n) == BRENVIX_OK && n == 1);
    /* This overwrites n, so the feed's count has to be checked first. Only settled bytes may be
       copied: had the ESC of the clear sequence been given out early, its J could no longer remove
       it. */
    brenvix_cleaner_peek(c, &d, &n, &settled);
    memcpy(got + got_n, d, settled);
    got_n += settled;
    CHECK(brenvix_cleaner_take(c, settled) == BRENVIX_OK);
  }
  CHECK(brenvix_cleaner_end(c) == BRENVIX_OK);
  CHECK(brenvix_cleaner_feed(c, "x", 1, &n) == BRENVIX_EENDED && n == 0);
  /* After the end nothing more can change what is held, so all of it is copied, the unfinished ESC
     [ included. */
  brenvix_cleaner_peek(c, &d, &n, NULL);
  memcpy(got + got_n, d, n);
  got_n += n;
  /* The length is compared first, so memcmp runs only when both texts are 7 bytes long. */
  CHECK(got_n == sizeof want - 1 && memcmp(got, want, got_n) == 0);
  brenvix_cleaner_close(c);
}

static void terminal(void) {
  brenvix_terminal *t = NULL;
  const char *d;
  size_t n;
  CHECK(brenvix_terminal_open(&t, 0, 80) == BRENVIX_ESIZE && t == NULL);
  CHECK(brenvix_terminal_open(&t, 24, 65536) == BRENVIX_ESIZE && t == NULL);
  CHECK(brenvix_terminal_open(&t, 24, 80) == BRENVIX_OK && t != NULL);
  if (t == NULL) return;
  /* The 9 counts the literal's closing NUL after its 8 characters; it is taken like the rest and
     leaves nothing in the output. */
  CHECK(brenvix_terminal_feed(t, "ok\033[6n\r\n", 9, &n) == BRENVIX_OK && n == 9);
  /* Row 24 is the window's last row, and column 3 is where the cursor stands after "ok". The
     answer is fixed when the query is read, before the CR moves the cursor back. */
  CHECK(brenvix_terminal_answers(t, &d, &n) == BRENVIX_OK && n == 7 && memcmp(d, "\033[24;3R", 7) == 0);
  CHECK(brenvix_terminal_output(t, &d, &n) == BRENVIX_OK && n == 4 && memcmp(d, "ok\r\n", 4) == 0);
  CHECK(brenvix_terminal_take(t, n + 1) == BRENVIX_ERANGE);
  CHECK(brenvix_terminal_end(t) == BRENVIX_OK);
  CHECK(brenvix_terminal_feed(t, "x", 1, &n) == BRENVIX_EENDED);
  brenvix_terminal_close(t);
}

int main(void) {
  int r;
  nulls();
  cleaner();
  terminal();
  /* Counts down because the error results lie below BRENVIX_OK. Each number as far as
     BRENVIX_EFLAGS needs a text of its own, so a result added beyond it needs a new bound here. */
  for (r = BRENVIX_OK; r >= BRENVIX_EFLAGS; r--) CHECK(strcmp(brenvix_strerror(r), "unknown result") != 0);
  CHECK(strcmp(brenvix_strerror(1), "unknown result") == 0);
  CHECK(strcmp(brenvix_version(), BRENVIX_TEST_VERSION) == 0);
  printf("%d passed, %d failed\n", passed, failed);
  /* Gives 0 or 1, not the count itself: an exit status may keep only its low 8 bits, and 256
     failures would then look like success. */
  return failed != 0;
}
