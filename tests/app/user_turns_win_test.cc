// The turn that runs of one user take, with waits short enough for a test:
// the programs wait as long as kTurnWait says, and the end-to-end tests
// show that minute.
#include "app/user_turns_win.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

// After windows.h, which the header brings.
#include <sddl.h>

#include "failure/failure.h"

namespace korvane {
namespace {

using std::chrono::seconds;

// The mutex every run of the user takes, named for the user's SID.
std::wstring WideTurnName(const std::wstring& sid) { return L"Global\\korvane-tool-lists-" + sid; }

// As a report shows it.
std::string TurnName(const std::wstring& sid) {
  const std::wstring name = WideTurnName(sid);
  return std::string(name.begin(), name.end());  // ASCII
}

// Another run holding the user's turn, on a thread of its own (a mutex is
// held by a thread), for `hold` or until it is gone.
class OtherRun {
 public:
  OtherRun(const std::wstring& sid, DWORD hold_ms)
      : taken_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        gone_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        thread_([this, sid, hold_ms] { Hold(sid, hold_ms); }) {
    WaitForSingleObject(taken_.Get(), INFINITE);
  }
  ~OtherRun() {
    SetEvent(gone_.Get());
    thread_.join();
  }
  OtherRun(const OtherRun&) = delete;
  OtherRun& operator=(const OtherRun&) = delete;

 private:
  // As the programs make it: the user's own, for the user alone.
  void Hold(const std::wstring& sid, DWORD hold_ms) {
    const std::wstring sddl = L"O:" + sid + L"D:P(A;;GA;;;" + sid + L")";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr);
    SECURITY_ATTRIBUTES security = {sizeof security, descriptor, FALSE};
    const Handle mutex(CreateMutexW(&security, TRUE, WideTurnName(sid).c_str()));
    LocalFree(descriptor);
    SetEvent(taken_.Get());
    WaitForSingleObject(gone_.Get(), hold_ms);
    ReleaseMutex(mutex.Get());
  }

  const Handle taken_;
  const Handle gone_;
  std::thread thread_;
};

// Whether some thread holds the user's turn now.
bool TurnIsHeld(const std::wstring& sid) {
  bool held = false;
  std::thread([&] {
    const Handle mutex(OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, WideTurnName(sid).c_str()));
    if (!mutex) return;
    const DWORD waited = WaitForSingleObject(mutex.Get(), 0);
    held = waited == WAIT_TIMEOUT;
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) ReleaseMutex(mutex.Get());
  }).join();
  return held;
}

TEST(UserTurn, GivesUpWhenAnotherRunHoldsTheTurnPastTheWait) {
  const std::wstring sid = CurrentUserSid();
  ASSERT_FALSE(sid.empty());
  const OtherRun other(sid, INFINITE);
  const auto start = std::chrono::steady_clock::now();
  try {
    const UserTurn turn(sid, seconds(2));
    ADD_FAILURE() << "the turn was taken";
  } catch (const ERegistryException& failure) {
    EXPECT_EQ(failure.Message(),
              "Another run has held this user's tool lists ('" + TurnName(sid) + "') for 2 seconds");
  }
  // Not a time limit: only that it did wait, and not for ever.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
}

TEST(UserTurn, TakesATurnReleasedWithinTheWait) {
  const std::wstring sid = CurrentUserSid();
  const OtherRun other(sid, 500);
  {
    const UserTurn turn(sid, seconds(60));
    EXPECT_TRUE(TurnIsHeld(sid));
  }
  EXPECT_FALSE(TurnIsHeld(sid));
}

// korvane-all-users, run by an administrator or SYSTEM, takes each user's
// turn: while that user's run holds it, it waits rather than being refused
// the mutex that run made.
TEST(UserTurn, AnotherUsersTurnIsWaitedForByAnAdministrator) {
  const std::wstring sid = L"S-1-5-21-1000-2000-3000-1001";
  const Handle taken(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::thread users_run([&] {
    const UserTurn turn(sid, seconds(60));
    SetEvent(taken.Get());
    Sleep(500);
  });
  WaitForSingleObject(taken.Get(), INFINITE);
  const auto start = std::chrono::steady_clock::now();
  try {
    const UserTurn turn(sid, seconds(60));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  } catch (const ERegistryException& failure) {
    ADD_FAILURE() << failure.Message();
  }
  users_run.join();
}

// Without a descriptor that keeps the mutex to the user, anyone could take
// it and hold the user's runs back: no turn is taken with default security.
TEST(UserTurn, RefusesWhenTheMutexCannotBeKeptToTheUser) {
  const std::wstring not_a_sid = L"S-1-X";
  try {
    const UserTurn turn(not_a_sid, seconds(2));
    ADD_FAILURE() << "the turn was taken";
  } catch (const ERegistryException& failure) {
    EXPECT_EQ(failure.Message(),
              "Failed to secure '" + TurnName(not_a_sid) + "' to this user; runs cannot take turns");
  }
}

}  // namespace
}  // namespace korvane
