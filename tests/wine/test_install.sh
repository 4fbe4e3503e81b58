#!/usr/bin/env bash
# The per-user installer and its uninstaller in silent mode, as a user of the
# Wine prefix finds their work: the files in the local programs folder, the
# shortcuts the shell reads, the entry of the Apps list; the installed
# programs run; an .XCompose migrated with the installed velm-import.exe;
# an upgrade that keeps the user's velmrc byte for byte while it replaces
# the shipped sets; an uninstall that ends a running VELM and keeps that
# velmrc; a velmrc from before the shipped sets; an install into a second
# folder, refused; and a second round that leaves nothing behind.
source "$(dirname "$0")/lib.sh"

version=0.88
setup=${VELM_SETUP_EXE:-$VELM_BUILD_WIN_DIR/../velm-$version-setup.exe}
zip=${VELM_ZIP:-$VELM_BUILD_WIN_DIR/../velm-$version-win64.zip}
for file in "$setup" "$zip"; do
    [[ -f $file ]] || { wt_fail "the package" "no $file: scripts/package builds it"; exit 1; }
done
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\VELM'
velm_wine=$VELM_BUILD_WIN_DIR/velm-wine.exe

# Where this user's shell puts things, and their Unix names.
for folder in local-appdata programs startup profile; do
    wt_helper shell-folder "$folder" || { wt_fail "the shell folder $folder" "$WT_HELPER_ERR"; exit 1; }
    declare "w_${folder//-/_}=$WT_TEXT"
done
w_install="$w_local_appdata\\Programs\\VELM"
install=$(wt_unixpath "$w_install")
programs=$(wt_unixpath "$w_programs")
startup=$(wt_unixpath "$w_startup")
profile=$(wt_unixpath "$w_profile")
wt_log "installing into $w_install ($install)"

# The package's own files, to compare the installed ones with.
unzip -q "$zip" -d "$WT_WORK/zip"
shipped=$WT_WORK/zip/velm-$version
# What an install holds: the zip's files and the uninstaller.
mapfile -t installed_files < <({ ls "$shipped"; echo uninstall.exe; } | sort)

# uninstall [ARGS...]: the installed uninstaller, run as a person runs it. It
# hands its work to a copy of itself in TEMP and ends; FINISHED says whether
# that copy finished too.
uninstall() {
    wt_run -C "$WT_WORK" "$w_install\\uninstall.exe" "$@"
    local rc=$WT_RC
    FINISHED=yes
    wt_wait_scope_idle 60 || FINISHED="no, $WT_HELPER_ERR"
    WT_RC=$rc
}

# What an earlier, interrupted run may have left, and what this one leaves.
clean() {
    [[ -f $install/uninstall.exe ]] && uninstall /S
    rm -rf "$install" "$programs/VELM.lnk" "$startup/VELM.lnk" "$profile/.XCompose"
    wt_run reg delete "$key" /f
}
clean
trap 'rc=$?; clean; (exit $rc); wt__test_end' EXIT

# entry: WT_TEXT = the uninstall entry as reg query lists it, "NAME TYPE
# VALUE" per line; false if there is none.
entry() {
    wt_run reg query "$key" || return
    WT_TEXT=$(tr -d '\r' <"$WT_OUT" | sed -n 's/^    \([^ ]*\)    \(REG_[A-Z_]*\)    \(.*\)$/\1 \2 \3/p' | sort)
    [[ -n $WT_TEXT ]]
}

# shortcut WHAT FILE: FILE starts the installed velm.exe in the install folder.
shortcut() {
    if wt_helper shortcut "$2"; then
        wt_eq "$1: target, working folder, no arguments" "$w_install\\velm.exe"$'\n'"$w_install"$'\n\n' "$WT_TEXT"
    else
        wt_fail "$1" "$WT_HELPER_ERR"
    fi
}

# same_files WHAT: every installed file but velmrc is the package's copy.
same_files() {
    local f bad=
    for f in "$shipped"/*; do
        [[ ${f##*/} == velmrc ]] && continue
        cmp -s "$f" "$install/${f##*/}" || bad+=" ${f##*/}"
    done
    if [[ -z $bad ]]; then wt_ok "$1"; else wt_fail "$1" "differ from the package:$bad"; fi
}

