// Debug builders, plain and pretty, byte for byte; the indenting sink;
// failure propagation; the map builder's misuse panics; text and character
// debug forms.
#include <orva/fmt/builders.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/child.hpp"
#include "support/panic_report.hpp"

namespace {

using namespace orva;
using fmt::Formatter;
using fmt::FormattingOptions;
namespace b = orva::fmt::builders;

// Collects everything; fails once `budget` bytes have been written.
struct Sink {
  std::string out;
  size_t budget = SIZE_MAX;
  // Refused calls are counted too, which lets a test prove that nothing was attempted after a
  // failure.
  size_t writes = 0;
  fmt::Result write_str(Str s) {
    ++writes;
    // A piece is taken whole or refused whole. A refusal leaves the budget as it was, so with 3
    // left "Point" fails but a later "x" would still fit. Code that carries on after an error
    // therefore leaves a visible trace in out.
    if (s.len > budget) return fmt::RESULT_ERR;
    budget -= s.len;
    out.append(s.ptr, s.len);
    return fmt::RESULT_OK;
  }
};

// Renders one value into a fresh unlimited sink and returns the text. The ALTERNATE flag is what
// switches the builders to their pretty form.
template <typename T>
std::string debug(const T& v, bool pretty) {
  Sink s;
  FormattingOptions o = FormattingOptions::new_();
  o.set_flag(FormattingOptions::ALTERNATE, pretty);
  Formatter f(fmt::Write::of(s), o);
  // A formatting error is recorded as a test failure, but the partial text is still returned, so
  // the caller's comparison shows how far it got.
  EXPECT_TRUE(fmt::Debug<T>::fmt(v, f).is_ok());
  return s.out;
}

// A value whose debug form is given by a function over the formatter.
struct Shape {
  // The function runs once per rendering, so it must be repeatable. Lambdas that capture by
  // reference also need their captured shapes to outlive the last rendering.
  std::function<fmt::Result(Formatter&)> body;
};
// A leaf that prints a fixed text.
struct Leaf {
  const char* text;
};

}  // namespace

namespace orva::fmt {
// The builders find a value's debug form through this template, so the specialization must be in
// orva::fmt and come before the first use that would instantiate it for Shape.
template <>
struct Debug<Shape> {
  static Result fmt(const Shape& s, Formatter& f) { return s.body(f); }
};
template <>
struct Debug<Leaf> {
  // Writes the text directly, so width, precision and the pretty flag have no effect on a leaf.
  // Differences between plain and pretty output then come from the builders alone.
  static Result fmt(const Leaf& l, Formatter& f) { return f.write_str(Str::from_cstr(l.text)); }
};
}  // namespace orva::fmt

