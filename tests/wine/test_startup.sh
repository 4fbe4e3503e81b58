#!/usr/bin/env bash
# Nothing lost at start-up, under Wine: a configuration or a document given
# as the last argument stays byte for byte, a switch alone is a switch and
# never a file, an unknown switch and --help show the list, the log is on
# disk while the error list waits, a second instance is refused while the
# first composes on, a restart leaves one instance, and an instance started
# while another is ending takes over once it has gone.
source "$(dirname "$0")/lib.sh"

velm=$VELM_BUILD_WIN_DIR/velm-wine.exe
ran_as=$(wt_re "$(wt_winpath "$velm")")
no_log="Failed to open the log file. Continuing without log."
running="VELM is already running."
question="Errors in the configuration detected, do you want to see the error list?"
dialog="Errors detected - VELM"

# velm_processes: how many velm-wine.exe processes of this test run.
velm_processes() {
    local n=0 p
    for p in $(wt__tagged "VELM_WINE_SCOPE=$WT_SCOPE"); do
        tr '\0' ' ' </proc/"$p"/cmdline 2>/dev/null | grep -q 'velm-wine\.exe' && n=$((n + 1))
    done
    echo "$n"
}

# next_window OLD: NEXT = the hidden window of an instance other than the
# one whose window is OLD, once it exists (false after about ten seconds).
next_window() {
    NEXT=
    for _ in $(seq 100); do
        wt_helper --timeout=200 await class:VELMWindow && [[ $WT_TEXT != "$1" ]] && { NEXT=$WT_TEXT; return 0; }
        sleep 0.05
    done
    return 1
}

# one_instance WHAT: exactly one velm-wine.exe is left (given a few seconds).
one_instance() {
    for _ in $(seq 50); do (($(velm_processes) == 1)) && break; sleep 0.1; done
    wt_eq "$1" 1 "$(velm_processes)"
}

# composes WHAT: compose a e adds æ to what notepad holds.
notepad_text=
composes() {
    notepad_text+="æ"
    wt_focus class:Notepad
    wt_press Menu a e
    wt_notepad_wait "$notepad_text"
    wt_eq "$1: compose a e types æ" "$notepad_text" "$WT_TEXT"
}

# stop_service NAME: WM_CLOSE to the hidden window, then NAME's exit code 0.
stop_service() {
    wt_send class:VELMWindow WM_CLOSE
    wt_wait "$1" 30
    wt_rc "$1: WM_CLOSE ends it with code 0" 0
}

# 1. The configuration, and a document, as the only argument (what a file
# dropped onto velm.exe in Explorer gives): the warning, the service runs,
# and the file is untouched.
dir=$WT_WORK/dropped
mkdir -p "$dir/Documents"
cp "$WT_HERE/../../docs/example.velmrc" "$dir/velmrc"
printf 'Dear Anna,\r\nthe figures for March.\r\n' >"$dir/Documents/letter.txt"
cp "$dir/velmrc" "$WT_WORK/velmrc.orig"
cp "$dir/Documents/letter.txt" "$WT_WORK/letter.orig"
for file in velmrc Documents/letter.txt; do
    wt_run -b velm -C "$dir" "$velm" "$(wt_winpath "$dir/$file")"
    wt_expect_box "$file given as the only argument: the log warning" velm VELM "$no_log" OK &&
        wt_box_press VELM OK
    wt_check "$file given: the service runs all the same" wt_helper --timeout=20000 await class:VELMWindow
    stop_service velm
done
wt_check "velmrc given as the only argument is byte for byte unchanged" cmp -s "$WT_WORK/velmrc.orig" "$dir/velmrc"
wt_check "the document given is byte for byte unchanged" cmp -s "$WT_WORK/letter.orig" "$dir/Documents/letter.txt"

# Checked with its own name as the log name: the check runs, velmrc stays.
wt_run -b velm -C "$dir" "$velm" --only-read-config velmrc
wt_expect_box "--only-read-config velmrc: the log warning" velm VELM "$no_log" OK && wt_box_press VELM OK
wt_wait velm 30
wt_rc "--only-read-config velmrc: the checker's code 0" 0
wt_check "--only-read-config velmrc: velmrc is byte for byte unchanged" cmp -s "$WT_WORK/velmrc.orig" "$dir/velmrc"
wt_eq "no file appears in the folder" "Documents velmrc" "$(ls -A "$dir" | tr '\n' ' ' | sed 's/ $//')"

