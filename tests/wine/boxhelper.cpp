// boxhelper.exe: the Windows side of VELM's Wine test tier.
//
// It runs under the same wineserver as the program under test and looks at
// or pokes that program's windows the way a user would: it finds message
// boxes and dialogs, reads their text, presses their buttons, sends messages,
// reads what notepad holds and moves Wine's foreground. It also has a few
// verbs that make it a well-known test subject, so the harness can check
// itself without the product.
//
// Usage:  boxhelper.exe [--timeout=MS] [--out=FILE] [--stay] VERB [ARGS...]
//
//   --timeout=MS  how long to wait for windows to appear or go (default 20000)
//   --out=FILE    write the verb's text output to FILE as UTF-8 without BOM;
//                 without it the text goes to stdout (Wine's console encoding
//                 makes stdout trustworthy for ASCII only)
//   --stay        for `press`: the button is not expected to close the window
//
// A TARGET names one window:
//   TEXT  or  title:TEXT   the window whose title is exactly TEXT
//   class:NAME             a window of window class NAME
// The first match wins. wait, gone, press, text, edit-text, foreground,
// is-foreground and xid look at visible top-level windows only; send, post,
// quit and find also see hidden top-level windows and message-only windows.
//
// Verbs that drive the program under test:
//   wait TARGET              wait until TARGET is shown; print its handle;
//                            the text output is the message text of a message
//                            box (its static control, id 0xFFFF), empty if none
//   gone TARGET              wait until no TARGET is shown
//   press TARGET BUTTON      wait for TARGET, click its button titled BUTTON
//                            ("OK", "Yes", "No"...; '&' ignored, any case) with
//                            BM_CLICK, or, if it has no such button child, send
//                            WM_COMMAND with IDOK/IDCANCEL/IDYES/IDNO/...; then
//                            wait until that very window is gone (unless --stay)
//   text TARGET ID           the text output is the text of control ID
//                            (decimal or 0x hex) of TARGET
//   send TARGET MSG [WPARAM [LPARAM]]  SendMessage; prints the result
//   post TARGET MSG [WPARAM [LPARAM]]  PostMessage
//                            MSG is a number or WM_CLOSE, WM_COMMAND, WM_QUIT,
//                            WM_DESTROY, WM_ENDSESSION, WM_QUERYENDSESSION,
//                            WM_SYSCOMMAND, WM_TIMER, WM_USER+N, WM_APP+N
//   quit TARGET [CODE]       PostThreadMessage(WM_QUIT, CODE) to TARGET's thread
//   find TARGET              print the handle if TARGET exists (hidden too)
//   await TARGET             wait until TARGET exists (hidden too); the text
//                            output is its handle in decimal
//   count TARGET             the text output is the number of shown windows
//                            that match TARGET
//   buttons TARGET           the text output is the title of every visible
//                            button child of TARGET, '&' removed, one per line
//   resize TARGET W H        give TARGET the outer size W by H pixels
//   layout TARGET ID         the text output is "W H: X Y CW CH": TARGET's
//                            client size, and control ID's position in that
//                            client area and its size, in pixels
//   font TARGET ID           the text output is "R DPI A": the row height of
//                            list box ID of TARGET (its font's height),
//                            TARGET's dpi and dpi awareness (0 unaware, 1
//                            system, 2 per monitor)
//   owner TARGET             the text output is TARGET's owner window handle
//                            in decimal, 0 when it has none
//   edit-text TARGET         the text output is WM_GETTEXT of TARGET's first
//                            "Edit" child (notepad: class:Notepad)
//   window-text TARGET       the text output is WM_GETTEXT of TARGET itself
//                            (a tooltip's text while it is shown)
//   watch-text TARGET MS     for MS ms from when TARGET exists, WM_GETTEXT of
//                            TARGET every few ms; the text output is each
//                            text it had, in order, one per line, written
//                            anew at each change (so the output file exists
//                            once it watches): a text shown for a moment is
//                            seen whatever a process start costs
//   rows TARGET ID           the text output is every row of list box ID of
//                            TARGET (LB_GETTEXT), one per line, the selected
//                            one (if any) marked with "> " in front
//   shown-rows TARGET ID     the text output is how many rows list box ID of
//                            TARGET shows whole (client height / row height)
//   client-origin TARGET     the text output is "X Y", where TARGET's client
//                            area begins on the screen
//   focus TARGET             the text output is the control ID of TARGET's
//                            child that has the keyboard focus, 0 if none
//   clipboard                the text output is the clipboard's Unicode text;
//                            fails if it holds none
//   set-clipboard TEXT       put TEXT on the clipboard as Unicode text
//   foreground TARGET        SetForegroundWindow(TARGET); succeed once it is
//                            Wine's foreground window
//   is-foreground TARGET     succeed if TARGET is Wine's foreground window
//   xid TARGET               the text output is the X11 window id (decimal)
//                            Wine uses for TARGET
//   list                     one line per window: handle, visible, class, title
//   keys-down                the text output is every virtual key (decimal)
//                            that the system holds down, one per line: what
//                            an application would take as held
//
// Verbs that look at what an installer left, as the shell sees it:
//   shell-folder NAME        the text output is the path of the shell folder
//                            NAME: programs (the Start menu's), startup,
//                            local-appdata or profile
//   shortcut FILE            the text output is the shortcut FILE's target,
//                            working folder and arguments, one per line, as
//                            the shell reads them (IShellLinkW)
//
// Verbs that make it a test subject:
//   ping                     exit 0 once Wine's desktop is up
//   exit CODE                exit with CODE
//   sleep MS                 sleep MS milliseconds, then exit 0
//   show-box TITLE TEXT CODE show MessageBoxW(TEXT, TITLE, MB_OK), exit CODE
//   env NAME                 the text output is the value of variable NAME
//   cwd                      the text output is the current folder
//   pad TITLE X Y            show a second window to type into, titled
//                            TITLE, of class "VelmTestPad", at X Y on the
//                            screen, one multi-line "Edit" child filling it
//                            (edit-text class:VelmTestPad reads it); it runs
//                            until it is closed
//
// Verbs that make it another program's input:
//   inject [--mark=N] [--up] VK...
//                            one SendInput call: for each virtual key (hex,
//                            as 5D), its press and its release (with --up:
//                            its release only), with scan code and extended
//                            flag as a keyboard gives them, and dwExtraInfo
//                            N (default 0x1F0E) as other programs' events
//                            carry what they like there
//   inject-text TEXT         one SendInput call: each UTF-16 unit of TEXT as
//                            a Unicode key press and release (VK_PACKET),
//                            as on-screen keyboards and text expanders type
//   hook-probe BUSY SECS [VK]
//                            a low-level keyboard hook of our own for SECS
//                            seconds; the hook sleeps BUSY ms on each press
//                            of VK (hex, default 7B: F12; "any": of every
//                            key; "all": on every event, releases too)
//                            before it passes it on, as a slow hook tool
//                            does; with VK "swallow" it swallows every
//                            event instead, as a tool that locks the
//                            keyboard does; past SECS it passes events on
//                            at once; the text output
//                            is one line per event the hook saw, "TIME VK
//                            FLAGS" (TIME in ms since the probe began), so a
//                            test sees whether the system still calls a hook
//                            that overran its time
//
// Exit code: 0 success; 1 timeout, not found or false; 2 bad usage; 3 failure.

