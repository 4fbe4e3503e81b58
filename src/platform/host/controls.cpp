// The edit and list box controls of the simulated desktop, with the
// messages and notifications user32's own answer, and the text of windows.
#include <algorithm>
#include <map>

#include "window_model.h"
#include "win32_host.h"

namespace {

// Answers window messages for the simulated edit and list box controls. ControlProcOf hands out
// EditProc or ListBoxProc by class name; these find the control's state by its handle, in two maps
// filled on first use and emptied by WM_DESTROY or ResetControls. An edit's text lives in the
// sim::Window, while its selection and limit live here. Keys and clicks pass through the OnEdit
// and OnList helpers, change the state and then reach the parent as WM_COMMAND through Notify. In
// an edit's selection the end is the caret and may lie before the start.
struct EditState {
  size_t selectionStart;
  size_t selectionEnd;
  size_t limit;
};

std::map<HWND, EditState> edits;
// ListBoxOf hands out pointers into this map. Adding another list leaves them valid, but
// WM_DESTROY for their own window or ResetControls does not.
std::map<HWND, sim::ListBox> listBoxes;

// What a single-line edit control holds at most unless told otherwise.
constexpr size_t defaultEditLimit = 0x7FFFFFFE;

// Sends synchronously, so the parent's handler runs before this returns and may change the control
// or even destroy it. Callers finish their own state changes first and touch no control state
// afterwards. A control without a parent notifies nobody.
void Notify(HWND control, WORD code) {
  sim::Window* w = sim::FindWindow(control);
  if (w == nullptr || w->parent == nullptr) return;
  SendMessageW(w->parent, WM_COMMAND, MAKEWPARAM(w->id, code), reinterpret_cast<LPARAM>(control));
}

// The size counts the terminating null and the result does not: "hello" into a buffer of 4 gives
// "hel" and returns 3. A size of 0 must leave early, or size - 1 would wrap to a huge count.
LRESULT CopyText(const std::u16string& text, WPARAM size, LPARAM buffer) {
  WCHAR* out = reinterpret_cast<WCHAR*>(buffer);
  if (size == 0 || out == nullptr) return 0;
  size_t n = std::min<size_t>(text.size(), size - 1);
  std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), out);
  out[n] = 0;
  return static_cast<LRESULT>(n);
}

EditState& EditOf(HWND window) {
  auto found = edits.find(window);
  if (found == edits.end()) found = edits.emplace(window, EditState{0, 0, defaultEditLimit}).first;
  return found->second;
}

// Replaces the selection with `text` and puts the caret after it.
void ReplaceSelection(sim::Window& w, EditState& edit, const std::u16string& text) {
  // EM_SETSEL can store 5 as the start and 2 as the end, so the two are put in order before the
  // length is taken. Both must lie within the text, because replace throws when the start is past
  // its end.
  size_t start = std::min(edit.selectionStart, edit.selectionEnd);
  size_t end = std::max(edit.selectionStart, edit.selectionEnd);
  w.text.replace(start, end - start, text);
  edit.selectionStart = edit.selectionEnd = start + text.size();
}

bool SingleLine(const sim::Window& w) { return (w.style & ES_MULTILINE) == 0; }

LRESULT OnEditCharacter(HWND window, sim::Window& w, EditState& edit, WCHAR unit) {
  size_t start = std::min(edit.selectionStart, edit.selectionEnd);
  size_t end = std::max(edit.selectionStart, edit.selectionEnd);
  if (unit == 8) {
    // Backspace at the very start with nothing selected changes nothing, so no EN_CHANGE goes out.
    if (start == end && start == 0) return 0;
    // Widens an empty selection by one unit to the left, so that the same replacement serves both
    // cases. In "abc" with the caret at 3 the selection becomes 2 to 3, "c" goes and the caret
    // ends at 2.
    if (start == end) edit.selectionStart = start - 1;
    ReplaceSelection(w, edit, u"");
  } else if (unit < 0x20) {
    // A single-line edit types no control characters.
    if (SingleLine(w)) return 0;
    ReplaceSelection(w, edit, std::u16string(1, unit));
  } else {
    // Counts what remains once the selection is gone: with 10 units, a limit of 10 and 3 selected,
    // 7 remain and the character fits. With nothing selected it is refused without a notification.
    if (w.text.size() - (end - start) >= edit.limit) return 0;
    ReplaceSelection(w, edit, std::u16string(1, unit));
  }
  Notify(window, EN_CHANGE);
  return 0;
}

