// Windows: the command line comes whole from GetCommandLineW and is split by
// the tool's own rules, so that no argument passes through the ANSI code
// page; the report goes out in that code page through WriteFile, so that no
// text-mode translation touches its line ends.
#include <optional>
#include <string>

#include "app/platform.h"

#include "app/command_line.h"
#include "app/user_turns_win.h"
#include "failure/failure.h"
// windows.h, included once for the whole program in the registry layer's way.
#include "registry/winreg_api.h"

namespace {

std::string ProgramName() {
  char path[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  const std::string full(path, length);
  const std::string::size_type slash = full.find_last_of('\\');
  return slash == std::string::npos ? full : full.substr(slash + 1);
}

std::uint32_t ImageOffset(const void* site) {
  if (!site) return 0;
  const auto base = reinterpret_cast<std::uintptr_t>(GetModuleHandleA(nullptr));
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(site) - base);
}

void WriteStdout(const std::string& bytes) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    if (!WriteFile(out, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &written,
                   nullptr) ||
        written == 0)
      return;
    done += written;
  }
}

// A character counts for the bytes it takes in the ANSI code page, so that
// an item is cut where it was when the command line was read in that page.
korvane::CharacterSize MeasureInAnsi(const wchar_t* p) {
  const std::size_t units = korvane::CharacterUnits(p);
  return {units, korvane::AnsiBytes(p, units)};
}

class CommandLineArguments : public korvane::Arguments {
 public:
  std::string Text(int n, const char* role) const override {
    const std::wstring item = korvane::CommandLineItem(GetCommandLineW(), n, &MeasureInAnsi);
    const std::optional<std::string> text = korvane::StrictUtf8(item);
    if (!text) korvane::RaiseConvertError("The %s is not Unicode text", korvane::ArgumentName(role, n));
    return *text;
  }
};

// Our programs take turns over the user's tool lists for the whole run.
class TurnSession : public korvane::RegistrySession {
 public:
  void Begin() override {
    if (!turn_) turn_.emplace();
  }

 private:
  std::optional<korvane::UserTurn> turn_;
};

}  // namespace

namespace korvane {

std::string FirstCharacter(const std::string& text) {
  const std::wstring wide = Widen(text);
  if (wide.empty()) return std::string();
  return LossyUtf8(std::wstring_view(wide).substr(0, CharacterUnits(wide.c_str())));
}

// argv is not used: the C run-time's split differs from the one installers
// rely on.
int RunProgram(int, char**, const std::function<Task(const Arguments&)>& prepare) {
  const CommandLineArguments argument;
  TurnSession session;
  const ReportPlatform platform{ProgramName(), &ImageOffset, &WriteStdout, &AnsiText};
  return RunTool([&] { return prepare(argument); }, session, platform);
}

}  // namespace korvane
