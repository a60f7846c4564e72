// One release's tool list, opened for a piece of work: the update, and the
// look and the removal of an uninstall.
#ifndef KORVANE_TOOLLIST_ON_TOOL_LIST_H_
#define KORVANE_TOOLLIST_ON_TOOL_LIST_H_

#include <string>

#include "registry/registry.h"
#include "toollist/layout.h"

namespace korvane {

// One release's registry object, rooted at HKEY_CURRENT_USER: `work` runs
// only when the release's tools key passes the key test, and the object is
// closed and freed on every path.
template <typename Work>
void OnToolList(const std::string& release, Work work) {
  TRegistry reg;
  const std::string tools = ToolsPath(release);
  if (reg.KeyExists(tools)) work(reg, tools);
}

}  // namespace korvane

#endif  // KORVANE_TOOLLIST_ON_TOOL_LIST_H_
