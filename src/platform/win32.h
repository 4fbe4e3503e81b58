// The one include for platform calls. On Windows it is the system headers;
// elsewhere our own stand-in with the same names, values and layouts.
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>
#include <string.h>
#include <wchar.h>

#define WIDE_(s) L##s

inline size_t WideLength(LPCWSTR text) { return wcslen(text); }
inline int WideCompare(LPCWSTR a, LPCWSTR b) { return wcscmp(a, b); }
#else
#include <string.h>

#include "host/win32_host.h"

#define WIDE_(s) u##s
#endif

// A UTF-16 literal of the platform's unit type: WIDE("VELM").
#define WIDE(s) WIDE_(s)

static_assert(sizeof(WCHAR) == 2, "UTF-16 code units are 16 bits");
