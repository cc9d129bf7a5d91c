// Copy-on-write text: appending, editing and conversion into strings.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <orva/borrow.hpp>
#include <orva/string.hpp>

namespace {

using orva::Str;
using orva::String;
using orva::u8;

std::string std_of(const String& s) { return std::string(s.as_str().ptr, s.len()); }
String make(const std::string& s) { return String::from(Str(s)); }

TEST(StringCow, AppendingAndConversions) {
  using Cow = orva::borrow::Cow<Str>;
  const char right[] = "right";
  {
    Cow c = Cow::borrowed("");
    c += Str(right, 5);
    EXPECT_TRUE(c.is_borrowed()) << "an empty left side borrows the right one";
    EXPECT_EQ(c.as_str().ptr, right);
  }
  {
    // Being owned makes no difference here: an empty left side still gives way to the borrowed
    // right one.
    Cow c = Cow::owned(String());
    c += Str(right, 5);
    EXPECT_TRUE(c.is_borrowed());
  }
  {
    Cow c = Cow::borrowed("left");
    // Appending nothing needs no buffer. The next append joins two non-empty texts, which forces
    // an owned one of 4 + 5 = 9 bytes.
    c += Str("");
    EXPECT_TRUE(c.is_borrowed());
    c += Str(right, 5);
    ASSERT_TRUE(c.is_owned());
    EXPECT_EQ(c.cap, 9u) << "exactly the combined length";
    EXPECT_EQ(std::string(c.as_str()), "leftright");
  }
  {
    Cow c = Cow::borrowed("");
    Cow r = Cow::owned(make("owned"));
    c += static_cast<Cow&&>(r);
    EXPECT_TRUE(c.is_owned()) << "an empty left side takes the right one as it is";
    Cow more = Cow::owned(make("++"));
    c += static_cast<Cow&&>(more);
    EXPECT_EQ(std::string(c.as_str()), "owned++");
  }
  {
    Cow c = Cow::borrowed("copied");
    // Borrowed text has to be copied into a new buffer, while an owned string hands over the one
    // it has, as the unchanged pointer below shows.
    String s = String::from_cow(static_cast<Cow&&>(c));
    EXPECT_EQ(std_of(s), "copied");
    EXPECT_EQ(s.capacity(), 6u);
    String owned = make("taken");
    // Read before the move, because owned gives its buffer away.
    const u8* p = owned.as_bytes().ptr;
    String t = String::from_cow(Cow::owned(static_cast<String&&>(owned)));
    EXPECT_EQ(t.as_bytes().ptr, p);
  }
  {
    Cow c = Cow::borrowed("edit");
    // to_mut first turns the borrowed text into an owned copy, so the literal itself is not
    // written to.
    c.to_mut().push('!');
    EXPECT_TRUE(c.is_owned());
    EXPECT_EQ(std::string(c.as_str()), "edit!");
  }
}

}  // namespace
