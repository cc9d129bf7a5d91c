// Available parallelism: the control-group quota read from fixture trees laid
// out like /proc and /sys, the mount-table scan, and the real machine's answer
// against its affinity mask.
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <orva/sys/thread/cgroups.hpp>
#include <orva/thread/functions.hpp>

#include "support/child.hpp"

namespace cg = orva::sys::thread::unix::cgroups;
namespace fs = std::filesystem;
using orva::usize;

namespace {

constexpr usize UNLIMITED = cg::UNLIMITED;

orva::Str str(const std::string& s) { return orva::Str(s.data(), s.size()); }
std::string str(orva::path::Path p) {
  return std::string(reinterpret_cast<const char*>(p.as_bytes().ptr), p.as_bytes().len);
}

// A temporary directory standing for "/": files are written below it by
// their absolute names.
struct Root {
  // Kept without a trailing slash, since the absolute names appended to it bring their own.
  std::string dir;
  Root() {
    // mkdtemp replaces the six X characters inside this buffer, so it has to be a writable string
    // and not a literal.
    std::string tmpl = (fs::temp_directory_path() / "orva-cgroup-XXXXXX").string();
    dir = mkdtemp(tmpl.data());
  }
  // Takes the whole tree with it, so a fixture leaves nothing for the next case.
  ~Root() { fs::remove_all(dir); }
  void file(const std::string& abs, const std::string& contents) const {
    // Plain string concatenation on purpose: joining with the path operator / would drop dir,
    // because the right-hand side is absolute, and the file would land in the real /proc or /sys.
    fs::path p = dir + abs;
    fs::create_directories(p.parent_path());
    // The temporary stream is closed at the end of this statement, so the contents are on disk
    // before the code under test opens the file.
    std::ofstream(p, std::ios::binary) << contents;
  }
  // For directories that must exist without any file in them.
  void mkdir(const std::string& abs) const { fs::create_directories(dir + abs); }
  usize quota() const { return cg::quota(str(dir)); }
};

// One fixture tree and the quota it must give, in whole CPUs, with UNLIMITED when no limit
// applies.
struct Layout {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> dirs;
  usize expected;
};

// Absolute names as on a real system; Root puts its own directory in front of them.
const std::string PROC = "/proc/self/cgroup";
const std::string V2 = "/sys/fs/cgroup";
const std::string CTL = "/cgroup.controllers";
const std::string V1 = "/sys/fs/cgroup/cpu";
// The second place where a v1 cpu hierarchy is looked for, after V1 and before the mount table.
const std::string V1B = "/sys/fs/cgroup/cpu,cpuacct";
const std::string MOUNTS = "/proc/self/mountinfo";

// A mount-table line for a v1 cgroup mount of `opts` with root `root`.
std::string mount_line(const std::string& root, const std::string& at, const std::string& opts,
                       const std::string& type = "cgroup") {
  // For root "/", mount point "/mnt/c" and options "cpu" this gives "33 32 0:30 / /mnt/c
  // rw,relatime shared:9 - cgroup cgroup rw,cpu". The scan needs the fourth field (root), the
  // fifth (mount point), the type after the dash and the options at the end.
  return "33 32 0:30 " + root + " " + at + " rw,relatime shared:9 - " + type + " " + type + " rw," +
         opts + "\n";
}

// Each level gives limit divided by period, rounded down, and the smallest level up to the mount
// point is the answer. With 300000 and 500000 over 100000 on two levels, that is the smaller of 3
// and 5, so 3.
TEST(CgroupQuota, FixtureLayouts) {
  // Two kinds of bad level need telling apart. An empty cpu.max or a line without a period ends
  // the walk, so the limits above it do not count, while a missing file, a zero period or a number
  // like "4x" skips just that level. In the skipping case the walk therefore still reaches the
  // top, where "+700000 100000" gives 7.
  const Layout cases[] = {
      {"v2 max is unlimited",
       {{PROC, "0::/\n"}, {V2 + CTL, ""}, {V2 + "/cpu.max", "max 100000\n"}},
       {},
       UNLIMITED},
      {"v2 one and a half CPUs round down",
       {{PROC, "0::/\n"}, {V2 + CTL, ""}, {V2 + "/cpu.max", "150000 100000\n"}},
       {},
       1},
      {"v2 half a CPU is 0 here (raised to 1 later)",
       {{PROC, "0::/\n"}, {V2 + CTL, ""}, {V2 + "/cpu.max", "50000 100000\n"}},
       {},
       0},
      {"v2 the smallest level wins",
       {{PROC, "0::/a/b\n"},
        {V2 + "/a/b" + CTL, ""},
        {V2 + "/a/b/cpu.max", "max 100000\n"},
        {V2 + "/a/cpu.max", "300000 100000\n"},
        {V2 + "/cpu.max", "500000 100000\n"}},
       {},
       3},
      {"v2 without cgroup.controllers is unlimited",
       {{PROC, "0::/a\n"}, {V2 + "/a/cpu.max", "100000 100000\n"}},
       {},
       UNLIMITED},
      {"v2 an empty cpu.max stops the walk",
       {{PROC, "0::/a/b\n"},
        {V2 + "/a/b" + CTL, ""},
        {V2 + "/a/b/cpu.max", "200000 100000\n"},
        {V2 + "/a/cpu.max", ""},
        {V2 + "/cpu.max", "100000 100000\n"}},
       {},
       2},
      {"v2 a line without a period stops the walk",
       {{PROC, "0::/a\n"},
        {V2 + "/a" + CTL, ""},
        {V2 + "/a/cpu.max", "100000\n"},
        {V2 + "/cpu.max", "100000 100000\n"}},
       {},
       UNLIMITED},
      {"v2 missing and unparsable levels are skipped",
       {{PROC, "0::/a/b/c\n"},
        {V2 + "/a/b/c" + CTL, ""},
        {V2 + "/a/b/cpu.max", "400000 0\n"},
        {V2 + "/a/cpu.max", "4x 100000\n"},
        {V2 + "/cpu.max", "+700000 100000\r\n"}},
       {},
       7},
      // The line splits at every space: limit and period are its first two
      // pieces, whatever follows them.
      {"v2 pieces after the period are ignored",
       {{PROC, "0::/\n"}, {V2 + CTL, ""}, {V2 + "/cpu.max", "300000 100000 x\n"}},
       {},
       3},
      {"v2 an empty piece between limit and period does not parse",
       {{PROC, "0::/\n"}, {V2 + CTL, ""}, {V2 + "/cpu.max", "300000  100000\n"}},
       {},
       UNLIMITED},
      {"v1 line before a v2 line wins",
       {{PROC, "4:cpu,cpuacct:/grp/abc\n0::/\n"},
        {V2 + CTL, ""},
        {V2 + "/cpu.max", "100000 100000\n"},
        {V1 + "/grp/abc/cpu.cfs_quota_us", "200000\n"},
        {V1 + "/grp/abc/cpu.cfs_period_us", "100000\n"}},
       {},
       2},
      {"v1 quota -1 is unlimited",
       {{PROC, "1:cpu:/\n"},
        {V1 + "/cpu.cfs_quota_us", "-1\n"},
        {V1 + "/cpu.cfs_period_us", "100000\n"}},
       {},
       UNLIMITED},
      {"v1 walks up to the mount point",
       {{PROC, "1:cpu:/g/h\n"},
        {V1 + "/g/h/cpu.cfs_quota_us", "-1\n"},
        {V1 + "/g/h/cpu.cfs_period_us", "100000\n"},
        {V1 + "/g/cpu.cfs_quota_us", " 600000 \n"},
        {V1 + "/g/cpu.cfs_period_us", "100000"},
        {V1 + "/cpu.cfs_quota_us", "800000\n"},
        {V1 + "/cpu.cfs_period_us", "100000\n"}},
       {},
       6},
      {"v1 second mount location",
       {{PROC, "2:cpuacct,cpu:/g\n"},
        {V1B + "/g/cpu.cfs_quota_us", "300000\n"},
        {V1B + "/g/cpu.cfs_period_us", "100000\n"}},
       {},
       3},
      {"v1 mount table fallback",
       {{PROC, "3:cpu:/g\n"},
        {MOUNTS, mount_line("/", "/sys/fs/cgroup/memory", "memory") +
                     mount_line("/", "/mnt/cg", "cpu", "cgroup2") +
                     mount_line("/", "/mnt/cpu-here", "cpuset,cpu")},
        {"/mnt/cpu-here/g/cpu.cfs_quota_us", "500000\n"},
        {"/mnt/cpu-here/g/cpu.cfs_period_us", "100000\n"}},
       {},
       5},
      {"v1 mount table with the group below the mount's root",
       {{PROC, "3:cpu:/outer/g\n"},
        {MOUNTS, mount_line("/elsewhere", "/mnt/a", "cpu") + mount_line("/outer", "/mnt/b", "cpu")},
        {"/mnt/b/g/cpu.cfs_quota_us", "400000\n"},
        {"/mnt/b/g/cpu.cfs_period_us", "100000\n"},
        {"/mnt/b/cpu.cfs_quota_us", "100000\n"},
        {"/mnt/b/cpu.cfs_period_us", "100000\n"}},
       {},
       1},
      {"v1 the first existing location decides even without files",
       {{PROC, "1:cpu:/g\n"},
        {MOUNTS, mount_line("/", "/mnt/c", "cpu")},
        {"/mnt/c/g/cpu.cfs_quota_us", "100000\n"},
        {"/mnt/c/g/cpu.cfs_period_us", "100000\n"}},
       {V1 + "/g"},
       UNLIMITED},
      {"v1 period 0 is ignored",
       {{PROC, "1:cpu:/\n"}, {V1 + "/cpu.cfs_quota_us", "5\n"}, {V1 + "/cpu.cfs_period_us", "0\n"}},
       {},
       UNLIMITED},
      {"v1 a short mount-table line ends the scan",
       {{PROC, "1:cpu:/g\n"},
        {MOUNTS, "1 2 3\n" + mount_line("/", "/mnt/d", "cpu")},
        {"/mnt/d/g/cpu.cfs_quota_us", "100000\n"},
        {"/mnt/d/g/cpu.cfs_period_us", "100000\n"}},
       {},
       UNLIMITED},
      {"no cgroup file is unlimited",
       {{V2 + CTL, ""}, {V2 + "/cpu.max", "100000 100000\n"}},
       {},
       UNLIMITED},
  };
  for (const Layout& c : cases) {
    // A new tree for every case: files left from an earlier layout would add levels or change
    // which location is found first.
    Root root;
    for (const auto& [path, contents] : c.files) root.file(path, contents);
    // The directories matter for the case where an existing but empty V1 group directory must keep
    // the mount table from being used.
    for (const auto& d : c.dirs) root.mkdir(d);
    EXPECT_EQ(root.quota(), c.expected) << c.name;
  }
}

// The group line picked out of /proc/self/cgroup.
TEST(CgroupQuota, GroupLineRules) {
  // When found is false, path and version are placeholders that the loop does not compare.
  struct Case {
    const char* contents;
    bool found;
    const char* path;
    cg::Version version;
  };
  // A v1 line that lists cpu as a whole name wins over a v2 line in either order, and among v2
  // lines the first one stays. "cpuset", "cpuacct" and "name=cpu" do not count as cpu. The path
  // comes back without its leading slash, so "/grp/abc" is expected as "grp/abc".
  const Case cases[] = {
      {"0::/\n", true, "", cg::Version::V2},
      {"0::/user.slice/app\n", true, "user.slice/app", cg::Version::V2},
      {"4:cpu,cpuacct:/grp/abc\n0::/\n", true, "grp/abc", cg::Version::V1},
      {"0::/x\n3:cpu:/y\n", true, "y", cg::Version::V1},
      {"3:cpu:/y\n0::/x\n", true, "y", cg::Version::V1},
      {"0::/x\n0::/z\n", true, "x", cg::Version::V2},
      {"2:cpuacct,cpuset:/a\n", false, "", cg::Version::V2},
      {"2:cpuacct,cpuset:/a\n0::/b\n", true, "b", cg::Version::V2},
      // A taken line without a path discards what was found.
      {"0::/x\n2:cpu\n", false, "", cg::Version::V2},
      {"0::\n", false, "", cg::Version::V2},
      {"no colon here\n", false, "", cg::Version::V2},
      {"1:name=cpu:/s\n", false, "", cg::Version::V2},
      // Only the first two colons split; the path keeps the rest.
      {"1:cpu:/a:b\n", true, "a:b", cg::Version::V1},
      {"1:\xff,cpu:/a\n", false, "", cg::Version::V2},
      {"", false, "", cg::Version::V2},
  };
  for (const Case& c : cases) {
    std::string text = c.contents;
    // The parser takes raw bytes, as the file need not be valid text; the case with the byte 0xff
    // relies on that.
    auto g = cg::parse_proc_self_cgroup(orva::Bytes(text.data(), text.size()));
    // ASSERT rather than EXPECT, because the lines below read through g, which must hold a value
    // by then.
    ASSERT_EQ(g.is_some(), c.found) << c.contents;
    if (!c.found) continue;
    EXPECT_EQ(str(g->path.as_path()), c.path) << c.contents;
    EXPECT_EQ(g->version, c.version) << c.contents;
  }
}

TEST(CgroupQuota, MountTableScan) {
  // rest is what remains of the group path once the mount's root has been taken off its front.
  struct Case {
    std::string table;
    const char* group;
    bool found;
    const char* mount_point;
    const char* rest;
  };
  // With root "/a", group "a/b" leaves "b" below the mount point "/m". Group "ab/c" does not match
  // although its text starts with "a", since whole path components are compared. The cgroup2 line
  // is passed over because this scan is for v1 mounts.
  const Case cases[] = {
      {mount_line("/", "/sys/fs/cgroup/cpu", "cpu"), "g/h", true, "/sys/fs/cgroup/cpu", "g/h"},
      {mount_line("/a", "/m", "cpu,cpuacct"), "a/b", true, "/m", "b"},
      {mount_line("/a", "/m", "cpu"), "ab/c", false, "", ""},  // component-wise prefix
      {mount_line("/", "/m", "cpuacct"), "g", false, "", ""},
      {mount_line("/", "/m", "cpu", "cgroup2"), "g", false, "", ""},
      {"33 32 0:30 noslash /m rw - cgroup cgroup rw,cpu\n", "g", false, "", ""},
      {"  " + mount_line("/", "/m", "cpu") + "  ", "g", true, "/m", "g"},
      {"", "g", false, "", ""},
      {std::string("33 32 0:30 / /m rw - cgroup cgroup rw,cpu\xff\n"), "g", false, "", ""},
  };
  for (const Case& c : cases) {
    Root root;
    root.file(MOUNTS, c.table);
    // The group is given without a leading slash, the form in which parse_proc_self_cgroup returns
    // it.
    auto m = cg::find_mountpoint(str(root.dir), str(std::string(c.group)));
    ASSERT_EQ(m.is_some(), c.found) << c.table;
    if (!c.found) continue;
    EXPECT_EQ(str(m->mount_point.as_path()), c.mount_point) << c.table;
    EXPECT_EQ(str(m->rest.as_path()), c.rest) << c.table;
  }
  // A tree with no mount table at all gives no result instead of an error.
  Root empty;
  EXPECT_TRUE(cg::find_mountpoint(str(empty.dir), "g").is_none());
}

// The quota caps the affinity mask: set this thread's mask to three CPUs.
TEST(AvailableParallelism, AffinityCappedByTheQuota) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  // With fewer CPUs the mask of three could not be set up and the expected values would not hold.
  if (CPU_COUNT(&allowed) < 3) GTEST_SKIP() << "fewer than three CPUs available";
  struct Case {
    const char* max;
    usize expected;
  };
  // The quotas come to 8, 2, 0 and no limit. Against a mask of three CPUs that gives 3, 2, 1 and
  // 3, the zero being raised to one.
  const Case cases[] = {
      {"800000 100000\n", 3}, {"200000 100000\n", 2}, {"10 100000\n", 1}, {"max 100000\n", 3}};
  for (const Case& c : cases) {
    Root root;
    root.file(PROC, "0::/\n");
    root.file(V2 + CTL, "");
    root.file(V2 + "/cpu.max", c.max);
    // Zero is not a possible answer, so if an ASSERT in the lambda fails, which leaves just the
    // lambda, the comparison after the join fails too.
    usize got = 0;
    // Pid 0 makes sched_setaffinity act on the calling thread alone, so the narrowed mask goes
    // away with this thread and the test's own thread keeps its full one.
    std::thread t([&] {
      cpu_set_t three;
      CPU_ZERO(&three);
      int taken = 0;
      // Picks from the allowed set, because the usable CPUs need not be numbered 0, 1 and 2 and
      // the kernel would refuse a mask with no usable CPU in it.
      for (int cpu = 0; cpu < CPU_SETSIZE && taken < 3; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) CPU_SET(cpu, &three), ++taken;
      ASSERT_EQ(sched_setaffinity(0, sizeof three, &three), 0);
      auto r = cg::available_parallelism_at(str(root.dir));
      ASSERT_TRUE(r.is_ok());
      got = r.value().get();
    });
    t.join();
    EXPECT_EQ(got, c.expected) << c.max;
  }
}

