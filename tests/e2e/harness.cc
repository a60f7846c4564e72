/*
 * Implements the end-to-end harness: it seeds, reads and deletes the MapInfo tree through the ANSI
 * registry API, and it starts programs with an exact command line and collects what they write
 * through pipes. Reading, writing and deleting many keys fan out through ForEachInParallel.
 * ReadSubtree and DeleteSubtree recurse on worker threads, and each keeps one result per index
 * that it combines only after the workers are done. Failed API calls throw std::runtime_error
 * through Fail, and ForEachInParallel rethrows the first one on the calling thread. RegistryTest
 * clears the tree before and after each test.
 */
#include "harness.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "registry/key_handle.h"

namespace e2e {

namespace {

// How often a program that Wine fails to start is started in all.
constexpr int kStartTries = 3;

// Throws instead of returning, so a failed call ends the helper at once. The message joins the
// call's description and its code, e.g. "CreatePipe failed with error 123".
[[noreturn]] void Fail(const std::string& what, LONG code) {
  throw std::runtime_error(what + " failed with error " + std::to_string(code));
}

using korvane::Handle;
using korvane::KeyHandle;

// Threads that are joined when the group goes.
class Threads {
 public:
  Threads() = default;
  // Joining in the destructor means that leaving the scope that holds the group waits for every
  // thread to finish.
  ~Threads() {
    for (std::thread& thread : threads_) thread.join();
  }
  Threads(const Threads&) = delete;
  Threads& operator=(const Threads&) = delete;
  // The thread starts at once. Threads already started stay in the vector, so the destructor still
  // joins them.
  void Start(std::function<void()> work) { threads_.emplace_back(std::move(work)); }

