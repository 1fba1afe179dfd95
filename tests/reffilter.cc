// The cleaning table in its defining form: the program's rows as POSIX
// extended regular expressions, searched again from the first row after
// every change. The program's cleaner must give exactly what this gives.
//
// One rule stands beside the table: a BEL that ends an ESC ] string (ESC ]
// and then bytes other than ESC, BEL, CAN and SUB) is that string's end, not
// a bell; the bell's row passes over it, judged on the text as it stands.
#include "reffilter.h"

#include <regex.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>

#include "table.h"

namespace {

// The rows come from the program's table: deletions, then replacements.
int ndelete;  // rows from 0 that delete
int bell;     // the bell's row

regex_t preg[32];
regmatch_t pmatch[1];
int init;

// Whether the BEL at buf[at] ends an ESC ] string.
bool oscend(const char *buf, int at) {
  int k = at - 1;
  while (k >= 0 && !strchr("\033\007\030\032", buf[k])) k--;
  return k >= 0 && buf[k] == '\033' && buf[k + 1] == ']';
}

}  // namespace

int refcompiled() { return init; }

namespace {

int clean(char *buf, int len) {
  const char bufstr[] = {'\033', '\007', '\0'};
  size_t nmatch = 1;
  char ebuf[256];
  int err, x;

  if (len == 0) return 0;
  if (strcspn(buf, bufstr) >= (size_t)len) return len;

  if (init == 0) {
    init++;
    if (ncleanrows > 32) abort();
    ndelete = 0;
    while (ndelete < ncleanrows && !cleantable[ndelete].repl) ndelete++;
    for (x = ndelete; x < ncleanrows; x++)
      if (!cleantable[x].repl) abort();  // the replacements come last
    bell = -1;
    for (x = 0; x < ncleanrows; x++) {
      if (strcmp(cleantable[x].re, "\007") == 0) bell = x;
      memset(&preg[x], 0, sizeof preg[x]);
      if ((err = regcomp(&preg[x], cleantable[x].re, REG_EXTENDED)) != 0) {
        regerror(err, &preg[x], ebuf, sizeof ebuf);
        fprintf(stderr, "reffilter: regex compile failed: %s\n", ebuf);
        abort();
      }
    }
  }

  x = 0;
  int from = 0;  // the bell's row searches on past the BELs that end strings
  while (x < ndelete) {
    err = regexec(&preg[x], buf + from, nmatch, pmatch, from ? REG_NOTBOL : 0);
    if (err == 0 && x == bell) {
      pmatch[0].rm_so += from;
      pmatch[0].rm_eo += from;
      if (oscend(buf, (int)pmatch[0].rm_so)) {
        from = (int)pmatch[0].rm_eo;
        continue;
      }
    }
    from = 0;
    if (err == REG_NOMATCH) {
      x++;
      continue;
    }
    if (err != 0) {
      regerror(err, &preg[x], ebuf, sizeof ebuf);
      fprintf(stderr, "reffilter: regexec failed: %s\n", ebuf);
      abort();
    }
    int so = (int)pmatch[0].rm_so, eo = (int)pmatch[0].rm_eo;
    if (len - eo <= 0)
      buf[so] = '\0';
    else
      memmove(buf + so, buf + eo, (size_t)(len - eo + 1));
    len -= eo - so;
    x = 0;
  }

  x = ndelete;
  while (x < ncleanrows) {
    err = regexec(&preg[x], buf, nmatch, pmatch, 0);
    if (err == REG_NOMATCH) {
      x++;
      continue;
    }
    if (err != 0) {
      regerror(err, &preg[x], ebuf, sizeof ebuf);
      fprintf(stderr, "reffilter: regexec failed: %s\n", ebuf);
      abort();
    }
    int so = (int)pmatch[0].rm_so, eo = (int)pmatch[0].rm_eo;
    buf[so] = '\r';
    buf[so + 1] = '\n';
    int k = so + 2;
    if (len - eo == 0)
      buf[k] = '\0';
    else
      memmove(buf + k, buf + eo, (size_t)(len - eo + 1));
    len -= eo - k;
    x = ndelete;
  }
  return len;
}

}  // namespace

int reffilter(char *buf, int len) { return clean(buf, len); }