TEST(AvailableParallelism, RealMachineMatchesTheAffinityMask) {
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  usize cpus = static_cast<usize>(CPU_COUNT(&set));
  usize quota = cg::quota("/");
  // The same raise to one that the library applies; without it a machine limited to less than one
  // CPU would be compared with 0.
  if (quota == 0) quota = 1;
  auto r = orva::thread::available_parallelism();
  ASSERT_TRUE(r.is_ok());
  // UNLIMITED has to be larger than any CPU count for this minimum to yield the mask's count.
  EXPECT_EQ(r.value().get(), cpus < quota ? cpus : quota);
  EXPECT_GE(r.value().get(), 1u);
}

// The fallbacks after the affinity mask, forced by the interposer.
TEST(AvailableParallelism, OnlineCountAndErrorsWhenTheMaskIsUnusable) {
  Root root;  // no cgroup files: no quota
  struct Case {
    const char* affinity;
    const char* nproc;
    const char* out;
  };
  // Both "22" and "empty" make the mask unusable, so the online count decides: 6 and 5 are passed
  // on. A count of "-1:1" surfaces as os error 1, and a count of 0 becomes the error that the
  // number is not known.
  const Case cases[] = {
      {"22", "6", "ok 6\n"},
      {"empty", "5", "ok 5\n"},
      {"22", "-1:1", "err Operation not permitted (os error 1) code=1\n"},
      {"empty", "0",
       "err the number of hardware threads is not known for the target platform "
       "code=-1\n"},
  };
  for (const Case& c : cases) {
    // A child process is needed because a preloaded library and its environment settings take
    // effect when a program starts.
    orva_test::ChildSpec spec;
    spec.program = orva_test::program_path("park_probe");
    spec.args = {"parallelism", root.dir};
    spec.fault_preload = true;
    spec.env = {{"ORVA_FAULT_GETAFFINITY", c.affinity}, {"ORVA_FAULT_NPROCESSORS", c.nproc}};
    auto r = orva_test::run_child(spec);
    // The probe prints an error as its normal output, so it exits with 0 in the failing cases as
    // well.
    EXPECT_EQ(r.exit_code, 0) << orva_test::describe(r);
    EXPECT_EQ(r.out, c.out) << c.affinity << " " << c.nproc;
  }
  // A quota still caps the online count.
  root.file(PROC, "0::/\n");
  // The same root, empty during the loop above, now gets a quota of 200000 / 100000 = 2, which is
  // below the forced online count of 6.
  root.file(V2 + CTL, "");
  root.file(V2 + "/cpu.max", "200000 100000\n");
  orva_test::ChildSpec spec;
  spec.program = orva_test::program_path("park_probe");
  spec.args = {"parallelism", root.dir};
  spec.fault_preload = true;
  spec.env = {{"ORVA_FAULT_GETAFFINITY", "22"}, {"ORVA_FAULT_NPROCESSORS", "6"}};
  auto r = orva_test::run_child(spec);
  EXPECT_EQ(r.out, "ok 2\n") << orva_test::describe(r);
}

// A computed quota of 0 counts as one CPU.
TEST(AvailableParallelism, AQuotaOfZeroIsOne) {
  Root root;
  root.file(PROC, "0::/\n");
  root.file(V2 + CTL, "");
  // 50000 / 100000 rounds down to 0. Since the minimum with one CPU is 1 on every machine, this
  // test needs no mask of its own.
  root.file(V2 + "/cpu.max", "50000 100000\n");
  auto r = cg::available_parallelism_at(str(root.dir));
  ASSERT_TRUE(r.is_ok());
  EXPECT_EQ(r.value().get(), 1u);
}

}  // namespace
