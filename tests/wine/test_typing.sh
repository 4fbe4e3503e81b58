#!/usr/bin/env bash
# Composing into Wine's notepad as a person would: velm-wine.exe runs with
# the README's example configuration (compose key: the menu key), xdotool
# presses real keys, and notepad's text is read back after each step. The
# log is flushed after each step (WM_ENDSESSION) and the step's lines are
# checked: the hook decides each key as it comes, so its lines and the
# matcher's are one stream in exact order. Ends with a restart that reads a
# changed configuration.
source "$(dirname "$0")/lib.sh"

velm=$VELM_BUILD_WIN_DIR/velm-wine.exe
ran_as=$(wt_re "$(wt_winpath "$velm")")
dir=$WT_WORK/typing
mkdir -p "$dir"
log=$dir/velm.log
{
    cat "$WT_HERE/../../docs/example.velmrc"
    printf '%s\n' '+ "AE" : "Æ";'
} >"$dir/velmrc"
shrug='¯\_(ツ)_/¯'
separator='[INFO] Received WM_ENDSESSION, flushing the logger.'

pressed='[HOOK] Compose pressed, waiting for release.'
released='[HOOK] Compose released. Collecting sequence.'
held='[HOOK] Compose not released, but another key pressed. Collect and wait for compose release.'
got() { echo "[HOOK] Got character: $1"; }
prefix='[HOOK] Prefix matches, continue collecting.'
found='[HOOK] Sequence found, sending.'
sending() { local u; for u; do echo "[HOOK] Sending character: $u"; done; }
nomatch='[HOOK] No matching sequence found.'

