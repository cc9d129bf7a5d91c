// The builder's configuration and names arriving as growable strings.
#include <gtest/gtest.h>

#include <string>

#include <orva/thread/builder.hpp>
#include <orva/thread/thread.hpp>

using orva::string::String;
using orva::thread::builder::Builder;
using orva::thread::id::ThreadId;
using orva::thread::thread::Thread;

namespace {

// Checks that a builder holds the last name and stack size given to it, and that the name it gives
// up can be passed to a new Thread handle. Strings are compared through a helper that copies by
// pointer and length, so the comparison needs no terminator.
std::string text(orva::Str s) { return std::string(s.ptr, s.len); }

TEST(Builder, ALaterNameReplacesTheEarlierOne) {
  Builder b =
      Builder::new_().name(String::from("first")).stack_size(1 << 20).name(String::from("second"));
  ASSERT_TRUE(b.get_name().is_some());
  EXPECT_EQ(text(b.get_name()->as_str()), "second");
  ASSERT_TRUE(b.get_stack_size().is_some());
  EXPECT_EQ(*b.get_stack_size(), 1u << 20);
  EXPECT_FALSE(b.hooks_suppressed());
  // Taking the name moves it out: the caller gets "second" and the builder is left with none.
  auto n = b.take_name();
  ASSERT_TRUE(n.is_some());
  EXPECT_EQ(text(n->as_str()), "second");
  EXPECT_TRUE(b.get_name().is_none());
}

TEST(Builder, DefaultsAreEmpty) {
  Builder b = Builder::new_().no_hooks();
  EXPECT_TRUE(b.get_name().is_none());
  EXPECT_TRUE(b.get_stack_size().is_none());
  EXPECT_TRUE(b.hooks_suppressed());
}

TEST(Builder, ItsNameBecomesTheHandlesName) {
  // The empty name must still count as a name, unlike the unnamed handle below. The last entry
  // holds a three-byte UTF-8 character.
  const char* names[] = {"", "w", "a name longer than sixteen bytes", "\xe2\x9c\x93 done"};
  for (const char* name : names) {
    Builder b = Builder::new_().name(String::from(orva::Str::from_cstr(name)));
    Thread t = Thread::new_(ThreadId{7}, b.take_name());
    ASSERT_TRUE(t.name().is_some()) << name;
    EXPECT_EQ(text(*t.name()), name);
    EXPECT_STREQ(t.cname(), name);
    // Handles are released by hand, after the last use of their name.
    t.drop();
  }
  Thread unnamed = Thread::new_(ThreadId{8}, Builder::new_().take_name());
  EXPECT_TRUE(unnamed.name().is_none());
  unnamed.drop();
}

}  // namespace
