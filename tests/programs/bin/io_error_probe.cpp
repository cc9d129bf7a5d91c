// Failure paths of the error value, run under the fault interposer. A plain C
// `main` without the runtime entry, so that nothing allocates before the
// action. Actions, by argv[1]:
//   custom_oom  the custom record's allocation fails: the payload is
//               destroyed, then the allocation-failure handler runs
//   strerror    displaying an OS error while strerror_r fails
#include <cstring>
#include <unistd.h>

#include <orva/fmt/args.hpp>
#include <orva/io/error.hpp>

namespace {

void mark(const char* s) { write(2, s, std::strlen(s)); }

void payload_drop(void*) { mark("payload dropped\n"); }
orva::error::DynError none(const void*) { return {nullptr, nullptr}; }
// Size 0: the payload is static, so its destruction frees nothing.
const orva::error::ErrorVTable PAYLOAD = {&payload_drop, 0,       1,       nullptr, nullptr,
                                          &none,         nullptr, nullptr, &none,   nullptr};
int g_payload;

struct NullSink {
  orva::fmt::Result write_str(orva::Str) { return orva::fmt::RESULT_OK; }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  if (std::strcmp(argv[1], "custom_oom") == 0) {
    orva::io::Error e = orva::io::Error::_new(orva::io::ErrorKind::Other, {&g_payload, &PAYLOAD});
    mark("returned\n");
    return 3;
  }
  if (std::strcmp(argv[1], "strerror") == 0) {
    NullSink sink;
    orva::io::Error e = orva::io::Error::from_raw_os_error(2);
    (void)orva::fmt::write(orva::fmt::Write::of(sink), ORVA_FORMAT_ARGS("{}", e));
    mark("returned\n");
    return 4;
  }
  return 2;
}
