// korvane-unregister <version text>: removes this edition's entries from the
// tool list of every host release, for an uninstaller.
#include "app/platform.h"
#include "toollist/settings.h"
#include "toollist/unregistration.h"

int main(int argc, char** argv) {
  return korvane::RunProgram(argc, argv, [](const korvane::Arguments& argument) -> korvane::Task {
    const std::string version = argument.Text(1, "version text");
    const std::int32_t edition = korvane::EditionOf(korvane::FirstCharacter(version));
    return [edition] { korvane::RunUnregistration(edition); };
  });
}
