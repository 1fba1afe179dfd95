// What every result of the library means, and its version.
#include "brenvix/base.h"

#include "version.h"

// Maps result codes to fixed phrases held in string literals, so callers never free them and
// threads can share them.
const char *brenvix_strerror(int result) {
  switch (result) {
    case BRENVIX_OK: return "no error";
    case BRENVIX_ENULL: return "a null instance or pointer";
    case BRENVIX_ESIZE: return "rows or columns outside 1 to 65535";
    case BRENVIX_ENOMEM: return "no memory for a new instance";
    case BRENVIX_EENDED: return "bytes fed after the end of the stream";
    case BRENVIX_ERANGE: return "more bytes taken or committed than there are";
    case BRENVIX_EFLAGS: return "a flag this version does not know";
    // A code added to the enum without its own case ends up here.
    default: return "unknown result";
  }
}

// Fixed when the library is built, not when its caller is.
const char *brenvix_version(void) { return BRENVIX_VERSION; }
