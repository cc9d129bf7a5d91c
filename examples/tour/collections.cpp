// The ordered map: entries kept in key order in a B-tree of fixed-size
// nodes, looked up, ranged over from both ends, and taken apart by value.
#include <orva/collections/btree/map.hpp>
#include <orva/fmt/args.hpp>
#include <orva/fmt/builders.hpp>
#include <orva/io/stdio.hpp>
#include <orva/support/str.hpp>

void tour_collections() {
  using orva::io::stdio::_print;
  using Map = orva::collections::BTreeMap<orva::u64, orva::Str>;
  using B = orva::collections::Bound<orva::u64>;

  Map planets;
  const char* names[] = {"mercury", "venus", "earth", "mars", "jupiter", "saturn"};
  for (orva::u64 i = 0; i < 6; ++i) planets.insert(i + 1, orva::Str::from_cstr(names[i]));
  _print(ORVA_FORMAT_ARGS("ordered map: {:?}\n", planets));

  // Replacing a value hands the old one back.
  auto old = planets.insert(3, "terra");
  _print(ORVA_FORMAT_ARGS("  replaced {}\n", *old));
  planets.entry(7).or_insert("uranus");

  orva::u64 lo = 2, hi = 5;
  auto r = planets.range(B::included(lo), B::excluded(hi));
  _print(ORVA_FORMAT_ARGS("  from 2 up to 5, backwards:"));
  while (auto e = r.next_back()) _print(ORVA_FORMAT_ARGS(" {}={}", e->key, e->value));
  _print(ORVA_FORMAT_ARGS("\n"));

  // A thousand entries need a few levels of nodes; taking the map apart by
  // value frees each node as the walk leaves it.
  orva::collections::BTreeMap<orva::u64, orva::u64> squares;
  for (orva::u64 i = 0; i < 1000; ++i) squares.insert(i, i * i);
  _print(
      ORVA_FORMAT_ARGS("  {} squares in a tree of height {}\n", squares.len(), squares.height()));
  orva::u64 sum = 0;
  auto it = std::move(squares).into_iter();
  while (auto e = it.next()) sum += e->value;
  _print(ORVA_FORMAT_ARGS("  their sum, taken by value: {}\n", sum));
}