# A stale log of ours is overwritten as before.
printf '[INFO] VELM started.\n[INFO] the run before\n' >"$dir/velm.log"
wt_run -C "$dir" "$velm" --only-read-config velm.log
wt_rc "a stale log: the check runs" 0
wt_check "a stale log is rewritten from its first line" eval \
    "[[ \$(head -n 1 '$dir/velm.log') == '[INFO] VELM started.' ]] && ! grep -q 'the run before' '$dir/velm.log'"

# 2. A switch alone is the switch: the checker's codes, no file of its name.
dir=$WT_WORK/switch-alone
mkdir -p "$dir"
cp "$WT_HERE/../../docs/example.velmrc" "$dir/velmrc"
wt_run -C "$dir" "$velm" --only-read-config
wt_rc "--only-read-config alone, a usable configuration: exit code 0" 0
printf '+ "a" "e" : E6;\n' >"$dir/velmrc"
wt_run -b velm -C "$dir" "$velm" --only-read-config
printf -v nokey_box 'No compose key defined in the configuration file.\n\n%s\n\nA line :5D; makes the menu key the compose key.' \
    "$(wt_winpath "$dir/velmrc")"
wt_expect_box "--only-read-config alone, no compose key: the box names the file" velm VELM "$nokey_box" OK &&
    wt_box_press VELM OK
wt_wait velm 30
wt_rc "--only-read-config alone, no compose key: exit code 2" 2
wt_eq "--only-read-config alone: no file appears" "velmrc" "$(ls -A "$dir")"

# 3. --help shows the list; an unknown switch names itself above the same
# list. Both come before the Wine check, so velm.exe itself answers them.
wt_run -b help -C "$dir" "$VELM_BUILD_WIN_DIR/velm.exe" --help
help=
if wt_check "velm.exe --help shows a box" wt_box_wait VELM; then
    help=$WT_TEXT
    wt_match "its text begins with the usage line" $'^Usage: velm\\.exe \\[switches\\] \\[log file\\]\n' "$help"
    for s in --only-read-config --disable-loglevel-hook --disable-loglevel-info --disable-loglevel-warn \
        --disable-loglevel-error; do
        wt_match "it lists $s" $'\n'"$s: " "$help"
    done
    wt_box_press VELM OK
fi
wt_wait help 30
wt_rc "velm.exe --help: exit code 0" 0
wt_run -b mistake -C "$dir" "$VELM_BUILD_WIN_DIR/velm.exe" --verbose
wt_expect_box "velm.exe --verbose: the box names it and lists the switches" mistake VELM \
    $'Unknown switch: --verbose\n\n'"$help" OK && wt_box_press VELM OK
wt_wait mistake 30
wt_rc "velm.exe --verbose: exit code 2" 2
wt_eq "--help and --verbose: no file appears" "velmrc" "$(ls -A "$dir")"

# 4. The log is on disk while the question and the error list wait, and
# stays complete when the process is killed with the list open.
dir=$WT_WORK/error-list
mkdir -p "$dir"
printf ':14;\n+ "ab" : "x";\n+ "ab" : "y";\n' >"$dir/velmrc"
on_disk=('\[INFO\] VELM started\.' "\\[INFO\\]   Ran as: $ran_as" '\[INFO\]   Arguments:'
    '\[INFO\]     \* --only-read-config' '\[INFO\]     \* velm\.log' '\[INFO\] Image base: [1-9][0-9]*'
    '\[INFO\] Detecting Wine…' '\[INFO\] wine_get_version address: [1-9][0-9]*' '\[INFO\] Wine found\.'
    '\[INFO\] Windows version: 10\.0\.[0-9]+'
    '\[INFO\] Trying to load: velmrc'
    '\[ERROR\] In line 3: sequence would shadow or be shadowed by another one due to shared prefix\.'
    '\[ERROR\] In line 3:   note: sequence declared in line 2 shares prefix\.')
