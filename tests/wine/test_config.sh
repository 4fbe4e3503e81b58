#!/usr/bin/env bash
# velm-wine.exe as a configuration checker under Wine: a usable file exits 0,
# a broken one asks whether to show the errors and lists them in the
# resizable "Errors detected - VELM" dialog, a missing file and a missing
# compose key each have their box; every outcome ends with exit code 2 but
# the usable one.
source "$(dirname "$0")/lib.sh"

velm=$VELM_BUILD_WIN_DIR/velm-wine.exe
ran_as=$(wt_re "$(wt_winpath "$velm")")
dialog="Errors detected - VELM"
question="Errors in the configuration detected, do you want to see the error list?"

# start_lines ARG...: the start-up lines up to the Wine check of a run with
# these arguments (the test build only notes Wine and goes on).
start_lines() {
    START=('\[INFO\] VELM started\.' "\\[INFO\\]   Ran as: $ran_as" '\[INFO\]   Arguments:')
    local a
    for a; do START+=("\\[INFO\\]     \\* $(wt_re "$a")"); done
    START+=('\[INFO\] Image base: [1-9][0-9]*' '\[INFO\] Detecting Wine…'
        '\[INFO\] wine_get_version address: [1-9][0-9]*' '\[INFO\] Wine found\.'
        '\[INFO\] Windows version: 10\.0\.[0-9]+')
}

# A small usable configuration: byte-order mark, CR LF line ends, strings in
# all three delimiters, code points, a surrogate pair and comments.
usable=$'\xEF\xBB\xBF# compose key: Caps Lock\r\n:14;\r\n+ "a" \'e\' : E6;# ae\r\n+ <o> "/" : "\xC3\xB8";\r\n+ ":" ")" : 1F642;\r\n+ \'<\' <"> : "\xE2\x80\x9C";\r\n'

# A broken one: every line after the first two holds a different error.
broken=$'# broken on purpose\n:14;\n+ "ab" : "x";\n+ "ab" : "y";\n+ D800 : "z";\n= "skipped" ;\n+ "c\xC3(" : "d";\n+ "\xC3\xA9" : "\xE2\x82\xAC"'
broken_list=$'In line 4: sequence would shadow or be shadowed by another one due to shared prefix.\r\n'
broken_list+=$'In line 4:   note: sequence declared in line 3 shares prefix.\r\n'
broken_list+=$'In line 5: invalid unicode code point: 55296\r\n'
broken_list+=$'In line 5: expected a string or a character code.\r\n'
broken_list+=$'In line 6: unexpected token, expected declaration.\r\n'
broken_list+=$'In line 7: malformed UTF-8 character detected\r\n'
broken_list+=$'In line 8: expected a semicolon.\r\n'
broken_log=()
while IFS= read -r line; do
    broken_log+=("\\[ERROR\\] $(wt_re "${line%$'\r'}")")
done <<<"${broken_list%$'\r\n'}"

# run_checker NAME DIR ARGS...: velm-wine.exe in DIR as background NAME.
run_checker() {
    local name=$1 dir=$2
    shift 2
    wt_run -b "$name" -C "$dir" "$velm" "$@"
}

# 1. A usable configuration with --only-read-config: exit 0, nothing shown.
dir=$WT_WORK/usable
mkdir -p "$dir"
printf '%s' "$usable" >"$dir/velmrc"
printf ':14;\n= broken\n' >"$dir/velmrc.txt"
wt_run -C "$dir" "$velm" --only-read-config velm.log
wt_rc "a usable configuration: exit code 0" 0
start_lines --only-read-config velm.log
wt_lines "a usable configuration: velmrc is read, and the exit follows" "$dir/velm.log" "${START[@]}" \
    '\[INFO\] Trying to load: velmrc' \
    '\[INFO\] Exiting process\. Exit code: 0'
wt_text_file "a usable configuration: the log is UTF-8 with LF only" "$dir/velm.log"

# 2. The configuration that ships with the program is usable, with the
# shipped sets it includes beside it (made by the host build).
dir=$WT_WORK/shipped
mkdir -p "$dir"
cp "$WT_HERE/../../res/velmrc" "$dir/velmrc"
cp "$VELM_BUILD_WIN_DIR/../host/x11-en_US.velmrc" "$VELM_BUILD_WIN_DIR/../host/velm-additions.velmrc" "$dir/"
wt_run -C "$dir" "$velm" --only-read-config velm.log
wt_rc "the shipped configuration: exit code 0" 0
wt_check "the shipped configuration: no error is logged" eval "! grep -q '^\\[ERROR\\]' '$dir/velm.log'"

