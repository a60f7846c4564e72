// A key that a file's sections spell two ways, as Wine names it.
#ifndef KORVANE_USER_REG_KEY_SPELLING_H_
#define KORVANE_USER_REG_KEY_SPELLING_H_

#include "user_reg/sections.h"

namespace user_reg {

// A key spelled two ways takes its name from the first of its sections in
// the file, and a written file is in the tree's order: the first section
// of each such key in that order gets its header respelled, so that Wine
// reads back the names it read. The sections are in the tree's order.
void SpellKeysAsWine(LoadedFile& file);

}  // namespace user_reg

#endif  // KORVANE_USER_REG_KEY_SPELLING_H_
