// The meeting point of the stack walk and symbol resolution: an instruction
// address goes in, one symbol record per function covering it comes out
// (innermost inlined function first), each handed to a callback.
//
// Every call is made with the backtrace lock held (sys/backtrace/lock.hpp);
// the resolver's caches rely on it and take no lock of their own.
#pragma once

#include <type_traits>

#include <orva/config.hpp>
#include <orva/support/option.hpp>
#include <orva/support/str.hpp>

namespace orva::backtrace::symbolize {

// What to look up: a walked frame (its instruction pointer) or a bare
// address. Both are looked up one byte early, so that a return address
// falls inside its call instruction; 0 stays 0.
class ResolveWhat {
 public:
  enum class Kind : u8 { Frame = 0, Address = 1 };

  static constexpr ResolveWhat frame_ip(usize ip) { return ResolveWhat(Kind::Frame, ip); }
  static constexpr ResolveWhat address(usize addr) { return ResolveWhat(Kind::Address, addr); }

  constexpr Kind kind() const { return kind_; }
  // The value given: the frame's instruction pointer, or the address.
  constexpr usize given() const { return value_; }
  // The run-time address to look up.
  constexpr usize lookup_address() const { return value_ == 0 ? 0 : value_ - 1; }

 private:
  constexpr ResolveWhat(Kind k, usize v) : value_(v), kind_(k) {}
  usize value_;
  Kind kind_;
};

// One symbol found at an address. The bytes are borrowed from the resolver
// and valid only during the callback; keep a copy to hold on to them.
//
// - from debug information: the address looked up, the function's raw
//   (mangled) name when known, the source file, line and column when known;
// - from the ELF symbol table: the raw name only.
class Symbol {
 public:
  enum class Kind : u8 { Frame = 0, Symtab = 1 };

  static Symbol frame(usize addr, Option<Bytes> name, Option<Bytes> filename, Option<u32> lineno,
                      Option<u32> colno) {
    return Symbol(Kind::Frame, addr, name, filename, lineno, colno);
  }
  static Symbol symtab(Bytes name) {
    return Symbol(Kind::Symtab, 0, Option<Bytes>(name), None, None, None);
  }

  Kind kind() const { return kind_; }
  // The address looked up (debug-information records only; 0 otherwise).
  usize addr() const { return addr_; }
  // The raw symbol name, to be demangled for display.
  Option<Bytes> name_bytes() const { return name_; }
  Option<Bytes> filename_raw() const { return filename_; }
  Option<u32> lineno() const { return lineno_; }
  Option<u32> colno() const { return colno_; }

 private:
  Symbol(Kind k, usize addr, Option<Bytes> name, Option<Bytes> filename, Option<u32> lineno,
         Option<u32> colno)
      : addr_(addr), name_(name), filename_(filename), lineno_(lineno), colno_(colno), kind_(k) {}

  usize addr_;
  Option<Bytes> name_;
  Option<Bytes> filename_;
  Option<u32> lineno_;
  Option<u32> colno_;
  Kind kind_;
};

// The per-symbol callback: a context pointer and a plain function, so that
// the resolver is one non-template function.
struct SymbolCallback {
  void* ctx;
  void (*call)(void* ctx, const Symbol& sym);

  template <typename F>
  static SymbolCallback of(F& f) {
    return SymbolCallback{&f, [](void* c, const Symbol& s) { (*static_cast<F*>(c))(s); }};
  }
  void operator()(const Symbol& s) const { call(ctx, s); }
};

// Calls `cb` once per symbol known at `what` (none when nothing is known).
// Never fails: every problem only reduces what is reported.
void resolve(ResolveWhat what, SymbolCallback cb);

template <typename F>
requires(!std::is_same_v<std::remove_cvref_t<F>, SymbolCallback>) inline void resolve(
    ResolveWhat what, F&& f) {
  resolve(what, SymbolCallback::of(f));
}

}  // namespace orva::backtrace::symbolize
