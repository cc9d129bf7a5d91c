// The struct, tuple, list, set and map builders.
#include <orva/fmt/builders.hpp>
#include <orva/fmt/num.hpp>
#include <orva/panicking/panic.hpp>

namespace orva::fmt::builders {
namespace {

// Writes one pretty-form item (value, then ",\n") through a fresh adapter.
Result pretty_item(Formatter& f, bool* on_newline, DynDebug value) {
  // The adapter state lives in this frame and the wrapped formatter uses it, so neither may
  // outlive the call.
  PadAdapter slot{};
  Formatter inner = PadAdapter::wrap(f, slot, on_newline);
  if (value.fmt(inner).is_err()) return RESULT_ERR;
  return inner.write_str(",\n");
}

// Writes the `..` line that stands for omitted members in the pretty form. The flag starts true
// because the item before it ended with a newline.
Result pretty_ellipsis(Formatter& f) {
  bool on_newline = true;
  PadAdapter slot{};
  Formatter inner = PadAdapter::wrap(f, slot, &on_newline);
  return inner.write_str("..\n");
}

inline bool err(Result r) { return r.is_err(); }

// The names and the values of a struct's fields must pair up.
[[noreturn]] void counts_differ(usize left, usize right, const panic::Location& loc) {
  panicking::assert_failed(panicking::AssertKind::Eq, left, right, None, loc);
}

}  // namespace

// --- struct ------------------------------------------------------------------

DebugStruct debug_struct_new(Formatter& f, Str name) {
  // Writes the name at once and keeps a failure in the builder, so callers can chain fields and
  // check only the final result.
  return DebugStruct{&f, f.write_str(name).is_err(), false};
}

// Compact output is `Name { a: 1, b: 2 }`. The alternate form puts each field on its own line with
// a trailing comma. After an error the call does nothing, so the value is not formatted.
DebugStruct& DebugStruct::field(Str name, DynDebug value) {
  if (errored) return *this;
  if (fmt->alternate()) {
    // The opening brace waits for the first field, which is why a struct without fields prints as
    // its bare name.
    if (!any_fields && err(fmt->write_str(" {\n"))) {
      errored = true;
    } else {
      bool on_newline = true;
      PadAdapter slot{};
      Formatter inner = PadAdapter::wrap(*fmt, slot, &on_newline);
      // The `||` chain stops at the first failing write, so nothing is written after it.
      errored = err(inner.write_str(name)) || err(inner.write_str(": ")) || err(value.fmt(inner)) ||
                err(inner.write_str(",\n"));
    }
  } else {
    errored = err(fmt->write_str(any_fields ? Str(", ") : Str(" { "))) ||
              err(fmt->write_str(name)) || err(fmt->write_str(": ")) || err(value.fmt(*fmt));
  }
  any_fields = true;
  return *this;
}

// A closing brace is written only if a field opened one. The alternate form needs no leading
// space, as the last field already ended its line.
Result DebugStruct::finish() {
  if (!errored && any_fields)
    errored = err(fmt->write_str(fmt->alternate() ? Str("}") : Str(" }")));
  return errored ? RESULT_ERR : RESULT_OK;
}

// With no fields the opening brace has not been written yet, so ` { .. }` supplies both. After
// fields `a: 1`, the compact form ends as `Name { a: 1, .. }`.
Result DebugStruct::finish_non_exhaustive() {
  if (errored) return RESULT_ERR;
  if (!any_fields) {
    errored = err(fmt->write_str(" { .. }"));
  } else if (fmt->alternate()) {
    errored = err(pretty_ellipsis(*fmt)) || err(fmt->write_str("}"));
  } else {
    errored = err(fmt->write_str(", .. }"));
  }
  return errored ? RESULT_ERR : RESULT_OK;
}

// --- tuple -------------------------------------------------------------------

DebugTuple debug_tuple_new(Formatter& f, Str name) {
  // Records whether the name is empty, because finish treats a nameless tuple with one field
  // differently.
  return DebugTuple{&f, f.write_str(name).is_err(), 0, name.len == 0};
}

// The first field brings the opening parenthesis, later ones a comma. Only the alternate form ends
// each field with a comma and newline.
DebugTuple& DebugTuple::field(DynDebug value) {
  if (errored) return *this;
  if (fmt->alternate()) {
    if (field_count == 0 && err(fmt->write_str("(\n"))) {
      errored = true;
    } else {
      bool on_newline = true;
      errored = err(pretty_item(*fmt, &on_newline, value));
    }
  } else {
    errored = err(fmt->write_str(field_count == 0 ? Str("(") : Str(", "))) || err(value.fmt(*fmt));
  }
  ++field_count;
  return *this;
}

Result DebugTuple::finish() {
  if (!errored && field_count > 0) {
    // A single nameless value prints as `(1,)`, so it is not mistaken for a parenthesized value.
    // The alternate form already has a comma after each item.
    if (field_count == 1 && nameless && !fmt->alternate()) errored = err(fmt->write_str(","));
    if (!errored) errored = err(fmt->write_str(")"));
  }
  return errored ? RESULT_ERR : RESULT_OK;
}

Result DebugTuple::finish_non_exhaustive() {
  if (errored) return RESULT_ERR;
  if (field_count == 0) {
    errored = err(fmt->write_str("(..)"));
  } else if (fmt->alternate()) {
    errored = err(pretty_ellipsis(*fmt)) || err(fmt->write_str(")"));
  } else {
    errored = err(fmt->write_str(", ..)"));
  }
  return errored ? RESULT_ERR : RESULT_OK;
}

// --- list and set --------------------------------------------------------------

DebugList debug_list_new(Formatter& f) { return DebugList{{&f, f.write_str("[").is_err(), false}}; }
DebugSet debug_set_new(Formatter& f) { return DebugSet{{&f, f.write_str("{").is_err(), false}}; }

// Shared by lists and sets, whose opening bracket is already written at creation. The first entry
// therefore adds only a newline in the alternate form and nothing in the compact one.
void DebugInner::entry(DynDebug value) {
  if (errored) return;
  if (fmt->alternate()) {
    if (!any_fields && err(fmt->write_str("\n"))) {
      errored = true;
    } else {
      bool on_newline = true;
      errored = err(pretty_item(*fmt, &on_newline, value));
    }
  } else {
    // The separator goes before every entry but the first, so finish has no trailing comma to
    // remove.
    errored = (any_fields && err(fmt->write_str(", "))) || err(value.fmt(*fmt));
  }
  any_fields = true;
}

Result DebugInner::finish_non_exhaustive(char close) {
  if (errored) return RESULT_ERR;
  // The explicit length of 1 below keeps the terminating zero out of the output.
  const char closing[2] = {close, 0};
  if (!any_fields) {
    errored = err(fmt->write_str("..")) || err(fmt->write_str(Str(closing, 1)));
  } else if (fmt->alternate()) {
    errored = err(pretty_ellipsis(*fmt)) || err(fmt->write_str(Str(closing, 1)));
  } else {
    errored = err(fmt->write_str(", ..")) || err(fmt->write_str(Str(closing, 1)));
  }
  return errored ? RESULT_ERR : RESULT_OK;
}

// Closes unconditionally unless an error came earlier, since the bracket was opened at creation;
// an empty list prints `[]`.
Result DebugList::finish() {
  if (!inner.errored) inner.errored = err(inner.fmt->write_str("]"));
  return inner.errored ? RESULT_ERR : RESULT_OK;
}

Result DebugSet::finish() {
  if (!inner.errored) inner.errored = err(inner.fmt->write_str("}"));
  return inner.errored ? RESULT_ERR : RESULT_OK;
}

// --- map -----------------------------------------------------------------------

DebugMap debug_map_new(Formatter& f) {
  return DebugMap{&f, f.write_str("{").is_err(), false, false, true};
}

// Key and value must alternate, and key_pending records which one is due. The checks that panic on
// misuse are skipped once an error is stored, because the error return comes first.
DebugMap& DebugMap::key(DynDebug k, const panic::Location& loc) {
  if (errored) return *this;
  if (key_pending)
    panicking::panic("attempted to begin a new map entry without completing the previous one", loc);
  if (fmt->alternate()) {
    if (!any_fields && err(fmt->write_str("\n"))) {
      errored = true;
      return *this;
    }
    // This flag is a member rather than a local, because the value continues the line the key
    // began. value() wraps the formatter anew and must know that the position is mid-line.
    at_line_start = true;
    PadAdapter slot{};
    Formatter inner = PadAdapter::wrap(*fmt, slot, &at_line_start);
    errored = err(k.fmt(inner)) || err(inner.write_str(": "));
  } else {
    // The separator depends on any_fields, which value() sets, so it appears from the second entry
    // on: `{1: 2, 3: 4}`.
    errored =
        (any_fields && err(fmt->write_str(", "))) || err(k.fmt(*fmt)) || err(fmt->write_str(": "));
  }
  key_pending = true;
  return *this;
}

DebugMap& DebugMap::value(DynDebug v, const panic::Location& loc) {
  if (errored) return *this;
  if (!key_pending) panicking::panic("attempted to format a map value before its key", loc);
  if (fmt->alternate()) {
    PadAdapter slot{};
    // Passes on the line state the key left behind; starting with a fresh true flag would treat
    // the value as the start of a line.
    Formatter inner = PadAdapter::wrap(*fmt, slot, &at_line_start);
    errored = err(v.fmt(inner)) || err(inner.write_str(",\n"));
  } else {
    errored = err(v.fmt(*fmt));
  }
  key_pending = false;
  any_fields = true;
  return *this;
}

// A key without its value is a caller mistake and panics, whereas a failed write is returned as an
// error.
Result DebugMap::finish(const panic::Location& loc) {
  if (errored) return RESULT_ERR;
  if (key_pending) panicking::panic("attempted to finish a map with a partial entry", loc);
  errored = err(fmt->write_str("}"));
  return errored ? RESULT_ERR : RESULT_OK;
}

Result DebugMap::finish_non_exhaustive(const panic::Location& loc) {
  if (errored) return RESULT_ERR;
  if (key_pending) panicking::panic("attempted to finish a map with a partial entry", loc);
  // The opening brace is already out, so an empty map needs only `..}` to become `{..}`.
  if (!any_fields) {
    errored = err(fmt->write_str("..}"));
  } else if (fmt->alternate()) {
    errored = err(pretty_ellipsis(*fmt)) || err(fmt->write_str("}"));
  } else {
    errored = err(fmt->write_str(", ..}"));
  }
  return errored ? RESULT_ERR : RESULT_OK;
}

// --- one-call forms ------------------------------------------------------------

Result debug_struct_fields_finish(Formatter& f, Str name, Slice<const Str> names,
                                  Slice<const DynDebug> values, const panic::Location& loc) {
  // Checked before the name is written, so a mismatch leaves no partial output. The loop then
  // indexes both slices by one counter.
  if (names.len != values.len) counts_differ(names.len, values.len, loc);
  DebugStruct b = debug_struct_new(f, name);
  for (usize i = 0; i < names.len; ++i) b.field(names[i], values[i]);
  return b.finish();
}

// An empty slice prints only the name, and one value with an empty name gives `(1,)` in compact
// form.
Result debug_tuple_fields_finish(Formatter& f, Str name, Slice<const DynDebug> values) {
  DebugTuple b = debug_tuple_new(f, name);
  for (usize i = 0; i < values.len; ++i) b.field(values[i]);
  return b.finish();
}

}  // namespace orva::fmt::builders

