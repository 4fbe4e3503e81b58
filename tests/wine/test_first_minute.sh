#!/usr/bin/env bash
# A new user's first minute, as README.md's "Your first composed character"
# tells it: the zip it names, unpacked into a fresh folder, the program it
# names started there as a double-click starts it, then the compose key and
# the README's example typed into notepad. The file names, the compose key
# and the example are read from the README itself, so that the test fails
# when the README and the package part ways.
source "$(dirname "$0")/lib.sh"

readme=$WT_HERE/../../README.md
steps=$(sed -n '/^## Your first composed character$/,/^## /p' "$readme")
zip_name=$(sed -n 's/.*Unpack `\([^`]*\.zip\)`.*/\1/p' <<<"$steps")
folder=$(sed -n 's/.*makes the folder `\([^`]*\)`.*/\1/p' <<<"$steps")
exe=$(sed -n 's/.*double-click `\([^`]*\.exe\)`.*/\1/p' <<<"$steps")
example=$(grep -m 1 -E '^ +[a-z ]+, then .+ gives .+$' <<<"$steps")
for part in zip_name folder exe example; do
    [[ -n ${!part} ]] || { wt_fail "the README's first steps" "no $part found in $readme"; exit 1; }
done
key_name=$(sed -E 's/^ +([a-z ]+), then .*/\1/' <<<"$example")
read -r -a typed <<<"$(sed -E 's/^ +[a-z ]+, then (.+[^ ]) +gives .*/\1/' <<<"$example")"
result=$(sed -E 's/.* gives +//' <<<"$example")
wt_log "the README: $zip_name, $folder, $exe; $key_name, then ${typed[*]} gives $result"

# The README's table of compose keys gives the key's code; the shipped
# velmrc must declare it, and xdotool presses it by its X name.
code=$(sed -n "s/^| \`\([0-9A-F]*\)\` | $key_name | .*/\1/p" "$readme")
declare -A x_key=([5D]=Menu [A5]=Alt_R [A3]=Control_R [14]=Caps_Lock [91]=Scroll_Lock [13]=Pause [5C]=Super_R)
[[ -n $code && -n ${x_key[$code]:-} ]] ||
    { wt_fail "the README's compose key" "\"$key_name\" has no code in its table of keys"; exit 1; }

# The characters the README says to type, as xdotool key names.
declare -A x_char=(["'"]=apostrophe ['"']=quotedbl [-]=minus [=]=equal [,]=comma [.]=period [/]=slash
    [\<]=less [\>]=greater [:]=colon [\;]=semicolon [!]=exclam [?]=question [_]=underscore [^]=asciicircum
    ['`']=grave [~]=asciitilde ['(']=parenleft [')']=parenright [+]=plus ['*']=asterisk)
keys=()
for c in "${typed[@]}"; do
    if [[ $c =~ ^[a-zA-Z0-9]$ ]]; then
        keys+=("$c")
    elif [[ -n ${x_char[$c]:-} ]]; then
        keys+=("${x_char[$c]}")
    else
        wt_fail "the README's example" "no key name for \"$c\" in this test"
        exit 1
    fi
done

# 1. Unpack the zip into a fresh folder.
zip=$VELM_BUILD_WIN_DIR/../$zip_name
wt_check "scripts/package made the zip the README names, $zip_name" test -f "$zip" || exit 1
fresh=$WT_WORK/VELM
mkdir "$fresh"
wt_check "it unpacks" unzip -q "$zip" -d "$fresh" || exit 1
dir=$fresh/$folder
wt_check "into the folder the README names, $folder, holding $exe" test -f "$dir/$exe" || exit 1
wt_check "whose configuration declares the README's compose key, the $key_name ($code)" \
    grep -qx ":$code;" "$dir/velmrc"

# 2. The program, started in its own folder as a double-click starts it.
# Under Wine velm.exe declines to run by design; it is the build's velm.exe,
# and velm-wine.exe is that program without the refusal, so it takes its
# place for the rest of the steps.
wt_check "the zip's $exe is the build's velm.exe (else: scripts/package)" cmp -s "$dir/$exe" "$VELM_BUILD_WIN_DIR/velm.exe"
cp "$VELM_BUILD_WIN_DIR/velm-wine.exe" "$dir/$exe"
wt_run -b velm -C "$dir" "$(wt_winpath "$dir/$exe")"
wt_check "it starts in its folder (its hidden window exists)" wt_helper --timeout=20000 await class:VELMWindow || exit 1
wt_check "its icon is in the notification area" wt_tray_tip
wt_eq "with the tip VELM" "VELM" "$WT_TEXT"

# 3. Notepad, the compose key, the example.
wt_check "notepad opens with the focus" wt_notepad_start || exit 1
wt_press "${x_key[$code]}" "${keys[@]}"
wt_notepad_wait "$result"
wt_eq "the $key_name, then ${typed[*]} gives $result in notepad" "$result" "$WT_TEXT"

wt_send class:VELMWindow WM_CLOSE
wt_wait velm 30
wt_rc "VELM ends with code 0" 0
wt_notepad_stop