 private:
  std::vector<std::thread> threads_;
};

// Used only to print values in failure messages. Any type outside these seven prints as REG_?.
const char* TypeName(DWORD type) {
  switch (type) {
    case REG_NONE: return "REG_NONE";
    case REG_SZ: return "REG_SZ";
    case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    case REG_BINARY: return "REG_BINARY";
    case REG_DWORD: return "REG_DWORD";
    case REG_MULTI_SZ: return "REG_MULTI_SZ";
    case REG_QWORD: return "REG_QWORD";
    default: return "REG_?";
  }
}

// Takes two calls: the first asks only for the size, the second reads into a buffer one byte
// larger than that. The extra byte keeps the buffer non-empty even for zero-length data.
Value ReadValue(HKEY key, const std::string& name) {
  Value value;
  DWORD size = 0;
  LONG rc = RegQueryValueExA(key, name.c_str(), nullptr, &value.type, nullptr, &size);
  if (rc != ERROR_SUCCESS) Fail("RegQueryValueExA size of '" + name + "'", rc);
  std::vector<BYTE> data(size + 1);
  rc = RegQueryValueExA(key, name.c_str(), nullptr, &value.type, data.data(), &size);
  if (rc != ERROR_SUCCESS) Fail("RegQueryValueExA '" + name + "'", rc);
  // Only the size that the second call reports is kept, so the spare byte never appears. A REG_SZ
  // keeps its stored terminating NUL.
  value.data.assign(data.begin(), data.begin() + size);
  return value;
}

// The names that `enumerate` gives for the indexes 0, 1, ... until it has no
// more: a key's subkeys or its values.
template <typename Enumerate>
std::vector<std::string> EnumeratedNames(const std::string& what, Enumerate enumerate) {
  std::vector<std::string> names;
  for (DWORD i = 0;; ++i) {
    char name[16384];  // the longest value name, and more than any key name
    // The length goes in as the buffer size and comes back as the name's length without its NUL,
    // which is what emplace_back uses.
    DWORD length = sizeof name;
    const LONG rc = enumerate(i, name, &length);
    // The end of the list is the only non-success answer that is not a failure.
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS) Fail(what, rc);
    names.emplace_back(name, length);
  }
  return names;
}

std::vector<std::string> SubkeyNames(HKEY key, const std::string& path) {
  return EnumeratedNames("RegEnumKeyExA in " + path, [key](DWORD i, char* name, DWORD* length) {
    return RegEnumKeyExA(key, i, name, length, nullptr, nullptr, nullptr, nullptr);
  });
}

std::vector<std::string> ValueNames(HKEY key, const std::string& path) {
  return EnumeratedNames("RegEnumValueA in " + path, [key](DWORD i, char* name, DWORD* length) {
    return RegEnumValueA(key, i, name, length, nullptr, nullptr, nullptr, nullptr);
  });
}

// Records this key's values under its full path, then reads each child on the workers into its own
// Tree at the child's index, so no thread writes to `tree`. Paths join with one backslash:
// "SOFTWARE\\MapInfo" and the child "MapInfo" give "SOFTWARE\\MapInfo\\MapInfo".
void ReadSubtree(HKEY key, const std::string& path, Tree& tree) {
  // operator[] creates the entry, so a key with no values still appears in the tree.
  Values& values = tree.keys[path];
  for (const std::string& name : ValueNames(key, path)) values[name] = ReadValue(key, name);
  const std::vector<std::string> children = SubkeyNames(key, path);
  std::vector<Tree> below(children.size());
  ForEachInParallel(children.size(), [&](std::size_t i) {
    KeyHandle sub;
    const LONG open = RegOpenKeyExA(key, children[i].c_str(), 0, KEY_READ, &sub.Out());
    if (open != ERROR_SUCCESS) Fail("RegOpenKeyExA " + path + "\\" + children[i], open);
    ReadSubtree(sub.Get(), path + "\\" + children[i], below[i]);
  });
  // Sibling subtrees never share a path, so merge moves every entry across.
  for (Tree& subtree : below) tree.keys.merge(subtree.keys);
}

// Deletes the key `name` below `parent` with everything below it, as
// RegDeleteTreeA does, in half its round trips: a key without subkeys goes
// at the first try.
LONG DeleteSubtree(HKEY parent, const std::string& name) {
  // Tries the cheap way first. A key without subkeys goes here, and any answer other than access
  // denied, a missing key included, returns straight to the caller.
  const LONG rc = RegDeleteKeyA(parent, name.c_str());
  if (rc != ERROR_ACCESS_DENIED) return rc;  // what a key with subkeys answers
  {
    // The open key lives in this block, so its handle is closed before the final delete of the now
    // empty key.
    KeyHandle key;
    const LONG open = RegOpenKeyExA(parent, name.c_str(), 0, KEY_READ, &key.Out());
    if (open != ERROR_SUCCESS) return open;
    // `name` only labels a failure here; it is not the full path.
    const std::vector<std::string> children = SubkeyNames(key.Get(), name);
    std::vector<LONG> deleted(children.size(), ERROR_SUCCESS);
    // Children are deleted in parallel, each writing its result at its own index. After all have
    // run, the first failure in index order is returned.
    ForEachInParallel(children.size(),
                      [&](std::size_t i) { deleted[i] = DeleteSubtree(key.Get(), children[i]); });
    for (const LONG each : deleted)
      if (each != ERROR_SUCCESS) return each;
  }
  // The second try, now that every subkey is gone.
  return RegDeleteKeyA(parent, name.c_str());
}

// What the pipe holds now, without waiting for its end: a helper process
// that the child started (Wine starts its desktop for an installer) may hold
// the write end long after the child has gone.
std::string ReadWritten(HANDLE pipe) {
  // Peeks first, so ReadFile is called only when bytes are waiting and never blocks on a write end
  // that is still open. Reading stops at the first empty peek or failed call.
  std::string bytes;
  // Each read takes at most 4096 bytes, so 10,000 waiting bytes come in three reads.
  char buffer[4096];
  DWORD ready = 0;
  DWORD got = 0;
  while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &ready, nullptr) && ready > 0 &&
         ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0)
    bytes.append(buffer, got);
  return bytes;
}

}  // namespace

// Lets GoogleTest print a Value as its type name and its data with control bytes escaped.
void PrintTo(const Value& value, std::ostream* os) {
  *os << TypeName(value.type) << " \"" << Visible(value.data) << "\"";
}

// The NUL is part of the data, so Sz("abc") holds 4 bytes, as ReadValue returns for a REG_SZ
// stored with its terminator.
Value Sz(const std::string& text) { return {REG_SZ, text + '\0'}; }

// Stores the number low byte first: Dword(0x01020304) gives the bytes 04 03 02 01.
Value Dword(DWORD number) {
  std::string data;
  for (int shift = 0; shift < 32; shift += 8) data.push_back(static_cast<char>(number >> shift));
  return {REG_DWORD, data};
}

Value Raw(DWORD type, const std::string& data) { return {type, data}; }

