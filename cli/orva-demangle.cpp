// orva-demangle: shows mangled symbol names of Zelk programs in their
// demangled form, in the manner of c++filt.
//
//   orva-demangle [--alternate] [NAME...]
//
// With names, prints each one demangled on its own line. Without, copies
// standard input to standard output, replacing every mangled name of either
// scheme ("_ZN…E" legacy names, "_J…" structured names) and leaving all other
// text as it is.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <orva/backtrace/demangle.hpp>
#include <orva/fmt.hpp>

namespace {

namespace dm = orva::backtrace::demangle;

const char USAGE[] =
    "Usage: orva-demangle [--alternate] [NAME...]\n"
    "\n"
    "Demangles symbol names of Zelk programs, legacy (_ZN...E) and structured\n"
    "(_J...). With NAMEs, prints each one demangled on a line of its own;\n"
    "otherwise filters standard input to standard output, replacing every\n"
    "mangled name and keeping all other text.\n"
    "\n"
    "  -a, --alternate  the alternate form: without hashes and package\n"
    "                   disambiguators\n"
    "  -h, --help       show this help\n";

struct StdoutSink {
  orva::fmt::Result write_str(orva::Str s) {
    return std::fwrite(s.ptr, 1, s.len, stdout) == s.len ? orva::fmt::RESULT_OK
                                                         : orva::fmt::RESULT_ERR;
  }
};

bool alternate = false;

void put_demangled(orva::Str name) {
  const dm::Demangle d = dm::demangle(name);
  if (d.style.is_none()) {
    std::fwrite(name.ptr, 1, name.len, stdout);
    return;
  }
  StdoutSink sink;
  orva::fmt::FormattingOptions o = orva::fmt::FormattingOptions::new_();
  o.set_flag(orva::fmt::FormattingOptions::ALTERNATE, alternate);
  orva::fmt::Formatter f(orva::fmt::Write::of(sink), o);
  (void)orva::fmt::Display<dm::Demangle>::fmt(d, f);
}

// Characters a mangled name (with a code-generator suffix) is made of.
bool symbol_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || c == '.';
}

// A run that may be a mangled name: it starts with "_ZN", "__ZN", "_J" or
// "__J", as names do in symbol tables and in compiler and linker messages.
bool candidate(const char* p, size_t n) {
  if (n > 1 && p[0] == '_' && p[1] == '_') {
    ++p;
    --n;
  }
  return (n > 3 && std::memcmp(p, "_ZN", 3) == 0) || (n > 2 && std::memcmp(p, "_J", 2) == 0);
}

void filter(const char* text, size_t n) {
  size_t i = 0;
  while (i < n) {
    // A name never starts in the middle of a word.
    if (!symbol_char(static_cast<unsigned char>(text[i]))) {
      std::fputc(text[i++], stdout);
      continue;
    }
    size_t j = i;
    while (j < n && symbol_char(static_cast<unsigned char>(text[j]))) ++j;
    if (candidate(text + i, j - i))
      put_demangled(orva::Str(text + i, j - i));
    else
      std::fwrite(text + i, 1, j - i, stdout);
    i = j;
  }
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  for (; first < argc && argv[first][0] == '-' && argv[first][1] != 0; ++first) {
    if (!std::strcmp(argv[first], "--")) {
      ++first;
      break;
    }
    if (!std::strcmp(argv[first], "-a") || !std::strcmp(argv[first], "--alternate")) {
      alternate = true;
    } else if (!std::strcmp(argv[first], "-h") || !std::strcmp(argv[first], "--help")) {
      std::fputs(USAGE, stdout);
      return 0;
    } else {
      std::fprintf(stderr, "orva-demangle: unknown option %s\n%s", argv[first], USAGE);
      return 2;
    }
  }
  if (first < argc) {
    for (int i = first; i < argc; ++i) {
      put_demangled(orva::Str::from_cstr(argv[i]));
      std::fputc('\n', stdout);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  char* line = nullptr;
  size_t cap = 0;
  ssize_t len;
  while ((len = getline(&line, &cap, stdin)) > 0) {
    filter(line, static_cast<size_t>(len));
    // Line by line, so that the filter can sit in an interactive pipe.
    std::fflush(stdout);
  }
  std::free(line);
  return std::ferror(stdout) ? 1 : 0;
}