# 3. "VELMRC" names a file in another folder: it is used, and the broken
# velmrc of the working folder is not even tried.
dir=$WT_WORK/velmrc-elsewhere
mkdir -p "$dir/work" "$dir/other place"
printf '%s' "$broken" >"$dir/work/velmrc"
printf '%s' "$usable" >"$dir/other place/my velmrc.txt"
named=$(wt_winpath "$dir/other place/my velmrc.txt")
wt_run -C "$dir/work" -e "VELMRC=$named" "$velm" --only-read-config velm.log
wt_rc "VELMRC in another folder: exit code 0" 0
start_lines --only-read-config velm.log
wt_lines "VELMRC in another folder: only that file is tried" "$dir/work/velm.log" "${START[@]}" \
    "\\[INFO\\] Trying to load: $(wt_re "$named")" \
    '\[INFO\] Exiting process\. Exit code: 0'

# 4. A broken configuration, answered Yes: the dialog lists every error.
dir=$WT_WORK/broken-yes
mkdir -p "$dir"
printf '%s' "$broken" >"$dir/velmrc"
run_checker velm "$dir" --only-read-config velm.log
if wt_expect_box "a broken configuration: the question" velm VELM "$question" Yes No; then
    wt_check "Yes closes the question" wt_box_press VELM Yes
    if wt_check "Yes opens the dialog \"$dialog\"" wt_box_wait "$dialog"; then
        wt_control_text "$dialog" 401
        wt_eq "its edit control 401 names the file, then holds every error, in order, CR LF after each" \
            "Errors in $(wt_winpath "$dir/velmrc"):"$'\r\n'"$broken_list" "$WT_TEXT"
        wt_helper owner "title:$dialog"
        wt_eq "the dialog has no owner window" 0 "$WT_TEXT"
        fills='^([0-9]+) ([0-9]+): 0 0 \1 \2$'
        layouts=()
        for size in "700 500" "420 260"; do
            wt_helper resize "title:$dialog" "${size% *}" "${size#* }"
            wt_helper layout "title:$dialog" 401
            wt_match "resized to $size, the edit control fills the client area" "$fills" "$WT_TEXT"
            layouts+=("${WT_TEXT%%:*}")
        done
        wt_send "title:$dialog" WM_SYSCOMMAND 0xF030
        wt_helper layout "title:$dialog" 401
        wt_match "maximized, the edit control fills the client area" "$fills" "$WT_TEXT"
        layouts+=("${WT_TEXT%%:*}")
        wt_check "each of the three client sizes differs (${layouts[*]})" \
            eval '[[ ${layouts[0]} != "${layouts[1]}" && ${layouts[1]} != "${layouts[2]}" && ${layouts[0]} != "${layouts[2]}" ]]'
        # IDCANCEL is what Escape sends a dialog; only WM_CLOSE ends this one.
        wt_send "title:$dialog" WM_COMMAND 2
        wt_check "the dialog stays open on IDCANCEL (Escape)" wt_helper --timeout=0 wait "title:$dialog"
        wt_send "title:$dialog" WM_CLOSE
        wt_check "WM_CLOSE closes the dialog" wt_box_gone "$dialog" 10
    fi
fi
wt_wait velm 30
wt_rc "a broken configuration, Yes: exit code 2" 2
start_lines --only-read-config velm.log
wt_lines "a broken configuration: each error is logged once, the question is not" "$dir/velm.log" \
    "${START[@]}" '\[INFO\] Trying to load: velmrc' "${broken_log[@]}" \
    '\[INFO\] Exiting process\. Exit code: 2'
wt_text_file "a broken configuration: the log is UTF-8 with LF only" "$dir/velm.log"

# 5. The same, answered No, without --only-read-config: no dialog, exit 2.
dir=$WT_WORK/broken-no
mkdir -p "$dir"
printf '%s' "$broken" >"$dir/velmrc"
run_checker velm "$dir" velm.log
if wt_expect_box "a broken configuration, no option: the question" velm VELM "$question" Yes No; then
    wt_check "No closes the question" wt_box_press VELM No
    pid=$(wt_pid velm)
    while wt__alive "$pid"; do
        if wt_helper --timeout=200 wait "title:$dialog"; then
            wt_fail "No shows no dialog" "the dialog appeared"
            wt_send "title:$dialog" WM_CLOSE
            break
        fi
    done
