#!/usr/bin/env bash
# The typing path later tests use: xdotool keys reach a Wine window that has
# both the X focus and Wine's foreground, and boxhelper reads the text back.
source "$(dirname "$0")/lib.sh"

wt_check "notepad starts with the X focus and Wine's foreground" wt_notepad_start
wt_type "hello world"
wt_notepad_text
wt_eq "notepad holds exactly what was typed" "hello world" "$WT_TEXT"

wt_check "focus is still on notepad" wt_focus class:Notepad
wt_keys Return
wt_type "Line 2!"
wt_notepad_text
wt_eq "Return and shifted keys arrive too (notepad keeps CR LF)" $'hello world\r\nLine 2!' "$WT_TEXT"
wt_notepad_stop
