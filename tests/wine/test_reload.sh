#!/usr/bin/env bash
# Changing the configuration while velm-wine.exe runs, as a person does: a
# broken file chosen with Reload from the real tray menu shows the error
# list and the old sequences still compose in notepad; the mended file is
# taken up by itself within 2 s of the save; Right Ctrl picked in the
# "Compose key" submenu composes at once; "Edit configuration…" opens the
# file in an editor window.
source "$(dirname "$0")/lib.sh"

dir=$WT_WORK/reload
mkdir -p "$dir"
log=$dir/velm.log
question="Errors in the configuration detected, do you want to see the error list?"
dialog="Errors detected - VELM"
good=$'# mine\n:5D;\n+ "ae" : "æ";\n'
broken=$'# mine\n:5D;\n+ "ae" : "æ";\n+ "q" : ;\n'
mended=$'# mine\n:5D;\n+ "ae" : "æ";\n+ "qq" : "Q!";\n'
in_use='\[INFO\] …result: the new configuration is in use, sequences: 2, compose key: '

printf '%s' "$good" >"$dir/velmrc"
wt_velm_beside_notepad "$dir" || exit 1
WT_EXPECTED=
wt_focus class:Notepad
wt_keys_add "compose a e types æ" "æ" Menu a e

# flushed: the log on disk now (WM_ENDSESSION flushes it).
flushed() { wt_helper --again send class:VELMWindow WM_ENDSESSION 0; }

# 1. A broken file and Reload: the question, the list, the old table on.
printf '%s' "$broken" >"$dir/velmrc"
sleep 1.5 # the watch takes it up first, without a box
flushed
wt_check "a broken save is only announced: no box while the user types" \
    wt_helper --timeout=0 gone "title:VELM"
wt_check "Reload, the menu's sixth item, reads the file again" wt_tray_menu 0x205 Down Down Down Down Down Return
if wt_expect_box "Reload of a broken file: the question" velm VELM "$question" Yes No; then
    wt_check "Yes closes the question" wt_box_press VELM Yes
    if wt_check "Yes opens the error list" wt_box_wait "$dialog"; then
        wt_control_text "$dialog" 401
        wt_eq "the list names the file and the broken line" \
            "Errors in $(wt_winpath "$dir/velmrc"):"$'\r\nIn line 4: expected a string or a character code.\r\n' "$WT_TEXT"
        wt_send "title:$dialog" WM_CLOSE
        wt_check "the list closes" wt_box_gone "$dialog" 10
    fi
fi
flushed
wt_check "the log says the running configuration stays" wt_log_wait "$log" \
    "$(wt_re "[WARN] …result: the configuration is not usable, the running one stays.")"
wt_focus class:Notepad
wt_keys_add "after the broken reload compose a e still types æ" "æ" Menu a e

# 2. The mended file, without a choice in the menu, within 2 s of the save.
before=$(grep -c "^$in_use" "$log")
printf '%s' "$mended" >"$dir/velmrc"
saved=$(wt_now_ms)
taken=
until ((taken)); do
    flushed
    (($(grep -c "^$in_use" "$log") > before)) && taken=$(wt_now_ms)
    (($(wt_now_ms) - saved > 5000)) && break
    ((taken)) || sleep 0.1
done
wt_check "the mended save is taken up by itself within 2 s (took $((${taken:-99999} - saved)) ms)" \
    test "$((${taken:-99999} - saved))" -le 2000
# The tip says so for five seconds.
tip=
for _ in 1 2 3; do
    wt_tray_tip && tip=$WT_TEXT
    [[ $tip == "VELM: 2 sequences loaded" ]] && break
    sleep 0.3
done
wt_eq "the tip says how many sequences were loaded" "VELM: 2 sequences loaded" "$tip"
wt_focus class:Notepad
wt_keys_add "the new sequence composes: compose q q types Q!" "Q!" Menu q q

# 3. Right Ctrl from the submenu: written into the file, composing at once.
wt_check "Right Ctrl chosen in the Compose key submenu" wt_tray_menu 0x205 Down Down Right Down Down Return
wt_check "the reload that follows uses Right Ctrl (163)" wt_log_wait "$log" "${in_use}163" 10
wt_eq "only the compose key's declaration changed in the file" "${mended/:5D;/:A3;}x" "$(cat "$dir/velmrc"; printf x)"
wt_focus class:Notepad
# xdotool's Control_R presses left Ctrl first; keycode 105 is Right Ctrl alone.
wt_keys_add "compose with Right Ctrl: Right Ctrl a e types æ" "æ" 105 a e

# 4. Edit configuration: an editor window with the file.
wt_check "Edit configuration, the menu's fifth item" wt_tray_menu 0x205 Down Down Down Down Return
n=0
for _ in $(seq 100); do
    wt_helper count class:Notepad
    n=$WT_TEXT
    ((n >= 2)) && break
    sleep 0.1
done
wt_eq "an editor window opened beside the first notepad" 2 "$n"
wt_check "its title names the file" wt_helper --timeout=10000 await "title:velmrc - Notepad"
wt_send "title:velmrc - Notepad" WM_CLOSE
flushed
wt_check "the log names the file opened" wt_log_wait "$log" \
    "$(wt_re "[INFO] …file name…: $(wt_winpath "$dir/velmrc")")"
# Wine's ShellExecuteExW finds no open command for the class ".txt" (on
# Windows the class names the extension, which leads to the user's editor),
# so under Wine the fall-back starts notepad.exe.
wt_check "under Wine the fall-back to notepad.exe opened it" wt_log_wait "$log" \
    '\[INFO\] No program opened it as a text file \(error [0-9]+\), trying notepad\.' 1

wt_send class:VELMWindow WM_CLOSE
wt_wait velm 30
wt_rc "the program ends with code 0" 0
