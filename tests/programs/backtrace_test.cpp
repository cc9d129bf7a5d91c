// Backtraces seen from outside: the listings of panic and out-of-memory
// reports, captured values and their environment switch, and the lock that
// keeps concurrent reports whole. Addresses are checked against the child's
// memory map and addr2line; names are checked where the library resolves
// them.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/child.hpp"

using orva_test::ChildResult;
using orva_test::ChildSpec;
using orva_test::describe;
using orva_test::program_path;
using orva_test::run_child;

namespace {

const std::string HEADER = "stack backtrace:\n";
const std::string NOTE =
    "note: Some details are omitted, run with `ZELK_BACKTRACE=full` for a verbose backtrace.\n";

ChildResult probe(std::vector<std::string> args,
                  std::vector<std::pair<std::string, std::string>> env = {},
                  std::vector<std::string> unset = {"ZELK_BACKTRACE", "ZELK_LIB_BACKTRACE"}) {
  ChildSpec spec{.program = program_path("backtrace_probe"), .args = std::move(args)};
  spec.env = std::move(env);
  // The test's own environment must not decide for the child.
  for (auto& u : unset) {
    bool set = false;
    for (auto& e : spec.env) set = set || e.first == u;
    if (!set) spec.unset_env.push_back(u);
  }
  return run_child(spec);
}

std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == '\n') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

struct FrameLine {
  unsigned long index;
  unsigned long long ip;  // full form only
  std::string name;
  std::string at;  // the "at" line's path:line[:col], if any
};

// Takes a listing body (the lines after "stack backtrace:") apart, checking
// the layout of every line. Fails the test on the first malformed line.
std::vector<FrameLine> parse_listing(const std::vector<std::string>& lines, bool full,
                                     unsigned long first_index = 0) {
  static const std::regex full_line(R"(^( *)(\d+): ( *)(0x[0-9a-f]+) - (.*)$)");
  static const std::regex short_line(R"(^( *)(\d+): (.*)$)");
  const std::string at_indent = (full ? std::string(18, ' ') : "") + "             at ";
  std::vector<FrameLine> out;
  for (const std::string& l : lines) {
    std::smatch m;
    if (l.compare(0, at_indent.size(), at_indent) == 0 && !out.empty()) {
      EXPECT_TRUE(out.back().at.empty()) << "two at lines for one frame: " << l;
      out.back().at = l.substr(at_indent.size());
      continue;
    }
    if (full && std::regex_match(l, m, full_line)) {
      std::string idx = m[2];
      EXPECT_EQ(m[1].length() + idx.size(), std::max<size_t>(4, idx.size())) << l;
      EXPECT_EQ(m[3].length() + m[4].length(), 18u) << "address column: " << l;
      out.push_back({std::stoul(idx), std::stoull(m[4].str(), nullptr, 16), m[5], ""});
      continue;
    }
    if (!full && std::regex_match(l, m, short_line)) {
      std::string idx = m[2];
      EXPECT_EQ(m[1].length() + idx.size(), std::max<size_t>(4, idx.size())) << l;
      out.push_back({std::stoul(idx), 0, m[3], ""});
      continue;
    }
    ADD_FAILURE() << "not a listing line: [" << l << "]";
    break;
  }
  for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i].index, first_index + i);
  return out;
}

// Splits "…report…\nstack backtrace:\n<body>" at the header.
bool split_at_header(const std::string& err, std::string& before, std::vector<std::string>& body) {
  size_t h = err.find(HEADER);
  if (h == std::string::npos) return false;
  before = err.substr(0, h);
  body = lines_of(err.substr(h + HEADER.size()));
  return true;
}

// Whether the library knows names at all: the captured frames of a probe run
// carry symbols only when resolution finds them.
bool names_resolved() {
  static int known = -1;
  if (known < 0) {
    auto r = probe({"force"});
    known = std::regex_search(r.out, std::regex("symbols=[1-9]")) ? 1 : 0;
  }
  return known == 1;
}

// "\nthread 'main' (TID) panicked at src/demo.zk:7:9:\nMESSAGE\n"
void expect_report_line(const std::string& text, const std::string& message) {
  static const std::regex re(R"(^\nthread 'main' \([0-9]+\) panicked at src/demo\.zk:7:9:\n)");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(text, m, re, std::regex_constants::match_continuous)) << text;
  EXPECT_EQ(text.substr(m.length(0)), message + "\n");
}

