// Windows: the command line comes whole from GetCommandLineW and is split by
// the tool's own rules, so that no argument passes through the ANSI code
// page; the report goes out in that code page through WriteFile, so that no
// text-mode translation touches its line ends.
#include <optional>
#include <string>
#include <string_view>

#include "app/platform.h"
#include "app/platform_win.h"

#include "app/command_line.h"
#include "app/report.h"
#include "app/user_turns_win.h"
#include "failure/failure.h"
// windows.h, as the handle owner brings it.
#include "handle/handle_win.h"
#include "registry/turn_wait.h"
#include "text/text_win.h"

namespace {

// Longer than any path Windows takes (32,767 units and a NUL).
constexpr DWORD kModulePathLimit = 1 << 16;

// The program's whole path, however long: a buffer that the path fills is
// made larger until the path fits. Empty when it cannot be read.
std::wstring ModulePath() {
  std::wstring path(MAX_PATH + 1, L'\0');
  for (;;) {
    const DWORD size = static_cast<DWORD>(path.size());
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), size);
    if (length < size) {
      path.resize(length);
      return path;
    }
    if (size >= kModulePathLimit) return std::wstring();
    path.resize(path.size() * 2);
  }
}

// The file name of the running program, as the report shows it.
std::string ProgramName() {
  const std::wstring path = ModulePath();
  const std::wstring::size_type slash = path.find_last_of(L'\\');
  const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
  return korvane::AnsiText(korvane::LossyUtf8(name));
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

// Where the report, in the ANSI code page, may be cut.
std::size_t AnsiCut(std::string_view ansi, std::size_t limit) {
  const UINT code_page = GetACP();
  return code_page == CP_UTF8 ? korvane::Utf8Cut(ansi, limit) : korvane::CodePageCut(code_page, ansi, limit);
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
    if (!turn_) turn_.emplace(korvane::CurrentUserSid(), korvane::kTurnWait);
  }

 private:
  std::optional<korvane::UserTurn> turn_;
};

}  // namespace

namespace korvane {

ReportPlatform ConsoleReport() { return {ProgramName(), &ImageOffset, &WriteStdout, &AnsiText, &AnsiCut}; }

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
  return RunTool([&] { return prepare(argument); }, session, ConsoleReport());
}

}  // namespace korvane
