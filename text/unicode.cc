/*
 * Hand-written conversion between UTF-8 and UTF-16. DecodeUtf8 reads one character and moves the
 * position only on success; Utf8ToUtf16 and IsUtf8From loop over it. AppendUtf16 and AppendUtf8
 * each encode one code point. Utf16ToUtf8 pairs surrogates by the header's CharacterUnits and
 * turns an unpaired one into U+FFFD. PackUtf16Le and UnpackUtf16Le move units to and from
 * little-endian bytes.
 */
#include "text/unicode.h"

namespace korvane {

void AppendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    // For U+1F600 this gives 0xF600; its top ten bits 0x3D make 0xD83D and its low ten bits 0x200
    // make 0xDE00.
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

namespace {

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

std::optional<char32_t> DecodeUtf8(std::string_view utf8, std::size_t& pos) {
  const unsigned char lead = static_cast<unsigned char>(utf8[pos]);
  int extra = 0;
  char32_t c = 0;
  char32_t min = 0;
  if (lead < 0x80) {
    c = lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, c = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, c = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, c = lead & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  // The last continuation byte sits at pos + extra, which must lie inside the text.
  if (pos + extra >= utf8.size() && extra > 0) return std::nullopt;
  for (int k = 1; k <= extra; ++k) {
    const unsigned char cont = static_cast<unsigned char>(utf8[pos + k]);
    if ((cont & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (cont & 0x3F);
  }
  // min rejects overlong three- and four-byte forms, such as E0 80 80 decoding to 0; surrogate
  // code points are not characters in UTF-8.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  pos += 1 + extra;
  return c;
}

std::optional<std::u16string> Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const std::optional<char32_t> c = DecodeUtf8(utf8, i);
    if (!c) return std::nullopt;
    AppendUtf16(out, *c);
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t c = utf16[i];
    const std::size_t units = CharacterUnits(utf16, i);
    if (units == 2) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    } else if (units == 0) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

bool IsUtf8From(std::string_view text, std::size_t pos) {
  while (pos < text.size())
    if (!DecodeUtf8(text, pos)) return false;
  return true;
}

std::vector<std::uint8_t> PackUtf16Le(std::u16string_view units) {
  std::vector<std::uint8_t> data;
  data.reserve(units.size() * 2);
  for (char16_t unit : units) {
    data.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    data.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return data;
}

std::u16string UnpackUtf16Le(const std::vector<std::uint8_t>& data) {
  // Halving the byte count drops an odd last byte.
  std::u16string units(data.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  return units;
}

}  // namespace korvane
