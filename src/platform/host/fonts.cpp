// Fonts, device contexts and icons at each dpi: the message font the
// system gives for a dpi, what a font measures, icons loaded at a size, and
// the calls that take a dpi, found by name in user32 as Windows 10 1607 has
// them.
#include <string.h>

#include <map>

#include "window_model.h"
#include "win32_host.h"

namespace {

// Keeps the records behind font and icon handles and derives sizes from a dpi. Fonts come from
// NewFont, for the program or for a dialog template, and are looked up by FontOf for measuring and
// copying. Icons are recorded by LoadImageW until DestroyIcon. FontsHeld and IconsHeld count what
// has not been released. The calls that take a dpi are reached through User32Export, which can
// also act as if they did not exist. MoveToDpi changes the shared dpi and tells the window.
struct FontRecord {
  LOGFONTW logical;
  bool dialogs;  // a dialog's template font, not the program's to delete
};
std::map<HFONT, FontRecord> fontRecords;
std::map<HICON, sim::IconImage> icons;
// Shared by fonts and icons, so their handles never coincide. ResetFonts does not set it back, so
// an old handle does not come to mean a new object.
uintptr_t nextObject = 0x7000000;
// Only its address matters: it is the module handle for user32.
char user32Object;

// Rounds correctly for products that are not negative, so font heights are computed positive and
// negated afterwards.
int MulDivide(int value, int numerator, int denominator) {
  long long product = static_cast<long long>(value) * numerator;
  return static_cast<int>((product + denominator / 2) / denominator);
}

LOGFONTW FontOfHeight(int height, const char16_t* face) {
  LOGFONTW font{};
  font.lfHeight = height;
  font.lfWeight = 400;
  // Stops at 31 units to leave the last of the 32 for the null, which the zeroed structure already
  // holds.
  for (int i = 0; face[i] != 0 && i < 31; ++i) font.lfFaceName[i] = face[i];
  return font;
}

int Magnitude(LONG height) { return height < 0 ? -height : height; }

int WINAPI GetSystemMetricsForDpi(int index, UINT atDpi) {
  if (index == SM_CXICON) return MulDivide(32, static_cast<int>(atDpi), 96);
  if (index == SM_CXSMICON) return MulDivide(16, static_cast<int>(atDpi), 96);
  return 0;
}

BOOL WINAPI SystemParametersInfoForDpi(UINT action, UINT size, PVOID value, UINT, UINT atDpi) {
  // Both the size argument and cbSize below must match the full structure. On success only
  // lfMessageFont is written.
  if (action != SPI_GETNONCLIENTMETRICS || value == nullptr || size != sizeof(NONCLIENTMETRICSW)) return FALSE;
  auto* metrics = static_cast<NONCLIENTMETRICSW*>(value);
  if (metrics->cbSize != sizeof(NONCLIENTMETRICSW)) return FALSE;
  metrics->lfMessageFont = FontOfHeight(sim::MessageFontHeight(static_cast<int>(atDpi)), u"Segoe UI");
  return TRUE;
}

HFONT NewFont(const LOGFONTW& logical, bool dialogs) {
  nextObject += 0x10;
  HFONT font = reinterpret_cast<HFONT>(nextObject);
  fontRecords[font] = FontRecord{logical, dialogs};
  return font;
}

}  // namespace

