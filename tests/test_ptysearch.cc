// The search of BSD-style pseudo-terminal pairs, over a simulated /dev:
// each name can exist, be missing, or fail with a chosen error.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "brenvix.h"
#include "ptysys.h"

namespace {

// A node of the simulated /dev. The two chown and chmod flags make those calls fail with EPERM on
// a node that exists; a name that is to be missing has no entry in devs at all.
struct Dev {
  int openerr = 0;  // 0: opens
  bool chownfails = false, chmodfails = false;
};

std::map<std::string, Dev> devs;
std::vector<std::string> tried;  // master names, in order
// Descriptors open now. opens and closes count calls, so comparing them finds a leak, while an
// empty set shows that the right ones were closed.
std::set<int> openfds;
int nextfd, opens, closes;
bool ttygroup;
// Arguments of the latest chown, chmod and subordinate open. Each attempt overwrites them, so
// after a successful alloc() they describe the claimed pair.
struct {
  std::string path;
  uid_t uid;
  gid_t gid;
  mode_t mode;
  int flags;
} last;

int fakeopen(const char *path, int flags) {
  std::string p = path;
  // Logged before the lookup, so a missing name counts as tried. /dev/ptmx does not match the
  // prefix and stays out of the list.
  if (p.compare(0, 8, "/dev/pty") == 0) tried.push_back(p);
  auto it = devs.find(p);
  if (it == devs.end()) {
    errno = ENOENT;
    return -1;
  }
  if (it->second.openerr) {
    errno = it->second.openerr;
    return -1;
  }
  if (p.compare(0, 8, "/dev/tty") == 0) last.flags = flags;
  opens++;
  // Numbers rise from 100 and are not reused within a run, so a late close cannot hit a newer
  // descriptor.
  openfds.insert(nextfd);
  return nextfd++;
}

int fakeclose(int fd) {
  closes++;
  openfds.erase(fd);
  return 0;
}

int fakechown(const char *path, uid_t uid, gid_t gid) {
  last.path = path;
  last.uid = uid;
  last.gid = gid;
  if (devs[path].chownfails) {
    errno = EPERM;
    return -1;
  }
  return 0;
}

int fakechmod(const char *path, mode_t mode) {
  last.mode = mode;
  if (devs[path].chmodfails) {
    errno = EPERM;
    return -1;
  }
  return 0;
}

struct group *fakegetgrnam(const char *name) {
  static char gname[] = "tty";
  static struct group g;
  g.gr_name = gname;
  g.gr_gid = 5;
  return ttygroup && std::string(name) == "tty" ? &g : nullptr;
}

uid_t fakegetuid() { return 1234; }
gid_t fakegetgid() { return 4321; }

const struct ptysys fake = {fakeopen,     fakeclose,  fakechown, fakechmod,
                            fakegetgrnam, fakegetuid, fakegetgid};

// Both strings are in search order: 16 banks of 62 units make the 992 names, from ptyp0 to ptyTZ.
const char banks[] = "pqrstuvwxyzPQRST";
const char units[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

// name('t', 'q', 5) is /dev/ttyq5; unit must be below 62.
std::string name(char p, char bank, int unit) {
  return std::string("/dev/") + p + "ty" + bank + units[unit];
}

// Puts pairs in place for units [0, n) of a bank; masters claimable unless
// told otherwise.
void addbank(char bank, int n, Dev sub = Dev()) {
  for (int u = 0; u < n; u++) {
    devs[name('p', bank, u)] = Dev();
    devs[name('t', bank, u)] = sub;
  }
}

class Search : public ::testing::Test {
 protected:
  void SetUp() override {
    devs.clear();
    tried.clear();
    openfds.clear();
    nextfd = 100;
    opens = closes = 0;
    ttygroup = true;
    last = {};
    // The table is global, so TearDown must put the real calls back for tests that follow.
    ptysys = &fake;
  }
  void TearDown() override { ptysys = &syscalls; }

  int alloc() {
    master = slave = -1;
    memset(path, 0, sizeof path);
    errno = 0;
    int r = openpty(&master, &slave, path, nullptr, nullptr);
    // Saved at once, before an assertion or other library call can change errno.
    err = errno;
    return r;
  }
  int master, slave, err;
  char path[1025];
};

TEST_F(Search, FirstNameMissingEndsAtOnce) {
  addbank('q', 62);
  EXPECT_EQ(alloc(), -1);
  EXPECT_EQ(err, ENOENT);
  EXPECT_EQ(tried, std::vector<std::string>{"/dev/ptyp0"});
}

TEST_F(Search, ClaimsAndCompletes) {
  devs[name('p', 'p', 0)].openerr = EBUSY;  // another error: skipped
  addbank('p', 5);
  // Must follow addbank, which replaces the entry with one that opens.
  devs[name('p', 'p', 0)].openerr = EBUSY;
  ASSERT_EQ(alloc(), 0);
  EXPECT_STREQ(path, "/dev/ttyp1");
  EXPECT_EQ(tried, (std::vector<std::string>{"/dev/ptyp0", "/dev/ptyp1"}));
  EXPECT_EQ(openfds, (std::set<int>{master, slave}));
  EXPECT_EQ(last.path, "/dev/ttyp1");
  EXPECT_EQ(last.uid, 1234u);
  EXPECT_EQ(last.gid, 5u);
  EXPECT_EQ(last.mode, 0620u);
  EXPECT_EQ(last.flags & O_ACCMODE, O_RDWR);
}

TEST_F(Search, NoTtyGroup) {
  ttygroup = false;
  addbank('p', 1);
  ASSERT_EQ(alloc(), 0);
  EXPECT_EQ(last.gid, 4321u);
  EXPECT_EQ(last.mode, 0600u);
}

// A missing master among the first sixteen units of any bank ends the
// search, even when later names exist.
TEST_F(Search, MissingAmongFirstSixteenEnds) {
  Dev busy;
  busy.chownfails = true;
  addbank('p', 62, busy);
  addbank('q', 5, busy);
  addbank('r', 62);
  EXPECT_EQ(alloc(), -1);
  EXPECT_EQ(err, ENOENT);
  EXPECT_EQ(tried.back(), "/dev/ptyq5");
  // All 62 of bank p fail at chown, then q0 to q4 fail and q5 is missing: 68 names, and bank r is
  // not reached.
  EXPECT_EQ(tried.size(), 62u + 6u);
  EXPECT_EQ(opens, closes);
}

// Sixteen units exactly: the missing seventeenth moves on to the next bank.
TEST_F(Search, BankOfSixteenMovesOn) {
  Dev busy;
  busy.chmodfails = true;
  addbank('p', 16, busy);
  addbank('q', 3);
  ASSERT_EQ(alloc(), 0);
  EXPECT_STREQ(path, "/dev/ttyq0");
  // ptyp0 to ptypf fail, ptypg is missing at index 16, and ptyq0 is claimed.
  EXPECT_EQ(tried.size(), 17u + 1u);

  // Starts afresh without bank q: its first unit is now missing, which ends the search.
  SetUp();
  addbank('p', 16, busy);
  EXPECT_EQ(alloc(), -1);
  EXPECT_EQ(err, ENOENT);
  EXPECT_EQ(tried.back(), "/dev/ptyq0");
}

// Every master opens and no subordinate can be claimed: all 992 names are
// tried, and nothing stays open.
TEST_F(Search, NothingClaimableTriesAll) {
  Dev how[3];
  how[0].chownfails = true;
  how[1].chmodfails = true;
  how[2].openerr = EACCES;
  for (int i = 0; i < 16; i++) addbank(banks[i], 62, how[i % 3]);
  EXPECT_EQ(alloc(), -1);
  // The result is ENOENT, not the EPERM or EACCES of the attempts themselves.
  EXPECT_EQ(err, ENOENT);
  EXPECT_EQ(tried.size(), 992u);
  EXPECT_EQ(tried.back(), "/dev/ptyTZ");
  EXPECT_EQ(opens, closes);
  EXPECT_TRUE(openfds.empty());
}

TEST_F(Search, OnlyAMissingCloneDeviceSearches) {
  // In the other tests this device has no entry and gives ENOENT, which lets the search begin.
  // Here a claimable pair exists but must not be looked at.
  devs["/dev/ptmx"].openerr = EACCES;
  addbank('p', 1);
  EXPECT_EQ(alloc(), -1);
  EXPECT_EQ(err, EACCES);
  EXPECT_TRUE(tried.empty());
}

}  // namespace
