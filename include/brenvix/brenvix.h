/* libbrenvix: the cleaning of brenvix as a library. A program includes
 * this header and links -lbrenvix (pkg-config brenvix). */
#ifndef BRENVIX_BRENVIX_H
#define BRENVIX_BRENVIX_H

#include "base.h"
#include "cleaner.h"
#include "terminal.h"

#endif
