// The default report, custom hooks and the abort paths of the panic handler,
// each in a fresh process (the note is once per process, the hook is global).
#include <gtest/gtest.h>

#include <csignal>
#include <map>

#include "panicking/report_text.hpp"
#include "support/child.hpp"

using orva_test::BACKTRACE_NOTE;
using orva_test::ChildResult;
using orva_test::ChildSpec;
using orva_test::describe;
using orva_test::mask_listings;
using orva_test::mask_tid;
using orva_test::program_path;
using orva_test::run_child;

namespace {

ChildResult report(const std::string& mode, const char* backtrace = nullptr) {
  ChildSpec spec{.program = program_path("panic_report"), .args = {mode}};
  if (backtrace)
    spec.env = {{"ZELK_BACKTRACE", backtrace}};
  else
    spec.unset_env = {"ZELK_BACKTRACE"};
  return run_child(spec);
}

const std::string BOOM = "\nthread 'main' (TID) panicked at src/main.zk:2:5:\nboom\n";
const std::string FORMATTED =
    "\nthread 'main' (TID) panicked at src/main.zk:2:5:\nanswer is    42\n";

TEST(PanicReport, MessageAndThreadName) {
  struct Case {
    const char* mode;
    int status;
    std::string err;
  } cases[] = {
      {"plain", 101, BOOM + BACKTRACE_NOTE},
      {"formatted", 101, FORMATTED + BACKTRACE_NOTE},
      {"unnamed_thread", 0,
       "\nthread '<unnamed>' (TID) panicked at src/main.zk:2:5:\nanswer is    42\n" +
           BACKTRACE_NOTE},
      {"named_thread", 0,
       "\nthread 'worker' (TID) panicked at src/main.zk:2:5:\nin the worker\n" + BACKTRACE_NOTE},
      // Longer than the 512-byte line buffer: written to the sink directly.
      {"long", 101,
       "\nthread 'main' (TID) panicked at src/main.zk:2:5:\n" + std::string(600, 'x') + "\n" +
           BACKTRACE_NOTE},
  };
  for (auto& c : cases) {
    auto r = report(c.mode);
    EXPECT_EQ(r.exit_code, c.status) << c.mode << "\n" << describe(r);
    EXPECT_EQ(mask_tid(r.err), c.err) << c.mode;
  }
}

// The id in parentheses is the kernel's id of the panicking thread, which the
// thread prints before it panics.
TEST(PanicReport, ThreadIdIsTheKernelThreadId) {
  auto r = report("unnamed_thread");
  ASSERT_EQ(r.out.rfind("tid=", 0), 0u) << describe(r);
  std::string tid = r.out.substr(4, r.out.find('\n') - 4);
  EXPECT_EQ(r.err, "\nthread '<unnamed>' (" + tid +
                       ") panicked at src/main.zk:2:5:\nanswer is    42\n" + BACKTRACE_NOTE);
}

TEST(PanicReport, NoteOncePerProcess) {
  auto r = report("twice");
  EXPECT_EQ(r.exit_code, 101) << describe(r);
  EXPECT_EQ(mask_tid(r.err), "\nthread 'main' (TID) panicked at src/main.zk:2:5:\nfirst\n" +
                                 BACKTRACE_NOTE + FORMATTED +
                                 "\nthread 'main' (TID) panicked at src/main.zk:2:5:\nthird\n");
}

TEST(PanicReport, BacktraceVariable) {
  struct Case {
    const char* value;  // nullptr: unset
    bool note;
  } cases[] = {{nullptr, true}, {"0", true}, {"1", false},
               {"full", false}, {"", false}, {"yes", false}};
  for (auto& c : cases) {
    auto r = report("plain", c.value);
    std::string name = c.value ? std::string("ZELK_BACKTRACE=") + c.value : "unset";
    EXPECT_EQ(r.exit_code, 101) << name;
    std::string err = mask_tid(r.err);
    // The report line comes first; with a backtrace requested the listing
    // follows it and there is no note.
    EXPECT_EQ(err.substr(0, BOOM.size()), BOOM) << name;
    EXPECT_EQ(err.find(BACKTRACE_NOTE) != std::string::npos, c.note) << name << "\n" << err;
    if (c.note) {
      EXPECT_EQ(err, BOOM + BACKTRACE_NOTE) << name;
    }
  }
}

TEST(PanicReport, StyleSetBeforeTheFirstPanicWinsOverTheEnvironment) {
  auto r = report("style_set_first", "1");
  EXPECT_EQ(mask_tid(r.err), BOOM + BACKTRACE_NOTE);
}

TEST(PanicReport, AbortPaths) {
  struct Case {
    const char* mode;
    std::string err;
  } cases[] = {
      {"nested_static",
       "panicked at src/hook.zk:10:1:\ninner\nthread panicked while processing panic. aborting.\n"},
      // A formatted payload has no static string: the message part is empty.
      {"nested_formatted",
       "panicked at src/hook.zk:10:1:\n\nthread panicked while processing panic. aborting.\n"},
      {"always_abort", "aborting due to panic at src/main.zk:2:5:\nvalue 5\n"},
      {"always_abort_static", "aborting due to panic at src/main.zk:2:5:\nplain text\n"},
      {"nounwind", "\nthread 'main' (TID) panicked at src/main.zk:2:5:\ncannot unwind\n" +
                       BACKTRACE_NOTE + "thread caused non-unwinding panic. aborting.\n"},
  };
  for (auto& c : cases) {
    auto r = report(c.mode);
    EXPECT_EQ(r.signal, SIGABRT) << c.mode << "\n" << describe(r);
    EXPECT_EQ(mask_tid(r.err), c.err) << c.mode;
  }
}

TEST(PanicHook, SetTakeAndTheDefaultCallable) {
  auto r = report("custom_hook");
  EXPECT_EQ(r.exit_code, 0) << describe(r);
  EXPECT_EQ(mask_tid(r.err),
            "first hook dropped\n"
            "second hook saw: answer is    42\n"
            "\nthread 'main' (TID) panicked at src/main.zk:2:5:\nback to the default\n" +
                BACKTRACE_NOTE +
                "second hook dropped\n"
                "\nthread 'main' (TID) panicked at src/main.zk:2:5:\ncalled by hand\n");
}

TEST(PanicHook, SetHookFromAPanickingThreadPanicsAndDropsTheHook) {
  auto r = report("set_hook_while_panicking");
  EXPECT_EQ(r.exit_code, 0) << describe(r);
  std::string err = mask_listings(mask_tid(r.err));
  std::string head = BOOM + BACKTRACE_NOTE + "cleanup runs\n\nthread 'main' (TID) panicked at ";
  ASSERT_EQ(err.substr(0, head.size()), head) << err;
  // The second report (a panic during unwinding: full backtrace, no note)
  // is followed by the refused hook's destruction and the catch.
  std::string tail =
      ":\ncannot modify the panic hook from a panicking thread\n[backtrace]\n"
      "refused hook dropped\n"
      "caught: cannot modify the panic hook from a panicking thread\n";
  ASSERT_GE(err.size(), tail.size());
  EXPECT_EQ(err.substr(err.size() - tail.size()), tail) << err;
}

TEST(PanicHook, ReplacementWaitsForARunningHook) {
  auto r = report("hook_replaced_while_running");
  EXPECT_EQ(r.exit_code, 0) << describe(r);
  EXPECT_EQ(r.err,
            "slow hook starts\n"
            "setter waits\n"
            "slow hook ends\n"
            "hook replaced\n"
            "new hook saw: after\n");
}

}  // namespace

