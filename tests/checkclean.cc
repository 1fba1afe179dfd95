// checkclean FILE: exits 0 when FILE holds none of the sequences of the
// cleaning table (the reference form leaves it as it is), 1 otherwise.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "reffilter.h"

int main(int argc, char **argv) {
  if (argc != 2) return 2;
  std::ifstream f(argv[1], std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  std::string s = ss.str();
  std::vector<char> buf(s.begin(), s.end());
  buf.push_back('\0');
  int n = reffilter(buf.data(), (int)s.size());
  if (n == (int)s.size() && memcmp(buf.data(), s.data(), s.size()) == 0) return 0;
  size_t at = 0;
  while (at < (size_t)n && buf[at] == s[at]) at++;
  fprintf(stderr, "checkclean: %s holds a table sequence near byte %zu\n", argv[1], at);
  return 1;
}
