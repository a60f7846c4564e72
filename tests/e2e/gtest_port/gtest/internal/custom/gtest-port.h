// GoogleTest's own hook for platform gaps, found before its stock (empty)
// copy. Its Notification needs std::mutex and std::condition_variable, which
// MinGW's win32 thread model lacks; only GoogleTest's thread helpers use it,
// so polling is enough.
#ifndef KORVANE_E2E_GTEST_CUSTOM_PORT_H_
#define KORVANE_E2E_GTEST_CUSTOM_PORT_H_

#include <atomic>
#include <chrono>
#include <thread>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing {
namespace internal {

class Notification {
 public:
  Notification() = default;
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;

  void Notify() { notified_ = true; }
  void WaitForNotification() {
    while (!notified_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

 private:
  std::atomic<bool> notified_{false};
};

}  // namespace internal
}  // namespace testing

#endif  // KORVANE_E2E_GTEST_CUSTOM_PORT_H_
