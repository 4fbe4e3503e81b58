#!/usr/bin/env bash
# The harness's own promises, checked with boxhelper.exe as the program under
# test: exit codes, environment, working folder, time limits, message boxes,
# UTF-8 text and stopping by tag. Later tests lean on all of these.
source "$(dirname "$0")/lib.sh"

for code in 0 1 42; do
    wt_run "$WT_HELPER" exit "$code"
    wt_rc "exit code $code of a Windows program comes back" "$code"
done

value="välue with spaces…"
wt_run -e "VELM_WT_PROBE=$value" "$WT_HELPER" "--out=$(wt_winpath "$WT_WORK/env.txt")" env VELM_WT_PROBE
got=
IFS= read -r -d '' got <"$WT_WORK/env.txt"
wt_eq "environment variable reaches the program, UTF-8 intact" "$value" "${got-}"

mkdir -p "$WT_WORK/cwd here"
wt_run -C "$WT_WORK/cwd here" "$WT_HELPER" --out=cwd.txt cwd
got=
IFS= read -r -d '' got <"$WT_WORK/cwd here/cwd.txt"
wt_eq "program runs in the folder given" "$(wt_winpath "$WT_WORK/cwd here")" "${got-}"

t0=$(wt_now_ms)
wt_run -b sleeper "$WT_HELPER" sleep 600000
pid=$(wt_pid sleeper)
wt_wait sleeper 2
wt_rc "a program over its time limit is reported as timed out" 124
wt_check "and it is stopped" eval '! wt__alive "$pid"'
wt_check "within the grace period" test $(($(wt_now_ms) - t0)) -lt $(((WT_GRACE + 5) * 1000))

text="Detecting Wine… ✓"
wt_run -b box "$WT_HELPER" show-box "Harness box" "$text" 7
wt_box_wait "Harness box"
wt_eq "message box text is read back exactly" "$text" "$WT_TEXT"
wt_check "its OK button closes it" wt_box_press "Harness box" OK
wt_wait box 30
wt_rc "the program's exit code after the box" 7
wt_check "no box is left" wt_box_gone "Harness box" 5

wt_run -b box2 "$WT_HELPER" show-box "Harness box" "second" 3
wt_check "a button without a child of that name is pressed by WM_COMMAND" wt_box_press "Harness box" Cancel
wt_wait box2 30
wt_rc "and the box's program goes on to exit" 3

wt_helper --timeout=2000 wait "title:No such window"
wt_rc "waiting for a missing window times out" 1

# Stopping by tag: a program in another scope is found through its environment.
WT_SCOPE=$WT_SCOPE.inner wt_run -b inner "$WT_HELPER" sleep 600000
pid=$(wt_pid inner)
sleep 1
wt_check "a tagged program is found by its environment" eval 'wt__tagged "VELM_WINE_SCOPE=$WT_SCOPE.inner" | grep -qx "$pid"'
wt_stop_scope "$WT_SCOPE.inner"
wt_check "stopping a scope ends its programs" eval '! wt__alive "$pid"'
unset "WT_BG[inner]"

# Without a window manager, managed windows make every hide wait two
# seconds; the prefix is made with unmanaged windows.
wt_check "the prefix keeps Wine's windows unmanaged" \
    grep -qx '"Managed"="N"' "$WT_DIR/prefix/user.reg"

# wt_expect_box itself: it reports a program that ends without a box, and a
# box whose text or buttons differ.
out=$(wt_run -b quick "$WT_HELPER" exit 0; wt_expect_box "probe" quick "Harness box" "text" OK)
wt_match "a program that ends without the box is reported" '^FAIL: probe: quick ended without showing a box' "$out"
wt_run -b box3 "$WT_HELPER" show-box "Harness box" "third" 0
out=$(wt_expect_box "probe" box3 "Harness box" "other" Yes No)
wt_match "a box's different text is reported" "FAIL: probe: its text: expected other, got third" "$out"
wt_match "its different buttons are reported" $'FAIL: probe: its buttons: expected \\$\'Yes\\\\nNo\\\\n\', got \\$\'OK\\\\n\'' "$out"
wt_match "and a box without owner passes that check" 'ok - probe: it has no owner window' "$out"
wt_box_press "Harness box" OK
wt_wait box3 30
