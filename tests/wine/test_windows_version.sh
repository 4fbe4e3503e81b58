#!/usr/bin/env bash
# The Windows version velm-wine.exe runs on: the tier's prefix says
# Windows 10, on which it starts; a copy that Wine's per-program settings
# (AppDefaults) give Windows 7 shows why it will not run and leaves with
# exit code 2, and its log has the version the system reported.
source "$(dirname "$0")/lib.sh"

dir=$WT_WORK/version
mkdir -p "$dir"
printf ':5D;\n+ "ae" : "\303\246";\n' >"$dir/velmrc"
old_text="VELM needs Windows 10 version 1607 or later."

wt_run -C "$dir" "$VELM_BUILD_WIN_DIR/velm-wine.exe" --only-read-config win10.log
wt_rc "Windows 10: velm-wine.exe starts and reads its configuration" 0
wt_check "Windows 10: the log has a build of 1607 or later" \
    eval '(($(sed -n "s/^\[INFO\] Windows version: 10\.0\.//p" "$dir/win10.log") >= 14393))'

cp "$VELM_BUILD_WIN_DIR/velm-wine.exe" "$dir/velm-old.exe"
wt_run -C "$dir" reg add 'HKCU\Software\Wine\AppDefaults\velm-old.exe' /v Version /t REG_SZ /d win7 /f
wt_rc "the copy is given Windows 7" 0
wt_run -b old -C "$dir" "$(wt_winpath "$dir/velm-old.exe")" win7.log
wt_expect_box "Windows 7: the version box" old VELM "$old_text" OK &&
    wt_check "Windows 7: OK closes the box" wt_box_press VELM OK
wt_wait old 30
wt_rc "Windows 7: exit code 2" 2
wt_eq "Windows 7: the log ends with the version, the box and the exit" \
    "[INFO] Windows version: 6.1.7601
[ERROR] Message box: $old_text
[INFO] Exiting process. Exit code: 2" "$(tail -n 3 "$dir/win7.log")"
