// A Windows kernel handle (a process, a thread, a pipe's end, a mutex, an
// event) that closes itself on every path out of its scope. A header alone,
// so that the programs, the WiX sample's custom action DLL and the Windows
// test programs, each built on its own, take the same one. It brings
// windows.h as the programs take it: lean, and without the min and max
// macros, which would break std::min and std::max.
#ifndef KORVANE_HANDLE_HANDLE_WIN_H_
#define KORVANE_HANDLE_HANDLE_WIN_H_

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace korvane {

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() { Reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  HANDLE Get() const { return handle_; }
  // For a function that hands a new handle out through a pointer; the one
  // held must be none.
  HANDLE* Out() { return &handle_; }
  // False for none: the functions that make handles tell a failure by null,
  // or some of them (CreateFile) by INVALID_HANDLE_VALUE.
  explicit operator bool() const { return handle_ && handle_ != INVALID_HANDLE_VALUE; }
  // Closes the one held and holds `handle` instead.
  void Reset(HANDLE handle = nullptr) {
    if (*this) CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace korvane

#endif  // KORVANE_HANDLE_HANDLE_WIN_H_