namespace sim {

bool dpiExports = true;

// Nine points, negative because LOGFONTW marks a character height that way: -12 at 96 dpi, -18 at
// 144.
int MessageFontHeight(int atDpi) { return -MulDivide(9, atDpi, 72); }

int FontsHeld() {
  int held = 0;
  // Template fonts are left out, as the program is not expected to delete them.
  for (const auto& [handle, record] : fontRecords) held += record.dialogs ? 0 : 1;
  return held;
}

// The pointer leads into the record and is valid until the font is dropped or ResetFonts runs.
const LOGFONTW* FontOf(HFONT font) {
  auto found = fontRecords.find(font);
  return found != fontRecords.end() ? &found->second.logical : nullptr;
}

// MS Shell Dlg at 8 points, which the template names.
HFONT DialogTemplateFont() { return NewFont(FontOfHeight(-MulDivide(8, dpi, 72), u"MS Shell Dlg"), true); }

int IconsHeld() { return static_cast<int>(icons.size()); }

IconImage ImageOf(HICON icon) {
  auto found = icons.find(icon);
  return found != icons.end() ? found->second : IconImage{0, 0};
}

void MoveToDpi(HWND window, int newDpi) {
  Window* w = FindWindow(window);
  if (w == nullptr) return;
  RECT rect = w->rect;
  // Scales by new over old dpi, so it must be computed before dpi is overwritten: a width of 400
  // going from 96 to 144 becomes 600. The top left corner stays.
  RECT suggested{rect.left, rect.top, rect.left + MulDivide(rect.right - rect.left, newDpi, dpi),
                 rect.top + MulDivide(rect.bottom - rect.top, newDpi, dpi)};
  dpi = newDpi;
  // Sent after dpi has changed, so the handler measures with the new value. The rectangle is a
  // suggestion; the window is not resized here.
  SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(newDpi, newDpi), reinterpret_cast<LPARAM>(&suggested));
}

void ResetFonts() {
  fontRecords.clear();
  icons.clear();
  dpiExports = true;
}

FARPROC User32Export(HMODULE module, const std::string& name) {
  // With dpiExports off the names are not found, as on a Windows before 10 1607, and the program
  // must take its fallback.
  if (module != reinterpret_cast<HMODULE>(&user32Object) || !dpiExports) return nullptr;
  if (name == "GetDpiForWindow") return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&GetDpiForWindow));
  if (name == "GetSystemMetricsForDpi") {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&GetSystemMetricsForDpi));
  }
  if (name == "SystemParametersInfoForDpi") {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&SystemParametersInfoForDpi));
  }
  return nullptr;
}

bool DropFontRecord(HGDIOBJ object) { return fontRecords.erase(static_cast<HFONT>(object)) != 0; }

HMODULE User32Module() { return reinterpret_cast<HMODULE>(&user32Object); }

}  // namespace sim

HFONT WINAPI CreateFontIndirectW(const LOGFONTW* font) { return font != nullptr ? NewFont(*font, false) : nullptr; }

BOOL WINAPI GetTextMetricsW(HDC dc, TEXTMETRICW* metrics) {
  const LOGFONTW* font = sim::FontOf(static_cast<HFONT>(sim::SelectedIn(dc)));
  if (font == nullptr) return FALSE;
  *metrics = TEXTMETRICW{};
  int height = Magnitude(font->lfHeight);
  metrics->tmHeight = height * 5 / 4;
  // Nine sixteenths of the height, rounded. The template font at 96 dpi has height 11, which gives
  // width 6 and tmHeight 13, the same as the dialog base units.
  metrics->tmAveCharWidth = (9 * height + 8) / 16;
  return TRUE;
}

int WINAPI GetObjectW(HGDIOBJ object, int size, void* buffer) {
  const LOGFONTW* font = sim::FontOf(static_cast<HFONT>(object));
  // Answers for fonts only. A larger buffer is accepted, but just the LOGFONTW is written.
  if (font == nullptr || size < static_cast<int>(sizeof(LOGFONTW))) return 0;
  memcpy(buffer, font, sizeof(LOGFONTW));
  return sizeof(LOGFONTW);
}

int WINAPI GetSystemMetrics(int index) { return GetSystemMetricsForDpi(index, static_cast<UINT>(sim::dpi)); }

HANDLE WINAPI LoadImageW(HINSTANCE, LPCWSTR name, UINT type, int cx, int cy, UINT) {
  // The name is a resource number in pointer form, as MAKEINTRESOURCE makes it, and is never read
  // as text.
  int resource = static_cast<int>(reinterpret_cast<uintptr_t>(name));
  if (type != IMAGE_ICON || sim::IconOfResource(resource) == nullptr || cx != cy || cx <= 0) return nullptr;
  nextObject += 0x10;
  HICON icon = reinterpret_cast<HICON>(nextObject);
  icons[icon] = sim::IconImage{resource, cx};
  return icon;
}

// Destroying the same icon twice returns FALSE the second time, as its record is gone.
BOOL WINAPI DestroyIcon(HICON icon) { return icons.erase(icon) != 0; }
