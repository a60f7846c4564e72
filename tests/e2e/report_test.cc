// The failure report names the program's file as it is called wherever it
// lies: installers copy the programs under names of their own, into folders
// of any depth.
#include <string>
#include <vector>

#include "harness.h"

namespace e2e {
namespace {

// Folders below this test program's, deep enough for paths past MAX_PATH,
// in the \\?\ form that reaches them; removed with what they hold.
class DeepFolder {
 public:
  explicit DeepFolder(int levels) {
    std::wstring path = L"\\\\?\\" + Wide(BesideThisProgram(""));
    for (int level = 0; level < levels; ++level) {
      path += L"folder-" + std::to_wstring(level) + L"-" + std::wstring(40, L'x') + L"\\";
      if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        ADD_FAILURE() << "CreateDirectoryW failed with error " << GetLastError();
      folders_.push_back(path);
    }
  }
  ~DeepFolder() {
    for (const std::wstring& file : files_) DeleteFileW(file.c_str());
    for (auto folder = folders_.rbegin(); folder != folders_.rend(); ++folder)
      RemoveDirectoryW(folder->c_str());
  }
  DeepFolder(const DeepFolder&) = delete;
  DeepFolder& operator=(const DeepFolder&) = delete;

  // A copy of `file` under the name `name` in the deepest folder.
  std::wstring Copy(const std::string& file, const std::wstring& name) {
    const std::wstring copy = folders_.back() + name;
    if (!CopyFileW(Wide(file).c_str(), copy.c_str(), FALSE))
      ADD_FAILURE() << "CopyFileW failed with error " << GetLastError();
    files_.push_back(copy);
    return copy;
  }

 private:
  std::vector<std::wstring> folders_;
  std::vector<std::wstring> files_;
};

using Report = RegistryTest;

TEST_F(Report, NamesTheProgramFileAtPathsLongerThanMaxPath) {
  // Past MAX_PATH once, and past twice its length.
  for (const int levels : {5, 12}) {
    SCOPED_TRACE(std::to_string(levels) + " folders");
    DeepFolder folder(levels);
    const std::wstring program = folder.Copy(BesideThisProgram(kRegister), L"setup-helper.exe");
    EXPECT_GT(program.size() - 4, static_cast<std::size_t>(MAX_PATH));  // without \\?\

    const Outcome outcome = RunProgramWide(program, L"setup-helper.exe C:\\Apps beta");

    EXPECT_EQ(1u, outcome.exit_code);
    EXPECT_TRUE(IsReport(outcome.out, "EConvertError", "'b' is not a valid integer value.",
                         "setup-helper.exe"));
  }
}

}  // namespace
}  // namespace e2e
