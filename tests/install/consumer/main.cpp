// A program built against an installed liborva, found by pkg-config or by
// find_package.
#include <orva/raw_vec.hpp>
#include <orva/rt.hpp>

static orva::i32 program_main() {
  auto v = orva::raw_vec::RawVecInner::new_in(1);
  v.grow_one({1, 1});
  int code = v.cap == 8 ? 7 : 1;
  v.deallocate({1, 1});
  return code;
}

extern "C" int main(int argc, char** argv) {
  auto f = [] { return program_main(); };
  return static_cast<int>(orva::rt::lang_start_internal(
      orva::rt::main_fn(f), argc, reinterpret_cast<const orva::u8* const*>(argv), 0));
}