#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cwchar>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

DWORD g_timeout_ms = 20000;
const wchar_t* g_out = nullptr;
bool g_stay = false;

std::string to_utf8(const std::wstring& w) {
    if (w.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), (int)w.size(), nullptr, 0, nullptr, nullptr);
    std::string s(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), (int)w.size(), s.data(), n, nullptr, nullptr);
    return s;
}

int fail(int code, const wchar_t* fmt, const std::wstring& arg = L"") {
    std::fprintf(stderr, "boxhelper: ");
    std::fprintf(stderr, "%s", to_utf8(arg.empty() ? std::wstring(fmt) : std::wstring(fmt) + L": " + arg).c_str());
    std::fprintf(stderr, "\n");
    return code;
}

// Text output goes to --out as UTF-8 so that non-ASCII survives Wine's console.
int emit(const std::wstring& text) {
    std::string bytes = to_utf8(text);
    if (!g_out) {
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
        std::fputc('\n', stdout);
        return 0;
    }
    HANDLE f = CreateFileW(g_out, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return fail(3, L"cannot write output file", g_out);
    DWORD written = 0;
    BOOL ok = WriteFile(f, bytes.data(), (DWORD)bytes.size(), &written, nullptr);
    CloseHandle(f);
    return ok && written == bytes.size() ? 0 : fail(3, L"short write", g_out);
}

struct Target {
    bool by_class = false;
    std::wstring name;
};

Target parse_target(const wchar_t* s) {
    if (!wcsncmp(s, L"class:", 6)) return {true, s + 6};
    if (!wcsncmp(s, L"title:", 6)) return {false, s + 6};
    return {false, s};
}

std::wstring window_text(HWND h) {  // internal caption: never blocks on a busy window
    wchar_t buf[1024];
    int n = GetWindowTextW(h, buf, 1024);
    return std::wstring(buf, n > 0 ? n : 0);
}

std::wstring class_name(HWND h) {
    wchar_t buf[256];
    int n = GetClassNameW(h, buf, 256);
    return std::wstring(buf, n > 0 ? n : 0);
}

bool matches(HWND h, const Target& t) {
    if (t.by_class) return _wcsicmp(class_name(h).c_str(), t.name.c_str()) == 0;
    return window_text(h) == t.name;
}

std::vector<HWND> all_windows(bool hidden_too) {
    std::vector<HWND> v;
    EnumWindows([](HWND h, LPARAM p) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
        return TRUE;
    }, reinterpret_cast<LPARAM>(&v));
    if (!hidden_too) {
        std::vector<HWND> shown;
        for (HWND h : v) if (IsWindowVisible(h)) shown.push_back(h);
        return shown;
    }
    for (HWND h = nullptr; (h = FindWindowExW(HWND_MESSAGE, h, nullptr, nullptr));) v.push_back(h);
    return v;
}

HWND find_now(const Target& t, bool hidden_too) {
    for (HWND h : all_windows(hidden_too)) if (matches(h, t)) return h;
    return nullptr;
}

HWND wait_for(const Target& t, bool hidden_too) {
    DWORD start = GetTickCount();
    for (;;) {
        if (HWND h = find_now(t, hidden_too)) return h;
        if (GetTickCount() - start >= g_timeout_ms) return nullptr;
        Sleep(50);
    }
}