# 1. A silent install that asks for the Startup shortcut.
wt_run -C "$WT_WORK" "$setup" /S /STARTUP=1
wt_rc "the silent install: exit code 0" 0
wt_eq "it installs the package's files and the uninstaller" "${installed_files[*]}" "$(ls "$install" | tr '\n' ' ' | sed 's/ $//')"
same_files "the installed files are the package's"
wt_check "the installed velmrc is the default" cmp "$shipped/velmrc" "$install/velmrc"
shortcut "the Start-menu shortcut" "$w_programs\\VELM.lnk"
shortcut "the Startup shortcut" "$w_startup\\VELM.lnk"
if wt_check "the uninstall entry exists" entry; then
    wt_eq "the entry names VELM $version, its folder and its uninstaller" \
        "$(printf '%s\n' "DisplayIcon REG_SZ $w_install\\velm.exe" "DisplayName REG_SZ VELM" \
            "DisplayVersion REG_SZ $version" "InstallLocation REG_SZ $w_install" \
            "NoModify REG_DWORD 0x1" "NoRepair REG_DWORD 0x1" "Publisher REG_SZ VELM authors" \
            "QuietUninstallString REG_SZ \"$w_install\\uninstall.exe\" /S" \
            "UninstallString REG_SZ \"$w_install\\uninstall.exe\"")" \
        "$(grep -v '^EstimatedSize ' <<<"$WT_TEXT")"
    size=$(du -sk "$install" | cut -f1)
    estimated=$(sed -n 's/^EstimatedSize REG_DWORD //p' <<<"$WT_TEXT")
    wt_check "its size ($((estimated)) KiB) is about the folder's (${size} KiB)" \
        eval '[[ $estimated =~ ^0x[0-9a-f]+$ ]] && ((estimated > size / 2 && estimated <= size * 2))'
fi

# 2. The installed programs. velm.exe is the real program: under Wine it
# says why it will not run and ends with code 1.
wt_run -b velm -C "$install" "$w_install\\velm.exe"
wt_expect_box "the installed velm.exe" velm VELM \
    "There's no reason to run this program under Wine. Enable compose key in X11 instead." OK &&
    wt_check "the installed velm.exe: OK closes the box" wt_box_press VELM OK
wt_wait velm 30
wt_rc "the installed velm.exe: exit code 1" 1
# check WHAT [VELMRC]: velm-wine.exe --only-read-config in the install folder
# accepts the configuration there (or the one VELMRC names), with its log
# kept out of that folder.
check() {
    local log=$WT_WORK/check.log
    wt_run -C "$install" ${2:+-e "VELMRC=$2"} "$velm_wine" --only-read-config "$(wt_winpath "$log")"
    wt_rc "$1: exit code 0" 0
    wt_check "$1: it read ${2:-velmrc}" grep -qx "\[INFO\] Trying to load: $(wt_re "${2:-velmrc}")" "$log"
}
check "velm-wine.exe --only-read-config in the install folder accepts the installed velmrc"
wt_check "and reads the shipped sets it includes" \
    eval 'grep -qx "\[INFO\] Trying to load: x11-en_US.velmrc" "$WT_WORK/check.log" &&
          grep -qx "\[INFO\] Trying to load: velm-additions.velmrc" "$WT_WORK/check.log"'

# 3. The migration the guide gives, typed into a command prompt in VELM's
# folder: the .XCompose in the profile folder includes the bundled en_US set
# (%L) and a file beside it (%H).
printf '\xEF\xBB\xBFinclude "%%L"\r\ninclude "%%H/.XCompose-mine"\r\n<Multi_key> <q> <q> : "‽"  # INTERROBANG\r\n' >"$profile/.XCompose"
printf '<Multi_key> <q> <h> : "⌂"\n<Multi_key> <nosuchkey> : "x"\n' >"$profile/.XCompose-mine"
wt_run -C "$install" cmd /c 'velm-import.exe %USERPROFILE%\.XCompose velmrc'
wt_rc "velm-import.exe %USERPROFILE%\\.XCompose velmrc: exit code 0" 0
rm -f "$profile/.XCompose-mine"
wt_match "it reports the unknown keysym with its line" '\.XCompose-mine:2: skipped: unknown keysym <nosuchkey>' "$(cat "$WT_ERR")"
wt_match "and its counts: the user's two kept" "^velm-import: 2 kept, 1 skipped, 0 dropped, 0 replaced\$" "$(tail -n 1 "$WT_ERR")"
wt_check "the new velmrc holds the en_US set and the user's own" \
    grep -qx -e '+ "qq" : "‽";  # INTERROBANG' -e '+ "qh" : "⌂";' "$install/velmrc"
wt_check "the new velmrc includes the shipped en_US set" grep -qx 'include "x11-en_US.velmrc";' "$install/velmrc"
check "velm-wine.exe --only-read-config accepts the migrated velmrc"
cp "$install/velmrc" "$WT_WORK/migrated.velmrc"

