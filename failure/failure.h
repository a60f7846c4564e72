// The failure family that every layer raises. It sits below all of them so
// that the registry class, the tool list and the run driver can all use it.
#ifndef KORVANE_FAILURE_FAILURE_H_
#define KORVANE_FAILURE_FAILURE_H_

#include <cstdint>
#include <string>

namespace korvane {

// Every failure records where it was raised, as an address inside the
// program's image, so that the report can point a developer at the line.
class Exception {
 public:
  virtual ~Exception() = default;
  virtual const char* ClassName() const { return "Exception"; }
  const std::string& Message() const { return message_; }
  const void* Site() const { return site_; }

 protected:
  Exception(std::string message, const void* site)
      : message_(std::move(message)), site_(site) {}

 private:
  std::string message_;
  const void* site_;
};

class EConvertError : public Exception {
 public:
  EConvertError(std::string message, const void* site)
      : Exception(std::move(message), site) {}
  const char* ClassName() const override { return "EConvertError"; }
};

class ERegistryException : public Exception {
 public:
  ERegistryException(std::string message, const void* site)
      : Exception(std::move(message), site) {}
  const char* ClassName() const override { return "ERegistryException"; }
};

class EOutOfMemory : public Exception {
 public:
  explicit EOutOfMemory(const void* site) : Exception("Out of memory", site) {}
  const char* ClassName() const override { return "EOutOfMemory"; }
};

// Formats a one-field template: "%s" in `pattern` is replaced by `field`.
std::string FillPattern(const char* pattern, const std::string& field);

// Raise helpers. They are never inlined, so the place they capture is the
// call to them: where a helper raises on its caller's behalf (as
// TRegistry::WriteData does for every value write), the place is the
// helper's call, not its caller's.
[[noreturn]] void RaiseConvertError(const char* pattern, const std::string& field);
[[noreturn]] void RaiseRegistryError(const char* pattern, const std::string& field);
// The same with a message the caller has made whole.
[[noreturn]] void RaiseRegistryError(const std::string& message);

}  // namespace korvane

#endif  // KORVANE_FAILURE_FAILURE_H_