bool wait_until(bool (*done)(HWND), HWND h) {
    DWORD start = GetTickCount();
    while (!done(h)) {
        if (GetTickCount() - start >= g_timeout_ms) return false;
        Sleep(50);
    }
    return true;
}

bool window_closed(HWND h) { return !IsWindow(h) || !IsWindowVisible(h); }

// WM_GETTEXT reaches edit controls, whose text is not in the internal caption.
bool get_text(HWND h, std::wstring& out) {
    DWORD_PTR len = 0;
    if (!SendMessageTimeoutW(h, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &len)) return false;
    std::vector<wchar_t> buf(len + 1);
    DWORD_PTR got = 0;
    if (!SendMessageTimeoutW(h, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data()),
                             SMTO_ABORTIFHUNG, 5000, &got)) return false;
    out.assign(buf.data(), got);
    return true;
}

void print_hwnd(HWND h) { std::printf("0x%llx\n", (unsigned long long)(UINT_PTR)h); }

bool parse_number(const wchar_t* s, unsigned long long& v) {
    wchar_t* end = nullptr;
    v = wcstoull(s, &end, 0);
    return *s && end && !*end;
}

bool parse_message(const std::wstring& s, UINT& msg) {
    static const struct { const wchar_t* name; UINT value; } names[] = {
        {L"WM_CLOSE", WM_CLOSE}, {L"WM_COMMAND", WM_COMMAND}, {L"WM_QUIT", WM_QUIT},
        {L"WM_DESTROY", WM_DESTROY}, {L"WM_ENDSESSION", WM_ENDSESSION},
        {L"WM_QUERYENDSESSION", WM_QUERYENDSESSION}, {L"WM_SYSCOMMAND", WM_SYSCOMMAND},
        {L"WM_TIMER", WM_TIMER}, {L"WM_USER", WM_USER}, {L"WM_APP", WM_APP},
    };
    std::wstring base = s, offset;
    if (auto plus = s.find(L'+'); plus != std::wstring::npos) {
        base = s.substr(0, plus);
        offset = s.substr(plus + 1);
    }
    unsigned long long add = 0;
    if (!offset.empty() && !parse_number(offset.c_str(), add)) return false;
    for (auto& n : names) {
        if (base == n.name) {
            msg = n.value + (UINT)add;
            return true;
        }
    }
    unsigned long long v = 0;
    if (!offset.empty() || !parse_number(s.c_str(), v)) return false;
    msg = (UINT)v;
    return true;
}

std::wstring strip_amp(const std::wstring& s) {
    std::wstring r;
    for (wchar_t c : s) if (c != L'&') r += c;
    return r;
}

int command_id_for(const std::wstring& button) {
    static const struct { const wchar_t* name; int id; } ids[] = {
        {L"OK", IDOK}, {L"Cancel", IDCANCEL}, {L"Abort", IDABORT}, {L"Retry", IDRETRY},
        {L"Ignore", IDIGNORE}, {L"Yes", IDYES}, {L"No", IDNO}, {L"Close", IDCLOSE},
    };
    for (auto& i : ids) if (!_wcsicmp(i.name, button.c_str())) return i.id;
    return 0;
}

HWND find_button(HWND dialog, const std::wstring& want) {
    struct Search { std::wstring want; HWND found; } s{strip_amp(want), nullptr};
    EnumChildWindows(dialog, [](HWND h, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        if (_wcsicmp(class_name(h).c_str(), L"Button") == 0 &&
            _wcsicmp(strip_amp(window_text(h)).c_str(), s->want.c_str()) == 0) {
            s->found = h;
            return FALSE;
        }
        return TRUE;
    }, reinterpret_cast<LPARAM>(&s));
    return s.found;
}

int verb_wait(const Target& t) {
    HWND h = wait_for(t, false);
    if (!h) return fail(1, L"timed out waiting for window", t.name);
    print_hwnd(h);
    std::wstring text;
    if (HWND st = GetDlgItem(h, 0xFFFF)) {
        // A box just shown may not answer yet: Wine takes a thread that has
        // not asked for a message for five seconds (one that waited before
        // its box) for hung until the box's loop begins, and
        // SMTO_ABORTIFHUNG gives up at once. Every box here has a text.
        DWORD start = GetTickCount();
        while ((!get_text(st, text) || text.empty()) && GetTickCount() - start < 3000) Sleep(50);
    }
    return emit(text);
}

int verb_press(const Target& t, const std::wstring& button) {
    HWND h = wait_for(t, false);
    if (!h) return fail(1, L"timed out waiting for window", t.name);
    if (HWND b = find_button(h, button)) {
        DWORD_PTR r;
        if (!SendMessageTimeoutW(b, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 5000, &r))
            return fail(3, L"BM_CLICK was not answered", button);
    } else if (int id = command_id_for(button)) {
        if (!PostMessageW(h, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0))
            return fail(3, L"cannot post WM_COMMAND", button);
    } else {
        return fail(1, L"no such button", button);
    }
    if (!g_stay && !wait_until(window_closed, h))
        return fail(1, L"window still open after pressing", button);
    return 0;
}

