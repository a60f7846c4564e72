#include "profiles/user_hive_win.h"

#include "failure/failure.h"
#include "profiles/windows_error_win.h"
#include "text/text_win.h"

namespace korvane {

namespace {

[[noreturn]] void RaiseHiveError(const char* pattern, const std::wstring& hive, LONG error) {
  RaiseWindowsError(FillPattern(pattern, LossyUtf8(hive)), error);
}

}  // namespace

UserHive::UserHive(const Profile& profile) : file_(profile.HiveFile()), mount_(L"korvane-" + profile.sid) {
  const LONG logged_on = RegOpenKeyExW(HKEY_USERS, profile.sid.c_str(), 0, KEY_ALL_ACCESS, &root_.Out());
  if (logged_on == ERROR_SUCCESS) return;
  if (logged_on != ERROR_FILE_NOT_FOUND)
    RaiseHiveError("Failed to open the hive 'HKEY_USERS\\%s'", profile.sid, logged_on);
  // A run killed while it held the hive left it loaded; within this user's
  // turn no other run holds it.
  RegUnLoadKeyW(HKEY_USERS, mount_.c_str());
  const LONG loaded = RegLoadKeyW(HKEY_USERS, mount_.c_str(), file_.c_str());
  // A profile whose folder or hive file is gone has no tool lists.
  if (loaded == ERROR_FILE_NOT_FOUND || loaded == ERROR_PATH_NOT_FOUND) return;
  if (loaded != ERROR_SUCCESS) RaiseHiveError("Failed to load the hive '%s'", file_, loaded);
  const LONG opened = RegOpenKeyExW(HKEY_USERS, mount_.c_str(), 0, KEY_ALL_ACCESS, &root_.Out());
  if (opened != ERROR_SUCCESS) {
    RegUnLoadKeyW(HKEY_USERS, mount_.c_str());
    RaiseHiveError("Failed to open the hive '%s'", file_, opened);
  }
  loaded_ = true;
}

UserHive::~UserHive() {
  root_.Reset();
  if (loaded_) RegUnLoadKeyW(HKEY_USERS, mount_.c_str());
}

void UserHive::Release() {
  root_.Reset();
  if (!loaded_) return;
  loaded_ = false;
  const LONG unloaded = RegUnLoadKeyW(HKEY_USERS, mount_.c_str());
  if (unloaded != ERROR_SUCCESS) RaiseHiveError("Failed to unload the hive '%s'", file_, unloaded);
}

}  // namespace korvane
