// The environment lock: writers exclude queries and queries exclude
// writers.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sched.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <orva/env.hpp>
#include <orva/sys/args/unix.hpp>

#include "support/child.hpp"
#include "path/text.hpp"
#include "support/render.hpp"

using namespace path_text;

// Writers exclude readers and readers exclude writers: each side is seen
// parked on the lock word before the other lets go.
TEST(EnvLock, QueriesWaitForWritersAndWritersForQueries) {
  using orva::sys::env::unix::ENVIRONMENT_LOCK;
  namespace rw = orva::sys::sync::rwlock::futex;
  auto r = orva_test::run_in_child([] {
    std::atomic<bool> done{false};
    ENVIRONMENT_LOCK.write();
    std::thread reader([&] {
      (void)orva::env::var_os("PATH");
      done = true;
    });
    while (!rw::has_readers_waiting(ENVIRONMENT_LOCK.state.load())) sched_yield();
    if (done) std::_Exit(3);
    ENVIRONMENT_LOCK.write_unlock();
    reader.join();
    if (!done) std::_Exit(4);

    done = false;
    ENVIRONMENT_LOCK.read();
    std::thread writer([&] {
      (void)orva::env::set_var("ORVA_ENV_LOCKED", "1");
      done = true;
    });
    while (!rw::has_writers_waiting(ENVIRONMENT_LOCK.state.load())) sched_yield();
    if (done || getenv("ORVA_ENV_LOCKED") != nullptr) std::_Exit(5);
    ENVIRONMENT_LOCK.read_unlock();
    writer.join();
    if (!done || getenv("ORVA_ENV_LOCKED") == nullptr) std::_Exit(6);
  });
  EXPECT_EQ(r.exit_code, 0) << orva_test::describe(r);
}

// Many setters and readers at once: setenv reallocates the environment
// array, which a walk over it without the lock would read after free.
TEST(EnvLock, ConcurrentChangesAndSnapshots) {
  auto r = orva_test::run_in_child([] {
    std::vector<std::thread> ts;
    for (int t = 0; t < 4; ++t)
      ts.emplace_back([t] {
        for (int i = 0; i < 400; ++i) {
          std::string name = "ORVA_ENV_C" + std::to_string(t) + "_" + std::to_string(i);
          if (orva::env::set_var(O(name), O("v")).is_err()) std::_Exit(3);
          if (!orva::env::var_os(O(name)).is_some()) std::_Exit(4);
          if (i % 3 == 0 && orva::env::remove_var(O(name)).is_err()) std::_Exit(5);
        }
      });
    for (int t = 0; t < 2; ++t)
      ts.emplace_back([] {
        for (int i = 0; i < 200; ++i) {
          auto v = orva::env::vars_os();
          while (auto p = v.next())
            if (p->name.is_empty()) std::_Exit(6);
        }
      });
    for (auto& t : ts) t.join();
  });
  EXPECT_EQ(r.exit_code, 0) << orva_test::describe(r);
}