// The control with id ID_S of the shown window T, into `control` (and T
// into `window`); 0, or the exit code of the failure.
int find_control(const Target& t, const wchar_t* id_s, HWND& control, HWND* window = nullptr) {
    unsigned long long id;
    if (!parse_number(id_s, id)) return fail(2, L"bad control id", id_s);
    HWND h = wait_for(t, false);
    if (!h) return fail(1, L"timed out waiting for window", t.name);
    control = GetDlgItem(h, (int)id);
    if (!control) return fail(1, L"no control with id", id_s);
    if (window) *window = h;
    return 0;
}

int verb_text(const Target& t, const wchar_t* id_s) {
    HWND c;
    if (int rc = find_control(t, id_s, c)) return rc;
    std::wstring text;
    if (!get_text(c, text)) return fail(3, L"WM_GETTEXT was not answered", id_s);
    return emit(text);
}

int verb_message(const Target& t, bool post, int argc, wchar_t** argv) {
    if (argc < 1) return fail(2, L"missing message");
    UINT msg;
    unsigned long long wp = 0, lp = 0;
    if (!parse_message(argv[0], msg)) return fail(2, L"bad message", argv[0]);
    if (argc > 1 && !parse_number(argv[1], wp)) return fail(2, L"bad wParam", argv[1]);
    if (argc > 2 && !parse_number(argv[2], lp)) return fail(2, L"bad lParam", argv[2]);
    HWND h = wait_for(t, true);
    if (!h) return fail(1, L"timed out waiting for window", t.name);
    if (post) return PostMessageW(h, msg, (WPARAM)wp, (LPARAM)lp) ? 0 : fail(3, L"PostMessage failed");
    DWORD_PTR r = 0;
    if (!SendMessageTimeoutW(h, msg, (WPARAM)wp, (LPARAM)lp, SMTO_ABORTIFHUNG, g_timeout_ms, &r))
        return fail(1, L"SendMessage was not answered", argv[0]);
    std::printf("%lld\n", (long long)r);
    return 0;
}

int verb_quit(const Target& t, const wchar_t* code_s) {
    unsigned long long code = 0;
    if (code_s && !parse_number(code_s, code)) return fail(2, L"bad exit code", code_s);
    HWND h = wait_for(t, true);
    if (!h) return fail(1, L"timed out waiting for window", t.name);
    DWORD tid = GetWindowThreadProcessId(h, nullptr);
    return PostThreadMessageW(tid, WM_QUIT, (WPARAM)code, 0) ? 0 : fail(3, L"PostThreadMessage failed");
}

int verb_edit_text(const Target& t) {
    HWND h = wait_for(t, false);
    if (!h) return fail(1, L"timed out waiting for window", t.name);
    HWND e = FindWindowExW(h, nullptr, L"Edit", nullptr);
    if (!e) return fail(1, L"no Edit child in", t.name);
    std::wstring text;
    if (!get_text(e, text)) return fail(3, L"WM_GETTEXT was not answered");
    return emit(text);
}

int verb_window_text(const Target& t) {
    HWND h = wait_for(t, false);
    if (!h) return fail(1, L"timed out waiting for window", t.name);
    std::wstring text;
    if (!get_text(h, text)) return fail(3, L"WM_GETTEXT was not answered");
    return emit(text);
}

int verb_watch_text(const Target& t, const wchar_t* ms_s) {
    HWND h = wait_for(t, false);
    if (!h) return fail(1, L"timed out waiting for window", t.name);
    DWORD watch_ms = (DWORD)_wtoi(ms_s), start = GetTickCount();
    std::wstring seen, last, text;
    bool first = true;
    do {
        if (!get_text(h, text)) return fail(3, L"WM_GETTEXT was not answered");
        if (first || text != last) {
            seen += (first ? L"" : L"\n") + text;
            last = text;
            first = false;
            if (int rc = emit(seen)) return rc;
        }
        Sleep(5);
    } while (GetTickCount() - start < watch_ms);
    return 0;
}

// A list box's strings live in the other process; LB_GETTEXT is one of the
// messages the system carries across for us.
int verb_rows(const Target& t, const wchar_t* id_s) {
    HWND list;
    if (int rc = find_control(t, id_s, list)) return rc;
    DWORD_PTR count = 0, selected = 0;
    if (!SendMessageTimeoutW(list, LB_GETCOUNT, 0, 0, SMTO_ABORTIFHUNG, 5000, &count) ||
        !SendMessageTimeoutW(list, LB_GETCURSEL, 0, 0, SMTO_ABORTIFHUNG, 5000, &selected))
        return fail(3, L"the list box does not answer");
    std::wstring out;
    for (DWORD_PTR i = 0; i < count; ++i) {
        DWORD_PTR length = 0, got = 0;
        SendMessageTimeoutW(list, LB_GETTEXTLEN, i, 0, SMTO_ABORTIFHUNG, 5000, &length);
        std::vector<wchar_t> buf(length + 1);
        SendMessageTimeoutW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(buf.data()), SMTO_ABORTIFHUNG, 5000, &got);
        out += (i == selected ? L"> " : L"") + std::wstring(buf.data(), (int)got < 0 ? 0 : got) + L"\n";
    }
    return emit(out);
}

