// A borrow-checked cell: shared or exclusive access to its value, decided at
// run time. Used inside re-entrant locks, where the lock lets the same thread
// in twice and the cell catches a second, conflicting use.
// Layer: freestanding
#pragma once

#include <utility>

#include <orva/config.hpp>
#include <orva/panic/location.hpp>
#include <orva/panicking/panic.hpp>
#include <orva/support/option.hpp>

namespace orva::cell {

inline constexpr Str BORROW_MUT_ERROR_DISPLAY = "RefCell already borrowed";
inline constexpr Str BORROW_ERROR_DISPLAY = "RefCell already mutably borrowed";

template <typename T>
class RefMut;

template <typename T>
class RefCell {
 public:
  constexpr RefCell() requires std::is_default_constructible_v<T> : borrow_(0), value_() {}
  template <typename... A>
  constexpr explicit RefCell(std::in_place_t, A&&... a)
      : borrow_(0), value_(std::forward<A>(a)...) {}
  RefCell(const RefCell&) = delete;
  RefCell& operator=(const RefCell&) = delete;

  // Exclusive access; panics with "RefCell already borrowed" when any borrow
  // is outstanding.
  RefMut<T> borrow_mut(const panic::Location& loc = ORVA_LOCATION()) {
    if (ORVA_UNLIKELY(borrow_ != 0)) panic_already_borrowed(loc);
    borrow_ = -1;
    return RefMut<T>(this);
  }
  Option<RefMut<T>> try_borrow_mut() {
    if (borrow_ != 0) return None;
    borrow_ = -1;
    return RefMut<T>(this);
  }
  bool is_borrowed() const { return borrow_ != 0; }
  T& get_mut() { return value_; }

 private:
  friend class RefMut<T>;
  // 0 free, > 0 shared borrows, -1 borrowed mutably.
  isize borrow_;
  T value_;
};

template <typename T>
class RefMut {
 public:
  RefMut(RefMut&& o) noexcept : cell_(std::exchange(o.cell_, nullptr)) {}
  RefMut(const RefMut&) = delete;
  RefMut& operator=(const RefMut&) = delete;
  // Released on every exit, an unwinding panic included.
  ~RefMut() {
    if (cell_ != nullptr) cell_->borrow_ = 0;
  }
  T& operator*() const { return cell_->value_; }
  T* operator->() const { return &cell_->value_; }

 private:
  friend class RefCell<T>;
  explicit RefMut(RefCell<T>* c) : cell_(c) {}
  RefCell<T>* cell_;
};

}  // namespace orva::cell