LRESULT OnEditKey(HWND window, sim::Window& w, EditState& edit, WPARAM key) {
  // A reference to selectionEnd, so the moves below write the caret straight into the edit state.
  size_t& caret = edit.selectionEnd;
  switch (key) {
    case VK_DELETE:
      if (edit.selectionStart == edit.selectionEnd) {
        if (caret >= w.text.size()) return 0;
        // With nothing selected, Delete selects the unit after the caret and then removes it like
        // any selection.
        edit.selectionEnd = caret + 1;
      }
      ReplaceSelection(w, edit, u"");
      Notify(window, EN_CHANGE);
      return 0;
    case VK_LEFT:
      caret = caret > 0 ? caret - 1 : 0;
      break;
    case VK_RIGHT:
      caret = std::min(caret + 1, w.text.size());
      break;
    case VK_HOME:
      caret = 0;
      break;
    case VK_END:
      caret = w.text.size();
      break;
    default:
      return 0;
  }
  // Pulls the start along to the caret, so a movement key drops the selection and never extends
  // it.
  edit.selectionStart = caret;
  return 0;
}

LRESULT CALLBACK EditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  sim::Window* w = sim::FindWindow(window);
  if (w == nullptr) return 0;
  // Handled before EditOf, which would otherwise create a fresh entry for a window that is going
  // away.
  if (message == WM_DESTROY) {
    edits.erase(window);
    return 0;
  }
  EditState& edit = EditOf(window);
  switch (message) {
    case WM_GETDLGCODE:
      // DLGC_WANTALLKEYS keeps Tab, Enter and Escape in a multiline edit, where IsDialogMessageW
      // would otherwise take them. DLGC_HASSETSEL makes FocusControl select the text.
      return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS | (SingleLine(*w) ? 0u : DLGC_WANTALLKEYS);
    case WM_CHAR:
      return OnEditCharacter(window, *w, edit, static_cast<WCHAR>(wParam & 0xFFFF));
    case WM_KEYDOWN:
      return OnEditKey(window, *w, edit, wParam);
    case WM_SETTEXT:
      w->text = reinterpret_cast<const WCHAR*>(lParam);
      edit.selectionStart = edit.selectionEnd = 0;
      // A multiline edit stays silent when its text is set this way; typing in it still notifies.
      if (SingleLine(*w)) Notify(window, EN_CHANGE);
      return TRUE;
    case WM_GETTEXT:
      return CopyText(w->text, wParam, lParam);
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(w->text.size());
    case EM_SETSEL: {
      // -1 as the start removes the selection; an end of -1 means the end.
      long long start = static_cast<long long>(static_cast<int>(wParam));
      long long end = static_cast<long long>(static_cast<int>(lParam));
      size_t size = w->text.size();
      if (start < 0) {
        // The selection collapses to its end, so the caret stays where it was.
        edit.selectionStart = edit.selectionEnd;
        return 0;
      }
      edit.selectionStart = std::min(static_cast<size_t>(start), size);
      edit.selectionEnd = end < 0 ? size : std::min(static_cast<size_t>(end), size);
      return 0;
    }
    case EM_GETSEL:
      return MAKELONG(std::min(edit.selectionStart, edit.selectionEnd),
                      std::max(edit.selectionStart, edit.selectionEnd));
    case EM_LIMITTEXT:
      edit.limit = wParam != 0 ? static_cast<size_t>(wParam) : defaultEditLimit;
      return 0;
    default:
      return 0;
  }
}

