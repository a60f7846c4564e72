#include "user_reg/value.h"

#include <cstdio>

#include "hive/name_order.h"
#include "hive/value_types.h"

namespace user_reg {

using hive::IsStringType;
using hive::NameUnits;
using hive::Value;

namespace {

// As the C library's strtoul reads in base 16, which Wine uses for numbers
// in values: spaces, a sign, 0x, digits; past the top of an unsigned long
// it stays at the top. `pos` ends past the number, or stays where it was
// when there are no digits.
std::uint64_t ReadHexNumber(std::string_view s, std::size_t& pos) {
  std::size_t at = SkipSpace(s, pos);
  bool negative = false;
  if (at < s.size() && (s[at] == '+' || s[at] == '-')) negative = s[at++] == '-';
  if (at + 2 < s.size() && s[at] == '0' && (s[at + 1] == 'x' || s[at + 1] == 'X') && HexDigit(s[at + 2]) >= 0)
    at += 2;
  constexpr std::uint64_t kTop = ~std::uint64_t{0};
  std::uint64_t value = 0;
  const std::size_t digits_begin = at;
  for (; at < s.size() && HexDigit(s[at]) >= 0; ++at)
    value = value > (kTop >> 4) ? kTop : (value << 4) | static_cast<std::uint64_t>(HexDigit(s[at]));
  if (at == digits_begin) return 0;
  pos = at;
  return negative && value != kTop ? 0 - value : value;
}

}  // namespace

Value ValueReader::Read(std::size_t pos) {
  const Line first = line_;
  const std::string_view s = first.content;
  const std::uint64_t number = first.number;
  Value value;
  if (s[pos++] == '"')
    value.name = UnitsToName(ReadText(s, pos, '"', number, "unterminated value name"), number);
  pos = SkipSpace(s, pos);
  if (pos == s.size() || s[pos] != '=') Fail(number, "value name without =");
  pos = SkipSpace(s, pos + 1);

  const std::string_view rest = s.substr(pos);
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
    // Wine takes whatever number starts the rest, 0 when none does, and
    // its low 32 bits.
    const std::uint64_t dword = ReadHexNumber(s, pos);
    for (int shift = 0; shift < 32; shift += 8) value.data.push_back(static_cast<std::uint8_t>(dword >> shift));
  } else if (starts("hex:")) {
    value.type = REG_BINARY;
    ReadHexData(value, pos);
  } else if (starts("hex(")) {
    // "hex():" is type 0 to Wine.
    const std::uint64_t type = ReadHexNumber(s, pos);
    if (s.substr(pos, 2) != "):") Fail(number, "bad hex(type)");
    value.type = static_cast<std::uint32_t>(type);
    ReadHexData(value, pos + 2);
  } else {
    Fail(number, "unknown value syntax");
  }
  raw_ = text_.substr(first.begin, line_.end - first.begin);
  return value;
}

void ValueReader::ReadString(Value& value, std::string_view s, std::size_t pos, std::uint64_t number) {
  // Wine reads nothing past the closing quote.
  std::u16string units = ReadText(s, pos, '"', number, "unterminated string");
  units.push_back(u'\0');  // the registry keeps texts read from a file terminated
  value.data = korvane::PackUtf16Le(units);
}

// As Wine reads them: each byte one number of up to 0xff, a comma between
// them optional; a backslash continues the data on the next line, whatever
// follows it on its own.
void ValueReader::ReadHexData(Value& value, std::size_t pos) {
  std::string_view s = line_.content;
  for (;;) {
    while (pos < s.size() && HexDigit(s[pos]) >= 0) {
      const std::uint64_t byte = ReadHexNumber(s, pos);
      if (byte > 0xff) Fail(line_.number, "bad hex byte");
      value.data.push_back(static_cast<std::uint8_t>(byte));
      pos = SkipSpace(s, pos);
      if (pos < s.size() && s[pos] == ',') ++pos;
      pos = SkipSpace(s, pos);
    }
    pos = SkipSpace(s, pos);
    if (pos == s.size()) return;
    if (s[pos] != '\\') Fail(line_.number, "bad hex data");
    const std::uint64_t number = line_.number;
    if (!lines_.Next(line_)) Fail(number, "hex data continued past the end of the file");
    s = line_.content;
    pos = SkipSpace(s, 0);
  }
}

void AppendValue(const Value& value, std::string& out) {
  std::size_t column;
  if (!value.name.empty()) {
    const std::size_t start = out.size();
    out += '"';
    AppendEscaped(NameUnits(value.name), '"', '"', out);
    out += "\"=";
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
    std::u16string units = korvane::UnpackUtf16Le(data);
    units.pop_back();
    out += '"';
    AppendEscaped(units, '"', '"', out);
    out += "\"\n";
    return;
  }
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
      if (++column > 76) {
        out += "\\\n  ";
        column = 2;
      }
    }
  }
  out += '\n';
}

}  // namespace user_reg
