// korvane-register <install folder> <version text>: replaces this edition's
// entry in the tool list of every host release that has one.
#include "app/platform.h"
#include "toollist/run.h"

int main(int argc, char** argv) {
  return korvane::RunProgram(argc, argv, [](const korvane::Arguments& argument) -> korvane::Task {
    const std::string folder = argument.Text(1, "install folder");
    const std::string version = argument.Text(2, "version text");
    const korvane::Settings settings = korvane::MakeSettings(folder, version, korvane::FirstCharacter(version));
    return [settings] { korvane::RunRegistration(settings); };
  });
}