int VisibleRows(HWND window) {
  sim::Window* w = sim::FindWindow(window);
  if (w == nullptr) return 1;
  // Whole rows only: a client height of 100 with rows of 16 gives 6. The result is at least 1, so
  // a tiny list still scrolls to its selection.
  int rows = sim::ClientSizeOf(*w).y / sim::ListRowHeight(window);
  return rows > 0 ? rows : 1;
}

void ShowSelection(HWND window, sim::ListBox& list) {
  if (list.selection < 0) return;
  int visible = VisibleRows(window);
  if (list.selection < list.top) list.top = list.selection;
  // Scrolls just far enough to make the selection the last visible row: with 6 visible rows,
  // selecting row 8 from top 0 gives top 3.
  if (list.selection >= list.top + visible) list.top = list.selection - visible + 1;
}

// The user moved the selection: the owner hears of it with LBS_NOTIFY.
void UserSelects(HWND window, sim::ListBox& list, int row, WORD notification) {
  sim::Window* w = sim::FindWindow(window);
  int count = static_cast<int>(list.rows.size());
  // An empty list leaves here because clamp needs its low bound not above the high one. Otherwise
  // callers may pass rows beyond either end, as OnListKey does.
  if (count == 0) return;
  row = std::clamp(row, 0, count - 1);
  bool changed = row != list.selection;
  list.selection = row;
  ShowSelection(window, list);
  if (w == nullptr || (w->style & LBS_NOTIFY) == 0) return;
  // Selecting the row that is already selected sends no LBN_SELCHANGE, though a double click on it
  // still sends LBN_DBLCLK.
  if (changed) Notify(window, LBN_SELCHANGE);
  if (notification == LBN_DBLCLK) Notify(window, LBN_DBLCLK);
}

LRESULT OnListKey(HWND window, sim::ListBox& list, WPARAM key) {
  // A page is one row less than fits, so one row of the old view stays visible; it is at least 1,
  // so the key still moves.
  int page = std::max(VisibleRows(window) - 1, 1);
  int at = list.selection;
  int last = static_cast<int>(list.rows.size()) - 1;
  switch (key) {
    case VK_DOWN:
      UserSelects(window, list, at < 0 ? 0 : at + 1, 0);
      break;
    case VK_UP:
      UserSelects(window, list, at < 0 ? 0 : at - 1, 0);
      break;
    case VK_NEXT:
      UserSelects(window, list, at < 0 ? 0 : at + page, 0);
      break;
    case VK_PRIOR:
      UserSelects(window, list, at < 0 ? 0 : at - page, 0);
      break;
    case VK_HOME:
      UserSelects(window, list, 0, 0);
      break;
    case VK_END:
      UserSelects(window, list, last, 0);
      break;
    default:
      break;
  }
  return 0;
}

