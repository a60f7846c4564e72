// korvane-all-users <command> ...: the per-machine installer's program, run
// with administrator rights, which does for every user of the machine what
// the other two do for the user who runs them.
//   register <install folder> <version text>
//   unregister <version text>
//   logon <install folder> <version text>: run at each user's logon, as
//     that user; registers them when one of their tool lists lacks the
//     edition, as a list that the host made since the install does.
#include "app/platform.h"
#include "failure/failure.h"
#include "profiles/every_profile_win.h"
#include "toollist/presence.h"
#include "toollist/run.h"

namespace {

korvane::Settings ReadSettings(const korvane::Arguments& argument) {
  const std::string folder = argument.Text(2, "install folder");
  const std::string version = argument.Text(3, "version text");
  return korvane::MakeSettings(folder, version, korvane::FirstCharacter(version));
}

void Unregister(const korvane::Settings& settings) { korvane::RunUnregistration(settings.edition); }

korvane::Task Prepare(const korvane::Arguments& argument) {
  const std::string command = argument.Text(1, "command");
  if (command == "register") {
    const korvane::Settings settings = ReadSettings(argument);
    return [settings] { korvane::UpdateEveryProfile(&korvane::RunRegistration, settings); };
  }
  if (command == "unregister") {
    // Only the edition counts, as for korvane-unregister.
    const std::string version = argument.Text(2, "version text");
    const korvane::Settings edition = korvane::MakeSettings(std::string(), version, korvane::FirstCharacter(version));
    return [edition] { korvane::UpdateEveryProfile(&Unregister, edition); };
  }
  if (command == "logon") {
    const korvane::Settings settings = ReadSettings(argument);
    return [settings] { korvane::RunRegistrationWhenMissing(settings); };
  }
  korvane::RaiseConvertError("'%s' is not a command: register, unregister or logon", command);
}

}  // namespace

int main(int argc, char** argv) { return korvane::RunProgram(argc, argv, &Prepare); }
