// The thread builder's configuration: an optional name, an optional stack
// size and whether spawn hooks are skipped. Spawning itself is templated code
// compiled into programs.
#pragma once

#include <orva/config.hpp>
#include <orva/string.hpp>
#include <orva/support/option.hpp>
#include <orva/support/result.hpp>

#include <type_traits>

namespace orva::thread {
template <typename T>
class JoinHandle;
struct Unit;
namespace detail {
template <typename F>
using ResultOf =
    std::conditional_t<std::is_void_v<std::invoke_result_t<F&>>, Unit, std::invoke_result_t<F&>>;
}
}  // namespace orva::thread

namespace orva::io {
class Error;
}

namespace orva::thread::builder {

class Builder {
 public:
  static Builder new_() { return Builder(); }

  // Any earlier name is dropped.
  Builder name(string::String&& n) && {
    name_.reset();
    name_ = Option<string::String>(static_cast<string::String&&>(n));
    return static_cast<Builder&&>(*this);
  }
  Builder stack_size(usize size) && {
    stack_size_ = size;
    return static_cast<Builder&&>(*this);
  }
  Builder no_hooks() && {
    no_hooks_ = true;
    return static_cast<Builder&&>(*this);
  }

  const Option<string::String>& get_name() const { return name_; }
  // Hands the name to the spawn machinery.
  Option<string::String> take_name() {
    Option<string::String> n = static_cast<Option<string::String>&&>(name_);
    name_.reset();
    return n;
  }
  Option<usize> get_stack_size() const { return stack_size_; }
  bool hooks_suppressed() const { return no_hooks_; }

  // Spawns the thread (defined in <orva/thread/spawn.hpp>).
  template <typename F>
  ::orva::Result<JoinHandle<detail::ResultOf<F>>, io::Error> spawn(F f) &&;

 private:
  Option<string::String> name_;
  Option<usize> stack_size_;
  bool no_hooks_ = false;
};

}  // namespace orva::thread::builder
