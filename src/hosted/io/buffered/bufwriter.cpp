#include <orva/fmt/args.hpp>
#include <orva/io/buffered.hpp>

namespace orva::fmt {

Result Display<io::WriterPanicked>::fmt(const io::WriterPanicked&, Formatter& f) {
  return f.write_str(io::WRITER_PANICKED_DISPLAY);
}

// WriterPanicked { buffer: LEN/CAP }: the buffer as its fill level, since its
// contents are of unknown status.
Result Debug<io::WriterPanicked>::fmt(const io::WriterPanicked& e, Formatter& f) {
  usize len = e.buf.len(), cap = e.buf.capacity();
  if (f.alternate())
    return f.write_fmt(ORVA_FORMAT_ARGS("WriterPanicked {{\n    buffer: {}/{},\n}}", len, cap));
  return f.write_fmt(ORVA_FORMAT_ARGS("WriterPanicked {{ buffer: {}/{} }}", len, cap));
}

}  // namespace orva::fmt
