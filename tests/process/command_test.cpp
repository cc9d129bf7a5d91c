// Command descriptions: program kinds, the NUL rule, environment changes and
// the child's environment, stream dispositions and both debug forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include <orva/panic.hpp>
#include <orva/panicking.hpp>
#include <orva/panicking/hook.hpp>
#include <orva/process.hpp>

#include "support/render.hpp"

namespace {

namespace pc = orva::sys::process::unix::common;
using orva::process::Command;
using orva::process::Stdio;

// Copies by length, so bytes after a NUL would show up in a comparison; the CStr form below stops
// at the first NUL.
std::string str(orva::ffi::OsStr s) {
  auto b = s.as_encoded_bytes();
  return std::string(reinterpret_cast<const char*>(b.ptr), b.len);
}
std::string str(orva::ffi::CStr s) { return s.as_ptr(); }
// Built from pointer and length, which lets the tests pass embedded NULs and bytes that are not
// valid UTF-8.
orva::ffi::OsStr os(const std::string& s) {
  return orva::ffi::OsStr(orva::Bytes(s.data(), s.size()));
}

// Holds only what follows argument zero: for "ls" with "-l" the result is just "-l".
std::vector<std::string> args_of(const Command& c) {
  std::vector<std::string> out;
  auto it = c.get_args();
  while (auto a = it.next()) out.push_back(str(*a));
  return out;
}

// A leading slash makes the program absolute, a slash elsewhere makes it relative, and no slash,
// even in an empty name, means a lookup in the search path. The long names repeat the rule, so the
// answer must not depend on length.
TEST(Command, ProgramKindFollowsTheSlashes) {
  struct Case {
    const char* program;
    pc::ProgramKind kind;
  } cases[] = {
      {"ls", pc::ProgramKind::PathLookup},
      {"./ls", pc::ProgramKind::Relative},
      {"a/b", pc::ProgramKind::Relative},
      {"/bin/ls", pc::ProgramKind::Absolute},
      {"", pc::ProgramKind::PathLookup},
      {"a-rather-long-program-name", pc::ProgramKind::PathLookup},
      {"a-rather-long-program-name/x", pc::ProgramKind::Relative},
      {"/a-rather-long-program-name", pc::ProgramKind::Absolute},
  };
  for (const Case& c : cases) {
    Command cmd(c.program);
    EXPECT_EQ(cmd.as_inner().get_program_kind(), c.kind) << c.program;
    EXPECT_EQ(str(cmd.get_program()), c.program);
    // Argument zero starts as a copy of the program.
    EXPECT_EQ(str(cmd.as_inner().get_argv()[0]), c.program);
    EXPECT_EQ(cmd.as_inner().get_argv().len(), 1u);
    // The length leaves out the null pointer that closes the array, as the exec family requires;
    // it sits at index len().
    EXPECT_EQ(cmd.as_inner().get_argv().as_ptr()[1], nullptr);
  }
}

// A C string cannot carry an inner NUL, so a placeholder takes the argument's place and a flag on
// the command records it. Later arguments keep their positions.
TEST(Command, StringsHoldingNulAreReplacedAndRemembered) {
  Command plain("ls");
  plain.arg("-l");
  EXPECT_FALSE(plain.as_inner().saw_nul());

  Command a("ls");
  // The explicit length of 3 keeps the NUL and the "y" after it, which construction from the bare
  // literal would cut off.
  a.arg(os(std::string("x\0y", 3))).arg("z");
  EXPECT_TRUE(a.as_inner().saw_nul());
  EXPECT_EQ(args_of(a), (std::vector<std::string>{"<string-with-nul>", "z"}));
  auto args = a.get_args();
  EXPECT_EQ(args.len(), 2u);
  EXPECT_EQ(orva_test::show<"{:?}">(args), "[\"<string-with-nul>\", \"z\"]");
  // Taking from the back shortens the same range that next() walks, so the length falls from 2 to
  // 1.
  EXPECT_EQ(str(*args.next_back()), "z");
  EXPECT_EQ(args.len(), 1u);

  Command p(os(std::string("l\0s", 3)));
  EXPECT_TRUE(p.as_inner().saw_nul());
  EXPECT_EQ(str(p.get_program()), "<string-with-nul>");

  Command d("ls");
  // A NUL at the very end counts too, though a C string would read the same with or without it.
  d.current_dir(os(std::string("/t\0", 3)));
  EXPECT_TRUE(d.as_inner().saw_nul());
  EXPECT_EQ(str(*d.as_inner().get_current_dir()), "<string-with-nul>");

  Command z("ls");
  z.arg0(os(std::string("\0", 1)));
  EXPECT_TRUE(z.as_inner().saw_nul());
}

TEST(Command, EnvironmentChangesAndTheChildEnvironment) {
  // One variable is there to be overridden and one to be removed. Both are unset at the end so
  // that later tests do not inherit them.
  ASSERT_EQ(setenv("ORVA_CMD_PARENT", "from-parent", 1), 0);
  ASSERT_EQ(setenv("ORVA_CMD_GONE", "x", 1), 0);
  {
    Command c("env");
    // None means that no change was recorded, which differs from an environment that is present
    // but empty, as tested further down.
    EXPECT_TRUE(c.as_inner_mut().capture_env().is_none());
    EXPECT_FALSE(c.as_inner().env().have_changed_path());
  }
  {
    Command c("env");
    // Covers the three kinds of change: adding a new name, removing an inherited one and
    // overriding an inherited one.
    c.env("ORVA_CMD_NEW", "1").env_remove("ORVA_CMD_GONE").env("ORVA_CMD_PARENT", "over");
    auto envp = c.as_inner_mut().capture_env();
    ASSERT_TRUE(envp.is_some());
    std::vector<std::string> got;
    for (orva::usize i = 0; i < envp->len(); ++i) got.push_back(str((*envp)[i]));
    EXPECT_EQ(envp->as_ptr()[envp->len()], nullptr);
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
    auto has = [&](const std::string& s) {
      return std::find(got.begin(), got.end(), s) != got.end();
    };
    EXPECT_TRUE(has("ORVA_CMD_NEW=1"));
    EXPECT_TRUE(has("ORVA_CMD_PARENT=over"));
    EXPECT_FALSE(has("ORVA_CMD_GONE=x"));
    // Every other parent variable comes along.
    orva::usize parent_count = 0;
    for (char** e = environ; *e; ++e) ++parent_count;
    // The override replaces an entry in place and so does not alter the count. With one name added
    // and one removed, the total equals the parent's.
    EXPECT_EQ(got.size(), parent_count);  // +1 new, -1 removed
    EXPECT_FALSE(c.as_inner().saw_nul());
  }
  {
    // Cleared with nothing set: only the terminator.
    Command c("env");
    c.env_clear();
    auto envp = c.as_inner_mut().capture_env();
    ASSERT_TRUE(envp.is_some());
    EXPECT_EQ(envp->len(), 0u);
    EXPECT_EQ(envp->as_ptr()[0], nullptr);
    // Clearing drops PATH along with the rest, so it counts as a change of PATH even though that
    // name was never mentioned.
    EXPECT_TRUE(c.as_inner().env().have_changed_path());
  }
  {
    // After env_clear a removal leaves no entry; before it, one marked absent.
    Command c("env");
    // Once the environment is cleared there is nothing inherited to hide, so removing X records
    // nothing, and removing A simply deletes the entry just set.
    c.env_clear().env("A", "1").env_remove("X").env_remove("A");
    EXPECT_EQ(orva_test::show<"{:?}">(c.as_inner().env()), "CommandEnv { clear: true, vars: {} }");
    Command d("env");
    d.env("A", "1").env_remove("X");
    EXPECT_EQ(orva_test::show<"{:?}">(d.as_inner().env()),
              "CommandEnv { clear: false, vars: {\"A\": Some(\"1\"), \"X\": None} }");
    // The removals are printed before the assignments, so X comes ahead of A here although the map
    // holds A first.
    EXPECT_EQ(orva_test::show<"{:?}">(d), "env -u X A=\"1\" \"env\"");
  }
  {
    // A value holding NUL is left out and marks the command.
    Command c("env");
    c.env_clear().env("OK", "1").env("BAD", os(std::string("a\0b", 3)));
    // Unlike arguments, environment values are not checked when they are set. The flag goes up
    // only when capture_env() builds the "KEY=value" strings, so it has to be read after that
    // call.
    EXPECT_FALSE(c.as_inner().saw_nul());
    auto envp = c.as_inner_mut().capture_env();
    ASSERT_EQ(envp->len(), 1u);
    EXPECT_EQ(str((*envp)[0]), "OK=1");
    EXPECT_TRUE(c.as_inner().saw_nul());
  }
  {
    Command c("env");
    c.env("PATH", "/nowhere");
    EXPECT_TRUE(c.as_inner().env().have_changed_path());
    Command d("env");
    d.env_remove("PATH");
    EXPECT_TRUE(d.as_inner().env().have_changed_path());
    Command e("env");
    // The key must be exactly PATH; a longer name that starts with it does not count.
    e.env("PATH2", "x");
    EXPECT_FALSE(e.as_inner().env().have_changed_path());
  }
  {
    // The resolved view and the change view, in key order.
    Command c("env");
    // Inserted in reverse, so the sorted results below come from the map's key order and not from
    // the order of the calls. The clear keeps the parent's variables out, which makes the resolved
    // length exactly 2.
    c.env_clear().env("PATH2", "2").env("PATH", "1");
    auto resolved = c.get_resolved_envs();
    EXPECT_EQ(resolved.len(), 2u);
    std::vector<std::string> keys;
    while (auto e = resolved.next())
      keys.push_back(str(e->key.as_slice()) + "=" + str(e->value.as_slice()));
    EXPECT_EQ(keys, (std::vector<std::string>{"PATH=1", "PATH2=2"}));
    auto changes = c.get_envs();
    EXPECT_EQ(*changes.len(), 2u);
    auto first = changes.next();
    EXPECT_EQ(str(first->key), "PATH");
    EXPECT_EQ(str(*first->value), "1");
    // The debug form shows what is still to come: PATH was taken by next() above, so only PATH2 is
    // left.
    EXPECT_EQ(orva_test::show<"{:?}">(changes), "CommandEnvs { iter: {\"PATH2\": Some(\"2\")} }");
  }
  unsetenv("ORVA_CMD_PARENT");
  unsetenv("ORVA_CMD_GONE");
}

TEST(Command, ChrootImpliesTheRootAsWorkingDirectory) {
  Command c("ls");
  c.chroot("/jail");
  ASSERT_TRUE(c.get_current_dir().is_some());
  EXPECT_EQ(str(c.get_current_dir()->as_os_str()), "/");
  Command d("ls");
  // The root becomes the working directory only if none was chosen before, so the earlier "/srv"
  // survives the chroot call.
  d.current_dir("/srv").chroot("/jail");
  EXPECT_EQ(str(d.get_current_dir()->as_os_str()), "/srv");
  EXPECT_EQ(str(d.as_inner().get_chroot()->as_c_str()), "/jail");
}

// The parts follow a fixed order, whatever the order of the calls: the directory change, the
// environment changes, the program, then the arguments. If argument zero differs from the program,
// the program is shown in brackets ahead of it, as in ["ls"] "busybox" "x". Variable names are
// unquoted, so a bad byte in a name turns into the replacement character, while in a quoted value
// it is escaped as \xFF.
TEST(Command, PlainDebugFormIsAShellLine) {
  struct Case {
    std::function<void(Command&)> build;
    const char* want;
  } cases[] = {
      {[](Command& c) { c.arg("-l"); }, "\"ls\" \"-l\""},
      {[](Command& c) { c.arg("-l").current_dir("/tmp").env_remove("X").env("FOO", "bar"); },
       "cd \"/tmp\" && env -u X FOO=\"bar\" \"ls\" \"-l\""},
      {[](Command& c) { c.env_remove("B").env_remove("A"); }, "env -u A -u B \"ls\""},
      {[](Command& c) { c.env_clear().env("A", "1"); }, "env -i A=\"1\" \"ls\""},
      {[](Command& c) { c.arg0("busybox").arg("x"); }, "[\"ls\"] \"busybox\" \"x\""},
      {[](Command& c) { c.arg("say \"hi\"\n"); }, "\"ls\" \"say \\\"hi\\\"\\n\""},
      {[](Command& c) { c.arg("caf\xc3\xa9").arg(os("\xff")); },
       "\"ls\" \"caf\xc3\xa9\" \"\\xFF\""},
      {[](Command& c) { c.env(os("K\xff"), os("v\xff")); }, "K\xef\xbf\xbd=\"v\\xFF\" \"ls\""},
  };
  for (const Case& c : cases) {
    Command cmd("ls");
    c.build(cmd);
    EXPECT_EQ(orva_test::show<"{:?}">(cmd), c.want);
  }
}

// Fields that were not set are left out, except create_pidfd, which is printed even when false.
// The args list starts with argument zero, so a command without arguments still shows one entry.
// The setsid call below adds no line of its own.
TEST(Command, AlternateDebugFormIsAStructure) {
  Command c("ls");
  EXPECT_EQ(orva_test::show<"{:#?}">(c),
            "Command {\n"
            "    program: \"ls\",\n"
            "    args: [\n"
            "        \"ls\",\n"
            "    ],\n"
            "    create_pidfd: false,\n"
            "}");
  Command d("/bin/sh");
  orva::u32 groups[] = {4, 27};
  d.arg("-c")
      .env_remove("X")
      .current_dir("/tmp")
      .uid(0)
      .gid(1)
      .groups(orva::Slice<const orva::u32>(groups))
      .stdout(Stdio::piped())
      .stderr(Stdio::null())
      .process_group(0)
      .create_pidfd(true)
      .setsid(true);
  EXPECT_EQ(orva_test::show<"{:#?}">(d),
            "Command {\n"
            "    program: \"/bin/sh\",\n"
            "    args: [\n"
            "        \"/bin/sh\",\n"
            "        \"-c\",\n"
            "    ],\n"
            "    env: CommandEnv {\n"
            "        clear: false,\n"
            "        vars: {\n"
            "            \"X\": None,\n"
            "        },\n"
            "    },\n"
            "    cwd: Some(\n"
            "        \"/tmp\",\n"
            "    ),\n"
            "    uid: Some(\n"
            "        0,\n"
            "    ),\n"
            "    gid: Some(\n"
            "        1,\n"
            "    ),\n"
            "    groups: Some(\n"
            "        [\n"
            "            4,\n"
            "            27,\n"
            "        ],\n"
            "    ),\n"
            "    stdout: Some(\n"
            "        MakePipe,\n"
            "    ),\n"
            "    stderr: Some(\n"
            "        Null,\n"
            "    ),\n"
            "    pgroup: Some(\n"
            "        0,\n"
            "    ),\n"
            "    create_pidfd: true,\n"
            "}");
  // The one-line alternate without pretty printing is not a thing: {:#?}
  // is the alternate flag. The public disposition hides its inside.
  EXPECT_EQ(orva_test::show<"{:?}">(Stdio::piped()), "Stdio { .. }");
}

TEST(Command, DispositionDebugForms) {
  int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  // Expects descriptors 0 to 2 to be open already, so that open() hands out a higher number.
  ASSERT_GE(fd, 3);
  struct Case {
    pc::Stdio s;
    std::string want;
  };
  std::vector<Case> cases;
  cases.push_back({pc::Stdio::inherit(), "Inherit"});
  cases.push_back({pc::Stdio::null(), "Null"});
  cases.push_back({pc::Stdio::make_pipe(), "MakePipe"});
  // This disposition takes over the descriptor, so the test must not close it. The one built from
  // borrow_raw(2) only refers to standard error and leaves it open.
  cases.push_back({pc::Stdio::fd(orva::sys::fd::unix::FileDesc::from_raw_fd(fd)),
                   "Fd(OwnedFd { fd: " + std::to_string(fd) + " })"});
  cases.push_back({pc::Stdio::static_fd(orva::os::fd::BorrowedFd::borrow_raw(2)),
                   "StaticFd(BorrowedFd { fd: 2 })"});
  for (const Case& c : cases) EXPECT_EQ(orva_test::show<"{:?}">(c.s), c.want);
  cases.clear();
  // The owned descriptor went with its disposition.
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
}

// Masks out the other status flags, so the result can be compared directly with O_RDONLY or
// O_WRONLY.
int access_mode(int fd) { return ::fcntl(fd, F_GETFL) & O_ACCMODE; }

TEST(Command, DispositionsBecomeChildDescriptors) {
  {
    // Standard input reads /dev/null, output writes it; both close-on-exec.
    auto in = pc::to_child_stdio(pc::Stdio::null(), true);
    // The flag says whether the child will read from the stream: true for standard input, false
    // for the two outputs. It picks the open mode here and the pipe end further down.
    auto out = pc::to_child_stdio(pc::Stdio::null(), false);
    ASSERT_TRUE(in.is_ok() && out.is_ok());
    // The results still own these descriptors, so the plain numbers are valid only as long as in
    // and out live.
    int i = *in.value().child.fd(), o = *out.value().child.fd();
    EXPECT_EQ(access_mode(i), O_RDONLY);
    EXPECT_EQ(access_mode(o), O_WRONLY);
    // The flag keeps the original from leaking into the new program. A copy made with dup2 onto 0,
    // 1 or 2 does not inherit it and stays open across exec.
    EXPECT_EQ(::fcntl(i, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    EXPECT_TRUE(in.value().parent.is_none());
  }
  {
    // A pipe for standard input: the child reads, the parent writes.
    auto r = pc::to_child_stdio(pc::Stdio::make_pipe(), true);
    ASSERT_TRUE(r.is_ok());
    int child = *r.value().child.fd();
    ASSERT_TRUE(r.value().parent.is_some());
    int parent = r.value().parent->as_raw_fd();
    EXPECT_EQ(access_mode(child), O_RDONLY);
    EXPECT_EQ(access_mode(parent), O_WRONLY);
    EXPECT_EQ(r.value().child.kind(), pc::ChildStdio::Kind::Owned);
  }
  {
    // An owned low descriptor (here 0, for a while a copy of /dev/null)
    // moves above 2 first, so arranging the child's 0 to 2 cannot overwrite
    // it; a higher one is passed as it is and stays the command's.
    int saved = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
    int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::dup2(devnull, 0), 0);
    ::close(devnull);
    {
      // Takes ownership of descriptor 0 itself, so the end of this block closes it. The duplicate
      // in moved is a separate descriptor with its own owner.
      pc::Stdio zero = pc::Stdio::fd(orva::sys::fd::unix::FileDesc::from_raw_fd(0));
      auto moved = pc::to_child_stdio(zero, false);
      ASSERT_TRUE(moved.is_ok());
      EXPECT_GT(*moved.value().child.fd(), 2);
      EXPECT_EQ(moved.value().child.kind(), pc::ChildStdio::Kind::Owned);
    }
    EXPECT_EQ(::fcntl(0, F_GETFD), -1);  // the disposition owned it
    // Puts standard input back at once. While 0 is free, the next open() in this process would
    // receive that number.
    ASSERT_EQ(::dup2(saved, 0), 0);
    ::close(saved);

    auto borrowed =
        pc::to_child_stdio(pc::Stdio::static_fd(orva::os::fd::BorrowedFd::borrow_raw(1)), false);
    ASSERT_TRUE(borrowed.is_ok());
    // A borrowed low descriptor is duplicated above 2 as well. The copy belongs to the result, and
    // descriptor 1 itself stays open.
    EXPECT_GT(*borrowed.value().child.fd(), 2);
    EXPECT_EQ(borrowed.value().child.kind(), pc::ChildStdio::Kind::Owned);

    int high = ::fcntl(1, F_DUPFD_CLOEXEC, 10);
    // The kept result below only names this descriptor, as its Explicit kind shows, so h has to
    // outlive it. Declared earlier, it is also destroyed later.
    pc::Stdio h = pc::Stdio::fd(orva::sys::fd::unix::FileDesc::from_raw_fd(high));
    auto kept = pc::to_child_stdio(h, false);
    ASSERT_TRUE(kept.is_ok());
    EXPECT_EQ(kept.value().child.kind(), pc::ChildStdio::Kind::Explicit);
    EXPECT_EQ(*kept.value().child.fd(), high);
  }
  {
    // Only the streams with a disposition get a descriptor.
    Command c("ls");
    // Duplicated from 3 upwards, so the number is already above 2 and is passed on as Explicit
    // without another copy.
    c.stderr(Stdio::from_fd(orva::os::fd::OwnedFd::from_raw_fd(::fcntl(1, F_DUPFD_CLOEXEC, 3))));
    // The first argument stands in for streams without a disposition of their own. The second says
    // whether standard input may use it too; with false it reads /dev/null instead, as the next
    // block checks.
    auto r = c.as_inner_mut().setup_io(pc::Stdio::inherit(), true);
    ASSERT_TRUE(r.is_ok());
    // These names refer into r, so r must stay alive while they are used, and the descriptors
    // close along with it.
    auto& [ours, theirs] = r.value();
    EXPECT_EQ(theirs.stdin_.kind(), pc::ChildStdio::Kind::Inherit);
    EXPECT_EQ(theirs.stdout_.kind(), pc::ChildStdio::Kind::Inherit);
    EXPECT_EQ(theirs.stderr_.kind(), pc::ChildStdio::Kind::Explicit);
    EXPECT_TRUE(ours.stdin_.is_none());
  }
  {
    // Default MakePipe without standard input: input from /dev/null, two pipes.
    Command c("ls");
    auto r = c.as_inner_mut().setup_io(pc::Stdio::make_pipe(), false);
    ASSERT_TRUE(r.is_ok());
    auto& [ours, theirs] = r.value();
    EXPECT_TRUE(ours.stdin_.is_none());
    EXPECT_TRUE(ours.stdout_.is_some());
    EXPECT_TRUE(ours.stderr_.is_some());
    EXPECT_EQ(access_mode(*theirs.stdin_.fd()), O_RDONLY);
  }
  {
    // A bad borrowed descriptor fails with the OS error.
    auto r =
        pc::to_child_stdio(pc::Stdio::static_fd(orva::os::fd::BorrowedFd::borrow_raw(987)), false);
    // The test relies on 987 not being an open descriptor. The failure shows up here in the
    // parent, as an Err, before there is any child.
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.error().raw_os_error(), EBADF);
  }
}

TEST(Command, ArgumentIndexPanicsPastTheEnd) {
  Command c("ls");
  // The panic is expected, so a silent hook keeps its report out of the test output.
  orva::panicking::set_hook_fn([](const orva::panic::PanicHookInfo&) {});
  auto r = orva::panic::catch_unwind([&] { (void)c.as_inner().get_argv()[3]; });
  // Taken off before the first assertion: a failing ASSERT returns from the test at once and would
  // otherwise leave later tests with the silent hook.
  orva::panicking::take_hook().destroy();
  ASSERT_TRUE(r.is_err());
  // This text points into the payload, so it is copied into a std::string before the payload is
  // destroyed below.
  orva::Str s = orva::panicking::payload_as_str(r.error().as_ref());
  EXPECT_EQ(std::string(s.ptr, s.len), "index out of bounds: the len is 1 but the index is 3");
  r.error().destroy();
}

}  // namespace