int verb_shown_rows(const Target& t, const wchar_t* id_s) {
    HWND list;
    if (int rc = find_control(t, id_s, list)) return rc;
    DWORD_PTR height = 0;
    if (!SendMessageTimeoutW(list, LB_GETITEMHEIGHT, 0, 0, SMTO_ABORTIFHUNG, 5000, &height) || height == 0)
        return fail(3, L"the list box does not answer");
    RECT client;
    GetClientRect(list, &client);
    return emit(std::to_wstring(client.bottom / (LONG)height));
}

int verb_client_origin(const Target& t) {
    HWND h = wait_for(t, false);
    if (!h) return fail(1, L"timed out waiting for window", t.name);
    POINT origin{0, 0};
    ClientToScreen(h, &origin);
    return emit(std::to_wstring(origin.x) + L" " + std::to_wstring(origin.y));
}

int verb_focus(const Target& t) {
    HWND h = wait_for(t, false);
    if (!h) return fail(1, L"timed out waiting for window", t.name);
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(h, nullptr), &info)) return fail(3, L"GetGUIThreadInfo failed");
    int id = info.hwndFocus && GetParent(info.hwndFocus) == h ? GetDlgCtrlID(info.hwndFocus) : 0;
    return emit(std::to_wstring(id));
}

// Another program may hold the clipboard open for a moment: try for a while.
bool open_clipboard() {
    DWORD start = GetTickCount();
    while (!OpenClipboard(nullptr)) {
        if (GetTickCount() - start >= g_timeout_ms) return false;
        Sleep(20);
    }
    return true;
}

int verb_clipboard() {
    if (!open_clipboard()) return fail(3, L"cannot open the clipboard");
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    std::wstring text;
    bool ok = false;
    if (data) {
        if (const wchar_t* p = static_cast<const wchar_t*>(GlobalLock(data))) {
            text.assign(p, wcsnlen(p, GlobalSize(data) / sizeof(wchar_t)));
            GlobalUnlock(data);
            ok = true;
        }
    }
    CloseClipboard();
    if (!ok) return fail(1, L"no Unicode text on the clipboard");
    return emit(text);
}

int verb_set_clipboard(const wchar_t* text) {
    size_t bytes = (wcslen(text) + 1) * sizeof(wchar_t);
    HGLOBAL data = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!data) return fail(3, L"GlobalAlloc failed");
    memcpy(GlobalLock(data), text, bytes);
    GlobalUnlock(data);
    if (!open_clipboard()) {
        GlobalFree(data);
        return fail(3, L"cannot open the clipboard");
    }
    EmptyClipboard();
    bool ok = SetClipboardData(CF_UNICODETEXT, data) != nullptr;
    CloseClipboard();
    if (!ok) {
        GlobalFree(data);
        return fail(3, L"SetClipboardData failed");
    }
    return 0;
}

int verb_foreground(const Target& t, bool set) {
    HWND h = wait_for(t, false);
    if (!h) return fail(1, L"timed out waiting for window", t.name);
    if (set) {
        DWORD start = GetTickCount();
        while (GetForegroundWindow() != h) {
            SetForegroundWindow(h);
            if (GetTickCount() - start >= g_timeout_ms) break;
            Sleep(50);
        }
    }
    HWND fg = GetForegroundWindow();
    if (fg == h) return 0;
    return fail(1, L"not foreground; foreground is", fg ? class_name(fg) + L" \"" + window_text(fg) + L"\"" : L"none");
}

