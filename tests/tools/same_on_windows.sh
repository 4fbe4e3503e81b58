#!/usr/bin/env bash
# tests/tools/same_on_windows.sh LINUX_VELM_IMPORT BUILD_WIN_DIR
#
# velm-import and velm-import.exe (under Wine) convert alike: the same exit
# code, the same velmrc byte for byte, in a file or on standard output, and
# the same report, for the X11 en_US Compose file and for a hand-written
# .XCompose with includes (%L, %H, %S), comments, escapes, modifiers,
# sequences that replace others and lines that must be skipped, saved the way
# Notepad saves (a byte-order mark, CR LF) and with CR line ends; and for the
# files both must refuse: UTF-16, a file that includes itself or a folder. Reports differ only in the paths that %L, %S and %H stand for on
# each system, which are put back as %L, %S and %H before comparing. Wine sets the
# profile folder itself, so %H is the Wine user's profile folder on both.
linux_tool=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
VELM_BUILD_WIN_DIR=$(cd "$2" && pwd)
export VELM_BUILD_WIN_DIR
source "$(dirname "$0")/../wine/lib.sh"

data=$(cd "$(dirname "$0")/data" && pwd)
windows_tool=$VELM_BUILD_WIN_DIR/velm-import.exe
linux_system=/usr/share/X11/locale
linux_locale=$linux_system/en_US.UTF-8/Compose
windows_system=$(wt_winpath "$VELM_BUILD_WIN_DIR")
windows_locale="$windows_system\\x11-en_US.Compose"
wt_helper env USERPROFILE && windows_home=$WT_TEXT
wt_run winepath -u "$windows_home"
home=$(head -n 1 "$WT_OUT")
home=${home%/}
[[ -d $home ]] || { wt_fail "the Wine user's profile folder" "$windows_home is no folder ($home)"; exit 1; }
home_file=$home/.XCompose-more
trap 'rc=$?; rm -f "$home_file"; (exit $rc); wt__test_end' EXIT

# same_text WHAT FILE FILE: the two files hold the same text; else the first
# lines of the difference.
same_text() {
    if cmp -s "$2" "$3"; then
        wt_ok "$1"
    else
        wt_fail "$1" "$(diff -u "$2" "$3" | head -n 12)"
    fi
}

# literal TEXT: TEXT as a sed pattern that matches it literally.
literal() { printf '%s' "$1" | sed 's/[][\\.*^$|/]/\\&/g'; }

# compare WHAT DIR OUTPUT ARGS...: both tools in DIR with ARGS; OUTPUT is the
# velmrc file they name, or - for standard output.
compare() {
    local what=$1 dir=$2 output=$3 linux_rc
    shift 3
    (cd "$dir" && HOME=$home "$linux_tool" "$@" >linux.out 2>linux.err)
    linux_rc=$?
    [[ $output != - ]] && mv "$dir/$output" "$dir/linux.velmrc" 2>/dev/null
    wt_run -C "$dir" "$windows_tool" "$@"
    wt_rc "$what: the same exit code ($linux_rc)" "$linux_rc"
    if [[ $output == - ]]; then
        same_text "$what: the same velmrc on standard output ($(wc -c <"$dir/linux.out") bytes)" "$dir/linux.out" "$WT_OUT"
    else
        same_text "$what: the same velmrc file ($(wc -c <"$dir/linux.velmrc") bytes)" "$dir/linux.velmrc" "$dir/$output"
    fi
    sed -e "s/$(literal "$linux_locale")/%L/g" -e "s/$(literal "$linux_system")/%S/g" \
        -e "s/$(literal "$home")/%H/g" "$dir/linux.err" >"$dir/linux.report"
    sed -e "s/$(literal "$windows_locale")/%L/g" -e "s/$(literal "$windows_system")/%S/g" \
        -e "s/$(literal "$windows_home")/%H/g" "$WT_ERR" >"$dir/windows.report"
    same_text "$what: the same report ($(wc -l <"$dir/linux.err") lines)" "$dir/linux.report" "$dir/windows.report"
}

# The en_US file as it is, with and without the lines' comments.
dir=$WT_WORK/en_US
mkdir -p "$dir"
cp "$linux_locale" "$dir/Compose"
compare "the en_US Compose file" "$dir" en_US.velmrc Compose en_US.velmrc
compare "the en_US Compose file, no comments, standard output" "$dir" - --no-comments --compose-key 14 Compose

# The hand-written file with its two includes.
dir=$WT_WORK/xcompose
mkdir -p "$dir/sub"
{ printf '\xEF\xBB\xBF'; sed 's/$/\r/' "$data/XCompose"; } >"$dir/.XCompose"
cp "$data/XCompose-more" "$home_file"
cp "$data/extra" "$dir/sub/extra"
compare "a hand-written .XCompose" "$dir" velmrc --system-dir sub .XCompose velmrc
compare "a hand-written .XCompose, standard output" "$dir" - --system-dir sub .XCompose

# A name outside ASCII, as in a profile folder named after its user: the
# Windows tool gets it in UTF-16 and must open the file and name it alike.
cp "$dir/.XCompose" "$dir/Jörg’s ✓.XCompose"
compare "a file name outside ASCII" "$dir" "velmrc für Jörg" --system-dir sub "Jörg’s ✓.XCompose" "velmrc für Jörg"

# Lines ended by CR alone, as an old Mac saved them.
tr '\n' '\r' <"$data/XCompose" >"$dir/cr.XCompose"
compare "a hand-written .XCompose with CR line ends" "$dir" - --system-dir sub cr.XCompose

# Failures end alike: an include that cannot be read, a wrong command line,
# a file saved as "Unicode" by Notepad, an include cycle, a folder included.
compare "an include that cannot be read" "$dir" - .XCompose
compare "a wrong command line" "$dir" - --compose-key 100 .XCompose
printf '\xFF\xFE<\0M\0' >"$dir/utf16.XCompose"
compare "a UTF-16 file" "$dir" - utf16.XCompose
printf '<Multi_key> <a> <a> : "1"\r\ninclude "self.XCompose"\r\n' >"$dir/self.XCompose"
compare "a file that includes itself" "$dir" - self.XCompose
printf 'include "sub"\n' >"$dir/folder.XCompose"
compare "a folder included" "$dir" - folder.XCompose

# Asked for its usage, each tells it alike, and succeeds.
compare "--help" "$dir" - --help

# A device is no file to read, on either system: /dev/zero would never end,
# and Windows's NUL is a device too.
printf 'include "/dev/zero"\n' >"$dir/device.XCompose"
(cd "$dir" && "$linux_tool" device.XCompose >/dev/null 2>linux.err)
wt_check "Linux: a device included is refused with its line" \
    grep -qxF 'device.XCompose:1: cannot include /dev/zero: not a regular file' "$dir/linux.err"
printf 'include "NUL"\r\n' >"$dir/device.XCompose"
wt_run -C "$dir" "$windows_tool" device.XCompose
wt_rc "Windows: a device included fails" 1
wt_check "Windows: a device included is refused with its line" \
    grep -qxF 'device.XCompose:1: cannot include NUL: not a regular file' "$WT_ERR"
