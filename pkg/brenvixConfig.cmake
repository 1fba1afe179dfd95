# find_package(brenvix): the cleaning of brenvix as a C library, with the
# include directory of <brenvix/brenvix.h>:
#   brenvix::brenvix         the shared library, libbrenvix.so.1
#   brenvix::brenvix_static  the static archive, libbrenvix.a (needs only libc)
include("${CMAKE_CURRENT_LIST_DIR}/brenvixTargets.cmake")
