// Debug forms of components, their iterators and the prefix data.
#include <orva/fmt/builders.hpp>
#include <orva/fmt/num.hpp>
#include <orva/path.hpp>

namespace orva::fmt {

namespace {
// Stands in for an empty payload: as a tuple field it prints "()", so a StripPrefixError comes out
// as StripPrefixError(()).
struct Unit {};
}  // namespace
template <>
struct Debug<Unit> {
  static Result fmt(const Unit&, Formatter& f) { return f.write_str("()"); }
};

Result Debug<path::Component>::fmt(const path::Component& c, Formatter& f) {
  switch (c.kind()) {
    case path::Component::Kind::RootDir:
      return f.write_str("RootDir");
    case path::Component::Kind::CurDir:
      return f.write_str("CurDir");
    case path::Component::Kind::ParentDir:
      return f.write_str("ParentDir");
    case path::Component::Kind::Normal: {
      ffi::OsStr name = c.as_os_str();
      return f.debug_tuple("Normal").field(name).finish();
    }
    case path::Component::Kind::Prefix: {
      path::PrefixComponent p = c.as_prefix();
      return f.debug_tuple("Prefix").field(p).finish();
    }
  }
  // Reached only when the kind matches no case above; it then writes nothing and still reports
  // success, as the prefix formatter below does.
  return RESULT_OK;
}

Result Debug<path::Prefix>::fmt(const path::Prefix& p, Formatter& f) {
  switch (p.kind) {
    case path::PrefixKind::Verbatim:
      // The kind decides which members are read: the two UNC forms print both first and second,
      // the disk forms print disk alone, and the rest print first alone.
      return f.debug_tuple("Verbatim").field(p.first).finish();
    case path::PrefixKind::VerbatimUNC:
      return f.debug_tuple("VerbatimUNC").field(p.first).field(p.second).finish();
    case path::PrefixKind::VerbatimDisk:
      return f.debug_tuple("VerbatimDisk").field(p.disk).finish();
    case path::PrefixKind::DeviceNS:
      return f.debug_tuple("DeviceNS").field(p.first).finish();
    case path::PrefixKind::UNC:
      return f.debug_tuple("UNC").field(p.first).field(p.second).finish();
    case path::PrefixKind::Disk:
      return f.debug_tuple("Disk").field(p.disk).finish();
  }
  return RESULT_OK;
}

Result Debug<path::PrefixComponent>::fmt(const path::PrefixComponent& p, Formatter& f) {
  return f.debug_struct("PrefixComponent").field("raw", p.raw).field("parsed", p.parsed).finish();
}

namespace {
// The remaining items, listed without consuming the original.
struct ComponentList {
  path::Components c;
};
struct OsStrList {
  path::Components c;
};
}  // namespace
template <>
struct Debug<ComponentList> {
  static Result fmt(const ComponentList& l, Formatter& f) {
    // next() advances the iterator it is called on and the list is const, so the walk runs on a
    // copy and the caller's position stays put.
    path::Components c = l.c;
    auto list = f.debug_list();
    while (auto comp = c.next()) list.entry(*comp);
    return list.finish();
  }
};
template <>
struct Debug<OsStrList> {
  static Result fmt(const OsStrList& l, Formatter& f) {
    path::Components c = l.c;
    auto list = f.debug_list();
    while (auto comp = c.next()) {
      // Each entry is the component's text without its kind, which is what sets this list apart
      // from ComponentList.
      ffi::OsStr s = comp->as_os_str();
      list.entry(s);
    }
    return list.finish();
  }
};

Result Debug<path::Components>::fmt(const path::Components& c, Formatter& f) {
  // Shows what is still to come, not the whole original path: for "/a" before any step that is
  // RootDir and then Normal, and after one next() only Normal.
  return f.debug_tuple("Components").field(ComponentList{c}).finish();
}

Result Debug<path::Iter>::fmt(const path::Iter& it, Formatter& f) {
  return f.debug_tuple("Iter").field(OsStrList{it.inner}).finish();
}

Result Debug<path::StripPrefixError>::fmt(const path::StripPrefixError&, Formatter& f) {
  return f.debug_tuple("StripPrefixError").field(Unit{}).finish();
}

}  // namespace orva::fmt
