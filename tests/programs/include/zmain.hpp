// The C `main` a Zelk compiler generates for every program: it hands the
// program's main callable, the arguments and the build's SIGPIPE choice to the
// runtime entry and returns its result as the exit status. Test programs
// define `zelk_main` and expand ZELK_MAIN with their SIGPIPE choice.
#pragma once

#include <orva/rt.hpp>

#define ZELK_MAIN_WITH_SIGPIPE(sigpipe)                                                            \
  extern "C" int main(int argc, char** argv) {                                                     \
    static const ::orva::rt::MainFnVTable table = {                                                \
        [](void*) {}, 0, 1, [](const void*) -> ::orva::i32 { return zelk_main(); }};               \
    ::orva::rt::MainFn f{nullptr, &table};                                                         \
    return static_cast<int>(                                                                       \
        ::orva::rt::lang_start_internal(f, argc, reinterpret_cast<const ::orva::u8* const*>(argv), \
                                        static_cast<::orva::u8>(sigpipe)));                        \
  }

#define ZELK_MAIN() ZELK_MAIN_WITH_SIGPIPE(0)