struct Mapping {
  unsigned long long start, end, offset;
  std::string path;
};

std::vector<Mapping> maps_of(const std::string& out) {
  std::vector<Mapping> maps;
  for (const std::string& l : lines_of(out)) {
    if (l.compare(0, 4, "map ") != 0) continue;
    Mapping m;
    char perms[8], dev[16];
    unsigned long inode;
    char path[4096] = "";
    if (std::sscanf(l.c_str() + 4, "%llx-%llx %7s %llx %15s %lu %4095s", &m.start, &m.end, perms,
                    &m.offset, dev, &inode, path) >= 6) {
      m.path = path;
      maps.push_back(m);
    }
  }
  return maps;
}

std::string run_command(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// addr2line's function name for each address, in the object mapped there:
// the object's stated address is the run-time address minus the start of
// its first mapping (offset 0).
std::vector<std::string> oracle_names(const std::vector<unsigned long long>& ips,
                                      const std::vector<Mapping>& maps) {
  std::vector<std::string> names(ips.size(), "?");
  std::map<std::string, unsigned long long> base;
  for (const Mapping& m : maps)
    if (m.offset == 0 && !m.path.empty() && m.path[0] == '/' && !base.count(m.path))
      base[m.path] = m.start;
  std::map<std::string, std::vector<size_t>> by_object;
  for (size_t i = 0; i < ips.size(); ++i)
    for (const Mapping& m : maps)
      if (ips[i] >= m.start && ips[i] < m.end && base.count(m.path)) by_object[m.path].push_back(i);
  for (auto& [path, idxs] : by_object) {
    std::string cmd = "addr2line -f -C -e '" + path + "'";
    for (size_t i : idxs) {
      char a[32];
      std::snprintf(a, sizeof a, " 0x%llx", ips[i] - 1 - base[path]);
      cmd += a;
    }
    std::vector<std::string> out = lines_of(run_command(cmd + " 2>/dev/null"));
    for (size_t k = 0; k < idxs.size() && 2 * k < out.size(); ++k) names[idxs[k]] = out[2 * k];
  }
  return names;
}

}  // namespace

TEST(Backtrace, FullListingOfAPanicWalksTheRealStack) {
  if (system("command -v addr2line >/dev/null 2>&1") != 0) GTEST_SKIP() << "addr2line missing";
  auto r = probe({"panic"}, {{"ZELK_BACKTRACE", "full"}, {"DEMO_MAPS", "1"}});
  ASSERT_EQ(r.exit_code, 101) << describe(r);
  std::string before;
  std::vector<std::string> body;
  ASSERT_TRUE(split_at_header(r.err, before, body)) << r.err;
  expect_report_line(before, "demo failure");
  std::vector<FrameLine> frames = parse_listing(body, true);
  ASSERT_GT(frames.size(), 8u);

  // Every address lies in the right function: the program's own frames, in
  // call order, as addr2line names them.
  std::vector<unsigned long long> ips;
  for (auto& f : frames) ips.push_back(f.ip);
  std::vector<std::string> names = oracle_names(ips, maps_of(r.out));
  size_t inner = 0;
  while (inner < names.size() && names[inner] != "demo::inner()") ++inner;
  ASSERT_LT(inner + 2, names.size()) << r.err;
  EXPECT_EQ(names[inner + 1], "demo::outer()");
  EXPECT_EQ(names[inner + 2], "demo::run()");
  bool main_seen = false;
  for (size_t i = inner; i < names.size(); ++i) main_seen = main_seen || names[i] == "main";
  EXPECT_TRUE(main_seen);
  // Above the program's frames sit the library's panic machinery.
  EXPECT_NE(names[0].find("orva::"), std::string::npos) << names[0];
  // The walk ends at the outermost frame, whose return address is null.
  EXPECT_EQ(frames.back().ip, 0u);

  if (names_resolved()) {
    EXPECT_NE(frames[inner].name.find("inner"), std::string::npos) << frames[inner].name;
    EXPECT_NE(frames[inner + 1].name.find("outer"), std::string::npos);
  } else {
    for (auto& f : frames) EXPECT_EQ(f.name, "<unknown>");
  }
}

