#!/usr/bin/env bash
# Where the configuration is looked for and what the user is told: a velmrc
# only beside the program is found when the program starts in another
# folder, and composes; a velmrc saved as UTF-16 is named as such in the
# box; the checker started from a command prompt answers in its console,
# and "start /wait" hands its exit code to the prompt.
source "$(dirname "$0")/lib.sh"

# 1. velmrc beside velm-wine.exe only; the current folder holds none.
program=$WT_WORK/program
elsewhere=$WT_WORK/elsewhere
mkdir -p "$program" "$elsewhere"
cp "$VELM_BUILD_WIN_DIR/velm-wine.exe" "$program/"
printf ':5D;\n+ "a" "e" : E6;\n' >"$program/velmrc"
beside=$(wt_winpath "$program/velmrc")
wt_check "notepad starts with the X focus and Wine's foreground" wt_notepad_start || exit 1
wt_run -b velm -C "$elsewhere" "$(wt_winpath "$program/velm-wine.exe")" velm.log
if wt_check "velm-wine.exe starts from another folder" wt_helper --timeout=20000 await class:VELMWindow; then
    wt_focus class:Notepad
    wt_press Menu a e
    wt_notepad_wait "æ"
    wt_eq "the velmrc beside the program composes: menu a e types æ" "æ" "$WT_TEXT"
    wt_send class:VELMWindow WM_CLOSE
    wt_wait velm 30
    wt_rc "velm-wine.exe ends with code 0 on WM_CLOSE" 0
    printf -v want '[INFO] Trying to load: %s\n' velmrc velmrc.txt "$beside"
    wt_eq "the current folder is tried first, then the program's" "$want" \
        "$(grep -a '^\[INFO\] Trying to load: ' "$elsewhere/velm.log")"$'\n'
fi
wt_notepad_stop

# 2. A velmrc saved as UTF-16 (little-endian, with its mark) by an editor.
dir=$WT_WORK/utf16
mkdir -p "$dir"
printf '\xFF\xFE:\x005\x00D\x00;\x00\n\x00' >"$dir/velmrc"
wt_run -b velm -C "$dir" "$VELM_BUILD_WIN_DIR/velm-wine.exe" --only-read-config velm.log
wt_expect_box "a UTF-16 file: the box names it" velm VELM "velmrc is saved as UTF-16; save it as UTF-8." OK &&
    wt_check "a UTF-16 file: OK closes the box" wt_box_press VELM OK
wt_wait velm 30
wt_rc "a UTF-16 file: exit code 2" 2

# 3. The checker in a command prompt. Wine's console is the terminal's, so
# the prompt runs in a pseudo-terminal wide enough not to wrap the answer;
# the terminal's escape sequences and CRs are taken out.
dir=$WT_WORK/console
mkdir -p "$dir"
exe=$(wt_winpath "$VELM_BUILD_WIN_DIR/velm-wine.exe")
# in_prompt OUT COMMAND: runs "wine cmd /v:on /c COMMAND" in the folder; OUT gets what the console showed.
in_prompt() {
    wt__env
    (cd "$dir" && env "${WT__ENV[@]}" timeout 60 script -qec "stty cols 400; wine cmd /v:on /c '$2'" /dev/null) \
        </dev/null 2>&1 | sed -e 's/\x1b\[[?0-9;]*[A-Za-z]//g' -e 's/\r//g' >"$1"
}
printf ':14;\n+ "a" "e" : E6;\n+ "o" "e" : 153;\n' >"$dir/velmrc"
in_prompt "$dir/usable.out" "$exe --only-read-config"
wt_check "cmd /c velm-wine.exe --only-read-config: the file and its sequences in the console" \
    grep -qx "$(wt_re "$(wt_winpath "$dir/velmrc")"): 2 sequences, no errors" "$dir/usable.out"
in_prompt "$dir/usable-wait.out" "start /wait $exe --only-read-config & echo exit code !errorlevel!"
wt_check "start /wait: the prompt sees exit code 0" grep -qx "exit code 0" "$dir/usable-wait.out"
printf ':14;\n+ "a" : ;\n' >"$dir/velmrc"
in_prompt "$dir/errors.out" "start /wait $exe --only-read-config & echo exit code !errorlevel!"
printf -v want 'Errors in %s:\nIn line 2: expected a string or a character code.\n' "$(wt_winpath "$dir/velmrc")"
wt_check "errors: the list in the console, under the file's name" grep -qF "$want" <(tr -s '\n' <"$dir/errors.out")
wt_check "errors: the prompt sees exit code 2" grep -qx "exit code 2" "$dir/errors.out"
wt_check "errors: no box was shown" eval "! wt_helper --timeout=500 wait title:VELM"
