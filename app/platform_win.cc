// Windows: the command line comes whole from GetCommandLineA and is split by
// the tool's own rules; the report goes out through WriteFile so that no
// text-mode translation touches its line ends.
#include <string>

#include "app/platform.h"

#include "app/command_line.h"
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

}  // namespace

namespace korvane {

std::string TextArgument(const Arguments& argument, int n, const char*) { return argument(n); }

std::string FirstCharacter(const std::string& text) { return text.substr(0, 1); }

// argv is not used: the C run-time's split differs from the one installers
// rely on.
int RunProgram(int, char**, const std::function<Task(const Arguments&)>& prepare) {
  const char* command_line = GetCommandLineA();
  const Arguments argument = [command_line](int n) { return CommandLineItem(command_line, n); };
  RegistrySession session;
  const Console console{ProgramName(), &ImageOffset, &WriteStdout};
  return RunTool([&] { return prepare(argument); }, session, console);
}

}  // namespace korvane
