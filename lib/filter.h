// The cleaning of one whole text (cleaner.cc), the form the tests hold
// against the reference: the cleaner's pass over buf[0, len) up to its
// first NUL, the bytes from there on left as they are. buf[len] is NUL,
// len < BRENVIX_CLEANER_MAX + 1; returns the new length, a NUL there.
#ifndef BRENVIX_FILTER_H
#define BRENVIX_FILTER_H

int filter(char *buf, int len);

#endif
