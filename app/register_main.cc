// korvane-register <install folder> <version text>: replaces this edition's
// entry in the tool list of every host release that has one.
#include "app/platform.h"
#include "app/run.h"

int main(int argc, char** argv) {
  return korvane::RunProgram(argc, argv, [](const korvane::Arguments& argument) -> korvane::Task {
    const korvane::Settings settings = korvane::MakeSettings(argument(1), argument(2));
    return [settings] { korvane::RunRegistration(settings); };
  });
}
