// orva-symbolize: which functions, files, lines and columns an address of an
// object file belongs to, through the library's own resolver (the same one
// that prints backtraces).
//
//   orva-symbolize [--json] -e OBJECT [ADDRESS...]
//
// For each address (hexadecimal, as stated in the object file; read one a
// line from standard input when none are given) prints its inlined chain,
// innermost first: a function line, then a file:line:column line, per frame.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <orva/backtrace/demangle.hpp>
#include <orva/backtrace/symbolize.hpp>
#include <orva/fmt.hpp>

namespace {

namespace dm = orva::backtrace::demangle;
namespace sym = orva::backtrace::symbolize;

const char USAGE[] =
    "Usage: orva-symbolize [--json] -e OBJECT [ADDRESS...]\n"
    "\n"
    "Prints, for each ADDRESS (hexadecimal, as stated in OBJECT; one a line\n"
    "from standard input when none are given), the chain of functions that\n"
    "cover it, innermost inlined function first: the function's demangled\n"
    "name on one line, then file:line:column on the next (?? and 0 for what\n"
    "is unknown). Debug information is looked for in OBJECT, its separate\n"
    "debug files (build id, debug link, /usr/lib/debug) and OBJECT.dwp; the\n"
    "symbol table answers where there is none.\n"
    "\n"
    "  -e, --exe OBJECT  the object file\n"
    "  -j, --json        one JSON object a line:\n"
    "                    {\"address\": \"0x...\", \"frames\": [{\"function\": ...,\n"
    "                    \"file\": ..., \"line\": N, \"column\": N}]}, null for\n"
    "                    what is unknown\n"
    "  -h, --help        show this help\n";

// Output is collected per address and written at once.
struct Buffer {
  char* p = nullptr;
  size_t len = 0, cap = 0;
  void put(const char* s, size_t n) {
    if (n == 0) return;  // empty names and paths: nothing to copy, maybe no buffer yet
    if (len + n > cap) {
      cap = (len + n) * 2 + 256;
      p = static_cast<char*>(std::realloc(p, cap));
      if (!p) std::abort();
    }
    std::memcpy(p + len, s, n);
    len += n;
  }
  void put(const char* s) { put(s, std::strlen(s)); }
  void put(orva::Bytes b) { put(reinterpret_cast<const char*>(b.ptr), b.len); }
  void putc(char c) { put(&c, 1); }
  orva::fmt::Result write_str(orva::Str s) {
    put(s.ptr, s.len);
    return orva::fmt::RESULT_OK;
  }
};

// The demangled name, or the raw bytes when the name is not a Zelk name.
void put_function(Buffer& out, orva::Bytes raw) {
  const dm::Demangle d = dm::demangle(orva::Str(reinterpret_cast<const char*>(raw.ptr), raw.len));
  if (d.style.is_none()) {
    out.put(raw);
    return;
  }
  orva::fmt::Formatter f(orva::fmt::Write::of(out), orva::fmt::FormattingOptions::new_());
  (void)orva::fmt::Display<dm::Demangle>::fmt(d, f);
}

// A JSON string: quotes, backslashes and control characters escaped; bytes
// that are not UTF-8 become U+FFFD so the line stays valid JSON.
void put_json_string(Buffer& out, const char* s, size_t n) {
  out.putc('"');
  size_t i = 0;
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '\\') {
      out.putc('\\');
      out.putc(static_cast<char>(c));
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      char e[8];
      std::snprintf(e, sizeof e, "\\u%04x", c);
      out.put(e);
      ++i;
    } else if (c < 0x80) {
      out.putc(static_cast<char>(c));
      ++i;
    } else {
      // Length and validity of one UTF-8 sequence.
      size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
      bool ok = need != 0 && c <= 0xF4 && i + need <= n;
      for (size_t k = 1; ok && k < need; ++k) {
        const unsigned char t = static_cast<unsigned char>(s[i + k]);
        unsigned char lo = 0x80, hi = 0xBF;
        if (k == 1 && c == 0xE0) lo = 0xA0;
        if (k == 1 && c == 0xED) hi = 0x9F;
        if (k == 1 && c == 0xF0) lo = 0x90;
        if (k == 1 && c == 0xF4) hi = 0x8F;
        ok = t >= lo && t <= hi;
      }
      if (ok) {
        out.put(s + i, need);
        i += need;
      } else {
        out.put("\xEF\xBF\xBD");
        ++i;
      }
    }
  }
  out.putc('"');
}

struct Options {
  bool json = false;
  const char* object = nullptr;
};

struct Lookup {
  Buffer* out;
  bool json;
  size_t frames;
};