fi
wt_wait velm 30
wt_rc "a broken configuration, No: exit code 2" 2
start_lines velm.log
wt_lines "a broken configuration, No: the errors and the exit are logged" "$dir/velm.log" \
    "${START[@]}" '\[INFO\] Trying to load: velmrc' "${broken_log[@]}" \
    '\[INFO\] Exiting process\. Exit code: 2'

# 6. No configuration file; "VELMRC" names a missing one: every candidate
# is tried, then the box.
dir=$WT_WORK/missing
mkdir -p "$dir"
named=$(wt_winpath "$dir/absent.txt")
wt_run -b velm -C "$dir" -e "VELMRC=$named" "$velm" --only-read-config velm.log
progdir=$(wt_winpath "$VELM_BUILD_WIN_DIR")
printf -v missing_box 'Cannot read the configuration file.\n\n%s: not found\nvelmrc: not found\nvelmrc.txt: not found\n%s\\velmrc: not found\n%s\\velmrc.txt: not found\n\nSave it as velmrc in the current folder or beside velm.exe, or name it in the environment variable VELMRC.' \
    "$named" "$progdir" "$progdir"
wt_expect_box "no configuration file: the box names each file tried and why" velm VELM "$missing_box" OK &&
    wt_check "no configuration file: OK closes the box" wt_box_press VELM OK
wt_wait velm 30
wt_rc "no configuration file: exit code 2" 2
start_lines --only-read-config velm.log
wt_lines "no configuration file: VELMRC, velmrc and velmrc.txt are tried in turn" "$dir/velm.log" \
    "${START[@]}" "\\[INFO\\] Trying to load: $(wt_re "$named")" \
    '\[INFO\] Trying to load: velmrc' '\[INFO\] Trying to load: velmrc\.txt' \
    "\\[INFO\\] Trying to load: $(wt_re "$progdir")\\\\velmrc" \
    "\\[INFO\\] Trying to load: $(wt_re "$progdir")\\\\velmrc\\.txt" \
    '\[ERROR\] Message box: Cannot read the configuration file\.' \
    "\\[ERROR\\]   $(wt_re "$named"): not found" \
    '\[ERROR\]   velmrc: not found' '\[ERROR\]   velmrc\.txt: not found' \
    "\\[ERROR\\]   $(wt_re "$progdir")\\\\velmrc: not found" \
    "\\[ERROR\\]   $(wt_re "$progdir")\\\\velmrc\\.txt: not found" \
    '\[ERROR\]   Save it as velmrc in the current folder or beside velm\.exe, or name it in the environment variable VELMRC\.' \
    '\[INFO\] Exiting process\. Exit code: 2'

# 7. Sequences but no compose key, in velmrc.txt.
dir=$WT_WORK/no-compose-key
mkdir -p "$dir"
printf '+ "a" "e" : E6;\n+ "o" "e" : 153;\n' >"$dir/velmrc.txt"
wt_run -b velm -C "$dir" "$velm" --only-read-config velm.log
printf -v nokey_box 'No compose key defined in the configuration file.\n\n%s\n\nA line :5D; makes the menu key the compose key.' \
    "$(wt_winpath "$dir/velmrc.txt")"
wt_expect_box "no compose key: the box names the file" velm VELM "$nokey_box" OK &&
    wt_check "no compose key: OK closes the box" wt_box_press VELM OK
wt_wait velm 30
wt_rc "no compose key: exit code 2" 2
start_lines --only-read-config velm.log
wt_lines "no compose key: velmrc.txt is read, then the box and the exit" "$dir/velm.log" \
    "${START[@]}" '\[INFO\] Trying to load: velmrc' '\[INFO\] Trying to load: velmrc\.txt' \
    '\[ERROR\] Message box: No compose key defined in the configuration file\.' \
    "\\[ERROR\\]   $(wt_re "$(wt_winpath "$dir/velmrc.txt")")" \
    '\[ERROR\]   A line :5D; makes the menu key the compose key\.' \
    '\[INFO\] Exiting process\. Exit code: 2'
