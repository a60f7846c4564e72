/*
 * Parses one value entry of user.reg, which may span continued lines, into a Value's name, type
 * and data, and writes a Value back in the same layout. Read starts from line_ as already set and
 * may advance lines_ through hex continuation lines. It then records raw_ as the entry's exact
 * bytes. Texts are stored as UTF-16LE with a terminating zero, and dwords as four little-endian
 * bytes.
 */
#include "registry/posix/user_reg_value.h"

#include <cstdio>

#include "registry/posix/name_order.h"
#include "registry/posix/value_types.h"

namespace hive {

Value ValueReader::Read(std::size_t pos) {
  const Line first = line_;
  const std::string_view s = first.content;
  const std::uint64_t number = first.number;
  Value value;
  // A quote opens a name. Any other first character is stepped over, and the name stays empty.
  if (s[pos++] == '"')
    value.name = UnitsToName(ReadText(s, pos, '"', number, "unterminated value name"), number);
  pos = SkipSpace(s, pos);
  if (pos == s.size() || s[pos] != '=') Fail(number, "value name without =");
  pos = SkipSpace(s, pos + 1);

  const std::string_view rest = s.substr(pos);
  // rest is fixed before any tag is tried, so each tag is tested from the same place, and only a
  // match moves pos.
  auto starts = [&](std::string_view tag) {
    if (rest.substr(0, tag.size()) != tag) return false;
    pos += tag.size();
    return true;
  };
  if (starts("\"") || starts("str:\"")) {
    value.type = REG_SZ;
    ReadString(value, s, pos, number);
  } else if (starts("str(2):\"")) {
    value.type = REG_EXPAND_SZ;
    ReadString(value, s, pos, number);
  } else if (starts("str(7):\"")) {
    value.type = REG_MULTI_SZ;
    ReadString(value, s, pos, number);
  } else if (starts("dword:")) {
    value.type = REG_DWORD;
    const auto dword = ReadHex(s, pos, 8);
    if (!dword || !OnlySpaceFrom(s, pos)) Fail(number, "bad dword");
    // The lowest byte comes first: 0x12345678 is stored as 78 56 34 12.
    for (int shift = 0; shift < 32; shift += 8) value.data.push_back(static_cast<std::uint8_t>(*dword >> shift));
  } else if (starts("hex:")) {
    value.type = REG_BINARY;
    ReadHexData(value, pos);
  } else if (starts("hex(")) {
    const auto type = ReadHex(s, pos, 8);
    if (!type || s.substr(pos, 2) != "):") Fail(number, "bad hex(type)");
    value.type = static_cast<std::uint32_t>(*type);
    // For "hex(2):00", the type becomes 2 and the data starts past the "):".
    ReadHexData(value, pos + 2);
  } else {
    Fail(number, "unknown value syntax");
  }
  // The span covers every line the entry used, line ends included, from the first line's start to
  // the last one's end.
  raw_ = text_.substr(first.begin, line_.end - first.begin);
  return value;
}


void ValueReader::ReadString(Value& value, std::string_view s, std::size_t pos, std::uint64_t number) {
  std::u16string units = ReadText(s, pos, '"', number, "unterminated string");
  if (!OnlySpaceFrom(s, pos)) Fail(number, "text after the closing quote");
  units.push_back(u'\0');  // the registry keeps texts read from a file terminated
  value.data = PackUtf16Le(units);
}

void ValueReader::ReadHexData(Value& value, std::size_t pos) {
  std::string_view s = line_.content;
  for (;;) {
    const std::uint64_t number = line_.number;
    pos = SkipSpace(s, pos);
    if (pos == s.size()) return;
    if (s[pos] == '\\') {
      if (!OnlySpaceFrom(s, pos + 1)) Fail(number, "text after the line continuation");
      // line_ moves on so that raw_ and later error numbers cover the continuation line.
      if (!lines_.Next(line_)) Fail(number, "hex data continued past the end of the file");
      s = line_.content;
      pos = 0;
      continue;
    }
    const int high = HexDigit(s[pos]);
    const int low = pos + 1 < s.size() ? HexDigit(s[pos + 1]) : -1;
    // A third digit right after two is refused, so "abc" fails rather than giving a byte.
    if (high < 0 || low < 0 || (pos + 2 < s.size() && HexDigit(s[pos + 2]) >= 0))
      Fail(number, "bad hex byte");
    value.data.push_back(static_cast<std::uint8_t>(high * 16 + low));
    pos = SkipSpace(s, pos + 2);
    if (pos < s.size() && s[pos] == ',') {
      ++pos;
    } else if (pos < s.size() && s[pos] != '\\') {
      Fail(number, "bad hex data");
    }
  }
}

void AppendValue(const Value& value, std::string& out) {
  std::size_t column;
  if (!value.name.empty()) {
    const std::size_t start = out.size();
    out += '"';
    AppendEscaped(NameUnits(value.name), '"', '"', out);
    out += "\"=";
    // column counts from the value's start, so the wrapping below measures the whole line.
    column = out.size() - start;
  } else {
    out += "@=";
    column = 2;
  }

  const std::vector<std::uint8_t>& data = value.data;
  char buffer[32];
  // Only properly terminated texts are written as text.
  if (IsStringType(value.type) && data.size() >= 2 && data.size() % 2 == 0 && data[data.size() - 1] == 0 &&
      data[data.size() - 2] == 0) {
    if (value.type != REG_SZ) {
      std::snprintf(buffer, sizeof buffer, "str(%x):", static_cast<unsigned>(value.type));
      out += buffer;
    }
    std::u16string units = UnpackUtf16Le(data);
    units.pop_back();
    out += '"';
    AppendEscaped(units, '"', '"', out);
    out += "\"\n";
    return;
  }
  // A dword whose data is not four bytes falls through to the hex form.
  if (value.type == REG_DWORD && data.size() == 4) {
    const unsigned dword = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<unsigned>(data[3]) << 24);
    std::snprintf(buffer, sizeof buffer, "dword:%08x\n", dword);
    out += buffer;
    return;
  }

  std::snprintf(buffer, sizeof buffer, value.type == REG_BINARY ? "hex:" : "hex(%x):",
                static_cast<unsigned>(value.type));
  out += buffer;
  column += std::string_view(buffer).size();
  for (std::size_t i = 0; i < data.size(); ++i) {
    std::snprintf(buffer, sizeof buffer, "%02x", data[i]);
    out += buffer;
    column += 2;
    if (i + 1 < data.size()) {
      out += ',';
      // Wrapping happens after a comma once the line passes 76 columns. With "@=hex:" the first
      // line holds 24 bytes (column 6+3·24=78), and each later line, starting at column 2, holds
      // 25.
      if (++column > 76) {
        out += "\\\n  ";
        column = 2;
      }
    }
  }
  out += '\n';
}

}  // namespace hive