TEST(Backtrace, ShortListingOfAPanicStopsAtTheMarkers) {
  auto r = probe({"panic"}, {{"ZELK_BACKTRACE", "1"}});
  ASSERT_EQ(r.exit_code, 101) << describe(r);
  std::string before;
  std::vector<std::string> body;
  ASSERT_TRUE(split_at_header(r.err, before, body)) << r.err;
  expect_report_line(before, "demo failure");
  ASSERT_FALSE(body.empty());
  EXPECT_EQ(body.back() + "\n", NOTE);
  body.pop_back();
  std::vector<FrameLine> frames = parse_listing(body, false);
  if (!names_resolved()) {
    // Without names no end marker is seen, so nothing is printed.
    EXPECT_TRUE(frames.empty()) << r.err;
    return;
  }
  // Frames from just below the panic machinery down to the program's main,
  // and nothing of the runtime's start-up.
  std::vector<std::string> want = {"inner", "outer", "run"};
  size_t k = 0;
  for (auto& f : frames)
    if (k < want.size() && f.name.find(want[k]) != std::string::npos) ++k;
  EXPECT_EQ(k, want.size()) << r.err;
  for (auto& f : frames) {
    EXPECT_EQ(f.name.find("lang_start_internal"), std::string::npos) << r.err;
    EXPECT_EQ(f.name.find("__zelk_"), std::string::npos) << r.err;
  }
  // No run of hidden frames is announced (the note line mentions omitted
  // details too, so look at the frame lines only).
  for (auto& line : body) EXPECT_EQ(line.find("[... omitted"), std::string::npos) << r.err;
}

TEST(Backtrace, HiddenRunsBetweenPrintedFramesAreAnnouncedOnce) {
  for (int hidden : {1, 2, 3}) {
    auto r = probe({"omit", std::to_string(hidden)}, {{"ZELK_BACKTRACE", "1"}});
    ASSERT_EQ(r.exit_code, 101) << describe(r);
    std::string before;
    std::vector<std::string> body;
    ASSERT_TRUE(split_at_header(r.err, before, body)) << r.err;
    expect_report_line(before, "after the hidden run");
    if (!names_resolved()) {
      EXPECT_EQ(r.err.substr(r.err.find(HEADER)), HEADER + NOTE);
      continue;
    }
    std::string line = hidden == 1
                           ? "      [... omitted 1 frame ...]"
                           : "      [... omitted " + std::to_string(hidden) + " frames ...]";
    size_t count = 0, at = 0;
    for (size_t i = 0; i < body.size(); ++i)
      if (body[i] == line) ++count, at = i;
    ASSERT_EQ(count, 1u) << r.err;
    body.pop_back();  // the note
    // Frame lines (and their "at" lines) above and below the announcement;
    // the numbering runs on across it.
    std::vector<std::string> top(body.begin(), body.begin() + static_cast<long>(at));
    std::vector<std::string> rest(body.begin() + static_cast<long>(at) + 1, body.end());
    std::vector<FrameLine> first = parse_listing(top, false);
    std::vector<FrameLine> second = parse_listing(rest, false, first.size());
    std::string above, below;
    for (auto& f : first) above += f.name + "\n";
    for (auto& f : second) below += f.name + "\n";
    EXPECT_NE(above.find("p1"), std::string::npos) << r.err;
    EXPECT_NE(below.find("p2"), std::string::npos) << r.err;
    // The hidden frames themselves are not printed (the panic message
    // mentions the hidden run, so look at the frame names only).
    EXPECT_EQ((above + below).find("hidden"), std::string::npos) << r.err;
  }
}

