// Text: validating bytes as UTF-8, lossy decoding, UTF-16 in and out, and
// the growable string.
#include <orva/fmt/args.hpp>
#include <orva/io/stdio.hpp>
#include <orva/str/converts.hpp>
#include <orva/string.hpp>

namespace {

// Collects the results of decoding and editing steps in one string, which is printed in a single
// call at the end.
void print(const orva::String& s) { orva::io::stdio::_print(ORVA_FORMAT_ARGS("{}", s.as_str())); }

}  // namespace

void tour_text() {
  // E2 82 opens a three-byte sequence that '!' cuts short, so the valid part is the first 6 bytes.
  const orva::u8 bytes[] = {'c', 'a', 'f', 0xC3, 0xA9, ' ', 0xE2, 0x82, '!'};
  auto r = orva::str::from_utf8(orva::Bytes(bytes, sizeof bytes));
  orva::String out;
  if (r.is_err()) (void)out.write_fmt(orva::fmt::format_args<"from_utf8: {}\n">(r.error()));
  auto lossy = orva::String::from_utf8_lossy(orva::Bytes(bytes, sizeof bytes));
  (void)out.write_fmt(orva::fmt::format_args<"lossy: {}\n">(lossy));

  // D83D DE00 is a surrogate pair for U+1F600. It takes 4 bytes in UTF-8, so with "Hi " the length
  // is 7.
  const orva::u16 units[] = {0x48, 0x69, 0x20, 0xD83D, 0xDE00};
  auto from16 = orva::String::from_utf16(orva::Slice<const orva::u16>(units, 5));
  if (from16.is_ok())
    (void)out.write_fmt(orva::fmt::format_args<"from UTF-16: {} ({} bytes)\n">(
        from16.value(), from16.value().len()));
  // A low surrogate with no high one before it encodes no character.
  const orva::u16 lone[] = {0xDE00};
  auto bad16 = orva::String::from_utf16(orva::Slice<const orva::u16>(lone, 1));
  if (bad16.is_err())
    (void)out.write_fmt(orva::fmt::format_args<"from UTF-16: {}\n">(bad16.error()));

  orva::String s = orva::String::from("na\xC3\xAFve text");
  s.insert(0, U'\u00BB');
  s.push(U'\u00AB');
  {
    // The inserted » fills bytes 0 and 1, so the 7 bytes start at 2 and stop before 9, both on
    // character boundaries. The block ends d before s is edited again.
    auto d = s.drain(2, 9);  // the bytes of "naïve "
    (void)out.write_fmt(orva::fmt::format_args<"drained {:?}\n">(d));
  }
  // Turns "»text«" into "»ex«".
  s.retain([](char32_t c) { return c != U't'; });
  (void)out.write_fmt(orva::fmt::format_args<"edited: {:?}, capacity {}\n">(s, s.capacity()));
  print(out);
}
