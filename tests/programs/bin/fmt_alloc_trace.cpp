// Formats into new strings with its own allocation entry points, so that the
// allocations the library makes for each request are visible, then breaks a
// formatting function under a catch to see the partial string released.
#include <cstdio>
#include <string>

#include <orva/alloc.hpp>
#include <orva/fmt.hpp>
#include <orva/fmt/format.hpp>
#include <orva/panic.hpp>
#include <zmain.hpp>

// Requests in call order since show() last cleared it. Frees are not recorded here, so a printed
// line tells only how the string was obtained and grown.
static std::string g_trace;
// Blocks handed out minus blocks given back. A realloc leaves it alone, since one block takes the
// place of another.
static long g_live;

extern "C" {
void* __zelk_alloc(orva::usize size, orva::usize align) {
  g_trace += " alloc(" + std::to_string(size) + ")";
  ++g_live;
  return __zelkc::__zdl_alloc(size, align);
}
void* __zelk_realloc(void* p, orva::usize old_size, orva::usize align, orva::usize new_size) {
  g_trace += " realloc(" + std::to_string(old_size) + "->" + std::to_string(new_size) + ")";
  return __zelkc::__zdl_realloc(p, old_size, align, new_size);
}
void __zelk_dealloc(void* p, orva::usize size, orva::usize align) {
  --g_live;
  __zelkc::__zdl_dealloc(p, size, align);
}
}

struct Broken {};
template <>
struct orva::fmt::Display<Broken> {
  // Writes before it fails, so the error arrives when the string being built already holds text
  // that must be released.
  static Result fmt(const Broken&, Formatter& f) {
    (void)f.write_str(Str("partial"));
    return RESULT_ERR;
  }
};

template <typename F>
static void show(const char* name, F&& make) {
  g_trace.clear();
  orva::string::String s = make();
  std::printf("%s:%s cap=%zu [%.*s]\n", name, g_trace.c_str(), s.capacity(),
              static_cast<int>(s.len()), s.as_str().ptr);
}

static orva::i32 zelk_main() {
  using orva::fmt::format_args;
  using orva::fmt::format::format_inner;
  int v = 7;
  show("string form", [] { return format_inner(format_args<"hello">()); });
  show("empty", [] { return format_inner(format_args<"">()); });
  show("empty template", [] {
    static const orva::u8 t[] = {0x00};
    return format_inner(orva::fmt::Arguments::from_template(t, nullptr));
  });
  // The literal text is 15 bytes here and 16 in the next case, after the same argument, so the two
  // lines show whether the first request changes between those lengths.
  show("lead 15", [&] { return format_inner(format_args<"{}abcdefghijklmno">(v)); });
  show("lead 16", [&] { return format_inner(format_args<"{}abcdefghijklmnop">(v)); });
  show("literal first", [&] { return format_inner(format_args<"ab{}">(v)); });
  // One literal byte but 21 bytes of output ("x" plus 20 padded columns), so room reserved for the
  // literal alone is not enough.
  show("grows", [&] { return format_inner(format_args<"x{:>20}">(v)); });

  long live_before = g_live;
  auto r = orva::panic::catch_unwind([] {
    orva::string::String s = format_inner(format_args<"0123456789abcdef {}">(Broken{}));
    std::printf("not reached %zu\n", s.len());
  });
  // The payload goes before g_live is read; a block it still held would be counted as leaked.
  if (r.is_err()) r.error().destroy();
  std::printf("caught=%d leaked=%ld\n", r.is_err() ? 1 : 0, g_live - live_before);
  return 0;
}

ZELK_MAIN()