// Matches `path` itself and any key that starts with `path` plus a backslash. Erasing "A\\B" drops
// "A\\B" and "A\\B\\C" but keeps "A\\BC".
void Tree::EraseSubtree(const std::string& path) {
  for (auto it = keys.begin(); it != keys.end();) {
    const std::string& name = it->first;
    const bool below = name.size() > path.size() && name.compare(0, path.size(), path) == 0 &&
                       name[path.size()] == '\\';
    // erase returns the following iterator, so the walk continues without using an invalidated
    // one.
    it = (name == path || below) ? keys.erase(it) : std::next(it);
  }
}

// Prints one line per key in sorted path order, with its values indented below. An empty tree
// prints a marker, so the failure message is never blank.
void PrintTo(const Tree& tree, std::ostream* os) {
  if (tree.keys.empty()) *os << "(no keys)";
  for (const auto& [path, values] : tree.keys) {
    *os << "\n  [" << path << "]";
    for (const auto& [name, value] : values) {
      *os << "\n    " << name << " = ";
      PrintTo(value, os);
    }
  }
}

// Paths are relative to the hive, with no leading backslash. Release("1000") is
// "SOFTWARE\\MapInfo\\MapInfo\\Professional\\1000", and Slot("1000", "10000") appends
// "\\tools\\10000".
std::string Release(const std::string& release) {
  return std::string(kRoot) + "\\MapInfo\\Professional\\" + release;
}

std::string Tools(const std::string& release) { return Release(release) + "\\tools"; }

std::string Slot(const std::string& release, const std::string& slot) {
  return Tools(release) + "\\" + slot;
}

void WriteTree(const Tree& tree, HKEY root) {
  // Gathers pointers to the map entries first, so that workers can reach them by index.
  std::vector<const std::pair<const std::string, Values>*> keys;
  for (const auto& key : tree.keys) keys.push_back(&key);
  ForEachInParallel(keys.size(), [&keys, root](std::size_t i) {
    const auto& [path, values] = *keys[i];
    KeyHandle key;
    // RegCreateKeyExA creates any missing parents and opens a key that already exists, so keys may
    // be written in any order at once. Values already present and not in `tree` are left alone.
    const LONG rc = RegCreateKeyExA(root, path.c_str(), 0, nullptr,
                                    REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key.Out(),
                                    nullptr);
    if (rc != ERROR_SUCCESS) Fail("RegCreateKeyExA " + path, rc);
    for (const auto& [name, value] : values) {
      const LONG set = RegSetValueExA(key.Get(), name.c_str(), 0, value.type,
                                      reinterpret_cast<const BYTE*>(value.data.data()),
                                      static_cast<DWORD>(value.data.size()));
      if (set != ERROR_SUCCESS) Fail("RegSetValueExA " + path + " " + name, set);
    }
  });
}

// A missing root gives an empty tree rather than a failure, which is the state ClearMapInfo
// leaves.
Tree ReadTree(HKEY root) {
  Tree tree;
  KeyHandle top;
  const LONG rc = RegOpenKeyExA(root, kRoot, 0, KEY_READ, &top.Out());
  if (rc == ERROR_FILE_NOT_FOUND) return tree;
  if (rc != ERROR_SUCCESS) Fail("RegOpenKeyExA root", rc);
  ReadSubtree(top.Get(), kRoot, tree);
  return tree;
}

// Description, Owner and Autoload are fixed. OrlindeKey carries the edition as a REG_DWORD.
Values Entry(const std::string& title, const std::string& location, DWORD edition) {
  return {{"Title", Sz(title)},
          {"Description", Sz("Network Analysis System")},
          {"Owner", Sz("USER_DEFINED")},
          {"Autoload", Dword(0)},
          {"Location", Sz(location)},
          {"OrlindeKey", Dword(edition)}};
}

// With the default Value (REG_NONE), the entry gets no OrlindeKey value at all.
Values OtherTool(const std::string& title, const Value& marker) {
  Values values = {{"Title", Sz(title)}, {"Location", Sz("C:\\Other\\" + title + ".mbx")}};
  if (marker.type != REG_NONE) values["OrlindeKey"] = marker;
  return values;
}

std::string BesideThisProgram(const std::string& name) {
  char own[MAX_PATH + 1] = {};
  // A return of MAX_PATH means the path was cut, so it fails like 0 does. The result keeps the
  // folder's trailing backslash, so BesideThisProgram("") is the folder itself.
  const DWORD length = GetModuleFileNameA(nullptr, own, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) Fail("GetModuleFileNameA", GetLastError());
  const std::string path(own, length);
  return path.substr(0, path.find_last_of('\\') + 1) + name;
}

// The first call measures and the second converts. An empty text returns early, since a zero
// length would make the measuring call fail.
std::wstring Wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int size = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

