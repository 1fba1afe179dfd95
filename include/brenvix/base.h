/* libbrenvix: what the cleaner and the terminal share, the results of
 * every call and the library's version.
 *
 * Every call that can fail returns an int: BRENVIX_OK (0), or one of the
 * negative results below; brenvix_strerror() says what it means. Nothing
 * in the library aborts, prints or keeps state outside its instances: any
 * number of cleaners and terminals may live at once, and each may be used
 * from any thread, one thread at a time. */
#ifndef BRENVIX_BASE_H
#define BRENVIX_BASE_H

#include <stddef.h>

#if defined(BRENVIX_BUILDING) && defined(__GNUC__)
#define BRENVIX_API __attribute__((visibility("default")))
#else
#define BRENVIX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum brenvix_result {
  BRENVIX_OK = 0,
  BRENVIX_ENULL = -1,   /* a null instance, or a null pointer for a result */
  BRENVIX_ESIZE = -2,   /* rows or columns outside 1 to 65535 */
  BRENVIX_ENOMEM = -3,  /* no memory for a new instance */
  BRENVIX_EENDED = -4,  /* bytes fed after the end of the stream */
  BRENVIX_ERANGE = -5,  /* more bytes taken or committed than there are */
  BRENVIX_EFLAGS = -6   /* a flag this version does not know */
};

/* What a result means, as a short phrase ("a null instance or pointer");
 * for a value that is no result, "unknown result". Never null. */
BRENVIX_API const char *brenvix_strerror(int result);

/* The library's version, "MAJOR.MINOR.PATCH". */
BRENVIX_API const char *brenvix_version(void);

#ifdef __cplusplus
}
#endif

#endif
