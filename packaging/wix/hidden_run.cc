#include "hidden_run.h"

namespace korvane {

namespace {

// A kernel handle, closed on every path out of its scope.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE* Out() { return &handle_; }
  HANDLE Get() const { return handle_; }
  void Close() {
    if (handle_) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

// Until every writer has closed the pipe: the program, and anything it
// handed its output on to.
std::string ReadToEnd(HANDLE pipe) {
  std::string bytes;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(pipe, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
  return bytes;
}

}  // namespace

HiddenRun RunHidden(const std::wstring& command_line) {
  HiddenRun run;
  // Only the write end goes to the program.
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  Handle read_end;
  Handle write_end;
  if (!CreatePipe(read_end.Out(), write_end.Out(), &inherited, 0) ||
      !SetHandleInformation(read_end.Get(), HANDLE_FLAG_INHERIT, 0)) {
    run.start_error = GetLastError();
    return run;
  }

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  startup.hStdOutput = write_end.Get();
  startup.hStdError = write_end.Get();
  // CreateProcessW may write into the command line it is given.
  std::wstring writable = command_line;
  PROCESS_INFORMATION started = {};
  if (!CreateProcessW(nullptr, writable.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &startup, &started)) {
    run.start_error = GetLastError();
    return run;
  }
  const Handle process(started.hProcess);
  const Handle thread(started.hThread);
  // Ours would keep the pipe open after the program has ended.
  write_end.Close();

  run.output = ReadToEnd(read_end.Get());
  WaitForSingleObject(process.Get(), INFINITE);
  GetExitCodeProcess(process.Get(), &run.status);
  return run;
}

}  // namespace korvane