TEST(Backtrace, ShortListingOfADeepRecursionIsBounded) {
  auto r = probe({"deep"}, {{"ZELK_BACKTRACE", "1"}});
  ASSERT_EQ(r.exit_code, 101) << describe(r);
  std::string before;
  std::vector<std::string> body;
  ASSERT_TRUE(split_at_header(r.err, before, body)) << r.err;
  expect_report_line(before, "deep");
  ASSERT_FALSE(body.empty());
  EXPECT_EQ(body.back() + "\n", NOTE);
  body.pop_back();
  std::vector<FrameLine> frames = parse_listing(body, false);
  if (!names_resolved()) {
    EXPECT_TRUE(frames.empty());
    return;
  }
  // The walk looks at frames 0..100; those above and at the end marker are
  // the panic machinery. The full listing of the same panic tells how many
  // lines (one per symbol) each of those frames gets.
  auto full = probe({"deep"}, {{"ZELK_BACKTRACE", "full"}});
  std::string fb;
  std::vector<std::string> fbody;
  ASSERT_TRUE(split_at_header(full.err, fb, fbody));
  std::vector<FrameLine> all = parse_listing(fbody, true);
  // A frame's lines share its address and name distinct functions (the
  // inlined chain); a recursion repeats address and name frame after frame.
  std::vector<size_t> lines_per_frame;
  std::set<std::string> in_frame;
  size_t marker = SIZE_MAX;
  for (size_t i = 0; i < all.size(); ++i) {
    if (i == 0 || all[i].ip != all[i - 1].ip || in_frame.count(all[i].name)) {
      lines_per_frame.push_back(0);
      in_frame.clear();
    }
    in_frame.insert(all[i].name);
    ++lines_per_frame.back();
    if (marker == SIZE_MAX && all[i].name.find("__zelk_end_short_backtrace") != std::string::npos)
      marker = lines_per_frame.size() - 1;
  }
  ASSERT_NE(marker, SIZE_MAX) << full.err;
  ASSERT_GT(lines_per_frame.size(), 101u);
  size_t expected = 0;
  for (size_t k = marker + 1; k <= 100; ++k) expected += lines_per_frame[k];
  EXPECT_EQ(frames.size(), expected);
  EXPECT_NE(frames.back().name.find("recurse"), std::string::npos);
}

TEST(Backtrace, CaptureFollowsTheEnvironmentDecidedOnce) {
  const std::string disabled =
      "status disabled\n[disabled backtrace]\n[disabled backtrace]\n"
      "[<disabled>]\nagain same\n";
  struct Case {
    std::vector<std::pair<std::string, std::string>> env;
    bool captures;
  } cases[] = {
      {{}, false},
      {{{"ZELK_LIB_BACKTRACE", "0"}, {"ZELK_BACKTRACE", "1"}}, false},
      {{{"ZELK_BACKTRACE", "full"}}, true},
      {{{"ZELK_BACKTRACE", "0"}}, false},
      {{{"ZELK_BACKTRACE", ""}}, true},
      {{{"ZELK_LIB_BACKTRACE", "1"}, {"ZELK_BACKTRACE", "0"}}, true},
      {{{"ZELK_LIB_BACKTRACE", ""}}, true},
      {{{"ZELK_LIB_BACKTRACE", "00"}}, true},
      // A value that is not text counts as unset.
      {{{"ZELK_LIB_BACKTRACE", "\xff"}, {"ZELK_BACKTRACE", "1"}}, true},
      {{{"ZELK_LIB_BACKTRACE", "\xff"}}, false},
      {{{"ZELK_LIB_BACKTRACE", "1"}, {"ZELK_BACKTRACE", "\xff"}}, true},
  };
  for (const Case& c : cases) {
    std::string label;
    for (auto& e : c.env) label += e.first + "=" + e.second + " ";
    auto r = probe({"capture"}, c.env);
    ASSERT_EQ(r.exit_code, 0) << label << describe(r);
    if (!c.captures) {
      EXPECT_EQ(r.out, disabled) << label;
      continue;
    }
    EXPECT_EQ(r.out.compare(0, 16, "status captured\n"), 0) << label << r.out;
    EXPECT_NE(r.out.find("\nagain same\n"), std::string::npos) << label << r.out;
    // "{}" starts at the function that called capture.
    const std::string first = "[   0: _ZN4demo7captureEv\n";
    if (names_resolved()) {
      EXPECT_EQ(r.out.compare(16, first.size(), first), 0) << label << r.out;
    }
  }
}

