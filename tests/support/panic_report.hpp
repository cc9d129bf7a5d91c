// Takes apart the standard error of a child that panicked once, so that a
// test can compare the message byte for byte while the thread id and the
// library's own source positions vary.
#pragma once

#include <regex>
#include <string>

#include "panicking/report_text.hpp"

namespace orva_test {

struct PanicReport {
  bool whole = false;    // the text was exactly one report (and maybe the backtrace note)
  std::string thread;    // the thread name as shown
  std::string location;  // FILE:LINE:COL
  std::string message;
};

// "\nthread 'NAME' (TID) panicked at FILE:LINE:COL:\nMESSAGE\n", then the
// backtrace note unless this process already printed it.
inline PanicReport parse_panic_report(const std::string& err) {
  PanicReport r;
  std::string s = err;
  const std::string& note = BACKTRACE_NOTE;
  if (s.size() >= note.size() && s.compare(s.size() - note.size(), note.size(), note) == 0)
    s.resize(s.size() - note.size());
  static const std::regex head(
      R"(^\nthread '([^'\n]*)' \([0-9]+\) panicked at ([^\n]*:[0-9]+:[0-9]+):\n)");
  std::smatch m;
  if (!std::regex_search(s, m, head, std::regex_constants::match_continuous)) return r;
  const size_t body = static_cast<size_t>(m.length(0));
  if (s.size() <= body || s.back() != '\n') return r;
  r.thread = m[1];
  r.location = m[2];
  r.message = s.substr(body, s.size() - body - 1);
  r.whole = true;
  return r;
}

}  // namespace orva_test
