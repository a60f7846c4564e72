// One value's lines in a user.reg, read and written as Wine reads and
// writes them.
#ifndef KORVANE_USER_REG_VALUE_H_
#define KORVANE_USER_REG_VALUE_H_

#include <string>
#include <string_view>

#include "hive/tree.h"
#include "user_reg/text.h"

namespace user_reg {

// Reads one value starting at `first`, taking continuation lines from
// `lines`. Throws FormatError.
class ValueReader {
 public:
  ValueReader(std::string_view text, LineReader& lines, const Line& first)
      : text_(text), lines_(lines), line_(first) {}

  // `pos` is where the name (or the @ of the default value) starts.
  hive::Value Read(std::size_t pos);
  // The value's lines in `text` as read, line ends included.
  std::string_view Raw() const { return raw_; }

 private:
  static void ReadString(hive::Value& value, std::string_view s, std::size_t pos, std::uint64_t number);
  // Comma-separated bytes, two hex digits each, over as many lines as end in
  // a backslash; leaves line_ at the last line read.
  void ReadHexData(hive::Value& value, std::size_t pos);

  std::string_view text_;
  LineReader& lines_;
  Line line_;
  std::string_view raw_;
};

// As Wine's dump_value, line wrapping of hex data included.
void AppendValue(const hive::Value& value, std::string& out);

}  // namespace user_reg

#endif  // KORVANE_USER_REG_VALUE_H_
