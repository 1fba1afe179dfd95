/*
 * Passes the command line to brenvix, whose result becomes the exit status.
 */
#include "brenvix.h"

int main(int argc, char **argv) { return brenvix(argc, argv); }