LRESULT CALLBACK ListBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    listBoxes.erase(window);
    return 0;
  }
  sim::ListBox& list = listBoxes[window];
  // Taken before the message acts, which makes it the index of the row that LB_ADDSTRING appends.
  int count = static_cast<int>(list.rows.size());
  int row = static_cast<int>(wParam);
  switch (message) {
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case LB_ADDSTRING:
      list.rows.emplace_back(reinterpret_cast<const WCHAR*>(lParam));
      return count;
    case LB_RESETCONTENT:
      list.rows.clear();
      list.selection = -1;
      list.top = 0;
      ++list.resets;
      return 0;
    case LB_INITSTORAGE:
      list.rows.reserve(list.rows.size() + wParam);
      return static_cast<LRESULT>(list.rows.capacity());
    case LB_GETCOUNT:
      return count;
    case LB_GETTEXT:
      if (row < 0 || row >= count) return LB_ERR;
      // Copies the whole row and its null without knowing the buffer's size; the caller must
      // provide LB_GETTEXTLEN + 1 units.
      return CopyText(list.rows[static_cast<size_t>(row)], list.rows[static_cast<size_t>(row)].size() + 1, lParam);
    case LB_GETTEXTLEN:
      return row < 0 || row >= count ? LB_ERR : static_cast<LRESULT>(list.rows[static_cast<size_t>(row)].size());
    case LB_SETCURSEL:
      // -1 removes the selection, and answers LB_ERR all the same.
      if (row < 0 || row >= count) {
        if (row == -1) list.selection = -1;
        return LB_ERR;
      }
      // A selection made by the program sends no notification, unlike one made through
      // UserSelects.
      list.selection = row;
      ShowSelection(window, list);
      return row;
    case LB_GETCURSEL:
      return list.selection;
    case LB_GETTOPINDEX:
      return list.top;
    case LB_SETTABSTOPS: {
      const int* stops = reinterpret_cast<const int*>(lParam);
      list.tabStops.assign(stops, stops + wParam);
      return TRUE;
    }
    case LB_GETITEMHEIGHT:
      return sim::ListRowHeight(window);
    case WM_SETREDRAW:
      list.redraw = wParam != 0;
      return 0;
    case WM_KEYDOWN:
      return OnListKey(window, list, wParam);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      int y = static_cast<int>(HIWORD(lParam));
      // With top 3 and rows of 16, a click at y 40 lands on row 3 + 2 = 5. A click below the last
      // row is ignored.
      int at = list.top + y / sim::ListRowHeight(window);
      if (at < count) UserSelects(window, list, at, message == WM_LBUTTONDBLCLK ? LBN_DBLCLK : 0);
      return 0;
    }
    default:
      return 0;
  }
}

}  // namespace

namespace sim {

// A row is as high as the list's font: its tmHeight.
int ListRowHeight(HWND list) {
  Window* w = FindWindow(list);
  const LOGFONTW* font = w != nullptr ? FontOf(w->font) : nullptr;
  if (font == nullptr) return Scaled(13);
  // The same 5/4 of the font height that GetTextMetricsW reports as tmHeight, so the two must
  // change together. A height of -11 gives 13.
  return (font->lfHeight < 0 ? -font->lfHeight : font->lfHeight) * 5 / 4;
}

// Null for other classes, such as Static, whose text GetWindowTextW then copies directly from the
// window.
WNDPROC ControlProcOf(const std::u16string& className) {
  if (className == u"Edit") return EditProc;
  if (className == u"ListBox") return ListBoxProc;
  return nullptr;
}

ListBox* ListBoxOf(HWND window) {
  Window* w = FindWindow(window);
  // The class is checked before the map is indexed, since indexing would create a list for a
  // window that is none.
  if (w == nullptr || w->className != u"ListBox") return nullptr;
  ListBox& list = listBoxes[window];
  return &list;
}

// One line for each row, with "> " before the selected one; empty when the window is no list box.
std::u16string ListText(HWND window) {
  std::u16string text;
  ListBox* list = ListBoxOf(window);
  if (list == nullptr) return text;
  for (size_t i = 0; i < list->rows.size(); ++i) {
    if (static_cast<int>(i) == list->selection) text += u"> ";
    text += list->rows[i] + u"\n";
  }
  return text;
}

void ResetControls() {
  edits.clear();
  listBoxes.clear();
}

}  // namespace sim

// For a window of the program that answers messages the text comes by
// WM_GETTEXT, as user32 asks a window of the calling process.
int WINAPI GetWindowTextW(HWND window, LPWSTR buffer, int size) {
  sim::Window* w = sim::FindWindow(window);
  if (w == nullptr || !w->alive || size <= 0) {
    if (size > 0) buffer[0] = 0;
    return 0;
  }
  if (w->proc != nullptr)
    return static_cast<int>(
        SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
  return static_cast<int>(CopyText(w->text, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}
