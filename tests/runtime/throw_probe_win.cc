// korvane_throw_probe <failure>: a Windows program linked as the shipped
// ones are, whose task fails through the library as the failure named
// (library_failures.h), inside the programs' own driver. A failure raised
// as another type than the library's is reported as a convert error, so
// that its report differs.
#include <exception>
#include <string>

#include "app/platform.h"
#include "failure/failure.h"
#include "library_failures.h"

int main(int argc, char** argv) {
  return korvane::RunProgram(argc, argv, [](const korvane::Arguments& argument) -> korvane::Task {
    const std::string name = argument.Text(1, "failure");
    const runtime_test::LibraryFailure* failure = runtime_test::FindLibraryFailure(name);
    if (!failure) korvane::RaiseConvertError("No failure is named '%s'", name);
    return [failure] {
      try {
        failure->raise();
      } catch (const std::exception& raised) {
        if (!failure->is_its_type(raised))
          korvane::RaiseConvertError("Raised as another type than the library's: %s", raised.what());
        throw;
      }
    };
  });
}
