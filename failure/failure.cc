#include "failure/failure.h"

#if defined(_MSC_VER)
#include <intrin.h>
#pragma intrinsic(_ReturnAddress)
#define KORVANE_NOINLINE __declspec(noinline)
#else
#define KORVANE_NOINLINE __attribute__((noinline))
#endif

namespace korvane {

namespace {
// The caller's return address points just past its call instruction; one
// byte back lands inside that instruction, so addr2line names the call line.
inline const void* CallSite(const void* return_address) {
  return static_cast<const char*>(return_address) - 1;
}
}  // namespace

std::string FillPattern(const char* pattern, const std::string& field) {
  std::string out(pattern);
  const std::string::size_type at = out.find("%s");
  if (at != std::string::npos) out.replace(at, 2, field);
  return out;
}

#if defined(_MSC_VER)
#define KORVANE_RETURN_ADDRESS() _ReturnAddress()
#else
#define KORVANE_RETURN_ADDRESS() __builtin_return_address(0)
#endif

KORVANE_NOINLINE void RaiseConvertError(const char* pattern, const std::string& field) {
  throw EConvertError(FillPattern(pattern, field), CallSite(KORVANE_RETURN_ADDRESS()));
}

KORVANE_NOINLINE void RaiseRegistryError(const char* pattern, const std::string& field) {
  throw ERegistryException(FillPattern(pattern, field), CallSite(KORVANE_RETURN_ADDRESS()));
}

KORVANE_NOINLINE void RaiseRegistryError(const std::string& message) {
  throw ERegistryException(message, CallSite(KORVANE_RETURN_ADDRESS()));
}

}  // namespace korvane
