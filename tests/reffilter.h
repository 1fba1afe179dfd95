// The regular-expression form of the cleaning table, kept as the reference.
#ifndef REFFILTER_H
#define REFFILTER_H

int reffilter(char *buf, int len);
int refcompiled();  // non-zero once the table has been compiled

#endif