# 4. An upgrade keeps the user's velmrc byte for byte, writes nothing beside
# it, and replaces the shipped sets, here changed since the install; without
# /STARTUP the Startup shortcut stays as it was.
printf '+ "zz" : "old";\r\n' >>"$install/x11-en_US.velmrc"
printf '# an older set\r\n' >"$install/velm-additions.velmrc"
wt_run -C "$WT_WORK" "$setup" /S
wt_rc "the upgrade: exit code 0" 0
wt_check "the upgrade keeps the user's velmrc byte for byte" cmp "$WT_WORK/migrated.velmrc" "$install/velmrc"
wt_no_file "and writes no velmrc.new" "$install/velmrc.new"
same_files "the upgrade installs the package's files again, the shipped sets among them"
shortcut "the Startup shortcut stays after the upgrade" "$w_startup\\VELM.lnk"

# 5. Uninstalling while VELM runs: it is ended through its window, exits
# cleanly, and everything the installer put there goes but the changed
# velmrc.
wt_run -b velm -C "$install" "$velm_wine" "$(wt_winpath "$WT_WORK/velm.log")"
wt_check "velm-wine.exe runs from the install folder" wt_helper --timeout=20000 await class:VELMWindow
uninstall /S
wt_rc "the silent uninstall: exit code 0" 0
wt_eq "the uninstaller's copy in TEMP finishes" yes "$FINISHED"
wt_wait velm 30
wt_rc "the running VELM ended with exit code 0" 0
tail -n 2 "$WT_WORK/velm.log" >"$WT_WORK/velm.log.end"
wt_lines "after the window's WM_DESTROY, as after Exit in its menu" "$WT_WORK/velm.log.end" \
    '\[INFO\] Received WM_DESTROY, removing tray icon and posting WM_QUIT\.' '\[INFO\] Exiting process\. Exit code: 0'
wt_eq "only the changed velmrc is left in the folder" "velmrc" "$(ls -A "$install" 2>&1)"
wt_check "and it is the user's" cmp "$WT_WORK/migrated.velmrc" "$install/velmrc"
wt_no_file "the Start-menu shortcut is gone" "$programs/VELM.lnk"
wt_no_file "the Startup shortcut is gone" "$startup/VELM.lnk"
wt_check "the uninstall entry is gone" eval '! entry'

# 6. A second round: installed without asking for the Startup shortcut over
# the kept velmrc, which it keeps; an install from before the shipped sets,
# whose velmrc.default marks it, with a changed and with an unchanged
# velmrc; an install into another folder, refused; uninstalled, nothing is
# left.
wt_run -C "$WT_WORK" "$setup" /S
wt_rc "a second install over the kept velmrc: exit code 0" 0
wt_check "it keeps that velmrc too" cmp "$WT_WORK/migrated.velmrc" "$install/velmrc"
wt_no_file "with no velmrc.new beside it" "$install/velmrc.new"
wt_no_file "without /STARTUP=1 no Startup shortcut is made" "$startup/VELM.lnk"
printf ':5D;\r\n+ "ae" : "old default";\r\n' >"$install/velmrc.default"
cp "$install/velmrc.default" "$WT_WORK/old-changed.velmrc"
printf '+ "qq" : "mine";\r\n' >>"$WT_WORK/old-changed.velmrc"
cp "$WT_WORK/old-changed.velmrc" "$install/velmrc"
wt_run -C "$WT_WORK" "$setup" /S
wt_rc "an upgrade over a changed velmrc from before the sets: exit code 0" 0
wt_check "it keeps that velmrc as it is" cmp "$WT_WORK/old-changed.velmrc" "$install/velmrc"
wt_check "and writes the new default as velmrc.new" cmp "$shipped/velmrc" "$install/velmrc.new"
wt_no_file "and no velmrc.default" "$install/velmrc.default"
rm "$install/velmrc.new"
printf ':5D;\r\n+ "ae" : "old default";\r\n' >"$install/velmrc.default"
cp "$install/velmrc.default" "$install/velmrc"
wt_run -C "$WT_WORK" "$setup" /S
wt_rc "an upgrade over an unchanged default from before the sets: exit code 0" 0
wt_check "the new default takes its place" cmp "$shipped/velmrc" "$install/velmrc"
wt_no_file "with no velmrc.new" "$install/velmrc.new"
wt_no_file "and no velmrc.default" "$install/velmrc.default"
elsewhere="$w_local_appdata\\VELM-elsewhere"
wt_run -C "$WT_WORK" "$setup" /S "/D=$elsewhere"
wt_rc "an install into another folder while VELM is installed: refused with exit code 2" 2
wt_no_file "it installs nothing there" "$(wt_unixpath "$elsewhere")"
wt_check "and leaves the install as it was" eval 'entry && [[ -f $install/velm.exe ]]'
uninstall /S
wt_rc "the second uninstall: exit code 0" 0
wt_eq "the uninstaller's copy finishes again" yes "$FINISHED"
wt_no_file "the install folder is gone" "$install"
wt_no_file "the Start-menu shortcut is gone again" "$programs/VELM.lnk"
wt_check "the uninstall entry is gone again" eval '! entry'
