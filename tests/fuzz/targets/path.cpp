// Path components against a plain splitter, from both ends, and joined back;
// and the extension edits: with_extension equals set_extension on a copy,
// and no edit ever leaves "." or ".." as the last component.
#include <algorithm>
#include <string>
#include <vector>

#include <orva/path.hpp>

#include "fuzz/fuzz.hpp"
#include "path/text.hpp"

namespace {

using orva::path::Component;
using Kind = orva::path::Component::Kind;

struct Piece {
  Kind kind;
  std::string text;
  bool operator==(const Piece& o) const { return kind == o.kind && text == o.text; }
};

// Root if the path starts with "/", "." only as the first piece of a path
// without a root, ".." as the parent, no empty pieces.
std::vector<Piece> reference(std::string_view p) {
  std::vector<Piece> out;
  const bool root = !p.empty() && p[0] == '/';
  if (root) out.push_back({Kind::RootDir, "/"});
  if (!root && (p == "." || p.substr(0, 2) == "./")) out.push_back({Kind::CurDir, "."});
  size_t i = 0;
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view piece = p.substr(i, j - i);
    if (piece == "..")
      out.push_back({Kind::ParentDir, ".."});
    else if (!piece.empty() && piece != ".")
      out.push_back({Kind::Normal, std::string(piece)});
    i = j + 1;
  }
  return out;
}

std::vector<Piece> forward(orva::path::Path p) {
  std::vector<Piece> out;
  auto c = p.components();
  while (auto x = c.next()) out.push_back({x->kind(), path_text::S(x->as_os_str())});
  return out;
}

std::vector<Piece> backward(orva::path::Path p) {
  std::vector<Piece> out;
  auto c = p.components();
  while (auto x = c.next_back()) out.push_back({x->kind(), path_text::S(x->as_os_str())});
  std::reverse(out.begin(), out.end());
  return out;
}

bool ends_in_dot_name(orva::path::Path p) {
  auto c = p.components();
  auto last = c.next_back();
  return last && (last->kind() == Kind::CurDir || last->kind() == Kind::ParentDir);
}

}  // namespace

ORVA_FUZZ_TARGET(path) {
  using namespace orva_fuzz;
  using namespace path_text;
  Input in{data, size};
  std::string ext(in.bytes(12));
  const std::string text(in.rest());
  const orva::path::Path p(O(text));

  const std::vector<Piece> want = reference(text);
  ORVA_FUZZ_CHECK(forward(p) == want, escaped(text));
  ORVA_FUZZ_CHECK(backward(p) == want, escaped(text));

  // Joined back, the components spell a path with the same components.
  PathBuf joined;
  auto c = p.components();
  while (auto x = c.next()) joined.push(x->as_path());
  ORVA_FUZZ_CHECK(forward(joined.as_path()) == want, escaped(text) + " -> " + S(joined));

  if (ext.find('/') != std::string::npos) return 0;
  PathBuf copy = B(text);
  const bool set = copy.set_extension(O(ext));
  const PathBuf with = p.with_extension(O(ext));
  ORVA_FUZZ_CHECK(S(with) == S(copy), escaped(text) + " ." + escaped(ext));
  if (!set) ORVA_FUZZ_CHECK(S(copy) == text, escaped(text) + " ." + escaped(ext));
  if (!ends_in_dot_name(p))
    ORVA_FUZZ_CHECK(!ends_in_dot_name(copy.as_path()), escaped(text) + " ." + escaped(ext));
  PathBuf added = B(text);
  (void)added.add_extension(O(ext));
  if (!ends_in_dot_name(p))
    ORVA_FUZZ_CHECK(!ends_in_dot_name(added.as_path()), escaped(text) + " +." + escaped(ext));
  ORVA_FUZZ_CHECK(S(p.with_added_extension(O(ext))) == S(added), escaped(text));
  return 0;
}
