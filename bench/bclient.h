// The streams the benchmarks send through the program.
#ifndef BCLIENT_H
#define BCLIENT_H

#include <cstdio>
#include <string>

#define MARKER "\n--end-of-stream--\n"

// Text lines as a configuration listing has them.
inline const std::string &plainblock() {
  static const std::string b = [] {
    std::string s;
    char line[96];
    for (int i = 0; s.size() < 64 * 1024; i++) {
      snprintf(line, sizeof line, "interface GigabitEthernet0/%d description uplink %d vlan %d\r\n",
               i, i * 7, 10 + i % 90);
      s += line;
    }
    return s;
  }();
  return b;
}

// A device redrawing its menus: cursor positioning, erase line, reverse
// video and reset, bells, scrolling region, next line, and colour sequences
// that the cleaner keeps.
inline const std::string &redrawblock() {
  static const std::string b = [] {
    std::string s;
    char line[160];
    for (int i = 0; s.size() < 64 * 1024; i++) {
      int row = i % 22 + 2;
      if (row == 2) s += "\033[2J\033[1;1H\0337\033[1;24r\0338\033[7m Main Menu \033[0m\033[K\r\n";
      snprintf(line, sizeof line,
               "\033[%d;1H\033[K\033[32m%2d.\033[m Port %d status \033[1mup\033[m\033[K\033E", row,
               row, i);
      s += line;
      if (i % 11 == 0) s += "\007\033[?25l\033[24;1H\033[2K> \033[?25h";
    }
    return s;
  }();
  return b;
}

#endif
