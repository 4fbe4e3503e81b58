// A short text in the tray icon's tip in place of "VELM": for a few seconds
// after a reload, or until the next reading of the configuration when the
// file on disk cannot be used. The shell shows the tip under the mouse, so
// nothing pops up in the face of a user who is still typing.
#pragma once

#include <stdint.h>

#include "../platform/win32.h"

// The hidden window's timer that ends a passing notice.
constexpr UINT_PTR noticeTimerId = 2;
constexpr UINT noticeMilliseconds = 5000;

// The tip's text while a notice stands; empty otherwise. The other looks
// (composing, off) keep their own tips.
extern WCHAR trayNotice[64];

// Shows the text as the tip; a passing one ends by itself.
void ShowTrayNotice(HWND window, const WCHAR* text, bool passing);
// The tip goes back to the icon's look.
void EndTrayNotice(HWND window);

// "VELM: 2,913 sequences loaded" into the buffer.
void LoadedNoticeText(WCHAR* text, uint64_t sequences);
// "VELM: error in line 12 of the configuration" into the buffer.
void ErrorNoticeText(WCHAR* text, uint64_t line);