namespace {

TEST(PanicReport, GoesToTheThreadsOutputCapture) {
  auto r = report("captured");
  EXPECT_EQ(r.exit_code, 0) << describe(r);
  EXPECT_EQ(mask_tid(r.err),
            "capture restored\ncaptured: [\nthread 'main' (TID) panicked at src/main.zk:2:5:\n"
            "into the capture\n" +
                BACKTRACE_NOTE + "]\n");
}

// The standard-output lock is released while a panic from a formatting
// function unwinds out of _print: the same thread and another one print
// afterwards (the text written before the panic stays buffered).
TEST(PanicReport, PrintLeavesStandardOutputUsable) {
  auto r = report("print_panics");
  EXPECT_EQ(r.exit_code, 0) << describe(r);
  EXPECT_EQ(r.out, "before main prints\nthread prints\n");
  EXPECT_EQ(
      mask_tid(r.err),
      "\nthread 'main' (TID) panicked at src/fmt.zk:1:1:\nformatting failed\n" + BACKTRACE_NOTE);
}

}  // namespace

namespace {

TEST(PanicReport, ConcurrentReportsDoNotInterleave) {
  auto r = report("concurrent", "0");
  ASSERT_EQ(r.exit_code, 0) << describe(r);
  std::string err = mask_tid(r.err);
  // The note comes once, right after the first report.
  auto note = err.find(BACKTRACE_NOTE);
  ASSERT_NE(note, std::string::npos);
  err.erase(note, BACKTRACE_NOTE.size());
  const std::string head = "\nthread '<unnamed>' (TID) panicked at src/main.zk:2:5:\n";
  std::map<char, int> seen;
  size_t pos = 0;
  while (pos < err.size()) {
    ASSERT_EQ(err.compare(pos, head.size(), head), 0) << "at " << pos;
    pos += head.size();
    char c = err[pos];
    ASSERT_EQ(err.compare(pos, 701, std::string(700, c) + "\n"), 0) << "at " << pos;
    pos += 701;
    ++seen[c];
  }
  EXPECT_EQ(seen.size(), 8u);
  for (auto& [c, n] : seen) EXPECT_EQ(n, 20) << c;
}

}  // namespace
