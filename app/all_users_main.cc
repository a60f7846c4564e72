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
#include "toollist/unregistration.h"

namespace {

using korvane::Settings;

Settings ReadSettings(const korvane::Arguments& argument) {
  const std::string folder = argument.Text(2, "install folder");
  const std::string version = argument.Text(3, "version text");
  return korvane::MakeSettings(folder, version, korvane::FirstCharacter(version));
}

// Only the version text's first character counts, as for korvane-unregister.
Settings ReadEdition(const korvane::Arguments& argument) {
  const std::string version = argument.Text(2, "version text");
  return korvane::MakeSettings(std::string(), version, korvane::FirstCharacter(version));
}

void Unregister(const Settings& settings) { korvane::RunUnregistration(settings.edition); }
void RegisterEveryProfile(const Settings& settings) { korvane::UpdateEveryProfile(&korvane::RunRegistration, settings); }
void UnregisterEveryProfile(const Settings& settings) { korvane::UpdateEveryProfile(&Unregister, settings); }

// One kind of task for every command, which keeps the program small.
korvane::Task TaskOf(void (*run)(const Settings&), const Settings& settings) {
  return [run, settings] { run(settings); };
}

korvane::Task Prepare(const korvane::Arguments& argument) {
  const std::string command = argument.Text(1, "command");
  if (command == "register") return TaskOf(&RegisterEveryProfile, ReadSettings(argument));
  if (command == "unregister") return TaskOf(&UnregisterEveryProfile, ReadEdition(argument));
  if (command == "logon") return TaskOf(&korvane::RunRegistrationWhenMissing, ReadSettings(argument));
  korvane::RaiseConvertError("'%s' is not a command: register, unregister or logon", command);
}

}  // namespace

int main(int argc, char** argv) { return korvane::RunProgram(argc, argv, &Prepare); }
