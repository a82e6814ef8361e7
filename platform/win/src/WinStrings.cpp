/*
 * Converts between UTF-8, UTF-16 and the Windows-1252 code page, and folds case for ASCII letters
 * only. Decoding never throws: each malformed UTF-8 sequence or lone surrogate becomes U+FFFD, and
 * decoding resumes right after it. Code page bytes 0x80..0x9F go through the 32-entry table, and
 * every other byte maps to the code point of the same value. Characters that have no byte become
 * '?'.
 */
#include "win/WinStrings.h"

#include <array>

namespace {

// Windows-1252 bytes 0x80..0x9F. The unassigned 0x81, 0x8D, 0x8F, 0x90 and
// 0x9D keep their own value so that every byte round-trips.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

constexpr char32_t kReplacement = 0xFFFD;

// A code point from 0x10000 up becomes a surrogate pair. For U+1F600, subtracting 0x10000 leaves
// 0xF600; the high unit is 0xD800+0x3D = 0xD83D and the low unit is 0xDC00+0x200 = 0xDE00.
void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  } else {
    out += static_cast<char16_t>(cp);
  }
}

// Encodes in 1 to 4 bytes chosen by range; for example, U+4E2D is below 0x10000 and gives E4 B8
// AD.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte's high bits give the continuation count: 0xxxxxxx none, 110xxxxx one, 1110xxxx
    // two, 11110xxx three. A stray continuation byte or 0xF8..0xFF gives -1, which is invalid.
    int extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : -1;
    char32_t cp = extra == 0 ? lead : extra == 1 ? (lead & 0x1F) : extra == 2 ? (lead & 0x0F) : (lead & 0x07);
    // i + extra must still lie inside text, so a sequence cut off at the end is replaced rather
    // than read past the end.
    bool valid = extra >= 0 && i + extra < text.size();
    for (int k = 1; valid && k <= extra; ++k) {
      const auto cont = static_cast<unsigned char>(text[i + k]);
      if ((cont & 0xC0) != 0x80) valid = false;
      else cp = (cp << 6) | (cont & 0x3F);
    }
    if (valid) {
      static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
      // Rejects overlong forms (C0 80 decodes to 0, below kMin[1] = 0x80), values above U+10FFFF,
      // and encoded surrogates.
      valid = cp >= kMin[extra] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
    }
    // Only the lead byte is consumed on error, so a valid sequence right after a broken one still
    // decodes.
    if (!valid) {
      out += static_cast<char16_t>(kReplacement);
      ++i;
      continue;
    }
    AppendUtf16(out, cp);
    i += extra + 1;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  // The reservation is a lower bound; non-ASCII text grows past it.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    // A high surrogate is joined only with a following low surrogate: 0xD83D 0xDE00 gives 0x10000
    // + (0x3D << 10) + 0x200 = 0x1F600.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;  // a lone surrogate
    }
    AppendUtf8(out, cp);
  }
  return out;
}

std::u16string AnsiToUtf16(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    // Bytes outside 0x80..0x9F keep their byte value as the code point.
    out += b >= 0x80 && b <= 0x9F ? kCp1252High[b - 0x80] : static_cast<char16_t>(b);
  }
  return out;
}

std::string Utf16ToAnsi(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    unsigned char b = '?';
    // ASCII and U+00A0..U+00FF map to their own byte. Any other unit is looked up in the table,
    // and a miss leaves '?'.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      b = static_cast<unsigned char>(c);
    } else {
      for (std::size_t k = 0; k < kCp1252High.size(); ++k)
        if (kCp1252High[k] == c) {
          b = static_cast<unsigned char>(0x80 + k);
          break;
        }
    }
    out += static_cast<char>(b);
  }
  return out;
}

std::u16string UpperCaseAZ(std::u16string_view text) {
  std::u16string out(text);
  // Copies text and applies the single-character overload to each UTF-16 unit.
  for (char16_t& c : out) c = UpperCaseAZ(c);
  return out;
}

bool SameTextAZ(std::u16string_view a, std::u16string_view b) noexcept {
  // Differing lengths can never match. With equal lengths, units are compared pairwise after
  // folding.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (UpperCaseAZ(a[i]) != UpperCaseAZ(b[i])) return false;
  return true;
}
