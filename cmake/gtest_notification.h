// GoogleTest under the "win32" thread model of mingw-w64, the one the
// released Windows programs are built with: that model has no std::mutex
// and no std::condition_variable, on which GoogleTest builds a single class,
// Notification. This header, force-included (-include) into GoogleTest's
// own build (scripts/windows.sh) and into every test that uses GoogleTest
// (CMakeLists.txt), supplies that class without them.
//
// Only GoogleTest's own thread tests wait on a Notification; our tests run
// on one thread. The wait therefore simply spins on an atomic flag.
#pragma once

#include <atomic>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing {
namespace internal {

class Notification {
 public:
  Notification() = default;
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;

  void Notify() { notified_.store(true, std::memory_order_release); }

  void WaitForNotification() {
    while (!notified_.load(std::memory_order_acquire)) {
    }
  }

 private:
  std::atomic<bool> notified_{false};
};

}  // namespace internal
}  // namespace testing