TEST(Backtrace, ForceCaptureRecordsTheStackAsTheUnwinderSeesIt) {
  auto r = probe({"force"}, {{"ZELK_LIB_BACKTRACE", "0"}});
  ASSERT_EQ(r.exit_code, 0) << describe(r);
  ASSERT_EQ(r.out.compare(0, 16, "status captured\n"), 0) << r.out;

  unsigned long long force_capture = 0, self = 0;
  struct F {
    unsigned long long ip, sp, sym;
    size_t symbols;
  };
  std::vector<F> frames;
  std::vector<unsigned long long> glibc;
  std::string first;
  for (const std::string& l : lines_of(r.out)) {
    F f;
    unsigned long long v;
    if (std::sscanf(l.c_str(), "force_capture %llx", &v) == 1) force_capture = v;
    if (std::sscanf(l.c_str(), "this %llx", &v) == 1) self = v;
    if (std::sscanf(l.c_str(), "frame ip=%llx sp=%llx sym=%llx symbols=%zu", &f.ip, &f.sp, &f.sym,
                    &f.symbols) == 4)
      frames.push_back(f);
    if (std::sscanf(l.c_str(), "glibc %llx", &v) == 1) glibc.push_back(v);
    if (l.compare(0, 6, "first ") == 0) first = l.substr(6);
  }
  ASSERT_GT(frames.size(), 4u);
  ASSERT_GT(glibc.size(), 2u);

  // The frame of force_capture itself, then the calling function: the
  // shown frames start there.
  size_t shown = 0;
  while (shown < frames.size() && frames[shown].sym != force_capture) ++shown;
  ASSERT_LT(shown + 1, frames.size()) << r.out;
  ++shown;
  EXPECT_EQ(frames[shown].sym, self);
  // From the caller's caller on, glibc's list and ours agree address for
  // address; ours also records the outermost frame, whose address is null.
  // glibc's list starts inside the calling function (behind a sanitizer's
  // own backtrace() wrapper, when there is one).
  std::vector<unsigned long long> ours;
  for (size_t i = shown + 1; i < frames.size(); ++i) ours.push_back(frames[i].ip);
  std::vector<unsigned long long> theirs = glibc;
  theirs.push_back(0);
  ASSERT_GT(theirs.size(), ours.size());
  size_t skipped = theirs.size() - ours.size();
#ifdef ORVA_SANITIZED
  EXPECT_EQ(skipped, 2u);
#else
  EXPECT_EQ(skipped, 1u);
#endif
  theirs.erase(theirs.begin(), theirs.begin() + static_cast<long>(skipped));
  EXPECT_EQ(ours, theirs);
  for (size_t i = 1; i < frames.size(); ++i) EXPECT_GT(frames[i].sp, frames[i - 1].sp);

  char want[128];
  std::snprintf(want, sizeof want, "Frame { ip: 0x%llx, symbol_address: 0x%llx }", frames[0].ip,
                frames[0].sym);
  EXPECT_EQ(first, want);

  // "{}" shows the frames from the caller on (the null one left out), "{:#}"
  // every frame.
  size_t open = r.out.find("\n[") + 2, close = r.out.find("]\n[", open);
  std::vector<FrameLine> plain = parse_listing(lines_of(r.out.substr(open, close - open)), false);
  size_t open2 = close + 3, close2 = r.out.find("]\n[", open2);
  std::vector<FrameLine> alt = parse_listing(lines_of(r.out.substr(open2, close2 - open2)), true);
  if (!names_resolved()) {
    EXPECT_EQ(plain.size(), frames.size() - shown - 1);
    ASSERT_EQ(alt.size(), frames.size());
    for (size_t i = 0; i < alt.size(); ++i) EXPECT_EQ(alt[i].ip, frames[i].ip);
    EXPECT_NE(r.out.find("\n[Backtrace []]\n"), std::string::npos) << r.out;
  } else {
    ASSERT_FALSE(plain.empty());
    EXPECT_NE(plain[0].name.find("force"), std::string::npos) << plain[0].name;
    EXPECT_NE(r.out.find("\n[Backtrace [{ fn: \""), std::string::npos) << r.out;
  }
}

TEST(Backtrace, CaptureWhileUnwindingAPanic) {
  auto r = probe({"unwinding"});
  ASSERT_EQ(r.exit_code, 101) << describe(r);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, std::regex("unwinding capture captured ([0-9]+)\n")))
      << r.out;
  EXPECT_GT(std::stoul(m[1]), 4u);
}

