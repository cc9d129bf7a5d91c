// Display of the error value, by form.
#include <orva/sys/pal/unix/os.hpp>
#include <orva/fmt/args.hpp>
#include <orva/io/error.hpp>

namespace orva::fmt {

Result Display<io::Error>::fmt(const io::Error& e, Formatter& f) {
  using Tag = io::Error::Tag;
  switch (e.tag()) {
    case Tag::SimpleMessage:
      return f.pad(e.message_record()->message);
    case Tag::Custom: {
      const io::Custom* c = e.custom_record();
      return c->error.vtable->display_fmt(c->error.data, f);
    }
    case Tag::Os: {
      const i32 code = *e.raw_os_error();
      // The message is dropped on every path out, the failing one included.
      string::String detail = sys::pal::unix::os::error_string(code);
      const Str text = detail.as_str();
      return fmt::write(f.buf, format_args<"{} (os error {})">(text, code));
    }
    case Tag::Simple:
      return f.write_str(io::error_kind_description(e.kind()));
  }
  __builtin_unreachable();
}

}  // namespace orva::fmt
