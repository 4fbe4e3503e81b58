#!/usr/bin/env bash
# Typing into Wine's notepad as fast typists type: 300 sequences mixed with
# words at 25 ms and at 3 ms per key must give exactly the text expected,
# nothing lost, moved or split; then rollover into and out of sequences,
# the compose key held through a sequence, a vetoed compose press, and
# Alt+F4 inside a sequence, each leaving the text intact, no context menu
# open and no key held down.
source "$(dirname "$0")/lib.sh"

dir=$WT_WORK/fast
mkdir -p "$dir"
shrug='¯\_(ツ)_/¯'
cat >"$dir/velmrc" <<'EOF'
:5D;
+ "ae" : "æ";
+ "oe" : "œ";
+ "o/" : "ø";
+ "ss" : "ß";
+ "sm" : 1F600;
+ "[]" : "⟦⟧";
+ "AE" : "Æ";
+ "qq" : "¯\_(ツ)_/¯";
+ "e=" : "€";
EOF

# Each sequence as xdotool key names, and what it types.
seq_keys=("a e" "o e" "o slash" "s s" "s m" "bracketleft bracketright" "shift+a shift+e" "q q" "e equal")
seq_text=("æ" "œ" "ø" "ß" "😀" "⟦⟧" "Æ" "$shrug" "€")
words=(the quick brown fox jumps over lazy)

# burst N: KEYS (xdotool key names) and TEXT (what they must type) for N
# sequences, each followed by a word and a space.
burst() {
    KEYS=() TEXT=""
    local i s w c
    for ((i = 0; i < $1; i++)); do
        s=$((i * 7 % ${#seq_keys[@]}))
        w=${words[i % ${#words[@]}]}
        # shellcheck disable=SC2206
        KEYS+=(Menu ${seq_keys[s]})
        TEXT+=${seq_text[s]}
        for ((c = 0; c < ${#w}; c++)); do KEYS+=("${w:c:1}"); done
        KEYS+=(space)
        TEXT+="$w "
    done
}

# clear_notepad: select all and delete, so each burst is read back alone.
clear_notepad() {
    wt_focus class:Notepad
    xdotool key --delay 40 ctrl+a Delete
    wt_notepad_wait "" 5
}

no_menu() {
    wt_helper count 'class:#32768'
    wt_eq "$1" 0 "$WT_TEXT"
}

# VK_PACKET (231) is left out: results go out as Unicode key-downs without
# key-ups, and Wine then keeps that virtual key down.
no_key_held() {
    wt_helper keys-down
    wt_eq "$1" "" "$(grep -vx 231 <<<"$WT_TEXT")"
}

wt_velm_beside_notepad "$dir" || exit 1

for delay in 25 3; do
    clear_notepad
    burst 300
    t0=$(wt_now_ms)
    xdotool key --delay "$delay" "${KEYS[@]}"
    # A burst at 3 ms per key took over 100 s on a busy machine, 40 to 56 s
    # on a calm one.
    wt_notepad_wait "$TEXT" 300 30
    wt_eq "300 sequences and words at $delay ms per key: exactly the text expected" "$TEXT" "$WT_TEXT"
    wt_log "${#KEYS[@]} keys at $delay ms per key in $(($(wt_now_ms) - t0)) ms"
    no_key_held "and no key is left down after them"
done

clear_notepad
text="intact "
wt_type "$text"
wt_notepad_wait "$text"

# expect_text WHAT ADDED: notepad now holds what it held and ADDED.
expect_text() {
    text+=$2
    wt_notepad_wait "$text" 5
    wt_eq "$1" "$text" "$WT_TEXT"
}

xdotool keydown w sleep 0.03 keydown Menu sleep 0.03 keyup w sleep 0.03 keyup Menu sleep 0.03 key a e
expect_text "rollover from a word into a sequence composes" "wæ"

xdotool key Menu a sleep 0.03 keydown e sleep 0.03 keydown x sleep 0.03 keyup e sleep 0.03 keyup x
expect_text "the next word begun before the sequence's last key is up follows the result" "æx"

xdotool keydown Menu sleep 0.03 keydown a sleep 0.03 keydown e sleep 0.03 keyup e keyup a sleep 0.03 keyup Menu \
    sleep 0.03 key a x
expect_text "compose held through a sequence, then typing on: composed, and nothing else happens" "æax"
no_menu "and no context menu opened"

# A key of the sequence released before the compose key ends it with a beep;
# the compose key's release stays where its press went.
xdotool keydown Menu sleep 0.03 key a sleep 0.03 key e sleep 0.03 keyup Menu sleep 0.03 key a x
expect_text "compose held while a and e are tapped: aborted at a, then plain typing" "eax"
no_menu "and no context menu opened"
no_key_held "and no key is left down"

# Shift held at the compose press: the press is the application's (notepad
# opens its context menu), and stays so after Shift comes up and while the
# menu key repeats.
xdotool keydown Shift_L sleep 0.05 keydown Menu sleep 0.05 keyup Shift_L sleep 0.8 keyup Menu sleep 0.1
wt_helper count 'class:#32768'
wt_eq "a vetoed compose press reaches notepad, whose context menu opens" 1 "$WT_TEXT"
xdotool key Escape
wt_helper --timeout=3000 gone 'class:#32768'
no_key_held "a vetoed compose press with Shift leaves no key held"
wt_focus class:Notepad
wt_type "ok"
expect_text "and typing goes on as typed" "ok"

xdotool key Menu sleep 0.03 keydown Alt_L sleep 0.03 key F4 sleep 0.03 keyup Alt_L sleep 0.03 key a e
expect_text "Alt+F4 inside a sequence reaches no window, and the sequence goes on" "æ"
wt_check "VELM still runs" wt_helper find class:VELMWindow
wt_check "and so does notepad" wt_helper find class:Notepad
no_key_held "and no key is left down"

wt_send class:VELMWindow WM_CLOSE
wt_wait velm 30
wt_rc "velm-wine.exe ends with 0" 0
wt_notepad_stop