TEST(Backtrace, OutOfMemoryReportPrintsTheListing) {
#ifdef ORVA_SANITIZED
  GTEST_SKIP() << "the interposer replaces malloc, which the sanitizer runtime owns";
#endif
  for (const char* style : {"1", "full"}) {
    ChildSpec spec{.program = program_path("backtrace_probe"), .args = {"oom"}};
    spec.fault_preload = true;
    spec.env = {{"ORVA_FAULT_ALLOC_FAIL_MIN", "1048576"}, {"ZELK_BACKTRACE", style}};
    auto r = run_child(spec);
    EXPECT_EQ(r.signal, SIGABRT) << describe(r);
    std::string before;
    std::vector<std::string> body;
    ASSERT_TRUE(split_at_header(r.err, before, body)) << r.err;
    EXPECT_EQ(before, "memory allocation of 1048576 bytes failed\n");
    bool full = std::string(style) == "full";
    if (!full) {
      ASSERT_FALSE(body.empty());
      EXPECT_EQ(body.back() + "\n", NOTE);
      body.pop_back();
    }
    std::vector<FrameLine> frames = parse_listing(body, full);
    if (full) {
      EXPECT_GT(frames.size(), 8u);
    }
    if (names_resolved()) {
      bool seen = false;
      for (auto& f : frames) seen = seen || f.name.find("oom") != std::string::npos;
      EXPECT_TRUE(seen) << r.err;
    } else if (!full) {
      EXPECT_TRUE(frames.empty());
    }
  }
}

TEST(Backtrace, ConcurrentReportsStayWholeWhileOthersCapture) {
  for (int round = 0; round < 3; ++round) {
    auto r = probe({"storm"}, {{"ZELK_BACKTRACE", "full"}});
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    static const std::regex head(
        R"(^\nthread '<unnamed>' \([0-9]+\) panicked at src/demo\.zk:7:9:\nworker ([0-7]) gives up\nstack backtrace:\n)");
    std::string rest = r.err;
    std::set<std::string> workers;
    while (!rest.empty()) {
      std::smatch m;
      ASSERT_TRUE(std::regex_search(rest, m, head, std::regex_constants::match_continuous))
          << "round " << round << ": " << rest.substr(0, 400);
      workers.insert(m[1]);
      rest = rest.substr(m.length(0));
      size_t next = rest.find("\nthread '");
      std::string listing = rest.substr(0, next);
      rest = next == std::string::npos ? "" : rest.substr(next);
      std::vector<FrameLine> frames = parse_listing(lines_of(listing), true);
      EXPECT_GT(frames.size(), 5u);
    }
    EXPECT_EQ(workers.size(), 8u);
  }
}

// Panics inside the machinery, reached through a program whose allocator
// refuses one chosen allocation and whose allocation-failure hook panics.
// Its panic hook writes one line per panic and leaves the backtrace lock
// alone.
TEST(Backtrace, APanicOutOfTheWalkAborts) {
  auto r = run_child(ChildSpec{.program = program_path("backtrace_faults"), .args = {"walk"}});
  EXPECT_EQ(r.signal, SIGABRT) << describe(r);
  EXPECT_EQ(r.err,
            "hook: demo: allocation refused\n"
            "hook: cannot panic during the backtrace function\n"
            "hook: panic in a function that cannot unwind\n"
            "thread caused non-unwinding panic. aborting.\n");
}

TEST(Backtrace, AResolutionThatPanicsPoisonsTheCapture) {
  auto r = run_child(ChildSpec{.program = program_path("backtrace_faults"), .args = {"resolve"}});
  EXPECT_EQ(r.exit_code, 0) << describe(r);
  EXPECT_EQ(r.err,
            "hook: demo: allocation refused\n"
            "caught: demo: allocation refused\n"
            "hook: LazyLock instance has previously been poisoned\n"
            "caught: LazyLock instance has previously been poisoned\n");
}

// The library's own hooks, raised on a thread that holds the backtrace lock
// for a capture or a resolution, report without waiting on that lock (which
// would never be released) and without walking the stack again.
TEST(Backtrace, TheLibrarysHooksInsideACaptureDoNotWaitOnThemselves) {
  auto oom = run_child(ChildSpec{.program = program_path("backtrace_faults"),
                                 .args = {"walk", "default"},
                                 .env = {{"ZELK_BACKTRACE", "1"}}});
  EXPECT_FALSE(oom.timed_out) << describe(oom);
  EXPECT_EQ(oom.signal, SIGABRT) << describe(oom);
  const std::string skip =
      " bytes failed\nskipping backtrace printing to avoid potential recursion\n";
  EXPECT_EQ(oom.err.rfind("memory allocation of ", 0), 0u) << oom.err;
  EXPECT_NE(oom.err.find(skip), std::string::npos) << oom.err;
  EXPECT_EQ(oom.err.find("stack backtrace:"), std::string::npos) << oom.err;

  auto panic = run_child(ChildSpec{.program = program_path("backtrace_faults"),
                                   .args = {"resolve", "default-panic"},
                                   .env = {{"ZELK_BACKTRACE", "1"}}});
  EXPECT_FALSE(panic.timed_out) << describe(panic);
  EXPECT_EQ(panic.exit_code, 0) << describe(panic);
  const size_t report =
      panic.err.find("panicked at src/faults.zk:3:1:\ndemo: allocation refused\n");
  const size_t caught = panic.err.find("caught: demo: allocation refused\n");
  ASSERT_NE(report, std::string::npos) << panic.err;
  ASSERT_NE(caught, std::string::npos) << panic.err;
  EXPECT_LT(report, caught);
  // No listing for the report raised inside the resolution.
  EXPECT_EQ(panic.err.substr(report, caught - report).find("stack backtrace:"), std::string::npos)
      << panic.err;
  EXPECT_NE(panic.err.find("caught: LazyLock instance has previously been poisoned\n"),
            std::string::npos)
      << panic.err;
}