void on_frame(void* data, const sym::ResolvedFrame& f) {
  Lookup& l = *static_cast<Lookup*>(data);
  Buffer& out = *l.out;
  char num[32];
  if (l.json) {
    if (l.frames) out.put(", ");
    out.put("{\"function\": ");
    if (f.name) {
      Buffer name;
      put_function(name, *f.name);
      put_json_string(out, name.p ? name.p : "", name.len);
      std::free(name.p);
    } else {
      out.put("null");
    }
    out.put(", \"file\": ");
    if (f.file)
      put_json_string(out, reinterpret_cast<const char*>(f.file->ptr), f.file->len);
    else
      out.put("null");
    out.put(", \"line\": ");
    if (f.line) {
      std::snprintf(num, sizeof num, "%u", *f.line);
      out.put(num);
    } else {
      out.put("null");
    }
    out.put(", \"column\": ");
    if (f.column) {
      std::snprintf(num, sizeof num, "%u", *f.column);
      out.put(num);
    } else {
      out.put("null");
    }
    out.putc('}');
  } else {
    if (f.name)
      put_function(out, *f.name);
    else
      out.put("??");
    out.putc('\n');
    if (f.file)
      out.put(*f.file);
    else
      out.put("??");
    std::snprintf(num, sizeof num, ":%u:%u\n", f.line ? *f.line : 0u, f.column ? *f.column : 0u);
    out.put(num);
  }
  ++l.frames;
}

// Hexadecimal with an optional 0x; surrounding blanks are ignored.
bool parse_address(const char* s, unsigned long long& v) {
  while (*s == ' ' || *s == '\t') ++s;
  if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s += 2;
  if (!*s) return false;
  v = 0;
  for (; *s && *s != ' ' && *s != '\t' && *s != '\n' && *s != '\r'; ++s) {
    const char c = *s;
    unsigned d;
    if (c >= '0' && c <= '9')
      d = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      d = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      d = static_cast<unsigned>(c - 'A' + 10);
    else
      return false;
    if (v >> 60) return false;
    v = (v << 4) | d;
  }
  while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r') ++s;
  return *s == 0;
}

// Prints one address; false when it is not a hexadecimal number.
bool symbolize(sym::ObjectSymbolizer* s, const char* text, bool json) {
  unsigned long long addr;
  if (!parse_address(text, addr)) {
    // A line from standard input brings its newline.
    int n = static_cast<int>(std::strcspn(text, "\r\n"));
    std::fprintf(stderr, "orva-symbolize: not a hexadecimal address: %.*s\n", n, text);
    return false;
  }
  Buffer out;
  char a[32];
  std::snprintf(a, sizeof a, "0x%llx", addr);
  if (json) {
    out.put("{\"address\": \"");
    out.put(a);
    out.put("\", \"frames\": [");
  }
  Lookup l{&out, json, 0};
  s->resolve(addr, on_frame, &l);
  if (json) {
    out.put("]}\n");
  } else if (l.frames == 0) {
    out.put("??\n??:0:0\n");
  }
  std::fwrite(out.p, 1, out.len, stdout);
  std::free(out.p);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  int i = 1;
  for (; i < argc; ++i) {
    const char* a = argv[i];
    if (!std::strcmp(a, "-h") || !std::strcmp(a, "--help")) {
      std::fputs(USAGE, stdout);
      return 0;
    } else if (!std::strcmp(a, "-j") || !std::strcmp(a, "--json")) {
      o.json = true;
    } else if (!std::strcmp(a, "-e") || !std::strcmp(a, "--exe")) {
      if (++i == argc) {
        std::fprintf(stderr, "orva-symbolize: %s needs an object file\n%s", a, USAGE);
        return 2;
      }
      o.object = argv[i];
    } else if (!std::strncmp(a, "--exe=", 6)) {
      o.object = a + 6;
    } else if (!std::strcmp(a, "--")) {
      ++i;
      break;
    } else if (a[0] == '-' && a[1] != 0) {
      std::fprintf(stderr, "orva-symbolize: unknown option %s\n%s", a, USAGE);
      return 2;
    } else {
      break;
    }
  }
  if (!o.object) {
    std::fprintf(stderr, "orva-symbolize: no object file given (-e OBJECT)\n%s", USAGE);
    return 2;
  }
  sym::ObjectSymbolizer* s =
      sym::ObjectSymbolizer::open(orva::path::Path(orva::Str::from_cstr(o.object)));
  if (!s) {
    std::fprintf(stderr, "orva-symbolize: %s: not a readable 64-bit ELF object\n", o.object);
    return 1;
  }
  bool ok = true;
  if (i < argc) {
    for (; i < argc; ++i) ok &= symbolize(s, argv[i], o.json);
  } else {
    char* line = nullptr;
    size_t cap = 0;
    while (getline(&line, &cap, stdin) > 0) {
      // Blank lines are skipped, so a trailing newline or spacing is harmless.
      const char* p = line;
      while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
      if (*p) ok &= symbolize(s, line, o.json);
      // One answer per question, at once, for use in a pipe.
      std::fflush(stdout);
    }
    std::free(line);
  }
  sym::ObjectSymbolizer::close(s);
  if (std::fflush(stdout) != 0) return 1;
  return ok ? 0 : 1;
}