namespace orva::fmt {

// The builder is a temporary that lives until the end of the full expression, so the references
// returned by field stay valid through finish. The other fixed-count forms rely on the same rule.
Result Formatter::debug_struct_field1_finish(Str name, Str n1, DynDebug v1) {
  return builders::debug_struct_new(*this, name).field(n1, v1).finish();
}
Result Formatter::debug_struct_field2_finish(Str name, Str n1, DynDebug v1, Str n2, DynDebug v2) {
  return builders::debug_struct_new(*this, name).field(n1, v1).field(n2, v2).finish();
}
Result Formatter::debug_struct_field3_finish(Str name, Str n1, DynDebug v1, Str n2, DynDebug v2,
                                             Str n3, DynDebug v3) {
  return builders::debug_struct_new(*this, name).field(n1, v1).field(n2, v2).field(n3, v3).finish();
}
Result Formatter::debug_struct_field4_finish(Str name, Str n1, DynDebug v1, Str n2, DynDebug v2,
                                             Str n3, DynDebug v3, Str n4, DynDebug v4) {
  return builders::debug_struct_new(*this, name)
      .field(n1, v1)
      .field(n2, v2)
      .field(n3, v3)
      .field(n4, v4)
      .finish();
}
Result Formatter::debug_struct_field5_finish(Str name, Str n1, DynDebug v1, Str n2, DynDebug v2,
                                             Str n3, DynDebug v3, Str n4, DynDebug v4, Str n5,
                                             DynDebug v5) {
  return builders::debug_struct_new(*this, name)
      .field(n1, v1)
      .field(n2, v2)
      .field(n3, v3)
      .field(n4, v4)
      .field(n5, v5)
      .finish();
}
Result Formatter::debug_tuple_field1_finish(Str name, DynDebug v1) {
  return builders::debug_tuple_new(*this, name).field(v1).finish();
}
Result Formatter::debug_tuple_field2_finish(Str name, DynDebug v1, DynDebug v2) {
  return builders::debug_tuple_new(*this, name).field(v1).field(v2).finish();
}
Result Formatter::debug_tuple_field3_finish(Str name, DynDebug v1, DynDebug v2, DynDebug v3) {
  return builders::debug_tuple_new(*this, name).field(v1).field(v2).field(v3).finish();
}
Result Formatter::debug_tuple_field4_finish(Str name, DynDebug v1, DynDebug v2, DynDebug v3,
                                            DynDebug v4) {
  return builders::debug_tuple_new(*this, name).field(v1).field(v2).field(v3).field(v4).finish();
}
Result Formatter::debug_tuple_field5_finish(Str name, DynDebug v1, DynDebug v2, DynDebug v3,
                                            DynDebug v4, DynDebug v5) {
  // Fields print in call order, and once one fails the remaining calls pass the error through to
  // finish.
  return builders::debug_tuple_new(*this, name)
      .field(v1)
      .field(v2)
      .field(v3)
      .field(v4)
      .field(v5)
      .finish();
}

}  // namespace orva::fmt