// Source paths below the working directory are shortened in the short form
// only. The child runs in the source tree, which holds the program's and the
// library's sources alike; the program's frames are compared exactly, with
// only the line and column numbers masked.
TEST(Backtrace, ShortListingShortensPathsBelowTheWorkingDirectory) {
  if (!names_resolved()) GTEST_SKIP() << "no names or files resolved";
  std::string root = __FILE__;
  for (int i = 0; i < 3; ++i) root = root.substr(0, root.rfind('/'));
  auto in_root = [&](const char* style) {
    ChildSpec spec{.program = "/usr/bin/env",
                   .args = {"-C", root, program_path("backtrace_probe"), "omit", "2"}};
    spec.env = {{"ZELK_BACKTRACE", style}};
    spec.unset_env = {"ZELK_LIB_BACKTRACE"};
    return run_child(spec);
  };
  auto r = in_root("1");
  ASSERT_EQ(r.exit_code, 101) << describe(r);
  std::string before;
  std::vector<std::string> body;
  ASSERT_TRUE(split_at_header(r.err, before, body)) << r.err;
  expect_report_line(before, "after the hidden run");
  static const std::regex line_col(":[0-9]+:[0-9]+$");
  std::string tail;
  unsigned long first = 0;
  bool in_program = false;
  for (const std::string& l : body) {
    if (l.find("             at ") == 0) {
      EXPECT_EQ(l.compare(16, 2, "./"), 0) << l;
    }
    if (!in_program && l.find(": _ZN4demo2p1Ev") != std::string::npos) {
      in_program = true;
      first = std::stoul(l);
    }
    if (in_program) tail += std::regex_replace(l, line_col, ":L:C") + "\n";
  }
  // The callable zelk_main hands to the begin marker is inlined into it, or
  // not (unoptimised builds): its name is either form.
  tail = std::regex_replace(tail, std::regex(": (operator\\(\\)|_ZZL9zelk_mainvENKUlvE_clEv)\n"),
                            ": zelk_main's callable\n");
  auto frame = [&](unsigned long k, const char* name) {
    char idx[16];
    std::snprintf(idx, sizeof idx, "%4lu: ", first + k);
    return std::string(idx) + name +
           "\n             at ./tests/programs/bin/backtrace_probe.cpp:L:C\n";
  };
  EXPECT_EQ(tail, frame(0, "_ZN4demo2p1Ev") + frame(1, "_ZN4demo8p1_entryEv") +
                      "      [... omitted 2 frames ...]\n" + frame(2, "_ZN4demo2p2Ev") +
                      frame(3, "_ZN4demo3runEv") + frame(4, "zelk_main's callable") + NOTE)
      << r.err;

  // The full form keeps every path whole.
  r = in_root("full");
  ASSERT_EQ(r.exit_code, 101) << describe(r);
  ASSERT_TRUE(split_at_header(r.err, before, body)) << r.err;
  size_t under_root = 0;
  for (const std::string& l : body) {
    std::string at = std::string(18, ' ') + "             at ";
    if (l.compare(0, at.size(), at) != 0) continue;
    EXPECT_NE(l.compare(at.size(), 6, "./src/"), 0) << l;
    EXPECT_NE(l.compare(at.size(), 8, "./tests/"), 0) << l;
    if (l.compare(at.size(), root.size() + 1, root + "/") == 0) ++under_root;
  }
  EXPECT_GT(under_root, 5u) << r.err;
}
