// The entry's reading of the command line (brenvix.cc). The options come
// from one table, which also makes the option string, the usage line and
// --help.
#ifndef BRENVIX_OPTIONS_H
#define BRENVIX_OPTIONS_H

const char *mkprogname(char *arg0);
int readtimeo(const char *arg);
int readsize(const char *arg, int *rows, int *cols);
// The index of the first command word, or -1 with *status what the
// program ends with (the usage line or the version line printed).
int options(int argc, char **argv, int *status);
const char *optstring();  // getopt's, from the table
void usage();
void vers();
void help();  // --help: the usage line and a line per option, on stdout

#endif
