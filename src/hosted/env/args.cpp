// Copies of the arguments captured at load time.
#include <string.h>

#include <orva/env.hpp>
#include <orva/sys/args/unix.hpp>

namespace orva::env {

// Stops at the count or at the first null pointer, whichever comes first.
ArgsOs args_os() {
  using sys::args::unix::imp::ARG_COUNT;
  using sys::args::unix::imp::ARG_VALUES;
  const u8* const* argv = ARG_VALUES;
  isize count = ARG_COUNT;
  if (argv == nullptr || count <= 0) return ArgsOs(detail::DrainList<OsString>());
  auto list = detail::DrainList<OsString>::with_capacity(static_cast<usize>(count));
  for (isize i = 0; i < count && argv[i] != nullptr; ++i) {
    const char* a = reinterpret_cast<const char*>(argv[i]);
    list.push(OsStr(Bytes(a, ::strlen(a))).to_owned());
  }
  return ArgsOs(std::move(list));
}

}  // namespace orva::env
