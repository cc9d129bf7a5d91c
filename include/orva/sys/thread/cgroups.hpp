// The CPU quota of the control group the process runs in, in whole CPUs.
// Every reader takes the directory that stands for "/" as its first
// argument: the library passes "/" itself, tests and fuzzers a tree of
// fixture files laid out like /proc and /sys.
//
//   usize q = orva::sys::thread::unix::cgroups::quota("/");  // UNLIMITED: no quota
#pragma once

#include <orva/config.hpp>
#include <orva/io/error.hpp>
#include <orva/num/nonzero.hpp>
#include <orva/path.hpp>
#include <orva/support/option.hpp>
#include <orva/support/str.hpp>

namespace orva::sys::thread::unix::cgroups {

// A quota that does not limit anything.
inline constexpr usize UNLIMITED = ~usize(0);

enum class Version : u8 { V1 = 1, V2 = 2 };

// The group of the process as /proc/self/cgroup names it: the path relative
// to the hierarchy's mount point (its leading '/' dropped), and the version
// of the hierarchy it was taken from.
struct Group {
  ::orva::path::PathBuf path;
  Version version;
};

// Where a v1 cpu hierarchy is mounted, from the mount table: the mount
// point and what is left of the group path below the mount's own root.
struct MountPoint {
  ::orva::path::PathBuf mount_point;
  ::orva::path::PathBuf rest;
};

// The quota from root/proc/self/cgroup and the hierarchy it names; every
// failure on the way means no quota (UNLIMITED) or the limit found so far.
ORVA_EXPORT usize quota(::orva::path::Path root);

// Picks the group out of the contents of /proc/self/cgroup: a v1 line whose
// controllers include "cpu" wins over v2 lines ("0::/path"), whatever their
// order.
ORVA_EXPORT Option<Group> parse_proc_self_cgroup(Bytes contents);

// Walks from root/sys/fs/cgroup/<group> up to root/sys/fs/cgroup, taking the
// smallest limit/period of the cpu.max files found.
ORVA_EXPORT usize quota_v2(::orva::path::Path root, ::orva::path::Path group);

// Tries root/sys/fs/cgroup/cpu, then root/sys/fs/cgroup/cpu,cpuacct, then the
// cpu mount of the mount table; walks the first that exists up to its mount
// point, taking the smallest cpu.cfs_quota_us / cpu.cfs_period_us.
ORVA_EXPORT usize quota_v1(::orva::path::Path root, ::orva::path::Path group);

// Scans root/proc/self/mountinfo for the cgroup mount of the cpu controller
// whose root is a prefix of `group`. The mount point is as the table gives
// it (not under `root`).
ORVA_EXPORT Option<MountPoint> find_mountpoint(::orva::path::Path root, ::orva::path::Path group);

// available_parallelism with the quota read under `root`.
ORVA_EXPORT ::orva::io::Result<::orva::num::NonZero<usize>> available_parallelism_at(
    ::orva::path::Path root);

}  // namespace orva::sys::thread::unix::cgroups
