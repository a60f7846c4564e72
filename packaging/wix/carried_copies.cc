#include "carried_copies.h"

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

// A new folder under the user's temporary folder, ending in a backslash;
// empty when none can be made.
std::wstring NewTemporaryFolder() {
  wchar_t temporary[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathW(MAX_PATH + 1, temporary);
  wchar_t name[MAX_PATH] = {};
  if (length == 0 || length > MAX_PATH || !GetTempFileNameW(temporary, L"kvn", 0, name)) return std::wstring();
  // The name is unique as a file; the folder takes its place.
  if (!DeleteFileW(name) || !CreateDirectoryW(name, nullptr)) return std::wstring();
  return std::wstring(name) + L"\\";
}

// The file name in the record's first field: its long form, where it holds
// "short|long".
std::wstring LongName(MSIHANDLE record) {
  wchar_t text[256] = {};
  DWORD size = sizeof text / sizeof text[0];
  if (MsiRecordGetStringW(record, 1, text, &size) != ERROR_SUCCESS) return std::wstring();
  const std::wstring whole(text, size);
  return whole.substr(whole.find(L'|') + 1);
}

// The stream in the record's second field, into a new file.
bool WriteStream(MSIHANDLE record, const std::wstring& path) {
  const Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  char chunk[16384];
  for (;;) {
    DWORD size = sizeof chunk;
    if (MsiRecordReadStream(record, 2, chunk, &size) != ERROR_SUCCESS) return false;
    if (size == 0) return true;
    DWORD written = 0;
    if (!WriteFile(file.Get(), chunk, size, &written, nullptr) || written != size) return false;
  }
}

// Every file with its copy in the Binary table, into one new folder; its
// name, or empty when it or a copy could not be written.
std::wstring TakeOut(MSIHANDLE install) {
  const MsiHandle database(MsiGetActiveDatabase(install));
  MsiHandle copies;
  if (!database.Get() ||
      MsiDatabaseOpenViewW(database.Get(),
                           L"SELECT `File`.`FileName`, `Binary`.`Data` FROM `File`, `Binary` "
                           L"WHERE `File`.`File` = `Binary`.`Name`",
                           copies.Out()) != ERROR_SUCCESS ||
      MsiViewExecute(copies.Get(), 0) != ERROR_SUCCESS)
    return std::wstring();
  const std::wstring folder = NewTemporaryFolder();
  if (folder.empty()) return folder;
  for (;;) {
    MsiHandle copy;
    if (MsiViewFetch(copies.Get(), copy.Out()) != ERROR_SUCCESS) break;
    if (!WriteStream(copy.Get(), folder + LongName(copy.Get()))) {
      RemoveCopies(folder);
      return std::wstring();
    }
  }
  return folder;
}

}  // namespace

std::wstring CommandFromCopies(const std::wstring& folder, const std::wstring& command) {
  const std::size_t name = command.find_last_of(L'\\', command.find(L'"', 1)) + 1;
  return L"\"" + folder + command.substr(name);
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
