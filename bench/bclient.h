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

// A configuration listing whose every line ends with an attribute reset,
// ESC [m, as some routers write them (the table keeps ESC [m).
inline const std::string &listingblock() {
  static const std::string b = [] {
    std::string s;
    char line[96];
    for (int i = 0; s.size() < 64 * 1024; i++) {
      snprintf(line, sizeof line, " ip address 10.%d.%d.1 255.255.255.0\033[m\r\n", i / 250 % 250, i % 250);
      s += line;
      if (i % 8 == 7) s += "!\033[m\r\n";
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

// Output that costs the cleaner most, each shape a block of one buffer's
// worth (4095 bytes) to repeat:
//   triple   the save-region-restore triple, then a region whose digit
//            runs are full of bells (each bell joins two digits)
//   bells    nothing but bells
//   saves    save cursor and region over and over, each pair waiting for
//            a restore, until a letter ends them all
//   escs     bare ESCs, each of which may still begin a sequence
//   joins    ESC [2 nested 680 deep, then the J that closes them all
//   erases   ESC [K over and over
//   held     ESC [ and digits: one unfinished sequence filling the buffer
//   digits   a region whose two parameters are 2000 digits each
inline std::string worstblock(const std::string &shape) {
  std::string s;
  if (shape == "triple") {
    s = "\0337\033[1;24r\0338\033[";
    while (s.size() < 2040) s += "1\007";
    s += ";";
    while (s.size() < 4093) s += "2\007";
    s += "r";
  } else if (shape == "bells") {
    s.assign(4095, '\007');
  } else if (shape == "saves") {
    while (s.size() < 4083) s += "\0337\033[1;24r";
    s += "x\n";
  } else if (shape == "escs") {
    s.assign(4093, '\033');
    s += "x\n";
  } else if (shape == "joins") {
    while (s.size() < 2040) s += "\033[2";
    s.append(s.size() / 3, 'J');
  } else if (shape == "erases") {
    while (s.size() < 4092) s += "\033[K";
  } else if (shape == "held") {
    s = "\033[";
    s.append(4093, '1');
  } else if (shape == "digits") {
    s = "\033[";
    s.append(2045, '1');
    s += ";";
    s.append(2046, '2');
    s += "r";
  } else if (shape == "plain") {
    s = plainblock().substr(0, 4095);
  } else if (shape == "redraw") {
    s = redrawblock().substr(0, 4095);
  } else if (shape == "listing") {
    s = listingblock().substr(0, 4095);
  }
  return s;
}

#endif
