// A tour of liborva: a program entered the way compiled programs are, through
// the runtime entry, showing what the library does.
#include <orva/alloc.hpp>
#include <orva/fmt/args.hpp>
#include <orva/io/stdio.hpp>
#include <orva/raw_vec.hpp>
#include <orva/rt.hpp>

// Hands control to the library's runtime entry, which receives the program body wrapped as a
// closure together with the argument count and vector. The body first grows a byte buffer by hand,
// then runs the tours one after another on the same thread. Each tour is a plain function without
// arguments or result, so nothing passes between them here.
void tour_threads();
void tour_spawn();
void tour_sync();
void tour_parking();
void tour_formatting();
void tour_floats();
void tour_search();
void tour_text();
void tour_io();
void tour_unicode();
void tour_paths();
void tour_files();
void tour_directories();
void tour_panics();
void tour_numbers();
void tour_demangle();
void tour_net();
void tour_sockets();
void tour_collections();
void tour_processes();
void tour_backtraces();
void tour_symbolize();

static orva::i32 zelk_main() {
  // Growable storage through the exported allocation shims.
  orva::raw_vec::RawVecInner buf = orva::raw_vec::RawVecInner::new_in(1);
  orva::usize len = 0;
  orva::io::stdio::_print(ORVA_FORMAT_ARGS("growth of a byte buffer:"));
  for (int i = 0; i < 40; ++i) {
    // Growing only when the buffer is full keeps len below cap at the write, and prints one number
    // per growth, not per byte.
    if (len == buf.cap) {
      buf.grow_one({1, 1});
      orva::io::stdio::_print(ORVA_FORMAT_ARGS(" {}", buf.cap));
    }
    // The pointer is read from buf each time because growing may move the storage.
    static_cast<char*>(buf.ptr)[len++] = 'x';
  }
  orva::io::stdio::_print(ORVA_FORMAT_ARGS("\n"));
  buf.deallocate({1, 1});
  tour_threads();
  tour_spawn();
  tour_sync();
  tour_parking();
  tour_formatting();
  tour_floats();
  tour_search();
  tour_text();
  tour_io();
  tour_unicode();
  tour_paths();
  tour_files();
  tour_directories();
  tour_numbers();
  tour_demangle();
  tour_net();
  tour_sockets();
  tour_collections();
  tour_processes();
  tour_backtraces();
  tour_symbolize();
  tour_panics();
  return 0;
}

int main(int argc, char** argv) {
  // The closure is a named local, so it lives until the runtime entry returns.
  auto f = [] { return zelk_main(); };
  return static_cast<int>(orva::rt::lang_start_internal(
      orva::rt::main_fn(f), argc, reinterpret_cast<const orva::u8* const*>(argv), 0));
}
