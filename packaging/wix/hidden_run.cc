#include "hidden_run.h"

#include <vector>

#include "handle/handle_win.h"

namespace korvane {

namespace {

// The attributes of a program to start that name the only handles it
// inherits. Without them a program inherits every inheritable handle of
// the installer's process, and one that kept any of them open could hold
// the installer's files, pipes or events for as long as it runs.
class InheritOnly {
 public:
  // `handle` must be inheritable.
  explicit InheritOnly(HANDLE handle) : handle_(handle) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    buffer_.resize(size);
    const auto list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data());
    if (size == 0 || !InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
    list_ = list;
    made_ = UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &handle_, sizeof handle_,
                                      nullptr, nullptr);
  }
  ~InheritOnly() {
    if (list_) DeleteProcThreadAttributeList(list_);
  }
  InheritOnly(const InheritOnly&) = delete;
  InheritOnly& operator=(const InheritOnly&) = delete;
  // Null, GetLastError telling why, when the list could not be made.
  LPPROC_THREAD_ATTRIBUTE_LIST Get() const { return made_ ? list_ : nullptr; }

 private:
  // The list points at it for as long as the list lives.
  HANDLE handle_;
  std::vector<unsigned char> buffer_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
  bool made_ = false;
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
  // The write end goes to the program; the read end to no program that the
  // installer's process starts, by this call or another meanwhile.
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  Handle read_end;
  Handle write_end;
  if (!CreatePipe(read_end.Out(), write_end.Out(), &inherited, 0) ||
      !SetHandleInformation(read_end.Get(), HANDLE_FLAG_INHERIT, 0)) {
    run.start_error = GetLastError();
    return run;
  }
  const InheritOnly inherit_only(write_end.Get());
  if (!inherit_only.Get()) {
    run.start_error = GetLastError();
    return run;
  }

  STARTUPINFOEXW startup = {};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  startup.StartupInfo.wShowWindow = SW_HIDE;
  startup.StartupInfo.hStdOutput = write_end.Get();
  startup.StartupInfo.hStdError = write_end.Get();
  startup.lpAttributeList = inherit_only.Get();
  // CreateProcessW may write into the command line it is given.
  std::wstring writable = command_line;
  PROCESS_INFORMATION started = {};
  if (!CreateProcessW(nullptr, writable.data(), nullptr, nullptr, TRUE,
                      CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &startup.StartupInfo,
                      &started)) {
    run.start_error = GetLastError();
    return run;
  }
  const Handle process(started.hProcess);
  const Handle thread(started.hThread);
  // Ours would keep the pipe open after the program has ended.
  write_end.Reset();

  run.output = ReadToEnd(read_end.Get());
  WaitForSingleObject(process.Get(), INFINITE);
  GetExitCodeProcess(process.Get(), &run.status);
  return run;
}

}  // namespace korvane