int verb_buttons(const Target& t) {
    HWND h = wait_for(t, false);
    if (!h) return fail(1, L"timed out waiting for window", t.name);
    std::wstring out;
    for (HWND c = GetWindow(h, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        if (_wcsicmp(class_name(c).c_str(), L"Button") == 0 && IsWindowVisible(c))
            out += strip_amp(window_text(c)) + L"\n";
    }
    return emit(out);
}

int verb_resize(const Target& t, const wchar_t* w_s, const wchar_t* h_s) {
    unsigned long long w, hgt;
    if (!parse_number(w_s, w) || !parse_number(h_s, hgt)) return fail(2, L"bad size");
    HWND h = wait_for(t, false);
    if (!h) return fail(1, L"timed out waiting for window", t.name);
    // Under Wine the X server's answer to an earlier resize can arrive after
    // this one and put the earlier size back, so the size is asked for again
    // until the window has it in two looks in a row, for up to 3 s; a window
    // that keeps a size of its own is left to the caller's checks.
    DWORD start = GetTickCount();
    int settled = 0;
    while (settled < 2 && GetTickCount() - start < 3000) {
        RECT r;
        GetWindowRect(h, &r);
        if (r.right - r.left == (long)w && r.bottom - r.top == (long)hgt) {
            ++settled;
        } else {
            settled = 0;
            if (!SetWindowPos(h, nullptr, 0, 0, (int)w, (int)hgt, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE))
                return fail(3, L"SetWindowPos failed");
        }
        Sleep(100);
    }
    return 0;
}

int verb_layout(const Target& t, const wchar_t* id_s) {
    HWND h, c;
    if (int rc = find_control(t, id_s, c, &h)) return rc;
    RECT client, control;
    GetClientRect(h, &client);
    GetWindowRect(c, &control);
    MapWindowPoints(nullptr, h, reinterpret_cast<POINT*>(&control), 2);
    wchar_t buf[128];
    swprintf(buf, 128, L"%ld %ld: %ld %ld %ld %ld", client.right, client.bottom, control.left, control.top,
             control.right - control.left, control.bottom - control.top);
    return emit(buf);
}

// The font a list box draws with, read back through the control: its row
// height (LB_GETITEMHEIGHT, the font's height; a font handle of another
// process cannot be read here), the dpi of the control's window and that
// window's dpi awareness (0 unaware, 1 system, 2 per monitor). The helper
// asks as a per-monitor aware program, which Wine tells the real dpi.
int verb_font(const Target& t, const wchar_t* id_s) {
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    HWND h, c;
    if (int rc = find_control(t, id_s, c, &h)) return rc;
    long row = (long)SendMessageW(c, LB_GETITEMHEIGHT, 0, 0);
    int awareness = (int)GetAwarenessFromDpiAwarenessContext(GetWindowDpiAwarenessContext(h));
    wchar_t buf[128];
    swprintf(buf, 128, L"%ld %u %d", row, GetDpiForWindow(h), awareness);
    return emit(buf);
}

int verb_owner(const Target& t) {
    HWND h = wait_for(t, false);
    if (!h) return fail(1, L"timed out waiting for window", t.name);
    return emit(std::to_wstring((unsigned long long)(UINT_PTR)GetWindow(h, GW_OWNER)));
}

int verb_xid(const Target& t) {
    HWND h = wait_for(t, false);
    if (!h) return fail(1, L"timed out waiting for window", t.name);
    auto xid = (UINT_PTR)GetPropA(h, "__wine_x11_whole_window");
    if (!xid) return fail(1, L"Wine has no X window for", t.name);
    return emit(std::to_wstring((unsigned long long)xid));
}

int verb_list() {
    std::wstring out;
    for (HWND h : all_windows(true)) {
        wchar_t head[64];
        swprintf(head, 64, L"0x%llx %d ", (unsigned long long)(UINT_PTR)h, IsWindowVisible(h) ? 1 : 0);
        out += head + class_name(h) + L" \"" + window_text(h) + L"\"\n";
    }
    return emit(out);
}

int verb_shell_folder(const std::wstring& name) {
    static const struct { const wchar_t* name; int csidl; } folders[] = {
        {L"programs", CSIDL_PROGRAMS}, {L"startup", CSIDL_STARTUP},
        {L"local-appdata", CSIDL_LOCAL_APPDATA}, {L"profile", CSIDL_PROFILE},
    };
    for (auto& f : folders) {
        if (name != f.name) continue;
        wchar_t path[MAX_PATH];
        if (FAILED(SHGetFolderPathW(nullptr, f.csidl, nullptr, SHGFP_TYPE_CURRENT, path)))
            return fail(3, L"SHGetFolderPathW failed for", name);
        return emit(path);
    }
    return fail(2, L"unknown shell folder", name);
}

int verb_shortcut(const wchar_t* file) {
    if (FAILED(CoInitialize(nullptr))) return fail(3, L"CoInitialize failed");
    IShellLinkW* link = nullptr;
    IPersistFile* persist = nullptr;
    int rc = 3;
    wchar_t target[MAX_PATH] = L"", folder[MAX_PATH] = L"", arguments[MAX_PATH] = L"";
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link)))) {
        rc = fail(3, L"no shell link object");
    } else if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist))) ||
               FAILED(persist->Load(file, STGM_READ))) {
        rc = fail(1, L"cannot load the shortcut", file);
    } else if (FAILED(link->GetPath(target, MAX_PATH, nullptr, 0)) ||
               FAILED(link->GetWorkingDirectory(folder, MAX_PATH)) ||
               FAILED(link->GetArguments(arguments, MAX_PATH))) {
        rc = fail(3, L"cannot read the shortcut", file);
    } else {
        rc = emit(std::wstring(target) + L"\n" + folder + L"\n" + arguments + L"\n");
    }
    if (persist) persist->Release();
    if (link) link->Release();
    CoUninitialize();
    return rc;
}

LRESULT CALLBACK pad_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_SIZE:
            if (HWND edit = GetWindow(h, GW_CHILD)) MoveWindow(edit, 0, 0, LOWORD(lp), HIWORD(lp), TRUE);
            return 0;
        case WM_SETFOCUS:
            if (HWND edit = GetWindow(h, GW_CHILD)) SetFocus(edit);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

int verb_pad(const wchar_t* title, const wchar_t* x, const wchar_t* y) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = pad_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VelmTestPad";
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_IBEAM));
    if (!RegisterClassW(&wc)) return fail(3, L"cannot register the pad's class");
    HWND h = CreateWindowExW(0, wc.lpszClassName, title, WS_OVERLAPPEDWINDOW, _wtoi(x), _wtoi(y), 360, 240,
                             nullptr, nullptr, wc.hInstance, nullptr);
    if (!h) return fail(3, L"cannot create the pad");
    HWND edit = CreateWindowExW(0, L"Edit", L"", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_AUTOVSCROLL, 0, 0, 0, 0,
                                h, reinterpret_cast<HMENU>(1), wc.hInstance, nullptr);
    if (!edit) return fail(3, L"cannot create the pad's edit control");
    ShowWindow(h, SW_SHOW);
    UpdateWindow(h);
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    return 0;
}

