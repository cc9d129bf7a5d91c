// Searching, splitting, counting and trimming text; the I/O error value.
#include <cstdio>

#include <orva/fmt/args.hpp>
#include <orva/fmt/builders.hpp>
#include <orva/io/error.hpp>
#include <orva/str/count.hpp>
#include <orva/str/pattern.hpp>
#include <orva/str/split.hpp>
#include <orva/str/trim.hpp>

namespace {

struct Stdout {
  orva::fmt::Result write_str(orva::Str s) {
    std::fwrite(s.ptr, 1, s.len, stdout);
    return orva::fmt::kOk;
  }
};

}  // namespace

void tour_search() {
  Stdout out;
  auto w = orva::fmt::Write::of(out);
  const orva::Str text = "  the needle, the haystack, the n\xc3\xa9\x65""dle  ";
  const orva::Str body = orva::str::trim(text);
  (void)orva::fmt::write(w, ORVA_FORMAT_ARGS("trimmed: {:?} ({} characters in {} bytes)\n", body,
                                             orva::str::count::count_chars(body), body.len));

  std::printf("matches of \"the\":");
  auto s = orva::str::pattern::StrSearcher::new_(body, "the");
  while (auto m = s.next_match()) std::printf(" %zu..%zu", m->start, m->end);
  std::printf("\npieces split at ',':");
  auto pieces = orva::str::iter::SplitInternal::new_(body, ',', true);
  while (auto p = pieces.next()) {
    const orva::Str piece = orva::str::trim(*p);
    (void)orva::fmt::write(w, ORVA_FORMAT_ARGS(" {:?}", piece));
  }
  std::printf("\n");

  orva::io::Error errs[] = {orva::io::Error::from_raw_os_error(2), orva::io::Error::from_kind(orva::io::ErrorKind::WouldBlock),
                            orva::io::Error::from_static_message(orva::io::messages::INVALID_PORT),
                            orva::io::Error::new_(orva::io::ErrorKind::Other, "a custom \"text\" error")};
  for (const orva::io::Error& e : errs) (void)orva::fmt::write(w, ORVA_FORMAT_ARGS("error: {} | {:?}\n", e, e));
  std::fflush(stdout);
}
