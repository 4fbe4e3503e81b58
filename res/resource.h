// Numbers shared by the program's code and its resource script. The values
// are fixed: the built program is checked against them, and the script and the
// code must agree on every one. Plain defines only, so that windres can read
// this file as well as the compilers.
#ifndef VELM_RES_RESOURCE_H
#define VELM_RES_RESOURCE_H

// Resources.
#define IDR_TRAYMENU 1000
#define IDI_APP 2000
// The tray icon's looks while a sequence is being collected and while the
// compose key is switched off.
#define IDI_COMPOSING 2001
#define IDI_OFF 2002
// For a moment after a sequence failed.
#define IDI_FAILED 2003
#define IDD_ABOUT 3000
#define IDD_ERRORS 4000
#define IDD_SEQUENCES 5000

// Tray menu commands.
#define IDM_EXIT 100
#define IDM_ABOUT 101
#define IDM_RESTART 102
#define IDM_COMPOSE_ENABLED 103
#define IDM_SEQUENCES 104
#define IDM_RELOAD 105
#define IDM_EDIT_CONFIG 106
// The "Compose key" submenu, one command per key, in the menu's order.
#define IDM_KEY_APPS 110
#define IDM_KEY_RMENU 111
#define IDM_KEY_RCONTROL 112
#define IDM_KEY_CAPITAL 113
#define IDM_KEY_SCROLL 114
#define IDM_KEY_PAUSE 115
#define IDM_KEY_RWIN 116
#define IDM_KEY_F13 117

// About dialog controls.
#define IDC_ABOUT_ICON 301
#define IDC_ABOUT_TITLE 302
#define IDC_ABOUT_NOTICE 303
#define IDC_ABOUT_VERSION 304
#define IDC_ABOUT_OK 305

// Error-list dialog control.
#define IDC_ERROR_TEXT 401

// Sequences window controls.
#define IDC_SEQUENCES_LABEL 501
#define IDC_SEQUENCES_FILTER 502
#define IDC_SEQUENCES_LIST 503
#define IDC_SEQUENCES_COUNT 504

#endif
