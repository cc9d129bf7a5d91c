// Searching, splitting, counting and trimming text; the I/O error value.
#include <orva/fmt/args.hpp>
#include <orva/fmt/builders.hpp>
#include <orva/io/error.hpp>
#include <orva/io/stdio.hpp>
#include <orva/str/count.hpp>
#include <orva/str/pattern.hpp>
#include <orva/str/split.hpp>
#include <orva/str/trim.hpp>

// Runs one sample text through trimming, counting, matching and splitting, then prints four I/O
// errors built in different ways. The trimmed body feeds all the text steps; the errors are
// independent of it.
void tour_search() {
  using orva::io::stdio::_print;
  // The literal is broken after \x65 because a hex escape swallows every hex digit that follows,
  // and the d of "dle" is one.
  const orva::Str text =
      "  the needle, the haystack, the n\xc3\xa9\x65"
      "dle  ";
  const orva::Str body = orva::str::trim(text);
  // The two counts differ because é takes two bytes: 36 characters in 37 bytes.
  _print(ORVA_FORMAT_ARGS("trimmed: {:?} ({} characters in {} bytes)\n", body,
                          orva::str::count::count_chars(body), body.len));

  _print(ORVA_FORMAT_ARGS("matches of \"the\":"));
  // The matches are 0..3, 12..15 and 26..29, with the end exclusive.
  auto s = orva::str::pattern::StrSearcher::new_(body, "the");
  while (auto m = s.next_match()) _print(ORVA_FORMAT_ARGS(" {}..{}", m->start, m->end));
  _print(ORVA_FORMAT_ARGS("\npieces split at ',':"));
  auto pieces = orva::str::iter::SplitInternal::new_(body, ',', true);
  while (auto p = pieces.next()) {
    // Trimming body left the spaces after its commas, so the later pieces still start with one.
    const orva::Str piece = orva::str::trim(*p);
    _print(ORVA_FORMAT_ARGS(" {:?}", piece));
  }
  _print(ORVA_FORMAT_ARGS("\n"));

  orva::io::Error errs[] = {
      orva::io::Error::from_raw_os_error(2),
      orva::io::Error::from_kind(orva::io::ErrorKind::WouldBlock),
      orva::io::Error::from_static_message(orva::io::messages::INVALID_PORT),
      orva::io::Error::new_(orva::io::ErrorKind::Other, "a custom \"text\" error")};
  for (const orva::io::Error& e : errs) _print(ORVA_FORMAT_ARGS("error: {} | {:?}\n", e, e));
}
