// Panic reports name the kernel thread id, and the backtrace note appears
// once per process; tests inside the gtest process compare the rest exactly.
#pragma once

#include <regex>
#include <string>

namespace orva_test {

inline const std::string BACKTRACE_NOTE =
    "note: run with `ZELK_BACKTRACE=1` environment variable to display a backtrace\n";

// "thread 'x' (12345) panicked" -> "thread 'x' (TID) panicked"
inline std::string mask_tid(const std::string& s) {
  static const std::regex tid(R"(' \(([0-9]+)\) panicked)");
  return std::regex_replace(s, tid, "' (TID) panicked");
}

// Every backtrace listing ("stack backtrace:", its frame and "at" lines, and
// the short form's closing note) -> "[backtrace]\n". Frames are not
// compared here; the backtrace tests do that.
inline std::string mask_listings(const std::string& s) {
  static const std::regex listing(
      "stack backtrace:\n"
      "(( *[0-9]+: [^\n]*\n)|( +at [^\n]*\n)|( +\\[\\.\\.\\. omitted [^\n]*\n))*"
      "(note: Some details are omitted, run with `ZELK_BACKTRACE=full` for a verbose "
      "backtrace\\.\n)?");
  return std::regex_replace(s, listing, "[backtrace]\n");
}

// mask_tid, every backtrace listing masked, and every backtrace note
// removed.
inline std::string normalize_report(const std::string& s) {
  std::string out = mask_listings(mask_tid(s));
  for (size_t p; (p = out.find(BACKTRACE_NOTE)) != std::string::npos;)
    out.erase(p, BACKTRACE_NOTE.size());
  return out;
}

}  // namespace orva_test
