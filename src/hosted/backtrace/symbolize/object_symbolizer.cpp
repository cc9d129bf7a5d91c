// The exported face of a Mapping: an object file opened by path or given as
// bytes, for tools and tests that resolve addresses stated in a file.
#include <orva/backtrace/symbolize.hpp>

#include "hosted/backtrace/symbolize/mapping.hpp"

namespace orva::backtrace::symbolize {

ObjectSymbolizer* ObjectSymbolizer::open(path::Path object) {
  return reinterpret_cast<ObjectSymbolizer*>(Mapping::new_(object));
}

ObjectSymbolizer* ObjectSymbolizer::from_bytes(Bytes image) {
  return reinterpret_cast<ObjectSymbolizer*>(Mapping::from_bytes(image));
}

void ObjectSymbolizer::close(ObjectSymbolizer* s) { Mapping::drop(reinterpret_cast<Mapping*>(s)); }

usize ObjectSymbolizer::resolve(u64 address, FrameCallback callback, void* data) {
  return reinterpret_cast<Mapping*>(this)->resolve(address, callback, data);
}

}  // namespace orva::backtrace::symbolize