# step_log: flush the log and sort the lines written since the last step
# into HOOKS (the hook's and the matcher's, in order) and OTHERS (the rest,
# ending with the flush's own line).
seen=0
step_log() {
    HOOKS=() OTHERS=()
    wt_send class:VELMWindow WM_ENDSESSION 0 || { wt_fail "flushing the log" "$WT_HELPER_ERR"; return 1; }
    local -a all
    local i end=-1 line
    mapfile -t all <"$log"
    for ((i = seen; i < ${#all[@]}; i++)); do [[ ${all[i]} == "$separator" ]] && end=$i; done
    ((end >= 0)) || { wt_fail "flushing the log" "no \"$separator\" after line $seen"; return 1; }
    for ((i = seen; i <= end; i++)); do
        line=${all[i]}
        case $line in
            "[HOOK] "*) HOOKS+=("$line") ;;
            *) OTHERS+=("$line") ;;
        esac
    done
    seen=$((end + 1))
}

# expect WHAT STREAM LINE...: the stream holds exactly these lines.
expect() {
    local what=$1
    local -n stream=$2
    shift 2
    local want got
    want=$(printf '%s\n' "$@")
    got=$(printf '%s\n' "${stream[@]}")
    wt_eq "$what" "$want" "$got"
}

# expect_others WHAT REGEX...: OTHERS matches these anchored regexes and
# ends with the flush line.
expect_others() {
    local what=$1
    shift
    printf '%s\n' "${OTHERS[@]}" >"$WT_WORK/others.txt"
    wt_lines "$what" "$WT_WORK/others.txt" "$@" "$(wt_re "$separator")"
}

# typed WHAT TEXT: notepad now holds what it held before and TEXT.
text=""
typed() {
    text+=$2
    wt_notepad_wait "$text"
    wt_eq "$1" "$text" "$WT_TEXT"
    text=$WT_TEXT
}

# menu_opens WHAT: the key just pressed reached notepad, whose edit control
# opened its context menu; Escape closes it and notepad gets the focus back.
menu_opens() {
    local n=0
    for _ in $(seq 20); do
        wt_helper count 'class:#32768'
        n=$WT_TEXT
        [[ $n == 1 ]] && break
        sleep 0.1
    done
    wt_eq "$1" 1 "$n"
    xdotool key Escape
    wt_helper --timeout=3000 gone 'class:#32768'
    wt_focus class:Notepad
}

# start_up_lines WINDOW ARG...: the log of a complete start with these
# arguments that created the hidden window WINDOW.
start_up_lines() {
    local window=$1 a
    shift
    START=('\[INFO\] VELM started\.' "\\[INFO\\]   Ran as: $ran_as" '\[INFO\]   Arguments:')
    for a; do START+=("\\[INFO\\]     \\* $(wt_re "$a")"); done
    START+=('\[INFO\] Image base: [1-9][0-9]*' '\[INFO\] Detecting Wine…'
        '\[INFO\] wine_get_version address: [1-9][0-9]*' '\[INFO\] Wine found\.'
        '\[INFO\] Windows version: 10\.0\.[0-9]+'
        '\[INFO\] Trying to load: velmrc' '\[INFO\] Enabling the compose key\.'
        '\[INFO\] Installing the hook…' '\[INFO\] …result: [1-9][0-9]*'
        '\[INFO\] Registering window class…' '\[INFO\] …result: [1-9][0-9]*'
        '\[INFO\] Creating the window…' "\\[INFO\\] …result: $window"
        '\[INFO\] Watching desktop switches…' '\[INFO\] …result: [0-9][0-9]*'
        '\[INFO\] Watching the foreground window…' '\[INFO\] …result: [0-9][0-9]*'
        '\[INFO\] Creating timer…' '\[INFO\] …result: 1'
        '\[INFO\] Creating tray icon…' '\[INFO\] …result: 1'
        '\[INFO\] Running message loop…')
}

wt_velm_beside_notepad "$dir" || exit 1
window=$WT_TEXT
step_log &&
    wt_ok "WM_ENDSESSION (wParam false) has the log on disk when SendMessage returns, and the program runs on"
start_up_lines "$window" velm.log
expect_others "the start-up is logged in order, ending with the message loop" "${START[@]}"
expect "nothing reaches the hook at start-up" HOOKS

# 1. A BMP character: compose, a, e.
wt_focus class:Notepad
wt_press Menu a e
typed "compose a e types æ" "æ"
step_log
expect "compose a e: the hook's lines" HOOKS "$pressed" "$released" "$(got 97)" "$prefix" "$(got 101)" "$found" \
    "$(sending 230)"

# 2. An astral character: two UTF-16 units sent, one character in notepad.
wt_press Menu s m
typed "compose s m types 😀" "😀"
wt_eq "the emoji is one character in notepad (the surrogate pair intact)" 2 \
    "$(($(printf '%s' "$text" | iconv -f UTF-8 -t UTF-32LE | wc -c) / 4))"
step_log
expect "compose s m: the high surrogate goes out, then the low one" HOOKS "$pressed" "$released" \
    "$(got 115)" "$prefix" "$(got 109)" "$found" "$(sending 55357 56832)"

# 3. A multi-character result, whole and in order.
wt_press Menu s s h
typed "compose s s h types $shrug" "$shrug"
step_log
expect "compose s s h: the nine units go out in order" HOOKS "$pressed" "$released" \
    "$(got 115)" "$prefix" "$(got 115)" "$prefix" "$(got 104)" "$found" \
    "$(sending 175 92 95 40 12484 41 95 47 175)"

# 4. Wrong sequences beep and type nothing; the letters after them arrive.
wt_press Menu q
wt_press o k
typed "compose q (no such sequence) types nothing, and o k after it arrive" "ok"
wt_press Menu a q
wt_press o k
typed "compose a q (a prefix, then no edge) types nothing, and o k arrive" "ok"
step_log
expect "wrong sequences: each ends with the no-match line (and its beep), none for o k" HOOKS \
    "$pressed" "$released" "$(got 113)" "$nomatch" "$pressed" "$released" "$(got 97)" "$prefix" "$(got 113)" "$nomatch"

# 5. Shift held while the compose key goes down: the key is left alone and
# reaches notepad, whose edit control opens its context menu.
xdotool keydown Shift_L sleep 0.05
wt_press Menu
xdotool keyup Shift_L sleep 0.05
menu_opens "Shift held: the compose key reaches notepad (its context menu opens)"
step_log
expect "Shift held: the hook vetoes the press" HOOKS "[HOOK] A modifier key is down, ignoring compose press."

# 6. The first key goes down while the compose key is still held.
xdotool keydown Menu sleep 0.05 keydown a sleep 0.05 keyup Menu sleep 0.05 keyup a sleep 0.05
wt_press e
typed "compose held while a goes down, then e: types æ" "æ"
step_log
expect "compose held: the hook collects with the key held, then after its release" HOOKS \
    "$pressed" "$held" "$(got 97)" "$prefix" "$released" "$(got 101)" "$found" "$(sending 230)"

# 7. A capital letter typed with Shift inside a sequence. The hook swallows
# the Shift key-down too, so the system never sees it; the hook translates
# with the Shift it holds, so "AE" is not taken for "ae".
before=$text
wt_press Menu
xdotool keydown Shift_L sleep 0.05
wt_press a e
xdotool keyup Shift_L sleep 0.05
for _ in $(seq 50); do wt_notepad_text && [[ $WT_TEXT != "$before" ]] && break; sleep 0.1; done
wt_eq "compose, then A E typed with Shift held, types Æ" "${before}Æ" "$WT_TEXT"
text=$WT_TEXT
step_log
expect "capital letters: the matcher gets capitals" HOOKS "$pressed" "$released" "$(got 65)" "$prefix" "$(got 69)" \
    "$found" "$(sending 198)"

# 8. Ordinary typing without the compose key reaches notepad unchanged.
wt_type "Hello, World 42! (ok)"
typed "ordinary typing arrives unchanged and in order" "Hello, World 42! (ok)"
step_log
expect "ordinary typing: the hook logs nothing" HOOKS

# 9. Switched off from the menu command, the compose key is an ordinary key.
wt_send class:VELMWindow WM_COMMAND 103
wt_focus class:Notepad
wt_press Menu
menu_opens "compose switched off: the compose key reaches notepad (its context menu opens)"
wt_press a e
typed "compose switched off: a e arrive as they are" "ae"
step_log
expect_others "compose switched off: the menu is loaded first, then the key is disabled" \
    '\[INFO\] Loading the menu…' '\[INFO\] …result: [1-9][0-9]*' '\[INFO\] Disabling the compose key\.'
expect "compose switched off: the hook logs nothing" HOOKS

# 10. And on again.
wt_send class:VELMWindow WM_COMMAND 103
wt_focus class:Notepad
wt_press Menu o slash
typed "compose switched on again: compose o / types ø" "ø"
step_log
expect_others "compose switched on again: logged" '\[INFO\] Enabling the compose key\.'
expect "compose switched on again: the hook's lines" HOOKS "$pressed" "$released" "$(got 111)" "$prefix" "$(got 47)" \
    "$found" "$(sending 248)"

# 11. Restart, answered No: nothing happens.
question="Do you really want to restart? The contents of the log file will be lost! If you do want to restart, now is your last chance to copy or move the log file to preserve its contents."
wt_post class:VELMWindow WM_COMMAND 102
wt_expect_box "restart with a log: the question" velm VELM "$question" Yes No &&
    wt_check "No closes the question" wt_box_press VELM No
step_log
expect_others "restart answered No: nothing is logged"
wt_helper await class:VELMWindow
wt_eq "restart answered No: the same instance runs on" "$window" "$WT_TEXT"

# 12. Restart, answered Yes, after a change to the configuration: the old
# instance ends with 0, the new one rewrites the log and composes the new
# sequence.
printf '%s\n' '+ "q" "q" : "QQ";' >>"$dir/velmrc"
wt_post class:VELMWindow WM_COMMAND 102
wt_expect_box "restart again: the question" velm VELM "$question" Yes No &&
    wt_check "Yes closes the question" wt_box_press VELM Yes
wt_wait velm 30
wt_rc "restart answered Yes: the old instance exits with code 0" 0
new=
for _ in $(seq 100); do
    wt_helper --timeout=200 await class:VELMWindow && [[ $WT_TEXT != "$window" ]] && { new=$WT_TEXT; break; }
    sleep 0.1
done
if wt_check "restart answered Yes: a new instance's window exists" test -n "$new"; then
    seen=0
    step_log
    start_up_lines "$new" velm.log
    expect_others "the new instance rewrote the log from its first line, same arguments" "${START[@]}"
    wt_focus class:Notepad
    wt_press Menu q q
    typed "the new instance read the changed configuration: compose q q types QQ" "QQ"
    wt_send class:VELMWindow WM_CLOSE
    wt_log_wait "$log" '\[INFO\] Exiting process\. Exit code: 0'
    mapfile -t all <"$log"
    printf '%s\n' "${all[@]: -2}" >"$WT_WORK/tail.txt"
    wt_lines "WM_CLOSE ends the new instance with code 0" "$WT_WORK/tail.txt" \
        '\[INFO\] Received WM_DESTROY, removing tray icon and posting WM_QUIT\.' \
        '\[INFO\] Exiting process\. Exit code: 0'
    for _ in $(seq 50); do wt_helper find class:VELMWindow || break; sleep 0.1; done
    wt_check "and its window is gone" eval '! wt_helper find class:VELMWindow'
fi
wt_notepad_stop
