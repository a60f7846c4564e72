// Reads a Wine prefix's user.reg into the stand-in registry's tree.
#ifndef KORVANE_USER_REG_READER_H_
#define KORVANE_USER_REG_READER_H_

#include <functional>
#include <string>

#include "hive/tree.h"
#include "user_reg/text.h"

namespace user_reg {

// Fills `out`, a fresh hive, from a whole file. A section owns the blank
// lines just before its header line. Throws FormatError where Wine would
// not load the file; a line that Wine skips throws only once the key it
// stands in is read. The whole file is checked here, but keys are made
// only when first reached.
// `refuse` takes those later faults (see LoadedFile).
void ParseUserReg(std::string text, hive::Hive& out, std::function<void(const FormatError&)> refuse = nullptr);

}  // namespace user_reg

#endif  // KORVANE_USER_REG_READER_H_
