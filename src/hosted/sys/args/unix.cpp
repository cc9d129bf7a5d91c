#include <orva/sys/args/unix.hpp>

namespace orva::sys::args::unix::imp {

isize ARG_COUNT = 0;
const u8* const* ARG_VALUES = nullptr;

namespace ARGV_INIT_ARRAY {
// glibc passes (argc, argv, envp) to init-array functions of shared objects,
// so the arguments are known even when the library was loaded by dlopen into a
// program that never calls the runtime entry.
static void init_wrapper(int argc, char** argv, char**) {
  ARG_COUNT = static_cast<isize>(argc);
  ARG_VALUES = reinterpret_cast<const u8* const*>(argv);
}
}  // namespace ARGV_INIT_ARRAY

__attribute__((section(".init_array"), used)) static void (*const argv_init_array_entry)(
    int, char**, char**) = &ARGV_INIT_ARRAY::init_wrapper;

}  // namespace orva::sys::args::unix::imp
