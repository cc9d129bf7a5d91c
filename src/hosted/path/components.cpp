// The component iterator and the order of paths.
//
// Both cursors share one byte range. The front consumes the root (or a
// leading ".") and then the body from the left; the back consumes the body
// from the right and then the root. While the front is still at or before
// BeforeRoot, the root byte and the leading "." are not part of the body, so
// the back must stop short of them (len_before_body).
#include <orva/path.hpp>
#include <orva/support/unaligned.hpp>

namespace orva::path {

namespace {

bool is_cur_dir_piece(Bytes b) { return b.len == 1 && b[0] == '.'; }

// Empty pieces (repeated separators) and "." are not components.
Option<Component> classify(Bytes piece) {
  if (piece.len == 0 || is_cur_dir_piece(piece)) return None;
  if (piece.len == 2 && piece[0] == '.' && piece[1] == '.') return Component::parent_dir();
  return Component::normal(OsStr(piece));
}

// A path that does not begin with "/" starts with a "." component when its
// first piece is exactly ".".
bool leading_cur_dir(const Components& c) {
  if (c.starts_with_separator) return false;
  const Bytes p = c.path;
  return p.len >= 1 && p[0] == '.' && (p.len == 1 || p[1] == '/');
}

usize len_before_body(const Components& c) {
  if (c.head_state > State::BeforeRoot) return 0;
  return (c.starts_with_separator || leading_cur_dir(c)) ? 1 : 0;
}

struct Piece {
  usize consumed;  // the piece plus its separator
  Option<Component> comp;
};

// Backward separator search eight bytes at a time: a byte of w ^ 0x2F..2F
// is zero exactly where w holds "/".
constexpr u64 SLASHES = 0x0101010101010101ull * '/';
constexpr u64 LOWS = 0x7F7F7F7F7F7F7F7Full;
// The high bit of each byte that is "/", and no other: the per-byte sums
// below never carry into a neighbour, unlike the (x - 1) & ~x test, whose
// borrow flags a "." right after a "/" as well.
inline u64 zero_bytes(u64 w) {
  u64 x = w ^ SLASHES;
  return ~(((x & LOWS) + LOWS) | x | LOWS);
}
// Index of the first "/" in p, or p.len: the C library's vector search over
// what is left of a longer path, a plain scan over a short rest (most pieces
// end within a few bytes).
usize find_sep(Bytes p) {
  if (p.len >= 16) {
    const void* hit = __builtin_memchr(p.ptr, '/', p.len);
    return hit == nullptr ? p.len : static_cast<usize>(static_cast<const u8*>(hit) - p.ptr);
  }
  usize i = 0;
  while (i < p.len && p[i] != '/') ++i;
  return i;
}

// One past the last "/" in p[start..], or start.
usize rfind_sep_end(Bytes p, usize start) {
  usize i = p.len;
  while (i >= start + 8) {
    u64 z = zero_bytes(load_unaligned<u64>(p.ptr + i - 8));
    if (z != 0) return i - 8 + (63 - static_cast<usize>(__builtin_clzll(z))) / 8 + 1;
    i -= 8;
  }
  while (i > start && p[i - 1] != '/') --i;
  return i;
}

Piece next_piece_front(Bytes p) {
  usize i = find_sep(p);
  if (i == p.len) return Piece{p.len, classify(p)};
  return Piece{i + 1, classify(p.first(i))};
}

Piece next_piece_back(Bytes p, usize start) {
  usize i = rfind_sep_end(p, start);
  Bytes piece = p.sub(i, p.len);
  usize extra = i > start ? 1 : 0;
  return Piece{piece.len + extra, classify(piece)};
}

}  // namespace

Option<Component> Components::next() {
  while (!finished()) {
    switch (head_state) {
      case State::BeforePrefix:
        head_state = State::BeforeRoot;
        break;
      case State::BeforeRoot:
        head_state = State::InBody;
        if (starts_with_separator) {
          path = path.from(1);
          return Component::root_dir();
        }
        if (leading_cur_dir(*this)) {
          path = path.from(1);
          return Component::cur_dir();
        }
        break;
      case State::InBody: {
        // Pieces up to the next "/" (or the end), skipping the empty ones
        // and ".", until one is a component.
        const u8* p = path.ptr;
        usize n = path.len;
        while (n > 0) {
          const usize len = find_sep(Bytes(p, n));
          const u8* piece = p;
          const usize consumed = len < n ? len + 1 : n;
          p += consumed;
          n -= consumed;
          if (len == 0 || (len == 1 && piece[0] == '.')) continue;
          path = Bytes(p, n);
          if (len == 2 && piece[0] == '.' && piece[1] == '.') return Component::parent_dir();
          return Component::normal(OsStr(Bytes(piece, len)));
        }
        path = Bytes(p, 0);
        head_state = State::Finished;
        break;
      }
      case State::Finished:
        return None;
    }
  }
  return None;
}

Option<Component> Components::next_back() {
  while (!finished()) {
    switch (tail_state) {
      case State::InBody: {
        usize start = len_before_body(*this);
        if (path.len > start) {
          Piece p = next_piece_back(path, start);
          path = path.first(path.len - p.consumed);
          if (p.comp) return p.comp;
        } else {
          tail_state = State::BeforeRoot;
        }
        break;
      }
      case State::BeforeRoot:
        tail_state = State::BeforePrefix;
        if (starts_with_separator) {
          path = path.first(path.len - 1);
          return Component::root_dir();
        }
        if (leading_cur_dir(*this)) {
          path = path.first(path.len - 1);
          return Component::cur_dir();
        }
        break;
      case State::BeforePrefix:
        tail_state = State::Finished;
        return None;
      case State::Finished:
        return None;
    }
  }
  return None;
}

Path Components::as_path() const {
  Components c = *this;
  if (c.head_state == State::InBody) {
    while (c.path.len > 0) {
      Piece p = next_piece_front(c.path);
      if (p.comp) break;
      c.path = c.path.from(p.consumed);
    }
  }
  if (c.tail_state == State::InBody) {
    while (c.path.len > len_before_body(c)) {
      Piece p = next_piece_back(c.path, len_before_body(c));
      if (p.comp) break;
      c.path = c.path.first(c.path.len - p.consumed);
    }
  }
  return Path(OsStr(c.path));
}

int Component::compare(const Component& a, const Component& b) {
  if (a.kind_ != b.kind_) return a.kind_ < b.kind_ ? -1 : 1;
  if (a.kind_ != Kind::Normal && a.kind_ != Kind::Prefix) return 0;
  Bytes x = a.text_.as_encoded_bytes(), y = b.text_.as_encoded_bytes();
  usize n = x.len < y.len ? x.len : y.len;
  int r = n == 0 ? 0 : __builtin_memcmp(x.ptr, y.ptr, n);
  if (r != 0) return r < 0 ? -1 : 1;
  return x.len == y.len ? 0 : (x.len < y.len ? -1 : 1);
}

int compare_components(Components left, Components right) {
  // Equal leading bytes are equal components, except that the piece the
  // difference falls into must be parsed whole: cut both at the separator
  // before it, where a component always starts.
  if (!left.has_prefix && !right.has_prefix && left.head_state == right.head_state) {
    Bytes l = left.path, r = right.path;
    usize n = l.len < r.len ? l.len : r.len;
    usize diff = 0;
    while (diff < n && l[diff] == r[diff]) ++diff;
    if (diff == n && l.len == r.len) return 0;
    usize s = diff;
    while (s > 0 && l[s - 1] != '/') --s;
    if (s > 0) {
      left.path = l.from(s);
      right.path = r.from(s);
      left.head_state = State::InBody;
      right.head_state = State::InBody;
    }
  }
  for (;;) {
    auto a = left.next();
    auto b = right.next();
    if (!a) return b ? -1 : 0;
    if (!b) return 1;
    int c = Component::compare(*a, *b);
    if (c != 0) return c;
  }
}

}  // namespace orva::path