// The keys a keyboard sends with the extended flag (E0 prefix).
bool extended_key(WORD vk) {
    switch (vk) {
        case VK_APPS: case VK_RMENU: case VK_RCONTROL: case VK_RWIN: case VK_LWIN:
        case VK_INSERT: case VK_DELETE: case VK_HOME: case VK_END: case VK_PRIOR: case VK_NEXT:
        case VK_LEFT: case VK_RIGHT: case VK_UP: case VK_DOWN:
            return true;
    }
    return false;
}

int verb_inject(int n, wchar_t** a) {
    ULONG_PTR mark = 0x1F0E;
    std::vector<INPUT> events;
    bool only_up = false;
    for (int i = 0; i < n; ++i) {
        if (!wcscmp(a[i], L"--up")) {
            only_up = true;
            continue;
        }
        unsigned long long v = 0;
        if (!wcsncmp(a[i], L"--mark=", 7)) {
            if (!parse_number(a[i] + 7, v)) return fail(2, L"bad mark", a[i]);
            mark = (ULONG_PTR)v;
            continue;
        }
        wchar_t* end = nullptr;
        v = wcstoull(a[i], &end, 16);
        if (!*a[i] || *end || v == 0 || v > 0xFE) return fail(2, L"bad virtual key", a[i]);
        for (DWORD up : {0ul, (DWORD)KEYEVENTF_KEYUP}) {
            if (only_up && !up) continue;
            INPUT in{};
            in.type = INPUT_KEYBOARD;
            in.ki.wVk = (WORD)v;
            in.ki.wScan = (WORD)MapVirtualKeyW((UINT)v, MAPVK_VK_TO_VSC);
            in.ki.dwFlags = up | (extended_key((WORD)v) ? KEYEVENTF_EXTENDEDKEY : 0);
            in.ki.dwExtraInfo = mark;
            events.push_back(in);
        }
    }
    if (events.empty()) return fail(2, L"no keys to inject");
    UINT sent = SendInput((UINT)events.size(), events.data(), sizeof(INPUT));
    return sent == events.size() ? 0 : fail(3, L"SendInput inserted fewer events than given");
}

int verb_inject_text(const wchar_t* text) {
    std::vector<INPUT> events;
    for (const wchar_t* c = text; *c; ++c) {
        for (DWORD up : {0ul, (DWORD)KEYEVENTF_KEYUP}) {
            INPUT in{};
            in.type = INPUT_KEYBOARD;
            in.ki.wScan = *c;
            in.ki.dwFlags = KEYEVENTF_UNICODE | up;
            events.push_back(in);
        }
    }
    if (events.empty()) return fail(2, L"no text to inject");
    UINT sent = SendInput((UINT)events.size(), events.data(), sizeof(INPUT));
    return sent == events.size() ? 0 : fail(3, L"SendInput inserted fewer events than given");
}

struct ProbeEvent { DWORD ms, vk, flags; };
std::vector<ProbeEvent> g_probe_events;
DWORD g_probe_start = 0, g_probe_busy = 0, g_probe_key = VK_F12;
bool g_probe_releases = false, g_probe_swallow = false;
DWORD g_probe_secs = 0;

LRESULT CALLBACK probe_hook(int code, WPARAM wp, LPARAM lp) {
    if (code == HC_ACTION) {
        auto* e = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lp);
        g_probe_events.push_back({GetTickCount() - g_probe_start, e->vkCode, e->flags});
        bool busy_key = g_probe_key == 0 || e->vkCode == g_probe_key;
        // Past its time it is quick again, so that the events queued meanwhile
        // drain and it can end.
        bool in_time = GetTickCount() - g_probe_start < g_probe_secs * 1000;
        if (in_time && g_probe_swallow) return 1;
        if (in_time && busy_key && (g_probe_releases || !(e->flags & LLKHF_UP))) Sleep(g_probe_busy);
    }
    return CallNextHookEx(nullptr, code, wp, lp);
}

int verb_hook_probe(const wchar_t* busy, const wchar_t* secs, const wchar_t* key) {
    g_probe_busy = (DWORD)_wtoi(busy);
    g_probe_secs = (DWORD)_wtoi(secs);
    g_probe_releases = key && wcscmp(key, L"all") == 0;
    g_probe_swallow = key && wcscmp(key, L"swallow") == 0;
    if (key) {
        bool every = g_probe_releases || g_probe_swallow || wcscmp(key, L"any") == 0;
        g_probe_key = every ? 0 : (DWORD)wcstoul(key, nullptr, 16);
    }
    g_probe_start = GetTickCount();
    g_probe_events.reserve(4096);
    HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, probe_hook, GetModuleHandleW(nullptr), 0);
    if (!hook) return fail(3, L"SetWindowsHookExW failed");
    // Ready: the caller waits for this line before it types.
    std::printf("hooked\n");
    std::fflush(stdout);
    UINT_PTR timer = SetTimer(nullptr, 0, g_probe_secs * 1000, nullptr);
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        if (m.message == WM_TIMER && m.wParam == timer) break;
        DispatchMessageW(&m);
    }
    UnhookWindowsHookEx(hook);
    std::wstring out;
    for (auto& e : g_probe_events)
        out += std::to_wstring(e.ms) + L" " + std::to_wstring(e.vk) + L" " + std::to_wstring(e.flags) + L"\n";
    return emit(out);
}

