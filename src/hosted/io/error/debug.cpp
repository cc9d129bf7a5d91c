// Debug of the error value, built with the debug builders so that the
// alternate flag gives the multi-line layout.
#include <orva/sys/pal/unix/os.hpp>
#include <orva/sys/io/error/unix.hpp>
#include <orva/fmt/builders.hpp>
#include <orva/fmt/num.hpp>
#include <orva/io/error.hpp>

namespace orva::fmt {

Result Debug<io::Error>::fmt(const io::Error& e, Formatter& f) {
  using Tag = io::Error::Tag;
  switch (e.tag()) {
    case Tag::SimpleMessage: {
      const io::StaticMessage* m = e.message_record();
      return f.debug_struct("Error").field("kind", m->kind).field("message", m->message).finish();
    }
    case Tag::Custom: {
      const io::Custom* c = e.custom_record();
      // The owned object's own debug function behind a debug reference.
      const DebugVTable object_debug{nullptr, 0, 1, c->error.vtable->debug_fmt};
      return f.debug_struct("Custom")
          .field("kind", c->kind)
          .field("error", DynDebug{c->error.data, &object_debug})
          .finish();
    }
    case Tag::Os: {
      const i32 code = *e.raw_os_error();
      const io::ErrorKind kind = sys::io::error::unix::decode_error_kind(code);
      string::String message = sys::pal::unix::os::error_string(code);
      return f.debug_struct("Os")
          .field("code", code)
          .field("kind", kind)
          .field("message", message.as_str())
          .finish();
    }
    case Tag::Simple: {
      const io::ErrorKind kind = e.kind();
      return f.debug_tuple("Kind").field(kind).finish();
    }
  }
  __builtin_unreachable();
}

}  // namespace orva::fmt