wt_run -b velm -C "$dir" "$velm" --only-read-config velm.log
if wt_expect_box "a broken configuration: the question" velm VELM "$question" Yes No; then
    wt_lines "with the question open, the log on disk holds the start-up and the errors" "$dir/velm.log" "${on_disk[@]}"
    wt_box_press VELM Yes
    if wt_check "Yes opens the error list" wt_box_wait "$dialog"; then
        wt_lines "with the error list open, the log on disk is the same" "$dir/velm.log" "${on_disk[@]}"
        wt_kill velm
        wt_lines "killed with the list open, the whole start-up log is left" "$dir/velm.log" "${on_disk[@]}"
    fi
fi
wt_kill velm

# 5. A second instance while one runs: refused after its wait, and the first
# composes on. Started as a Startup shortcut and a double-click would, with
# the same command line, so the second also finds the log file held.
dir=$WT_WORK/two
mkdir -p "$dir"
cp "$WT_HERE/../../docs/example.velmrc" "$dir/velmrc"
wt_check "notepad is up" wt_notepad_start || exit 1
wt_run -b first -C "$dir" "$velm" velm.log
wt_check "the first instance runs" wt_helper --timeout=20000 await class:VELMWindow || exit 1
first_window=$WT_TEXT
wt_log_wait "$dir/velm.log" '\[INFO\] Running message loop…' 10
cp "$dir/velm.log" "$WT_WORK/first.log"
wt_run -b second -C "$dir" "$velm" velm.log
wt_expect_box "the second instance: the log file is held by the first" second VELM "$no_log" OK &&
    wt_box_press VELM OK
t1=$(wt_now_ms)
wt_eq "while the second waits, two instances exist" 2 "$(velm_processes)"
wt_expect_box "the second instance: the already-running box" second VELM "$running" OK
t2=$(wt_now_ms)
wt_box_press VELM OK
wt_wait second 30
wt_rc "the second instance exits with code 2" 2
wt_log "the second instance waited $((t2 - t1)) ms for the first before its box"
wt_check "it waited about five seconds" test $((t2 - t1)) -ge 4500 -a $((t2 - t1)) -lt 15000
wt_check "the first instance's log was not touched" cmp -s "$WT_WORK/first.log" "$dir/velm.log"
wt_eq "one instance runs" 1 "$(velm_processes)"

wt_run -C "$dir" "$velm" --only-read-config check.log
wt_rc "the checker runs beside the running instance: exit code 0" 0

composes "the first instance still composes"

# 6. Restart: the old instance ends, the new one takes over; one instance.
wt_post class:VELMWindow WM_COMMAND 102
wt_expect_box "restart: the question" first VELM \
    "Do you really want to restart? The contents of the log file will be lost! If you do want to restart, now is your last chance to copy or move the log file to preserve its contents." \
    Yes No && wt_box_press VELM Yes
t1=$(wt_now_ms)
wt_wait first 30
wt_rc "restart: the old instance exits with code 0" 0
if wt_check "restart: the new instance's window exists" next_window "$first_window"; then
    new=$NEXT
    wt_log "restart: the new window $(($(wt_now_ms) - t1)) ms after Yes"
    wt_log_wait "$dir/velm.log" '\[INFO\] Running message loop…' 10
    wt_check "the new instance started in full (no box, the message loop runs)" \
        eval "! grep -q '^\\[ERROR\\]' '$dir/velm.log' && grep -qx '\\[INFO\\] Running message loop…' '$dir/velm.log'"
    one_instance "after the restart one instance runs"
    composes "and it composes"
fi

# 7. An instance that starts while the running one is still there, and that
# one ends during the wait (a restart whose old instance is slow to go):
# the new one takes over and composes.
# Its log says nothing before the wait ends (it is flushed at the first box
# or by the timer), so the test gives it time to get there: well inside its
# five seconds.
wt_run -b third -C "$dir" "$velm" third.log
sleep 1.5
wt_eq "the third instance waits beside the running one" 2 "$(velm_processes)"
t0=$(wt_now_ms)
wt_send class:VELMWindow WM_CLOSE
if wt_check "once the running instance ends, the waiting one comes up" next_window "${new:-none}"; then
    wt_log "the waiting instance's window $(($(wt_now_ms) - t0)) ms after the WM_CLOSE to the running one"
    wt_check "its log shows a full start" wt_log_wait "$dir/third.log" '\[INFO\] Running message loop…' 10
    one_instance "again one instance runs"
    composes "and it composes"
    stop_service third
fi
wt_notepad_stop