int dispatch(int argc, wchar_t** argv) {
    if (argc < 1) return fail(2, L"no verb; see the top of boxhelper.cpp");
    std::wstring verb = argv[0];
    int n = argc - 1;
    wchar_t** a = argv + 1;
    auto need = [&](int k) { return n >= k; };

    if (verb == L"ping") return GetDesktopWindow() ? 0 : 3;  // brings up the desktop process
    if (verb == L"keys-down") {
        std::wstring keys;
        for (int vk = 8; vk < 255; ++vk) {
            // The generic Shift, Ctrl and Alt codes follow their left and right keys.
            if (vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU) continue;
            if (GetAsyncKeyState(vk) & 0x8000) keys += std::to_wstring(vk) + L"\n";
        }
        return emit(keys);
    }
    if (verb == L"list") return verb_list();
    if (verb == L"cwd") {
        wchar_t buf[MAX_PATH * 4];
        DWORD len = GetCurrentDirectoryW(MAX_PATH * 4, buf);
        return emit(std::wstring(buf, len));
    }
    if (verb == L"exit" && need(1)) return _wtoi(a[0]);
    if (verb == L"sleep" && need(1)) { Sleep((DWORD)_wtoi(a[0])); return 0; }
    if (verb == L"env" && need(1)) {
        wchar_t buf[32768];
        DWORD len = GetEnvironmentVariableW(a[0], buf, 32768);
        if (!len) return fail(1, L"variable not set", a[0]);
        return emit(std::wstring(buf, len));
    }
    if (verb == L"clipboard") return verb_clipboard();
    if (verb == L"set-clipboard" && need(1)) return verb_set_clipboard(a[0]);
    if (verb == L"show-box" && need(3)) {
        MessageBoxW(nullptr, a[1], a[0], MB_OK);
        return _wtoi(a[2]);
    }
    if (verb == L"shell-folder" && need(1)) return verb_shell_folder(a[0]);
    if (verb == L"shortcut" && need(1)) return verb_shortcut(a[0]);
    if (verb == L"pad" && need(3)) return verb_pad(a[0], a[1], a[2]);
    if (verb == L"inject") return verb_inject(n, a);
    if (verb == L"inject-text" && need(1)) return verb_inject_text(a[0]);
    if (verb == L"hook-probe" && need(2)) return verb_hook_probe(a[0], a[1], n > 2 ? a[2] : nullptr);
    if (!need(1)) return fail(2, L"missing target for", verb);
    Target t = parse_target(a[0]);
    if (verb == L"wait") return verb_wait(t);
    if (verb == L"gone") {
        DWORD start = GetTickCount();
        while (find_now(t, false)) {
            if (GetTickCount() - start >= g_timeout_ms) return fail(1, L"window still shown", t.name);
            Sleep(50);
        }
        return 0;
    }
    if (verb == L"find") {
        HWND h = find_now(t, true);
        if (!h) return fail(1, L"no such window", t.name);
        print_hwnd(h);
        return 0;
    }
    if (verb == L"await") {
        HWND h = wait_for(t, true);
        if (!h) return fail(1, L"timed out waiting for window", t.name);
        return emit(std::to_wstring((unsigned long long)(UINT_PTR)h));
    }
    if (verb == L"count") {
        int n = 0;
        for (HWND h : all_windows(false)) n += matches(h, t) ? 1 : 0;
        return emit(std::to_wstring(n));
    }
    if (verb == L"press" && need(2)) return verb_press(t, a[1]);
    if (verb == L"text" && need(2)) return verb_text(t, a[1]);
    if (verb == L"send") return verb_message(t, false, n - 1, a + 1);
    if (verb == L"post") return verb_message(t, true, n - 1, a + 1);
    if (verb == L"quit") return verb_quit(t, n > 1 ? a[1] : nullptr);
    if (verb == L"edit-text") return verb_edit_text(t);
    if (verb == L"window-text") return verb_window_text(t);
    if (verb == L"watch-text" && need(2)) return verb_watch_text(t, a[1]);
    if (verb == L"rows" && need(2)) return verb_rows(t, a[1]);
    if (verb == L"focus") return verb_focus(t);
    if (verb == L"shown-rows" && need(2)) return verb_shown_rows(t, a[1]);
    if (verb == L"client-origin") return verb_client_origin(t);
    if (verb == L"foreground") return verb_foreground(t, true);
    if (verb == L"is-foreground") return verb_foreground(t, false);
    if (verb == L"xid") return verb_xid(t);
    if (verb == L"buttons") return verb_buttons(t);
    if (verb == L"owner") return verb_owner(t);
    if (verb == L"resize" && need(3)) return verb_resize(t, a[1], a[2]);
    if (verb == L"layout" && need(2)) return verb_layout(t, a[1]);
    if (verb == L"font" && need(2)) return verb_font(t, a[1]);
    return fail(2, L"unknown verb or missing arguments", verb);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    int i = 1;
    for (; i < argc && !wcsncmp(argv[i], L"--", 2); ++i) {
        if (!wcsncmp(argv[i], L"--timeout=", 10)) g_timeout_ms = (DWORD)_wtoi(argv[i] + 10);
        else if (!wcsncmp(argv[i], L"--out=", 6)) g_out = argv[i] + 6;
        else if (!wcscmp(argv[i], L"--stay")) g_stay = true;
        else return fail(2, L"unknown option", argv[i]);
    }
    int rc = dispatch(argc - i, argv + i);
    std::fflush(stdout);
    return rc;
}
