#include "carried_copies.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "handle/handle_win.h"
#include "install_messages.h"
#include "msi_handle.h"

#include <msiquery.h>

namespace korvane {

namespace {

// The files of a folder, listed through FindFirstFileW, whose search closes
// on every path out.
class FolderFiles {
 public:
  explicit FolderFiles(const std::wstring& folder)
      : search_(FindFirstFileW((folder + L"*").c_str(), &found_)) {}
  ~FolderFiles() {
    if (search_ != INVALID_HANDLE_VALUE) FindClose(search_);
  }
  FolderFiles(const FolderFiles&) = delete;
  FolderFiles& operator=(const FolderFiles&) = delete;
  // The next file's name; false after the last.
  bool Next(std::wstring& name) {
    while (search_ != INVALID_HANDLE_VALUE && !done_) {
      const WIN32_FIND_DATAW entry = found_;
      done_ = !FindNextFileW(search_, &found_);
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      name = entry.cFileName;
      return true;
    }
    return false;
  }

 private:
  WIN32_FIND_DATAW found_ = {};
  HANDLE search_;
  bool done_ = false;
};

// A new folder of the user's own, ending in a backslash.
std::optional<std::wstring> NewTemporaryFolder() {
  wchar_t temporary[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathW(MAX_PATH + 1, temporary);
  wchar_t name[MAX_PATH] = {};
  if (length == 0 || length > MAX_PATH || !GetTempFileNameW(temporary, L"kvn", 0, name)) return std::nullopt;
  // The name is unique as a file; the folder takes its place.
  if (!DeleteFileW(name) || !CreateDirectoryW(name, nullptr)) return std::nullopt;
  return std::wstring(name) + L"\\";
}

// The column's text; a file name's long form where it holds "short|long".
std::wstring Text(MSIHANDLE record, unsigned field) {
  wchar_t text[256] = {};
  DWORD size = sizeof text / sizeof text[0];
  if (MsiRecordGetStringW(record, field, text, &size) != ERROR_SUCCESS) return std::wstring();
  const std::wstring whole(text, size);
  return whole.substr(whole.find(L'|') + 1);
}

bool WriteStream(MSIHANDLE record, const std::wstring& path) {
  const Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  std::vector<char> chunk(65536);
  for (;;) {
    DWORD size = static_cast<DWORD>(chunk.size());
    if (MsiRecordReadStream(record, 1, chunk.data(), &size) != ERROR_SUCCESS) return false;
    if (size == 0) return true;
    DWORD written = 0;
    if (!WriteFile(file.Get(), chunk.data(), size, &written, nullptr) || written != size) return false;
  }
}

// The Binary row named `key`, when there is one, written to `path`; false
// when it is there but cannot be written.
bool TakeOutCopy(MSIHANDLE database, const std::wstring& key, const std::wstring& path) {
  MsiHandle view;
  const MsiHandle parameter(MsiCreateRecord(1));
  MsiRecordSetStringW(parameter.Get(), 1, key.c_str());
  if (MsiDatabaseOpenViewW(database, L"SELECT `Data` FROM `Binary` WHERE `Name` = ?", view.Out()) != ERROR_SUCCESS ||
      MsiViewExecute(view.Get(), parameter.Get()) != ERROR_SUCCESS)
    return false;
  MsiHandle row;
  if (MsiViewFetch(view.Get(), row.Out()) != ERROR_SUCCESS) return true;
  return WriteStream(row.Get(), path);
}

// Every file with its copy in the Binary table, into one new folder; its
// name, or empty when it or a copy could not be written.
std::wstring TakeOut(MSIHANDLE install) {
  const MsiHandle database(MsiGetActiveDatabase(install));
  MsiHandle files;
  if (!database.Get() ||
      MsiDatabaseOpenViewW(database.Get(), L"SELECT `File`, `FileName` FROM `File`", files.Out()) != ERROR_SUCCESS ||
      MsiViewExecute(files.Get(), 0) != ERROR_SUCCESS)
    return std::wstring();
  const std::optional<std::wstring> folder = NewTemporaryFolder();
  if (!folder) return std::wstring();
  for (;;) {
    MsiHandle file;
    if (MsiViewFetch(files.Get(), file.Out()) != ERROR_SUCCESS) break;
    if (!TakeOutCopy(database.Get(), Text(file.Get(), 1), *folder + Text(file.Get(), 2))) {
      RemoveCopies(*folder);
      return std::wstring();
    }
  }
  return *folder;
}

}  // namespace

std::wstring CommandFromCopies(const std::wstring& folder, const std::wstring& command) {
  // The first item runs to its closing quote, or else to the first blank.
  const bool quoted = !command.empty() && command[0] == L'"';
  const std::size_t start = quoted ? 1 : 0;
  const std::size_t end = std::min(command.find(quoted ? L'"' : L' ', start), command.size());
  const std::wstring program = command.substr(start, end - start);
  const std::wstring rest = command.substr(std::min(end + start, command.size()));
  return L"\"" + folder + program.substr(program.find_last_of(L"\\/") + 1) + L"\"" + rest;
}

void RemoveCopies(const std::wstring& folder) {
  {
    FolderFiles files(folder);
    for (std::wstring name; files.Next(name);) DeleteFileW((folder + name).c_str());
  }
  RemoveDirectoryW(folder.c_str());
}

}  // namespace korvane

// No C++ exception may cross into Windows Installer. Without the copies the
// uninstall still runs the installed programs, as it would have.
extern "C" __declspec(dllexport) UINT __stdcall TakeOutCopies(MSIHANDLE install) {
  try {
    const std::wstring folder = korvane::TakeOut(install);
    if (folder.empty())
      korvane::LogLine(install, L"TakeOutCopies: the package's copies of its programs could not be written.");
    else
      MsiSetPropertyW(install, L"TakenOutFolder", folder.c_str());
  } catch (...) {
  }
  return ERROR_SUCCESS;
}
