// kernel32's case mapping for the invariant locale: each UTF-16 unit, or
// surrogate pair, to its simple upper-case form, whatever language the user
// has chosen. glibc's C.UTF-8 locale holds the Unicode case tables.
#include <locale.h>
#include <wctype.h>

#include "sim.h"
#include "win32_host.h"

namespace {

locale_t Unicode() {
  static locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return unicode;
}

// The upper-case form of a code point, when it has the same number of units.
uint32_t Upper(uint32_t c) {
  uint32_t upper = static_cast<uint32_t>(towupper_l(static_cast<wint_t>(c), Unicode()));
  return (upper >= 0x10000) == (c >= 0x10000) ? upper : c;
}

}  // namespace

int WINAPI LCMapStringW(LCID locale, DWORD flags, LPCWSTR source, int sourceLength, LPWSTR destination,
                        int destinationLength) {
  if (locale != LOCALE_INVARIANT || flags != LCMAP_UPPERCASE || source == nullptr) return 0;
  int length = sourceLength;
  if (length < 0) {
    length = 0;
    while (source[length] != 0) ++length;
    ++length;
  }
  if (destinationLength == 0) return length;
  if (destinationLength < length || destination == nullptr) return 0;
  for (int i = 0; i < length; ++i) {
    uint32_t c = source[i];
    bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < length && source[i + 1] >= 0xDC00 && source[i + 1] <= 0xDFFF;
    if (pair) {
      uint32_t upper = Upper(0x10000 + ((c - 0xD800) << 10) + (source[i + 1] - 0xDC00u));
      destination[i] = static_cast<WCHAR>(0xD800 + ((upper - 0x10000) >> 10));
      destination[i + 1] = static_cast<WCHAR>(0xDC00 + ((upper - 0x10000) & 0x3FF));
      ++i;
    } else {
      destination[i] = static_cast<WCHAR>(c >= 0xD800 && c <= 0xDFFF ? c : Upper(c));
    }
  }
  return length;
}
