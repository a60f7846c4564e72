// A Windows Installer handle (record, view, database), closed on every path
// out of its scope.
#ifndef KORVANE_PACKAGING_WIX_MSI_HANDLE_H_
#define KORVANE_PACKAGING_WIX_MSI_HANDLE_H_

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <msi.h>

namespace korvane {

class MsiHandle {
 public:
  MsiHandle() = default;
  explicit MsiHandle(MSIHANDLE handle) : handle_(handle) {}
  ~MsiHandle() {
    if (handle_) MsiCloseHandle(handle_);
  }
  MsiHandle(const MsiHandle&) = delete;
  MsiHandle& operator=(const MsiHandle&) = delete;
  MSIHANDLE Get() const { return handle_; }
  MSIHANDLE* Out() { return &handle_; }

 private:
  MSIHANDLE handle_ = 0;
};

}  // namespace korvane

#endif  // KORVANE_PACKAGING_WIX_MSI_HANDLE_H_
