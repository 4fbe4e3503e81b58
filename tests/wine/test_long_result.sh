#!/usr/bin/env bash
# A result of 10,000 UTF-16 units (Latin letters, arrows and emoji) typed
# into notepad, with words typed at once after the sequence: the hook types
# one batch and the window thread the rest while the hook holds the words
# back, so the result arrives whole (no surrogate pair split) and before
# the words, no key stays down, and the next sequence composes.
source "$(dirname "$0")/lib.sh"

dir=$WT_WORK/long
mkdir -p "$dir"
part='abcd←→😀'  # 8 UTF-16 units
long=""
for ((i = 0; i < 1250; i++)); do long+=$part; done
{
    printf ':5D;\n'
    printf '+ "ae" : "æ";\n'
    printf '+ "ll" : "%s";\n' "$long"
} >"$dir/velmrc"

# VK_PACKET (231) is left out: results go out as Unicode key-downs without
# key-ups, and Wine then keeps that virtual key down.
no_key_held() {
    wt_helper keys-down
    wt_eq "$1" "" "$(grep -vx 231 <<<"$WT_TEXT")"
}

wt_velm_beside_notepad "$dir" || exit 1
wt_focus class:Notepad

words=(t h e space q u i c k space f o x space)
t0=$(wt_now_ms)
xdotool key --delay 3 Menu l l "${words[@]}"
expected="${long}the quick fox "
wt_notepad_wait "$expected" 300
wt_eq "the 10,000-unit result arrives whole, and the words typed at once after it follow it" \
    "$(printf %s "$expected" | sha256sum)" "$(printf %s "$WT_TEXT" | sha256sum)"
wt_log "result and words in notepad after $(($(wt_now_ms) - t0)) ms; notepad holds ${#WT_TEXT} characters"
wt_check "no U+FFFD in notepad (no surrogate pair split)" eval '[[ $WT_TEXT != *�* ]]'
no_key_held "no key is left down"

xdotool key --delay 3 Menu a e x
expected+="æx"
wt_notepad_wait "$expected" 10
wt_eq "the next sequence composes" "$(printf %s "$expected" | tail -c 20)" "$(printf %s "$WT_TEXT" | tail -c 20)"
no_key_held "and no key is left down after it"

wt_send class:VELMWindow WM_CLOSE
wt_wait velm 30
wt_rc "velm-wine.exe ends with 0" 0
wt_check "the log says the rest of the result went out after the hook" \
    grep -qx '\[HOOK\] Long result: typing the rest after the hook returns, holding back the keys meanwhile\.' \
    "$dir/velm.log"
wt_notepad_stop