namespace {

// Appends the cleaning of one text that follows an ESC ] string still open
// (osc), and says whether a string is open at its end: a BEL after it
// would stay. The ESC ] put in front joins no match, since no entry has a
// "]" after its ESC.
void cleanpiece(std::string &out, const char *s, size_t n, bool *osc) {
  std::string in = std::string(*osc ? "\033]" : "") + std::string(s, n);
  std::string bel = in + "\007";
  int k = clean(&in[0], (int)in.size()), m = clean(&bel[0], (int)bel.size());
  out.append(in, *osc ? 2 : 0, (size_t)k - (*osc ? 2 : 0));
  *osc = m > k;
}

// The same, remembering pieces already cleaned: long outputs repeat them.
void cleanpiecemem(std::string &out, const char *s, size_t n, bool *osc) {
  static std::unordered_map<std::string, std::pair<std::string, bool>> seen;
  static size_t held;
  std::string key = std::string(*osc ? "o" : "-") + std::string(s, n);
  auto it = seen.find(key);
  if (it == seen.end()) {
    if (held > (64u << 20)) seen.clear(), held = 0;
    std::string c;
    bool o = *osc;
    cleanpiece(c, s, n, &o);
    held += key.size() + c.size();
    it = seen.emplace(key, std::make_pair(c, o)).first;
  }
  out += it->second.first;
  *osc = it->second.second;
}

}  // namespace

// No match of the table holds this byte: neither a deletion nor its order
// reaches across it, so the text before it cleans as if nothing followed,
// and the text after it as if nothing came before, but for the ESC ]
// string open at it.
bool refinert(unsigned char c) {
  // The bytes of the table's rows, read from the rows themselves.
  static bool held[256];
  static bool made;
  if (!made) {
    held[0] = true;
    for (int r = 0; r < ncleanrows; r++)
      for (const char *re = cleantable[r].re; *re; re++) {
        if (*re == '[' && re[2] == '-' && re[4] == ']') {
          for (int x = (unsigned char)re[1]; x <= (unsigned char)re[3]; x++) held[x] = true;
          re += 4;
        } else if (*re != '\\' && *re != '+') {
          held[(unsigned char)*re] = true;
        }
      }
    made = true;
  }
  return !held[c];
}

int refstream(char *buf, int len) {
  std::string out;
  bool osc = false;
  for (int from = 0;;) {
    const char *z = (const char *)memchr(buf + from, '\0', (size_t)(len - from));
    int to = z ? (int)(z - buf) : len;
    cleanpiece(out, buf + from, (size_t)(to - from), &osc);
    if (!z) break;
    out += '\0';
    from = to + 1;
  }
  memcpy(buf, out.data(), out.size());
  buf[out.size()] = '\0';
  return (int)out.size();
}

std::string refclean(const std::string &s) {
  std::string out;
  bool osc = false;
  size_t from = 0;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '\0') {
      cleanpiecemem(out, s.data() + from, i - from, &osc);
      out += '\0';
      from = i + 1;
    } else if (i + 1 - from >= 256 && refinert((unsigned char)s[i])) {
      cleanpiecemem(out, s.data() + from, i + 1 - from, &osc);
      from = i + 1;
    }
  }
  cleanpiecemem(out, s.data() + from, s.size() - from, &osc);
  return out;
}

std::string refsample(const char *re, unsigned seed) {
  std::string out;
  auto next = [&seed](unsigned n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  while (*re) {
    char lo, hi;
    if (*re == '\\' && re[1]) {
      lo = hi = re[1];
      re += 2;
    } else if (*re == '[' && re[2] == '-' && re[4] == ']') {
      lo = re[1];
      hi = re[3];
      re += 5;
    } else {
      lo = hi = *re++;
    }
    unsigned times = 1;
    if (*re == '+') {
      times = next(3) + 1;
      re++;
    }
    while (times-- > 0) out += (char)(lo + (char)next((unsigned)(hi - lo + 1)));
  }
  return out;
}

std::string shown(const std::string &s) {
  std::string r;
  for (unsigned char c : s) {
    if (c == 033) r += "<E>";
    else if (c == 7) r += "<B>";
    else if (c == 0) r += "<0>";
    else if (c < 32 || c > 126) r += "<" + std::to_string(c) + ">";
    else r += (char)c;
  }
  return r;
}
