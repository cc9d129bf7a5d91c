// The library list (from /proc/self/maps and dl_iterate_phdr), finding the
// object that holds an address, and the most-recently-used mapping cache.
#include "hosted/backtrace/symbolize/cache.hpp"

#include <link.h>

#include <new>

#include <orva/alloc.hpp>
#include <orva/env.hpp>
#include <orva/sys/fs/unix.hpp>

#include "hosted/sys/backtrace/lock.hpp"

namespace orva::backtrace::symbolize {

using parse_running_mmaps::MapsEntry;

namespace {

// The whole of /proc/self/maps parsed, or None if reading or any line
// fails. The entries borrow from `text`.
Option<vec::Vec<MapsEntry>> parse_maps(vec::Vec<u8>& text) {
  sys::fs::unix::OpenOptions opts;
  opts.read(true);
  auto file = sys::fs::unix::File::open(path::Path("/proc/self/maps"), opts);
  if (file.is_err()) return None;
  for (;;) {
    // Making room before each read keeps the buffer from having zero length, so a count of 0 can
    // only mean end of file.
    text.reserve(4096);
    auto n = file.value().read(MutBytes(text.data() + text.len(), text.capacity() - text.len()));
    if (n.is_err()) {
      // An interrupted read has added nothing to the text, so it is simply tried again.
      if (n.error().is_interrupted()) continue;
      return None;
    }
    if (n.value() == 0) break;
    text.set_len(text.len() + n.value());
  }
  vec::Vec<MapsEntry> out;
  // Taken only after reading has finished, because growing the text may move it and the entries
  // point into it.
  const char* p = reinterpret_cast<const char*>(text.data());
  const char* end = p + text.len();
  while (p < end) {
    const char* nl = p;
    while (nl < end && *nl != '\n') ++nl;
    auto e = MapsEntry::from_str(Str(p, static_cast<usize>(nl - p)));
    if (e.is_err()) return None;
    out.push(e.value());
    // A last line without a newline is parsed too; p then stops at end instead of stepping past
    // it.
    p = nl < end ? nl + 1 : nl;
  }
  return out;
}

}  // namespace

namespace libs_dl_iterate_phdr {

// Carries the cache and the parsed maps through the single void pointer that dl_iterate_phdr hands
// to its callback.
struct State {
  Cache* cache;
  const Option<vec::Vec<MapsEntry>>* maps;
};

// Per loaded object: its name, bias and one segment per program header.
int callback(dl_phdr_info* info, usize size, void* data) {
  (void)size;
  State& st = *static_cast<State*>(data);
  // dl_iterate_phdr reports the main program first, so an empty cache identifies it.
  const bool is_main = st.cache->library_count() == 0;
  const bool is_static = info->dlpi_addr == 0;
  const bool no_given_name = info->dlpi_name == nullptr || info->dlpi_name[0] == 0;

  Option<path::PathBuf> owned;
  Bytes name;
  if (is_static || (is_main && no_given_name)) {
    if (!is_static && *st.maps) {
      for (const MapsEntry& e : (*st.maps)->as_slice()) {
        // The main program often has no name here, so it is taken from the mapping that contains
        // its load address. Mappings without a path are passed over.
        if (e.address_start <= info->dlpi_addr && info->dlpi_addr < e.address_end &&
            e.pathname.len != 0) {
          name = e.pathname;
          break;
        }
      }
    }
    if (name.len == 0) {
      auto exe = env::current_exe();
      if (exe.is_ok()) {
        // Keeps the path alive while name points into it; add_library then copies the bytes.
        owned = exe.take_value();
        name = owned->as_path().as_bytes();
      }
    }
  } else if (!no_given_name) {
    name = Str::from_cstr(info->dlpi_name).bytes();
  }
  // Objects left without a name are added as well. This must come before the segments, because
  // add_segment extends the library added last.
  st.cache->add_library(name, static_cast<usize>(info->dlpi_addr));
  for (usize i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    st.cache->add_segment(static_cast<usize>(ph.p_vaddr), static_cast<usize>(ph.p_memsz));
  }
  // Zero tells dl_iterate_phdr to go on to the next object.
  return 0;
}

}  // namespace libs_dl_iterate_phdr

Cache& Cache::global() {
  // Never dropped: mappings stay valid for the life of the process.
  static Cache* cache = nullptr;
  if (!cache) {
    Cache* c = new (boxed::box_new_uninit(alloc::Layout{sizeof(Cache), alignof(Cache)})) Cache();
    // Declared before maps, whose entries borrow from it, so that it is destroyed after them.
    vec::Vec<u8> text;
    Option<vec::Vec<MapsEntry>> maps = parse_maps(text);
    libs_dl_iterate_phdr::State st{c, &maps};
    dl_iterate_phdr([](dl_phdr_info* info, size_t size,
                       void* data) { return libs_dl_iterate_phdr::callback(info, size, data); },
                    &st);
    // Set only once the list is complete, so a non-null pointer means a finished cache.
    cache = c;
  }
  return *cache;
}

void Cache::add_library(Bytes name, usize bias) {
  names_.extend_from_slice(Slice<const u8>(name.ptr, name.len));
  // The name is already appended, so its start is found by stepping back: with 10 bytes stored
  // before, a 5-byte name gives 15 - 5 = 10. Offsets stay right when the array moves as it grows.
  libraries_.push(Library{names_.len() - name.len, name.len, segments_.len(), 0, bias});
}

void Cache::add_segment(usize stated, usize len) {
  segments_.push(LibrarySegment{stated, len});
  // Needs at least one library. Only the last one can grow, which keeps the segments of each
  // library in one unbroken run.
  libraries_[libraries_.len() - 1].segments_len += 1;
}

path::Path Cache::library_name(usize i) const {
  const Library& l = libraries_[i];
  return path::Path::from_bytes(Bytes(names_.data() + l.name_start, l.name_len));
}

Option<usize> Cache::find_library(usize addr, u64& stated) const {
  for (usize i = 0; i < libraries_.len(); ++i) {
    const Library& l = libraries_[i];
    for (usize k = 0; k < l.segments_len; ++k) {
      const LibrarySegment& s = segments_[l.segments_start + k];
      // Both sums wrap: a segment whose end wraps past the top of the
      // address space holds no address at or above its start.
      const usize start = s.stated_virtual_memory_address + l.bias;
      const usize end = start + s.len;
      // The end is exclusive. With bias 0x7000, stated address 0x1000 and length 0x200, the range
      // is 0x8000 up to 0x8200, and address 0x8010 gives stated 0x1010. The output is written only
      // on a match, and the first match wins.
      if (start <= addr && addr < end) {
        stated = addr - l.bias;
        return i;
      }
    }
  }
  return None;
}

Mapping* Cache::mapping_for_lib(usize lib) {
  for (usize i = 0; i < used_; ++i) {
    if (slots_[i].library != lib) continue;
    // Copied first because the shift overwrites slot i. A hit on C in the order A B C D leaves C A
    // B D.
    const Slot hit = slots_[i];
    for (usize k = i; k > 0; --k) slots_[k] = slots_[k - 1];
    slots_[0] = hit;
    return hit.mapping;
  }
  // Made before anything is evicted, so an unreadable object leaves the cached mappings as they
  // were.
  Mapping* m = Mapping::new_(library_name(lib));
  if (!m) return nullptr;
  if (used_ == MAPPING_CACHE_SLOTS) {
    // Frees the least recently used mapping, so a pointer returned earlier may dangle after a
    // later call for another library.
    Mapping::drop(slots_[used_ - 1].mapping);
    --used_;
  }
  for (usize k = used_; k > 0; --k) slots_[k] = slots_[k - 1];
  slots_[0] = Slot{lib, m};
  ++used_;
  return m;
}

usize resolve_address(usize addr, FrameCallback callback, void* data) {
  usize n = 0;
  Cache::with_global([&](Cache& cache) {
    u64 stated;
    auto lib = cache.find_library(addr, stated);
    if (!lib) return;
    Mapping* m = cache.mapping_for_lib(*lib);
    if (!m) return;
    n = m->resolve(stated, callback, data);
  });
  return n;
}

usize resolve_ip(usize ip, FrameCallback callback, void* data) {
  auto guard = sys::backtrace::lock();
  // A return address points after its call, which may already belong to the next line or function,
  // so 0x1005 is looked up as 0x1004. Zero is kept, as subtracting would wrap to the highest
  // address.
  return resolve_address(ip == 0 ? 0 : ip - 1, callback, data);
}

}  // namespace orva::backtrace::symbolize