namespace {

// At namespace scope these can be used inside lambdas without being captured, and they stay alive
// for as long as a type-erased reference to them might.
const Leaf ONE{"1"}, TWO{"2"}, FIVE{"5"};

Shape point() {
  return Shape{[](Formatter& f) {
    // field returns the builder, so the calls chain, and finish closes the form and reports the
    // combined result.
    return b::debug_struct_new(f, "Point").field("x", ONE).field("y", TWO).finish();
  }};
}

struct Expect {
  const char* what;
  Shape shape;
  // Both strings are exact. The pretty form indents by four spaces per level and puts a comma
  // after the last entry as well, while the plain form has no trailing comma except in a nameless
  // one-field tuple.
  std::string plain, pretty;
};

// Empty forms print the same in both modes. A nameless tuple of one needs its comma, "(5,)", to
// differ from a parenthesised value, whereas a named one prints "Some(5)".
TEST(DebugBuilders, PlainAndPrettyForms) {
  // Several rows capture this shape by reference, so it has to be declared outside the table and
  // live until the loop below is done.
  const Shape pt = point();
  const Expect rows[] = {
      {"empty struct",
       {[](Formatter& f) { return b::debug_struct_new(f, "Unit").finish(); }},
       "Unit",
       "Unit"},
      {"struct", pt, "Point { x: 1, y: 2 }", "Point {\n    x: 1,\n    y: 2,\n}"},
      {"struct non-exhaustive, empty",
       {[](Formatter& f) { return b::debug_struct_new(f, "Opaque").finish_non_exhaustive(); }},
       "Opaque { .. }",
       "Opaque { .. }"},
      {"struct non-exhaustive",
       {[](Formatter& f) {
         // In pretty form the ".." gets a line of its own, indented like a field but without a
         // comma after it.
         return b::debug_struct_new(f, "P").field("x", ONE).finish_non_exhaustive();
       }},
       "P { x: 1, .. }",
       "P {\n    x: 1,\n    ..\n}"},
      {"nested struct",
       {[&](Formatter& f) {
         // The inner struct knows nothing of its depth. Its lines are indented again by the outer
         // builder, so x ends up eight spaces in.
         return b::debug_struct_new(f, "Line").field("a", pt).field("b", pt).finish();
       }},
       "Line { a: Point { x: 1, y: 2 }, b: Point { x: 1, y: 2 } }",
       "Line {\n    a: Point {\n        x: 1,\n        y: 2,\n    },\n    b: Point {\n        x: "
       "1,\n        y: 2,\n    },\n}"},
      {"empty tuple",
       {[](Formatter& f) { return b::debug_tuple_new(f, "None").finish(); }},
       "None",
       "None"},
      {"nameless one-field tuple",
       {[](Formatter& f) { return b::debug_tuple_new(f, "").field(FIVE).finish(); }},
       "(5,)",
       "(\n    5,\n)"},
      {"named one-field tuple",
       {[](Formatter& f) { return b::debug_tuple_new(f, "Some").field(FIVE).finish(); }},
       "Some(5)",
       "Some(\n    5,\n)"},
      {"nameless pair",
       {[](Formatter& f) { return b::debug_tuple_new(f, "").field(ONE).field(TWO).finish(); }},
       "(1, 2)",
       "(\n    1,\n    2,\n)"},
      {"tuple non-exhaustive, empty",
       {[](Formatter& f) { return b::debug_tuple_new(f, "T").finish_non_exhaustive(); }},
       "T(..)",
       "T(..)"},
      {"tuple non-exhaustive",
       {[](Formatter& f) { return b::debug_tuple_new(f, "T").field(ONE).finish_non_exhaustive(); }},
       "T(1, ..)",
       "T(\n    1,\n    ..\n)"},
      {"empty list", {[](Formatter& f) { return b::debug_list_new(f).finish(); }}, "[]", "[]"},
      {"list",
       {[](Formatter& f) { return b::debug_list_new(f).entry(ONE).entry(TWO).finish(); }},
       "[1, 2]",
       "[\n    1,\n    2,\n]"},
      {"list of structs",
       {[&](Formatter& f) { return b::debug_list_new(f).entry(pt).finish(); }},
       "[Point { x: 1, y: 2 }]",
       "[\n    Point {\n        x: 1,\n        y: 2,\n    },\n]"},
      {"list non-exhaustive, empty",
       {[](Formatter& f) { return b::debug_list_new(f).finish_non_exhaustive(); }},
       "[..]",
       "[..]"},
      {"list non-exhaustive",
       {[](Formatter& f) { return b::debug_list_new(f).entry(ONE).finish_non_exhaustive(); }},
       "[1, ..]",
       "[\n    1,\n    ..\n]"},
      {"list entries",
       {[](Formatter& f) {
         // The range is half open: xs + 3 is one past the last leaf. The array lives until the
         // return expression has been evaluated, which covers the whole chain.
         const Leaf xs[] = {ONE, TWO, FIVE};
         return b::debug_list_new(f).entries(xs, xs + 3).finish();
       }},
       "[1, 2, 5]",
       "[\n    1,\n    2,\n    5,\n]"},
      {"empty set", {[](Formatter& f) { return b::debug_set_new(f).finish(); }}, "{}", "{}"},
      {"set",
       {[](Formatter& f) { return b::debug_set_new(f).entry(ONE).entry(TWO).finish(); }},
       "{1, 2}",
       "{\n    1,\n    2,\n}"},
      {"set non-exhaustive",
       {[](Formatter& f) { return b::debug_set_new(f).entry(ONE).finish_non_exhaustive(); }},
       "{1, ..}",
       "{\n    1,\n    ..\n}"},
      {"set non-exhaustive, empty",
       {[](Formatter& f) { return b::debug_set_new(f).finish_non_exhaustive(); }},
       "{..}",
       "{..}"},
      {"empty map", {[](Formatter& f) { return b::debug_map_new(f).finish(); }}, "{}", "{}"},
      {"map",
       {[](Formatter& f) {
         // Keys go through their debug form as well, so text keys appear with quotes while the
         // leaf keys further down print bare.
         return b::debug_map_new(f).entry(Str("a"), ONE).entry(Str("b"), TWO).finish();
       }},
       "{\"a\": 1, \"b\": 2}",
       "{\n    \"a\": 1,\n    \"b\": 2,\n}"},
      {"map with a multi-line value",
       {[&](Formatter& f) {
         // Key and value are supplied in separate calls here, and the output has the same shape as
         // with entry. The value starts on the key's line, and its later lines are indented to
         // match.
         return b::debug_map_new(f)
             .key(fmt::DynDebug::of(ONE))
             .value(fmt::DynDebug::of(pt))
             .finish();
       }},
       "{1: Point { x: 1, y: 2 }}",
       "{\n    1: Point {\n        x: 1,\n        y: 2,\n    },\n}"},
      {"map non-exhaustive",
       {[](Formatter& f) { return b::debug_map_new(f).entry(ONE, TWO).finish_non_exhaustive(); }},
       "{1: 2, ..}",
       "{\n    1: 2,\n    ..\n}"},
      {"map non-exhaustive, empty",
       {[](Formatter& f) { return b::debug_map_new(f).finish_non_exhaustive(); }},
       "{..}",
       "{..}"},
      {"struct of list of map",
       {[&](Formatter& f) {
         // The inner lambdas must write to g, the formatter handed to them, because in pretty form
         // that is the one carrying the indentation collected so far. Using f would bypass it.
         // Four levels deep, x is indented by sixteen spaces.
         Shape m{[&](Formatter& g) { return b::debug_map_new(g).entry(Str("k"), pt).finish(); }};
         Shape l{[&](Formatter& g) { return b::debug_list_new(g).entry(m).entry(ONE).finish(); }};
         return b::debug_struct_new(f, "S").field("items", l).finish();
       }},
       "S { items: [{\"k\": Point { x: 1, y: 2 }}, 1] }",
       "S {\n    items: [\n        {\n            \"k\": Point {\n                x: 1,\n          "
       "      y: 2,\n            },\n"
       "        },\n        1,\n    ],\n}"},
  };
  for (const Expect& e : rows) {
    // The same shape is rendered in both modes, so a difference can't come from the input.
    EXPECT_EQ(debug(e.shape, false), e.plain) << e.what;
    EXPECT_EQ(debug(e.shape, true), e.pretty) << e.what;
  }
}

TEST(DebugBuilders, OneCallForms) {
  const Str names[] = {"a", "b"};
  // Names and values are paired by index, so both arrays need the same length. A mismatch panics,
  // as the misuse test shows.
  const fmt::DynDebug values[] = {fmt::DynDebug::of(ONE), fmt::DynDebug::of(TWO)};
  Shape s{[&](Formatter& f) { return b::debug_struct_fields_finish(f, "S", names, values); }};
  Shape t{[&](Formatter& f) {
    // The slice covers the first value alone, which selects the one-field nameless case and its
    // trailing comma.
    return b::debug_tuple_fields_finish(f, "", Slice<const fmt::DynDebug>(values, 1));
  }};
  EXPECT_EQ(debug(s, false), "S { a: 1, b: 2 }");
  EXPECT_EQ(debug(s, true), "S {\n    a: 1,\n    b: 2,\n}");
  EXPECT_EQ(debug(t, false), "(1,)");
  EXPECT_EQ(debug(t, true), "(\n    1,\n)");
}

TEST(DebugBuilders, FormatterShortcutsMatchTheBuilders) {
  using D = fmt::DynDebug;
  const D v1 = D::of(ONE), v2 = D::of(TWO), v5 = D::of(FIVE);
  // Column 0 holds the single-call shortcut and column 1 the same value spelled out with the
  // builder. The lambdas capture v1, v2 and v5 by reference, so those must stay in scope.
  const Shape rows[][2] = {
      {{[&](Formatter& f) { return f.debug_struct_field1_finish("S", "a", v1); }},
       {[&](Formatter& f) { return f.debug_struct("S").field("a", v1).finish(); }}},
      {{[&](Formatter& f) { return f.debug_struct_field2_finish("S", "a", v1, "b", v2); }},
       {[&](Formatter& f) { return f.debug_struct("S").field("a", v1).field("b", v2).finish(); }}},
      {{[&](Formatter& f) { return f.debug_struct_field3_finish("S", "a", v1, "b", v2, "c", v5); }},
       {[&](Formatter& f) {
         return f.debug_struct("S").field("a", v1).field("b", v2).field("c", v5).finish();
       }}},
      {{[&](Formatter& f) {
         return f.debug_struct_field4_finish("S", "a", v1, "b", v2, "c", v5, "d", v1);
       }},
       {[&](Formatter& f) {
         return f.debug_struct("S")
             .field("a", v1)
             .field("b", v2)
             .field("c", v5)
             .field("d", v1)
             .finish();
       }}},
      {{[&](Formatter& f) {
         return f.debug_struct_field5_finish("S", "a", v1, "b", v2, "c", v5, "d", v1, "e", v2);
       }},
       {[&](Formatter& f) {
         return f.debug_struct("S")
             .field("a", v1)
             .field("b", v2)
             .field("c", v5)
             .field("d", v1)
             .field("e", v2)
             .finish();
       }}},
      {{[&](Formatter& f) { return f.debug_tuple_field1_finish("", v1); }},
       {[&](Formatter& f) { return f.debug_tuple("").field(v1).finish(); }}},
      {{[&](Formatter& f) { return f.debug_tuple_field2_finish("T", v1, v2); }},
       {[&](Formatter& f) { return f.debug_tuple("T").field(v1).field(v2).finish(); }}},
      {{[&](Formatter& f) { return f.debug_tuple_field3_finish("T", v1, v2, v5); }},
       {[&](Formatter& f) { return f.debug_tuple("T").field(v1).field(v2).field(v5).finish(); }}},
      {{[&](Formatter& f) { return f.debug_tuple_field4_finish("T", v1, v2, v5, v1); }},
       {[&](Formatter& f) {
         return f.debug_tuple("T").field(v1).field(v2).field(v5).field(v1).finish();
       }}},
      {{[&](Formatter& f) { return f.debug_tuple_field5_finish("", v1, v2, v5, v1, v2); }},
       {[&](Formatter& f) {
         return f.debug_tuple("").field(v1).field(v2).field(v5).field(v1).field(v2).finish();
       }}},
  };
  for (auto& r : rows) {
    // Comparing the two columns checks agreement only; an error shared by both would pass.
    for (bool pretty : {false, true}) EXPECT_EQ(debug(r[0], pretty), debug(r[1], pretty));
  }
  // These literals pin the absolute text for two rows. They are picked by index, 4 being the
  // five-field struct and 5 the nameless one-field tuple, so inserting a row above them means
  // adjusting the numbers.
  EXPECT_EQ(debug(rows[4][0], false), "S { a: 1, b: 2, c: 5, d: 1, e: 2 }");
  EXPECT_EQ(debug(rows[5][0], false), "(1,)");
  Shape set{[&](Formatter& f) { return f.debug_set().entry(v1).finish(); }};
  Shape list{[&](Formatter& f) { return f.debug_list().entry(v1).finish(); }};
  Shape map{[&](Formatter& f) { return f.debug_map().entry(v1, v2).finish(); }};
  // The three results are joined without a separator, giving {1}, then [1], then {1: 2}.
  EXPECT_EQ(debug(set, false) + debug(list, false) + debug(map, false), "{1}[1]{1: 2}");
}

TEST(DebugBuilders, AFailedWriteStopsEverythingAfterIt) {
  // Fail at every possible byte of the output; the result is always the
  // failure and nothing is written after the first refused write.
  const Shape pt = point();
  // A struct inside a map followed by a second entry gives the failure several places to strike:
  // in a key, inside the nested value and between entries.
  Shape nested{[&](Formatter& f) {
    return b::debug_map_new(f).entry(Str("k"), pt).entry(ONE, TWO).finish();
  }};
  for (bool pretty : {false, true}) {
    const std::string full = debug(nested, pretty);
    // Each budget is smaller than the full text, so at least one write has to be refused and
    // success is impossible.
    for (size_t budget = 0; budget < full.size(); ++budget) {
      Sink s;
      s.budget = budget;
      FormattingOptions o = FormattingOptions::new_();
      o.set_flag(FormattingOptions::ALTERNATE, pretty);
      Formatter f(fmt::Write::of(s), o);
      EXPECT_TRUE(fmt::Debug<Shape>::fmt(nested, f).is_err()) << budget;
      // What got through must be a prefix of the complete output. A piece written after the
      // refusal would normally leave a gap and break the match.
      EXPECT_EQ(s.out, full.substr(0, s.out.size()));
      EXPECT_LE(s.out.size(), budget);
    }
  }
}

TEST(DebugBuilders, AfterAFailureNothingIsWritten) {
  for (bool pretty : {false, true}) {
    Sink s;
    s.budget = 0;
    FormattingOptions o = FormattingOptions::new_();
    o.set_flag(FormattingOptions::ALTERNATE, pretty);
    Formatter f(fmt::Write::of(s), o);
    // The opening bracket is refused, and the builder remembers that failure. It is kept as a
    // named variable so that further calls can be made on it.
    b::DebugList l = b::debug_list_new(f);
    // The entries' results are not looked at: the stored failure must turn them into no-ops and
    // surface again in finish.
    for (int i = 0; i < 5; ++i) l.entry(point());
    EXPECT_TRUE(l.finish().is_err());
    // The failure belongs to the list builder and not to the formatter, so a new builder on the
    // same f tries its own opening write. That is why the expected count is three and not one.
    b::DebugStruct st = b::debug_struct_new(f, "S");
    st.field("a", ONE).field("b", TWO);
    EXPECT_TRUE(st.finish_non_exhaustive().is_err());
    b::DebugTuple t = b::debug_tuple_new(f, "T");
    t.field(ONE);
    EXPECT_TRUE(t.finish().is_err());
    // One refused write per opening call, nothing after.
    EXPECT_EQ(s.writes, 3u);
    EXPECT_EQ(s.out, "");
  }
}

TEST(PadAdapter, IndentsEveryLineIncludingEmptyOnes) {
  struct Case {
    // The text is passed in these pieces, one write each. Splitting "a\nb" after the newline must
    // give the same output as a single write.
    std::vector<std::string> writes;
    // Initial value of the line-start flag. With false, the first line continues one that is
    // already open and gets no indent.
    bool start;
    std::string want;
    // Value of the flag after the last write. An empty write must leave it unchanged and print
    // nothing.
    bool end;
  };
  const Case cases[] = {
      {{"a"}, true, "    a", false},
      {{"a\nb"}, true, "    a\n    b", false},
      {{"a\n", "b"}, true, "    a\n    b", false},
      {{"a\n\nb\n"}, true, "    a\n    \n    b\n", true},
      {{""}, true, "", true},
      {{"x"}, false, "x", false},
      {{std::string(40, 'z') + "\n" + std::string(20, 'y')},
       true,
       "    " + std::string(40, 'z') + "\n    " + std::string(20, 'y'),
       false},
      {{std::string(17, '\n')},
       false,
       "\n" +
           [] {
             std::string s;
             // Seventeen newlines are written with the flag off at the start: the first just ends
             // the open line, and the other sixteen each get an indent first.
             for (int i = 0; i < 16; ++i) s += "    \n";
             return s;
           }(),
       true},
  };
  for (const Case& c : cases) {
    Sink s;
    // The flag lives outside the adapter, which receives its address. The state thus carries over
    // between writes, and the variable must outlive the adapter.
    bool on_newline = c.start;
    b::PadAdapter pad{fmt::Write::of(s), &on_newline};
    for (const std::string& w : c.writes) EXPECT_TRUE(pad.write_str(Str(w)).is_ok());
    // Indentation is written when a line begins, not when the previous one ends. So "b\n" leaves
    // no spaces after its newline, while an empty line in the middle still gets four.
    EXPECT_EQ(s.out, c.want);
    EXPECT_EQ(on_newline, c.end);
  }
  Sink s;
  bool on_newline = true;
  b::PadAdapter pad{fmt::Write::of(s), &on_newline};
  EXPECT_TRUE(pad.write_char('a').is_ok());
  EXPECT_TRUE(pad.write_char('\n').is_ok());
  // After the newline the flag is set but no spaces have been written yet; the next character
  // brings them.
  EXPECT_TRUE(on_newline);
  // A character of two UTF-8 bytes must be indented once and kept whole, which shows that
  // write_char follows the same rule as write_str.
  EXPECT_TRUE(pad.write_char(U'é').is_ok());
  EXPECT_EQ(s.out, "    a\n    é");
}

TEST(DebugBuilders, MapMisusePanicsWithItsMessage) {
  struct Misuse {
    std::function<void(Formatter&)> run;
    const char* message;
  };
  const Misuse cases[] = {
      {[](Formatter& f) {
         // The second key arrives while the first still lacks its value, which the builder treats
         // as a programming error and not as a formatting error.
         b::debug_map_new(f).key(fmt::DynDebug::of(ONE)).key(fmt::DynDebug::of(TWO));
       },
       "attempted to begin a new map entry without completing the previous one"},
      {[](Formatter& f) { b::debug_map_new(f).value(fmt::DynDebug::of(ONE)); },
       "attempted to format a map value before its key"},
      {[](Formatter& f) { (void)b::debug_map_new(f).key(fmt::DynDebug::of(ONE)).finish(); },
       "attempted to finish a map with a partial entry"},
      {[](Formatter& f) {
         (void)b::debug_map_new(f).key(fmt::DynDebug::of(ONE)).finish_non_exhaustive();
       },
       "attempted to finish a map with a partial entry"},
      {[](Formatter& f) {
         // Two names against one value: the length check compares the counts and reports left 2,
         // right 1.
         const Str names[] = {"a", "b"};
         const fmt::DynDebug values[] = {fmt::DynDebug::of(ONE)};
         (void)b::debug_struct_fields_finish(f, "S", names, values);
       },
       "assertion `left == right` failed\n  left: 2\n right: 1"},
  };
  for (const Misuse& m : cases) {
    for (bool pretty : {false, true}) {
      // The panic ends the process, so each case and mode gets its own child, and the parent reads
      // the message from its error output.
      orva_test::ChildResult r = orva_test::run_in_child([&] {
        // The budget stays unlimited here on purpose of the check itself: a builder that has
        // already failed reports its error and does not panic.
        Sink s;
        FormattingOptions o = FormattingOptions::new_();
        o.set_flag(FormattingOptions::ALTERNATE, pretty);
        Formatter f(fmt::Write::of(s), o);
        m.run(f);
      });
      EXPECT_EQ(r.exit_code, 101) << orva_test::describe(r);
      auto report = orva_test::parse_panic_report(r.err);
      EXPECT_TRUE(report.whole) << orva_test::describe(r);
      EXPECT_EQ(report.message, m.message) << orva_test::describe(r);
      // The reported location must lie in this test source, so the panic names the place of the
      // misuse and not the library's interior. The line number is left open.
      EXPECT_NE(report.location.find("builders_test.cpp:"), std::string::npos)
          << orva_test::describe(r);
    }
  }
  // A builder that has already failed reports the failure instead.
  Sink s;
  // With no budget the opening brace is refused, so the two keys in a row, which panic on a
  // healthy builder, are ignored and finish returns the error.
  s.budget = 0;
  Formatter f(fmt::Write::of(s));
  b::DebugMap m = b::debug_map_new(f);
  m.key(fmt::DynDebug::of(ONE)).key(fmt::DynDebug::of(TWO));
  EXPECT_TRUE(m.finish().is_err());
}

TEST(DebugText, QuotesAndEscapes) {
  const std::pair<std::string, std::string> rows[] = {
      {"", "\"\""},
      {"plain", "\"plain\""},
      {"a\"\\", "\"a\\\"\\\\\""},
      {"it's", "\"it's\""},
      {"tab\there\r\n", "\"tab\\there\\r\\n\""},
      {std::string("nul\0x", 5), "\"nul\\0x\""},
      {"\x01\x1f\x7f", "\"\\u{1}\\u{1f}\\u{7f}\""},
      {"\u0301start", "\"\\u{301}start\""},
      {"e\u0301", "\"e\\u{301}\""},
      {"\u00ad\u0378\u200b", "\"\\u{ad}\\u{378}\\u{200b}\""},
      {"Grüße, ΣΑΣ \U0001F600", "\"Grüße, ΣΑΣ \U0001F600\""},
      {"\U0010FFFF", "\"\\u{10ffff}\""},
      {"\u2028", "\"\\u{2028}\""},
  };
  for (auto& [text, want] : rows) {
    // Pointer and size are passed explicitly because one row contains a NUL in the middle.
    Str s(text.data(), text.size());
    EXPECT_EQ(debug(s, false), want) << text;
    // Text has no inner structure to lay out, so the pretty flag must not change its form.
    EXPECT_EQ(debug(s, true), want) << text;
  }
}

TEST(DebugText, Characters) {
  // The quote rule is the reverse of the one for text: a character escapes the single quote that
  // would end it and leaves the double quote bare.
  const std::pair<char32_t, std::string> rows[] = {
      {U'a', "'a'"},
      {U'\'', "'\\''"},
      {U'"', "'\"'"},
      {U'\\', "'\\\\'"},
      {U'\n', "'\\n'"},
      {U'\0', "'\\0'"},
      {U'\u0301', "'\\u{301}'"},
      {U'é', "'é'"},
      {U'\x7f', "'\\u{7f}'"},
      {U'\U0010FFFF', "'\\u{10ffff}'"},
      {U'\U0001F600', "'\U0001F600'"},
  };
  for (auto& [c, want] : rows) EXPECT_EQ(debug(c, false), want);
}

TEST(DebugText, EscapesDisplayWhatIsLeft) {
  // The argument is taken by value, so showing an iterator leaves the caller's copy where it was.
  // decltype(e) selects the display form for that escape type.
  auto show = [](auto e) {
    Sink s;
    Formatter f(fmt::Write::of(s));
    EXPECT_TRUE(fmt::Display<decltype(e)>::fmt(e, f).is_ok());
    return s.out;
  };
  EXPECT_EQ(show(char_::escape_debug(U'\n')), "\\n");
  EXPECT_EQ(show(char_::escape_debug(U'é')), "é");
  // The same letter stays as it is under escape_debug but is escaped here, because this form does
  // not let non-ASCII characters through.
  EXPECT_EQ(show(char_::escape_default(U'é')), "\\u{e9}");
  EXPECT_EQ(show(char_::escape_unicode(U'a')), "\\u{61}");
  char_::EscapeUnicode part = char_::escape_unicode(U'\u0301');
  part.next();
  part.next_back();
  EXPECT_EQ(show(part), "u{301");
  char_::EscapeDebug lit = char_::escape_debug(U'x');
  // An unescaped character yields a single item, so after one step nothing is left and the display
  // is empty.
  lit.next();
  EXPECT_EQ(show(lit), "");
  EXPECT_EQ(show(ascii::escape_default(0x7f)), "\\x7f");
  // The debug form shows the type name and "..", not the remaining characters, which come out
  // through display.
  EXPECT_EQ(debug(ascii::escape_default(0x41), false), "EscapeDefault { .. }");
}

}  // namespace