Outcome RunTool(const std::string& command_line, const std::string& program_name) {
  return RunProgram(BesideThisProgram(program_name), command_line);
}

Outcome RunToolWide(const std::wstring& command_line, const std::string& program_name) {
  return RunProgramWide(Wide(BesideThisProgram(program_name)), command_line);
}

// Widens both strings with the ANSI code page, as the ANSI CreateProcess would.
Outcome RunProgram(const std::string& program, const std::string& command_line) {
  return RunProgramWide(Wide(program), Wide(command_line));
}

// Gives the child NUL as standard input and one pipe each for output and error, then starts it
// with inheritance on. The parent keeps only the read ends and the process handle.
Running::Running(const std::wstring& program, const std::wstring& command_line) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  // Buffers far beyond anything the programs write, so that they never wait
  // for a reader: the pipes are read once the program has ended.
  constexpr DWORD kPipeBytes = 1 << 16;
  // The write ends are locals, closed when the constructor returns, so the parent holds no writer
  // of its own.
  Handle out_write, err_write;
  if (!CreatePipe(out_read_.Out(), out_write.Out(), &inherit, kPipeBytes) ||
      !CreatePipe(err_read_.Out(), err_write.Out(), &inherit, kPipeBytes))
    Fail("CreatePipe", GetLastError());
  // The child must hold only the write ends, or the reads never see the end.
  SetHandleInformation(out_read_.Get(), HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_read_.Get(), HANDLE_FLAG_INHERIT, 0);
  // NUL is opened inheritable, so any read of standard input ends at once.
  Handle in(CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                        OPEN_EXISTING, 0, nullptr));

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in.Get();
  startup.hStdOutput = out_write.Get();
  startup.hStdError = err_write.Get();
  PROCESS_INFORMATION info = {};
  // Starts at most kStartTries times in all. A fresh copy of the command line is made for each
  // try.
  for (int start = 1;; ++start) {
    // CreateProcessW may write into the command line buffer.
    std::vector<wchar_t> line(command_line.begin(), command_line.end());
    line.push_back(L'\0');
    if (CreateProcessW(program.empty() ? nullptr : program.c_str(), line.data(), nullptr, nullptr,
                       TRUE, 0, nullptr, nullptr, &startup, &info))
      break;
    const DWORD error = GetLastError();
    // Wine's answer when the new process dies in its own start-up, before
    // any of the program runs (seen on a loaded machine, as the address
    // space clash that the Wine tests also meet): tried again, twice at most.
    if (error != ERROR_INTERNAL_ERROR || start == kStartTries) Fail("CreateProcessW", error);
    std::fprintf(stderr, "CreateProcessW: the new process died in Wine's start-up; starting it again\n");
  }
  process_.Reset(info.hProcess);
  // The thread handle is not needed. Wrapping it in a local closes it when the constructor ends.
  const Handle thread(info.hThread);
}

// A zero timeout checks the process's state without waiting.
bool Running::Ended() const { return WaitForSingleObject(process_.Get(), 0) == WAIT_OBJECT_0; }

// The process ends with exit code kKilled, 0xDEAD, which Wait then reports.
void Running::Kill() { TerminateProcess(process_.Get(), kKilled); }

// Waits for the process itself, then takes what the pipes hold at that moment. Output that a
// helper process writes later is not included.
Outcome Running::Wait() {
  Outcome outcome;
  WaitForSingleObject(process_.Get(), INFINITE);
  outcome.out = ReadWritten(out_read_.Get());
  outcome.err = ReadWritten(err_read_.Get());
  if (!GetExitCodeProcess(process_.Get(), &outcome.exit_code)) Fail("GetExitCodeProcess", GetLastError());
  return outcome;
}

Outcome RunProgramWide(const std::wstring& program, const std::wstring& command_line) {
  return Running(program, command_line).Wait();
}

// Measures first and refuses any type but REG_SZ. The buffer has one spare wchar_t for data stored
// without a NUL. After the read, the reported size trims the text and one trailing NUL is dropped,
// so 10 bytes of "abcd\0" become L"abcd".
std::optional<std::wstring> ReadWideString(const std::wstring& key_path, const std::wstring& name) {
  KeyHandle key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key_path.c_str(), 0, KEY_READ, &key.Out()) != ERROR_SUCCESS)
    return std::nullopt;
  DWORD type = REG_NONE;
  DWORD size = 0;
  if (RegQueryValueExW(key.Get(), name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      type != REG_SZ)
    return std::nullopt;
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  const LONG rc = RegQueryValueExW(key.Get(), name.c_str(), nullptr, &type,
                                   reinterpret_cast<BYTE*>(text.data()), &size);
  if (rc != ERROR_SUCCESS) Fail("RegQueryValueExW", rc);
  text.resize(size / sizeof(wchar_t));
  if (!text.empty() && text.back() == L'\0') text.pop_back();
  return text;
}

