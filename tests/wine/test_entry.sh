#!/usr/bin/env bash
# velm.exe's start under Wine: it finds Wine, says why it will not run there
# and leaves with exit code 1, logging every step; the level switches, a log
# that cannot be created and a start without arguments take their own roads
# to the same end.
source "$(dirname "$0")/lib.sh"

velm=$VELM_BUILD_WIN_DIR/velm.exe
ran_as=$(wt_re "$(wt_winpath "$velm")")
wine_text="There's no reason to run this program under Wine. Enable compose key in X11 instead."

# run_refused WHAT DIR ARGS...: velm.exe in DIR shows the Wine box (answered
# with OK) and exits with code 1.
run_refused() {
    local what=$1 dir=$2
    shift 2
    wt_run -b velm -C "$dir" "$velm" "$@"
    wt_expect_box "$what: the Wine box" velm VELM "$wine_text" OK &&
        wt_check "$what: OK closes the box" wt_box_press VELM OK
    wt_wait velm 30
    wt_rc "$what: exit code 1" 1
}

# 1. One argument: the log file name, and every start-up line in it.
dir=$WT_WORK/plain
mkdir -p "$dir"
log="velm ö….log"
run_refused "velm.exe LOGFILE" "$dir" "$log"
wt_lines "the log holds the start-up, the Wine check, the box and the exit, in order" "$dir/$log" \
    '\[INFO\] VELM started\.' \
    "\\[INFO\\]   Ran as: $ran_as" \
    '\[INFO\]   Arguments:' \
    "\\[INFO\\]     \\* $(wt_re "$log")" \
    '\[INFO\] Image base: [1-9][0-9]*' \
    '\[INFO\] Detecting Wine…' \
    '\[INFO\] wine_get_version address: [1-9][0-9]*' \
    '\[INFO\] Wine found\.' \
    "\\[ERROR\\] Message box: $(wt_re "$wine_text")" \
    '\[INFO\] Exiting process\. Exit code: 1'
wt_text_file "the log is UTF-8 with LF line ends only" "$dir/$log"
base=$(sed -n 's/^\[INFO\] Image base: //p' "$dir/$log")
wt_check "the image base is a module address (a multiple of 64 KiB)" \
    eval '[[ $base =~ ^[1-9][0-9]*$ ]] && ((base % 65536 == 0))'
wt_eq "only the log file is created" "$log" "$(ls -A "$dir")"

# 2. Options before the log name: every argument is listed in order, a
# capitalised switch is not a switch, and words with spaces stay whole.
dir=$WT_WORK/options
mkdir -p "$dir"
run_refused "velm.exe with options" "$dir" --Disable-Loglevel-Info "two words" --no-such-option velm.log
wt_lines "every argument is listed, and the capitalised switch leaves Info on" "$dir/velm.log" \
    '\[INFO\] VELM started\.' \
    "\\[INFO\\]   Ran as: $ran_as" \
    '\[INFO\]   Arguments:' \
    '\[INFO\]     \* --Disable-Loglevel-Info' \
    '\[INFO\]     \* two words' \
    '\[INFO\]     \* --no-such-option' \
    '\[INFO\]     \* velm\.log' \
    '\[INFO\] Image base: [1-9][0-9]*' \
    '\[INFO\] Detecting Wine…' \
    '\[INFO\] wine_get_version address: [1-9][0-9]*' \
    '\[INFO\] Wine found\.' \
    "\\[ERROR\\] Message box: $(wt_re "$wine_text")" \
    '\[INFO\] Exiting process\. Exit code: 1'

# 3. Three level switches leave only the error level.
dir=$WT_WORK/errors-only
mkdir -p "$dir"
run_refused "velm.exe with only the error level" "$dir" \
    --disable-loglevel-hook --disable-loglevel-info --disable-loglevel-warn velm.log
wt_lines "only the error line is logged" "$dir/velm.log" "\\[ERROR\\] Message box: $(wt_re "$wine_text")"

# 4. All four level switches: no log file at all, the box all the same.
dir=$WT_WORK/no-levels
mkdir -p "$dir"
run_refused "velm.exe with all four level switches" "$dir" \
    --disable-loglevel-hook --disable-loglevel-info --disable-loglevel-warn --disable-loglevel-error velm.log
wt_eq "all four level switches: no file is created" "" "$(ls -A "$dir")"

# 5. A log name in a missing folder: one warning box, then the start goes on.
dir=$WT_WORK/missing-folder
mkdir -p "$dir"
wt_run -b velm -C "$dir" "$velm" "no such folder\\velm.log"
wt_expect_box "a log in a missing folder: the warning box" velm VELM \
    "Failed to open the log file. Continuing without log." OK &&
    wt_check "a log in a missing folder: OK closes the warning box" wt_box_press VELM OK
wt_expect_box "then the start goes on to the Wine box, no second warning" velm VELM "$wine_text" OK &&
    wt_check "and OK closes it" wt_box_press VELM OK
wt_wait velm 30
wt_rc "a log in a missing folder: exit code 1" 1
wt_eq "a log in a missing folder: nothing is created" "" "$(ls -A "$dir")"

# 6. No arguments: no log, no warning, the Wine box.
dir=$WT_WORK/no-arguments
mkdir -p "$dir"
run_refused "velm.exe without arguments" "$dir"
wt_eq "without arguments: nothing is created" "" "$(ls -A "$dir")"