// The handle closes at once; only the key's creation matters.
void CreateWideKey(const std::wstring& path) {
  KeyHandle key;
  const LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr,
                                  REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key.Out(),
                                  nullptr);
  if (rc != ERROR_SUCCESS) Fail("RegCreateKeyExW", rc);
}

// Any failure to open, not only a missing key, counts as the key not existing.
bool WideKeyExists(const std::wstring& path) {
  KeyHandle key;
  return RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key.Out()) == ERROR_SUCCESS;
}

// Keeps the text on one printable line: \n and \r become their escapes and a backslash is doubled.
// Other bytes below 32 or from 127 up become \xHH, so a NUL shows as \x00 and 0xE9 as \xE9.
std::string Visible(const std::string& bytes) {
  std::string shown;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      shown += "\\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c == '\\') {
      shown += "\\\\";
    } else if (byte < 32 || byte >= 127) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      shown += hex;
    } else {
      shown += c;
    }
  }
  return shown;
}

::testing::AssertionResult IsReport(const std::string& out, const std::string& class_name,
                                    const std::string& message, const std::string& module) {
  // The report must be exactly head, 8 uppercase hex digits, then tail, as in "Exception
  // EConvertError in module setup-helper.exe at 0040A1B2.\n'b' is not a valid integer value.\r\n".
  // The first line ends in \n and the message line ends in \r\n.
  const std::string head = "Exception " + class_name + " in module " + module + " at ";
  const std::string tail = ".\n" + message + "\r\n";
  // The exact size is checked first, so both compares and the digit loop stay inside `out`.
  bool ok = out.size() == head.size() + 8 + tail.size() && out.compare(0, head.size(), head) == 0 &&
            out.compare(head.size() + 8, tail.size(), tail) == 0;
  for (std::size_t i = head.size(); ok && i < head.size() + 8; ++i)
    ok = (out[i] >= '0' && out[i] <= '9') || (out[i] >= 'A' && out[i] <= 'F');
  if (ok) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "report \"" << Visible(out) << "\"\n   wanted \""
                                       << Visible(head) << "########" << Visible(tail) << "\"";
}

void ClearMapInfo(HKEY root) {
  // A missing key counts as cleared, so clearing twice in a row does not fail.
  const LONG rc = DeleteSubtree(root, kRoot);
  if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) Fail(std::string("Deleting ") + kRoot, rc);
}

void ForEachInParallel(std::size_t count, const std::function<void(std::size_t)>& work) {
  // Below this many calls a thread costs more than it saves.
  constexpr std::size_t kCallsPerThread = 64;
  constexpr std::size_t kMostThreads = 8;
  // Uses one thread per 64 calls, at most 8, and runs inline below 2 threads. So 127 calls run on
  // the caller, 128 use 2 threads and 20,000 use 8.
  const std::size_t threads = std::min(kMostThreads, count / kCallsPerThread);
  if (threads < 2) {
    for (std::size_t i = 0; i < count; ++i) work(i);
    return;
  }
  // Workers take indexes from a shared counter, so faster threads take more calls.
  std::atomic<std::size_t> next{0};
  std::mutex failure_mutex;
  std::exception_ptr failure;
  {
    // The pool's scope ends only after every thread is joined, so `failure` is read below with no
    // worker still running.
    Threads pool;
    for (std::size_t t = 0; t < threads; ++t)
      pool.Start([&] {
        try {
          // next++ hands each index to exactly one thread, and a worker stops once the counter
          // reaches count.
          for (std::size_t i = next++; i < count; i = next++) work(i);
        } catch (...) {
          const std::lock_guard<std::mutex> lock(failure_mutex);
          if (!failure) failure = std::current_exception();
          // Pushing the counter to count makes the other workers stop after their current call.
          // Only the first exception is kept.
          next = count;
        }
      });
  }
  if (failure) std::rethrow_exception(failure);
}

// Clearing on both sides keeps a failed test's leftovers out of the next test.
void RegistryTest::SetUp() { ClearMapInfo(); }

void RegistryTest::TearDown() { ClearMapInfo(); }

}  // namespace e2e
