# lib.sh: VELM's Wine test tier, sourced by tests/wine/run and by every
# tests/wine/test_*.sh.
#
# It runs the real Windows program under Wine in a virtual X display of its
# own, with a Wine prefix of its own, and cleans up after itself: every
# process it starts carries VELM_WINE_TAG=<this session> (and
# VELM_WINE_SCOPE=<this test>) in its environment, and at the end exactly
# those processes, found through /proc/PID/environ, are stopped by pid.
#
# Sourced by tests/wine/run, it only defines functions. Sourced by a test
# that runs on its own (bash tests/wine/test_x.sh BUILD_WIN_DIR), it starts
# the display and the prefix itself and stops them when the test exits.
#
# Settings (environment):
#   WINE_TIER_DIR        folder for the prefix, HOME, TMPDIR, logs
#                        (default /tmp/velm-wine-tier; keep it out of git)
#   VELM_BUILD_WIN_DIR   folder with velm.exe and velm-wine.exe
#   WT_WINEDEBUG         WINEDEBUG for Wine processes (default -all)
#   WT_GRACE             seconds between SIGTERM and SIGKILL (default 5)
#   WT_XVFB_FBDIR        a folder where Xvfb keeps its screen as an XWD file
#                        (scripts/screenshot; default: none)
#
# What tests use (each sets WT_RC to the exit status and returns it):
#   wt_run [-b NAME] [-t SECS] [-C DIR] [-e VAR=VALUE]... EXE [ARGS...]
#       run EXE (Unix or Windows path) under Wine with extra environment and
#       working folder DIR (Unix path). In the foreground it waits at most SECS
#       (default 60) and WT_RC is the Windows exit code (124: timed out, then
#       stopped). With -b it runs in the background as NAME; see wt_wait.
#       stdout and stderr go to WT_OUT and WT_ERR (files).
#   wt_wait NAME [SECS]    wait for background NAME; WT_RC is its exit code
#   wt_kill NAME           stop background NAME by pid
#   wt_pid NAME            print the pid of background NAME
#   wt_helper [--timeout=MS] [--stay] [--again] VERB ARGS...
#       run boxhelper.exe (verbs: see boxhelper.cpp); WT_TEXT holds its text
#       output exactly (UTF-8), WT_HELPER_ERR its complaint if it failed.
#       A run that hangs or ends without a word of its own is made once more for
#       the verbs that only look, and with --again for any verb
#   wt_box_wait TITLE [SECS]          WT_TEXT = message text of the box
#   wt_box_press TITLE BUTTON [SECS]  press BUTTON, wait until the box is gone
#   wt_box_gone TITLE [SECS]
#   wt_control_text TITLE ID [SECS]   WT_TEXT = text of control ID
#   wt_send TARGET MSG [WPARAM [LPARAM]] / wt_post ... / wt_quit TARGET [CODE]
#   wt_notepad_start / wt_notepad_stop    Wine's notepad as background "notepad"
#   wt_focus TARGET        X focus and Wine foreground to TARGET, both checked
#   wt_type TEXT           type TEXT with xdotool into the focused window
#   wt_keys KEY...         tap xdotool key names (Return, shift, ctrl+a...)
#   wt_notepad_text        WT_TEXT = what notepad's edit control holds
#   wt_notepad_wait TEXT [SECS [QUIET]]
#                          WT_TEXT = notepad's text once it is exactly TEXT
#                          (non-zero and the last text read after SECS, 5, or
#                          once it has not grown for QUIET seconds)
#   wt_keys_add WHAT ADDED KEY...
#                          tap the keys; notepad must then hold WT_EXPECTED
#                          (what it held) with ADDED after it: one check
#   wt_press KEY...        tap xdotool keys one by one, each event given time
#                          to be handled before the next one comes
#   wt_log_wait FILE REGEX [SECS]
#                          wait until FILE has a line matching REGEX (anchored)
#   wt_tray_menu BUTTON KEY...
#                          release BUTTON (0x202 left, 0x205 right) over the
#                          program's tray icon, then press KEY... (xdotool
#                          names) in the menu that opens; true if it opened
#                          and closed again
#   wt_tray_tip            WT_TEXT = the tip Wine's tray shows for the icon,
#                          read as a person does: the pointer rests on the
#                          icon until its tooltip shows
#   wt_tip_watch MS        rest the pointer on the icon until its tooltip
#                          shows, then watch that tooltip for MS ms in the
#                          background; returns once it is watched
#   wt_tip_watched         wait for that watch: WT_TEXT = every text the
#                          tooltip showed, in order, one per line (a tip
#                          shown for a moment, read however slow a helper
#                          start is)
#   wt_winpath PATH        print the Windows (Z:) name of a Unix path
#   wt_unixpath WINPATH    print the Unix path of a Windows path (winepath -u)
#   wt_wait_scope_idle [SECS]
#                          wait until no program of this test runs but the
#                          background ones (a program that hands its work to
#                          a child, as an uninstaller does, is done then)
#   WT_WORK                a fresh empty folder for this test's files
# Checks, each printing "ok - WHAT" or "FAIL: WHAT: why" (wt_check also
# returns non-zero when it fails):
#   wt_ok WHAT / wt_fail WHAT WHY
#   wt_check WHAT COMMAND...        ok if COMMAND succeeds
#   wt_known WHAT WHY EXPECTED ACTUAL
#                                   a known fault: prints "known fault - WHAT"
#                                   while ACTUAL differs from EXPECTED and
#                                   fails once they agree, so that the mark
#                                   is dropped when the fault is mended
#   wt_eq WHAT EXPECTED ACTUAL      exact string equality
#   wt_match WHAT REGEX ACTUAL      bash regex (=~) match
#   wt_rc WHAT EXPECTED             WT_RC equals EXPECTED
#   wt_lines WHAT FILE REGEX...     FILE has exactly these lines, in order,
#                                   each matching its anchored regex
#   wt_no_file WHAT PATH
#   wt_text_file WHAT FILE          UTF-8 without BOM, LF only, ends in LF
#   wt_expect_box WHAT NAME TITLE TEXT BUTTON...
#                                   background program NAME shows a box titled
#                                   TITLE with exactly TEXT, these buttons in
#                                   this order and no owner window (three
#                                   checks); fails at once if NAME ends first
# Helpers: wt_re TEXT prints TEXT as a regex that matches it literally.

WT_HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
WT_DIR=${WINE_TIER_DIR:-/tmp/velm-wine-tier}
WT_GRACE=${WT_GRACE:-5}
WT_STAMP_NAME=.velm-wine-tier-ready
WT_PASSED=0
WT_FAILED=0
declare -gA WT_BG=()

wt_now_ms() { local t=${EPOCHREALTIME/./}; echo $((t / 1000)); }
wt_log() { printf '# %s\n' "$*"; }

# --- processes ---------------------------------------------------------

# Environment of everything the tier starts. The wineserver socket lives
# under TMPDIR, so our own TMPDIR and HOME keep this session apart from
# any other Wine on the machine. A "VELMRC" of the caller's environment would
# change which configuration the program reads, so it never gets through;
# tests set it with wt_run -e.
wt__env() {
    WT__ENV=(
        -u VELMRC "VELM_WINE_TAG=$WT_TAG" "VELM_WINE_SCOPE=${WT_SCOPE:-session}"
        "HOME=$WT_DIR/home" "TMPDIR=$WT_DIR/tmp" "WINEPREFIX=$WT_DIR/prefix"
        "WINEDEBUG=${WT_WINEDEBUG:--all}" "WINEDLLOVERRIDES=mscoree,mshtml=;winemenubuilder.exe=d"
        "LANG=C.UTF-8" "LC_ALL=C.UTF-8" "DISPLAY=${DISPLAY:-}" "XAUTHORITY=${XAUTHORITY:-}"
    )
}

# wt__spawn OUT ERR DIR CMD...: start CMD in the background, tagged; WT__PID.
# The subshell execs, so the pid is the program's own (Wine keeps it).
wt__spawn() {
    local out=$1 err=$2 dir=$3
    shift 3
    wt__env
    (cd "$dir" || exit 127; exec env "${WT__ENV[@]}" "$@") >"$out" 2>"$err" </dev/null 9>&- &
    WT__PID=$!
}

wt__alive() {
    local stat
    { read -r stat </proc/"$1"/stat; } 2>/dev/null || return 1
    stat=${stat##*) }
    [[ ${stat%% *} != Z ]]
}

# wt__wait_pid PID SECS: WT_RC = exit status, 124 if it had to be stopped.
wt__wait_pid() {
    local pid=$1 deadline=$(($(wt_now_ms) + $2 * 1000))
    while wt__alive "$pid"; do
        if (($(wt_now_ms) > deadline)); then
            wt__stop_pids "$pid"
            wait "$pid" 2>/dev/null
            WT_RC=124
            return 124
        fi
        sleep 0.05
    done
    wait "$pid" 2>/dev/null
    WT_RC=$?
    return $WT_RC
}

# SIGTERM, then SIGKILL for whatever is still there after the grace period.
wt__stop_pids() {
    (($#)) || return 0
    kill -TERM "$@" 2>/dev/null
    local deadline=$(($(wt_now_ms) + WT_GRACE * 1000)) p left
    while :; do
        left=()
        for p; do wt__alive "$p" && left+=("$p"); done
        ((${#left[@]})) || return 0
        (($(wt_now_ms) > deadline)) && break
        sleep 0.1
    done
    wt_log "still running after SIGTERM, killing: ${left[*]}"
    kill -KILL "${left[@]}" 2>/dev/null
    sleep 0.2
}

# Pids whose environment holds exactly the line VAR=VALUE.
wt__tagged() {
    grep -lzx -- "$1" /proc/[0-9]*/environ 2>/dev/null |
        sed -n 's|^/proc/\([0-9]*\)/environ$|\1|p' | grep -vx -e "$$" -e "$BASHPID"
}

wt__describe() {
    local p
    for p; do printf '%s(%s) ' "$(tr '\0' ' ' </proc/"$p"/cmdline 2>/dev/null | tr -s ' ' | cut -c1-60)" "$p"; done
}

# Stop what a test left behind (its scope), by pid.
wt_stop_scope() {
    local -a pids
    mapfile -t pids < <(wt__tagged "VELM_WINE_SCOPE=$1")
    ((${#pids[@]})) || return 0
    wt_log "stopping leftovers of $1: $(wt__describe "${pids[@]}")"
    wt__stop_pids "${pids[@]}"
}

# --- display, prefix, session --------------------------------------------

wt__start_xvfb() {
    local run=$WT_DIR/run cookie n deadline
    cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
    export XAUTHORITY=$run/Xauthority
    : >"$XAUTHORITY"
    # The server takes the cookie whatever display the entry names; clients
    # need an entry for the real number, added once Xvfb has chosen it.
    xauth -f "$XAUTHORITY" add :999 . "$cookie" || return 1
    : >"$run/display"
    wt__env
    # WT_XVFB_FBDIR: Xvfb keeps its screen there as an XWD file, for a picture.
    (exec env "${WT__ENV[@]}" Xvfb -displayfd 3 -auth "$XAUTHORITY" -nolisten tcp -noreset \
        -screen 0 1280x1024x24 ${WT_XVFB_FBDIR:+-fbdir "$WT_XVFB_FBDIR"} 3>"$run/display") >"$run/xvfb.log" 2>&1 </dev/null 9>&- &
    WT_XVFB_PID=$!
    deadline=$(($(wt_now_ms) + 30000))
    until n=$(<"$run/display") && [[ $n =~ ^[0-9]+$ ]]; do
        if ! wt__alive "$WT_XVFB_PID" || (($(wt_now_ms) > deadline)); then
            echo "Xvfb did not start:" >&2
            cat "$run/xvfb.log" >&2
            return 1
        fi
        sleep 0.05
    done
    export DISPLAY=:$n
    xauth -f "$XAUTHORITY" add "$DISPLAY" . "$cookie"
}

# Prefix settings, made at first boot. Without a window manager Wine waits
# two seconds for a managed window to be withdrawn whenever one is hidden
# (every message box, every program exit after a window); unmanaged windows
# are hidden at once, and typing into them works the same.
WT_PREFIX_SETTINGS=('HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f)
# VELM refuses Windows before 10 version 1607: the prefix says Windows 10.
WT_PREFIX_VERSION=('HKCU\Software\Wine' /v Version /t REG_SZ /d win10 /f)

# First boot makes the prefix once (no Mono or Gecko prompts), applies the
# settings and waits for the wineserver to exit so that the registry is on
# disk; the stamp marks a complete prefix, and holds the Wine version and
# the settings it was made with.
wt__prepare_prefix() {
    local stamp=$WT_DIR/prefix/$WT_STAMP_NAME version t0
    version="$(wine --version 2>/dev/null) ${WT_PREFIX_SETTINGS[*]} ${WT_PREFIX_VERSION[*]}"
    if [[ -f $stamp && $(<"$stamp") == "$version" ]]; then
        WT_PREFIX_BOOT="reused"
        return 0
    fi
    rm -rf "$WT_DIR/prefix"
    t0=$(wt_now_ms)
    wt_log "first boot of the Wine prefix in $WT_DIR/prefix"
    wt__spawn "$WT_DIR/run/wineboot.out" "$WT_DIR/run/wineboot.err" "$WT_DIR" wineboot -i
    wt__wait_pid "$WT__PID" 300 || { echo "wineboot -i failed ($WT_RC)" >&2; return 1; }
    wt__spawn "$WT_DIR/run/reg.out" "$WT_DIR/run/reg.err" "$WT_DIR" wine reg add "${WT_PREFIX_SETTINGS[@]}"
    wt__wait_pid "$WT__PID" 120 || { echo "prefix settings failed ($WT_RC)" >&2; return 1; }
    wt__spawn "$WT_DIR/run/reg.out" "$WT_DIR/run/reg.err" "$WT_DIR" wine reg add "${WT_PREFIX_VERSION[@]}"
    wt__wait_pid "$WT__PID" 120 || { echo "prefix version failed ($WT_RC)" >&2; return 1; }
    wt__spawn "$WT_DIR/run/wineboot.out" "$WT_DIR/run/wineserver-w.err" "$WT_DIR" wineserver -w
    wt__wait_pid "$WT__PID" 300 || { echo "wineserver -w failed ($WT_RC)" >&2; return 1; }
    [[ -f $WT_DIR/prefix/system.reg ]] || { echo "no registry after first boot" >&2; return 1; }
    echo "$version" >"$stamp"
    WT_PREFIX_BOOT="first boot $(($(wt_now_ms) - t0)) ms"
}

wt__build_helper() {
    local src=$WT_HERE/boxhelper.cpp exe=$WT_DIR/boxhelper.exe sum
    # Keyed by the source's content: runs from other checkouts share the
    # folder, so a modification time says nothing about which source it is.
    sum=$(sha256sum "$src" | cut -d' ' -f1)
    if [[ ! -f $exe || $(cat "$exe.sha256" 2>/dev/null) != "$sum" ]]; then
        wt_log "building boxhelper.exe"
        x86_64-w64-mingw32-g++ -std=c++20 -O2 -Wall -Wextra -municode -static -s \
            -o "$exe.tmp" "$src" -luser32 -lshell32 -lole32 -luuid && mv "$exe.tmp" "$exe" || return 1
        echo "$sum" >"$exe.sha256"
    fi
    export WT_HELPER=$exe
}

# Starts Xvfb, the prefix and a persistent wineserver, once per run.
wt_session_start() {
    local t0 tool
    t0=$(wt_now_ms)
    for tool in wine wineserver wineboot Xvfb xauth xdotool x86_64-w64-mingw32-g++ flock; do
        command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; return 1; }
    done
    mkdir -p "$WT_DIR"/{home,tmp,run} || return 1
    # One session per folder: a second run waits for the first.
    exec 9>"$WT_DIR/lock"
    flock -w 900 9 || { echo "$WT_DIR is busy" >&2; return 1; }
    rm -rf "$WT_DIR/run" "$WT_DIR/tmp" && mkdir -p "$WT_DIR"/{run/logs,run/work,tmp}
    export WT_TAG="velm-wine-$$-${EPOCHSECONDS}-$RANDOM" WT_DIR WINE_TIER_DIR=$WT_DIR
    export WT_SESSION_READY=1
    WT_SESSION_OWNER=$BASHPID
    wt__build_helper || return 1
    wt__start_xvfb || return 1
    wt__prepare_prefix || return 1
    # A persistent wineserver saves starting one per program.
    wt__spawn "$WT_DIR/run/wineserver.out" "$WT_DIR/run/wineserver.err" "$WT_DIR" wineserver -f -p
    WT_SERVER_PID=$WT__PID
    local t1
    t1=$(wt_now_ms)
    # The first program brings up Wine's helper processes under the session's tag.
    WT_SCOPE=session wt_helper ping || { echo "Wine does not start: $(cat "$WT_ERR")" >&2; return 1; }
    WT_FIRST_START_MS=$(($(wt_now_ms) - t1))
    export WT_PREFIX_BOOT WT_FIRST_START_MS
    wt_log "Wine tier up in $(($(wt_now_ms) - t0)) ms (display $DISPLAY, prefix: $WT_PREFIX_BOOT, first program start $WT_FIRST_START_MS ms)"
}

wt_session_stop() {
    [[ ${WT_SESSION_OWNER:-} == "$BASHPID" ]] || return 0
    WT_SESSION_OWNER=
    local -a pids rest
    local p
    mapfile -t pids < <(wt__tagged "VELM_WINE_TAG=$WT_TAG")
    for p in "${pids[@]}"; do
        [[ $p == "${WT_SERVER_PID:-}" || $p == "${WT_XVFB_PID:-}" ]] || rest+=("$p")
    done
    # Programs first, then the wineserver (it writes the registry), then X.
    wt__stop_pids "${rest[@]}"
    [[ -n ${WT_SERVER_PID:-} ]] && wt__stop_pids "$WT_SERVER_PID"
    [[ -n ${WT_XVFB_PID:-} ]] && wt__stop_pids "$WT_XVFB_PID"
    mapfile -t pids < <(wt__tagged "VELM_WINE_TAG=$WT_TAG")
    if ((${#pids[@]})); then
        wt_log "left over, killing: $(wt__describe "${pids[@]}")"
        kill -KILL "${pids[@]}" 2>/dev/null
    fi
    exec 9>&-
}

# --- running programs ----------------------------------------------------

wt__logfile() {
    WT__SEQ=$((${WT__SEQ:-0} + 1))
    local base=$WT_DIR/run/logs/${WT_SCOPE:-session}.$WT__SEQ.$1
    WT_OUT=$base.out
    WT_ERR=$base.err
}

wt_run() {
    local name="" secs=60 dir=$PWD OPTIND=1 opt
    local -a extra=()
    while getopts "b:t:C:e:" opt; do
        case $opt in
            b) name=$OPTARG ;;
            t) secs=$OPTARG ;;
            C) dir=$OPTARG ;;
            e) extra+=("$OPTARG") ;;
            *) echo "wt_run: bad option" >&2; return 2 ;;
        esac
    done
    shift $((OPTIND - 1))
    local exe=$1
    shift
    wt__logfile "$(basename "${exe//\\//}")"
    wt__spawn "$WT_OUT" "$WT_ERR" "$dir" "${extra[@]}" wine "$exe" "$@"
    if [[ -n $name ]]; then
        WT_BG[$name]=$WT__PID
        WT_RC=0
        return 0
    fi
    wt__wait_pid "$WT__PID" "$secs"
}

wt_pid() { echo "${WT_BG[$1]:-}"; }

wt_wait() {
    local pid=${WT_BG[$1]:-}
    [[ -n $pid ]] || { echo "wt_wait: no background program $1" >&2; WT_RC=2; return 2; }
    wt__wait_pid "$pid" "${2:-60}"
    unset "WT_BG[$1]"
    return $WT_RC
}

wt_kill() {
    local pid=${WT_BG[$1]:-}
    [[ -n $pid ]] || return 0
    wt__stop_pids "$pid"
    wait "$pid" 2>/dev/null
    unset "WT_BG[$1]"
}

wt_winpath() {
    local p=$1
    [[ $p == /* ]] || p=$PWD/$p
    printf 'Z:%s' "${p//\//\\}"
}

wt_unixpath() {
    wt_run winepath -u "$1" || return
    local p
    IFS= read -r p <"$WT_OUT"
    p=${p%$'\r'}
    printf '%s' "${p%/}"
}

wt_wait_scope_idle() {
    local deadline=$(($(wt_now_ms) + ${1:-60} * 1000)) p busy
    while :; do
        busy=
        for p in $(wt__tagged "VELM_WINE_SCOPE=$WT_SCOPE"); do
            [[ " ${WT_BG[*]} " == *" $p "* ]] || busy+=" $p"
        done
        [[ -z $busy ]] && return 0
        if (($(wt_now_ms) > deadline)); then
            WT_HELPER_ERR="still running:$busy"
            return 1
        fi
        sleep 0.1
    done
}

# wt_helper [--timeout=MS] [--stay] [--again] VERB ARGS...: WT_TEXT is the exact text output.
wt_helper() {
    local ms=20000 again=0
    local -a opts=()
    while [[ ${1:-} == --* ]]; do
        if [[ $1 == --again ]]; then
            again=1
            shift
            continue
        fi
        [[ $1 == --timeout=* ]] && ms=${1#--timeout=}
        opts+=("$1")
        shift
    done
    # Verbs that only look may be asked twice.
    case ${1:-} in
        ping | keys-down | list | cwd | env | clipboard | shell-folder | wait | gone | \
            count | find | await | edit-text | xid | owner | client-origin | \
            is-foreground | layout | foreground | font | buttons | rows | \
            shown-rows | window-text | text) again=1 ;;
    esac
    local try
    for try in 1 2; do
        wt__helper_once "$ms" "${opts[@]}" "$@" && return 0
        # Once in a long while a Wine process hangs or ends where none of
        # its own code runs (it says nothing, and is stopped by our timeout
        # or by Wine); a call that may be repeated gets a second run, and
        # the record says so. A failure the helper reports is an answer.
        [[ $WT_HELPER_ERR == "boxhelper exit $WT_RC without"* ]] && ((again && try == 1)) || break
        wt_log "boxhelper $* ended (exit $WT_RC) without a word of its own; asked once more"
    done
    return $WT_RC
}

# wt__helper_once MS OPTS... VERB ARGS...: one run of the helper.
wt__helper_once() {
    local ms=$1
    shift
    local out=$WT_DIR/run/helper.$BASHPID.txt
    rm -f "$out"
    local -a opts=()
    while [[ ${1:-} == --* ]]; do opts+=("$1"); shift; done
    wt_run -t $((ms / 1000 + 30)) "$WT_HELPER" "${opts[@]}" "--out=$(wt_winpath "$out")" "$@"
    WT_TEXT=
    [[ -f $out ]] && IFS= read -r -d '' WT_TEXT <"$out"
    WT_HELPER_ERR=
    if ((WT_RC)); then
        WT_HELPER_ERR=$(grep -a '^boxhelper:' "$WT_ERR" | tail -n 3)
        if [[ -z $WT_HELPER_ERR ]]; then
            WT_HELPER_ERR="boxhelper exit $WT_RC without a message of its own: $(tail -c 300 "$WT_ERR")"
            wt__log_windows
        fi
    fi
    return $WT_RC
}

# The helper ended without saying why (something outside it ended it):
# the windows that exist right after go to the test's output, for the
# record, leaving the failed call's WT_RC and WT_ERR as they were.
wt__log_windows() {
    local rc=$WT_RC err=$WT_ERR out=$WT_DIR/run/windows.$BASHPID.txt
    rm -f "$out"
    wt_run -t 30 "$WT_HELPER" "--out=$(wt_winpath "$out")" list
    if [[ -f $out ]]; then
        wt_log "windows right after: $(tr '\n' ';' <"$out")"
    else
        wt_log "and listing the windows right after failed too (exit $WT_RC)"
    fi
    WT_RC=$rc WT_ERR=$err
}

wt_box_wait() { wt_helper --timeout=$((${2:-30} * 1000)) wait "title:$1"; }
wt_box_press() { wt_helper --timeout=$((${3:-30} * 1000)) press "title:$1" "$2"; }
wt_box_gone() { wt_helper --timeout=$((${2:-30} * 1000)) gone "title:$1"; }
wt_control_text() { wt_helper --timeout=$((${3:-30} * 1000)) text "title:$1" "$2"; }
wt_send() { wt_helper send "$@"; }
wt_post() { wt_helper post "$@"; }
wt_quit() { wt_helper quit "$@"; }

# --- notepad and typing --------------------------------------------------

wt_notepad_start() {
    local try pid
    for try in 1 2; do
        wt_run -b notepad 'C:\windows\system32\notepad.exe'
        pid=$(wt_pid notepad)
        wt_helper --timeout=15000 wait class:Notepad && break
        # Once in a long while Wine starts notepad without its window ever
        # showing. Notepad is the subject we type into, not what is tested,
        # so it gets a second start; what was there goes to the output.
        wt_log "notepad's window did not show in 15 s ($WT_HELPER_ERR; notepad $(wt__alive "$pid" && echo running || echo gone))"
        wt__log_windows
        wt_kill notepad
        ((try == 2)) && return 1
    done
    wt_focus class:Notepad || return
    # Wine follows the X keymap only after its first key event.
    xdotool key --clearmodifiers shift
    sleep 0.3
    wt_focus class:Notepad
}

wt_notepad_stop() { wt_kill notepad; }

# Notepad, then velm-wine.exe with its working directory DIR (its velmrc and
# its log "velm.log" there), running beside it; WT_TEXT is VELM's window.
wt_velm_beside_notepad() {
    wt_check "notepad is up" wt_notepad_start || return
    wt_run -b velm -C "$1" "$VELM_BUILD_WIN_DIR/velm-wine.exe" velm.log
    wt_check "velm-wine.exe's hidden window exists" wt_helper --timeout=20000 await class:VELMWindow
}

# A test that changes the X keymap gives the other tests back the US keymap
# they type on, however it ends (the harness's own end of test runs after).
wt_keymap_us_at_end() {
    trap 'setxkbmap -display "$DISPLAY" -layout us 2>/dev/null; wt__test_end' EXIT
}

# Without a window manager the X focus and Wine's foreground window are
# separate, and keys only arrive when both point at the window.
wt_focus() {
    local target=$1 xid focus
    wt_helper xid "$target" || return
    xid=$WT_TEXT
    if [[ ! $xid =~ ^[1-9][0-9]*$ ]]; then
        WT_HELPER_ERR="no X window id for $target (got $(printf %q "$xid"))"
        WT_RC=1
        return 1
    fi
    for _ in 1 2 3 4 5; do
        timeout 10 xdotool windowfocus --sync "$xid" 2>/dev/null
        wt_helper --timeout=5000 foreground "$target"
        focus=$(xdotool getwindowfocus 2>/dev/null)
        if [[ $focus == "$xid" ]] && wt_helper --timeout=2000 is-foreground "$target"; then
            WT_RC=0
            return 0
        fi
        sleep 0.3
    done
    WT_HELPER_ERR="focus not on $target (X focus $focus, window $xid): $WT_HELPER_ERR"
    WT_RC=1
    return 1
}

wt_type() { xdotool type --delay 40 -- "$1"; }
wt_keys() { xdotool key --delay 40 -- "$@"; }
wt_notepad_text() { wt_helper edit-text class:Notepad; }

# With QUIET, the wait also ends once the text has not grown for QUIET
# seconds: a long burst into Wine's notepad, which takes injected
# characters slowly, and more than twice as slowly on a busy machine, is
# waited for while it still arrives, and asked for less often.
wt_notepad_wait() {
    local want=$1 start now grew last=-1 quiet=${3:-} pause=0.1
    start=$(wt_now_ms) grew=$start
    [[ -n $quiet ]] && pause=0.5
    while :; do
        wt_notepad_text && [[ $WT_TEXT == "$want" ]] && return 0
        now=$(wt_now_ms)
        if ((${#WT_TEXT} != last)); then
            last=${#WT_TEXT} grew=$now
        fi
        if ((now - start > ${2:-5} * 1000)) || { [[ -n $quiet ]] && ((now - grew > quiet * 1000)); }; then
            WT_RC=1
            return 1
        fi
        sleep "$pause"
    done
}

# What notepad holds so far, for wt_keys_add; a test sets it after clearing.
WT_EXPECTED=
wt_keys_add() {
    local what=$1 added=$2
    shift 2
    xdotool key --delay 40 -- "$@"
    WT_EXPECTED+=$added
    wt_notepad_wait "$WT_EXPECTED" 5
    wt_eq "$what" "$WT_EXPECTED" "$WT_TEXT"
}

# A key's down and up, and the next key, come 30 ms apart: the program
# under test handles each event long before that, so the order in which it
# sees them is the order typed.
wt_press() {
    local -a chain=()
    local k
    for k; do chain+=(keydown "$k" sleep 0.03 keyup "$k" sleep 0.03); done
    xdotool "${chain[@]}"
}

wt_log_wait() {
    local file=$1 re=$2 deadline=$(($(wt_now_ms) + ${3:-10} * 1000))
    until [[ -f $file ]] && grep -qxE -- "$re" "$file"; do
        (($(wt_now_ms) > deadline)) && return 1
        sleep 0.1
    done
}

# --- the tray icon ---------------------------------------------------------

WM_TRAY_NOTIFY=0x8001

wt_tray_menu() {
    local button=$1 xid
    shift
    xdotool mousemove 300 300
    wt_post class:VELMWindow "$WM_TRAY_NOTIFY" 42 "$button" || return
    wt_helper --timeout=10000 wait 'class:#32768' || return
    wt_helper xid 'class:#32768' && xid=$WT_TEXT
    # Without a window manager the keys go where the X focus is.
    [[ -n ${xid:-} ]] && timeout 5 xdotool windowfocus "$xid" 2>/dev/null
    sleep 0.1
    xdotool key --delay 60 "$@"
    wt_helper --timeout=5000 gone 'class:#32768'
}

# Without a notification area on the display, Wine's explorer shows the
# icons in a window of its own, "Wine System Tray", the first icon at the
# left of its client area; its tooltip is a tooltips_class32 window, shown
# while the pointer rests there. Without a window manager nothing keeps
# that window on top, as a taskbar is, so it is raised first (which moves
# neither the X focus nor Wine's foreground). Pointer moves reach no
# keyboard hook and move no focus either.
# The tray icon's spot on the screen, raised; then the pointer comes to rest
# on it, as a person's does before a tooltip shows.
wt__tray_spot() {
    local origin
    wt_helper xid "title:Wine System Tray" || return
    timeout 5 xdotool windowraise "$WT_TEXT" 2>/dev/null
    wt_helper client-origin "title:Wine System Tray" || return
    origin=$WT_TEXT
    WT__TRAY_X=$((${origin% *} + 9)) WT__TRAY_Y=$((${origin#* } + 9))
}

wt__tray_hover() {
    xdotool mousemove 300 300
    sleep 0.2
    xdotool mousemove "$WT__TRAY_X" "$WT__TRAY_Y"
    sleep 0.1
    xdotool mousemove $((WT__TRAY_X + 1)) "$WT__TRAY_Y"
}

wt_tray_tip() {
    wt__tray_spot || return
    for _ in 1 2 3; do
        wt__tray_hover
        if wt_helper --timeout=3000 window-text class:tooltips_class32; then
            xdotool mousemove 300 300
            return 0
        fi
    done
    xdotool mousemove 300 300
    return 1
}

wt_tip_watch() {
    local ms=$1 deadline
    WT_TIP_OUT=$WT_DIR/run/tipwatch.$BASHPID.txt
    rm -f "$WT_TIP_OUT"
    wt__tray_spot || return
    wt_run -b tipwatch -t $((ms / 1000 + 40)) "$WT_HELPER" --timeout=20000 \
        "--out=$(wt_winpath "$WT_TIP_OUT")" watch-text class:tooltips_class32 "$ms"
    for _ in 1 2 3 4; do
        wt__tray_hover
        deadline=$(($(wt_now_ms) + 4000))
        until [[ -s $WT_TIP_OUT ]] || (($(wt_now_ms) > deadline)); do sleep 0.05; done
        [[ -s $WT_TIP_OUT ]] && return 0
    done
    WT_HELPER_ERR="the tray icon's tooltip did not show"
    wt_kill tipwatch
    return 1
}

wt_tip_watched() {
    WT_TEXT=
    wt_wait tipwatch 60
    xdotool mousemove 300 300
    [[ -f $WT_TIP_OUT ]] && IFS= read -r -d '' WT_TEXT <"$WT_TIP_OUT"
    ((WT_RC == 0))
}

# --- checks --------------------------------------------------------------

wt_ok() { WT_PASSED=$((WT_PASSED + 1)); printf 'ok - %s\n' "$1"; }
wt_fail() { WT_FAILED=$((WT_FAILED + 1)); printf 'FAIL: %s: %s\n' "$1" "$2"; }
wt_check() {
    local what=$1
    shift
    if "$@"; then
        wt_ok "$what"
    else
        wt_fail "$what" "failed: $*${WT_HELPER_ERR:+ ($WT_HELPER_ERR)}"
        return 1
    fi
}
wt_known() {
    if [[ $3 == "$4" ]]; then
        wt_fail "$1" "the known fault is gone ($2): drop the mark"
    else
        printf 'known fault - %s: %s (expected %q, got %q)\n' "$1" "$2" "$3" "$4"
    fi
}
wt_eq() {
    if [[ $2 == "$3" ]]; then wt_ok "$1"; else wt_fail "$1" "expected $(printf %q "$2"), got $(printf %q "$3")"; fi
}
wt_match() {
    if [[ $3 =~ $2 ]]; then wt_ok "$1"; else wt_fail "$1" "$(printf %q "$3") does not match /$2/"; fi
}
wt_rc() {
    if [[ $WT_RC == "$2" ]]; then wt_ok "$1"; else wt_fail "$1" "exit code $WT_RC, expected $2${WT_HELPER_ERR:+ ($WT_HELPER_ERR)}"; fi
}
wt_no_file() {
    if [[ ! -e $2 ]]; then wt_ok "$1"; else wt_fail "$1" "$2 exists"; fi
}
wt_lines() {
    local what=$1 file=$2 i=0
    shift 2
    [[ -f $file ]] || { wt_fail "$what" "no file $file"; return 1; }
    local -a got
    mapfile -t got <"$file"
    for ((i = 0; i < $# || i < ${#got[@]}; i++)); do
        local want=${*:i+1:1} line=${got[i]-}
        if ((i >= $#)); then wt_fail "$what" "extra line $((i + 1)): $(printf %q "$line")"; return 1; fi
        if ((i >= ${#got[@]})); then wt_fail "$what" "missing line $((i + 1)) /$want/"; return 1; fi
        [[ $line =~ ^($want)$ ]] || { wt_fail "$what" "line $((i + 1)) $(printf %q "$line") does not match /$want/"; return 1; }
    done
    wt_ok "$what"
}

wt_text_file() {
    local what=$1 file=$2
    [[ -f $file ]] || { wt_fail "$what" "no file $file"; return 1; }
    if [[ $(head -c 3 "$file" | od -An -tx1 | tr -d ' ') == efbbbf ]]; then
        wt_fail "$what" "starts with a byte-order mark"
    elif ! iconv -f UTF-8 -t UTF-8 "$file" >/dev/null 2>&1; then
        wt_fail "$what" "not valid UTF-8"
    elif LC_ALL=C grep -q $'\r' "$file"; then
        wt_fail "$what" "holds a CR"
    elif [[ -s $file && $(tail -c 1 "$file" | od -An -tx1 | tr -d ' ') != 0a ]]; then
        wt_fail "$what" "does not end with LF"
    else
        wt_ok "$what"
    fi
}

wt_re() {
    local s=$1 out="" c i
    for ((i = 0; i < ${#s}; i++)); do
        c=${s:i:1}
        case $c in
            '[' | ']' | '\' | '.' | '^' | '$' | '*' | '+' | '?' | '(' | ')' | '{' | '}' | '|') out+="\\$c" ;;
            *) out+=$c ;;
        esac
    done
    printf '%s' "$out"
}

wt_expect_box() {
    local what=$1 name=$2 title=$3 text=$4
    shift 4
    local want pid=${WT_BG[$name]:-} deadline=$(($(wt_now_ms) + 30000))
    until wt_helper --timeout=1000 wait "title:$title"; do
        if [[ -z $pid ]] || ! wt__alive "$pid"; then
            wt_fail "$what" "$name ended without showing a box titled $title"
            return 1
        fi
        if (($(wt_now_ms) > deadline)); then
            wt_fail "$what" "no box titled $title within 30 s"
            return 1
        fi
    done
    wt_eq "$what: its text" "$text" "$WT_TEXT"
    printf -v want '%s\n' "$@"
    wt_helper buttons "title:$title"
    wt_eq "$what: its buttons" "$want" "$WT_TEXT"
    wt_helper owner "title:$title" || wt_log "owner of $title: ${WT_HELPER_ERR:-exit $WT_RC}"
    wt_eq "$what: it has no owner window" 0 "$WT_TEXT"
}

# --- test life cycle -----------------------------------------------------

wt__test_end() {
    local status=$? b
    for b in "${!WT_BG[@]}"; do wt_kill "$b"; done
    [[ -n ${WT_SCOPE:-} ]] && wt_stop_scope "$WT_SCOPE"
    if [[ -n ${WT_RESULTS:-} ]]; then
        echo "$WT_PASSED $WT_FAILED" >"$WT_RESULTS"
    fi
    if [[ ${WT_SESSION_OWNER:-} == "$BASHPID" ]]; then
        wt_session_stop
        echo "$WT_PASSED passed, $WT_FAILED failed"
    fi
    ((status)) || status=$((WT_FAILED > 0))
    exit "$status"
}

if [[ ${WT_ROLE:-} != runner ]]; then
    VELM_BUILD_WIN_DIR=${VELM_BUILD_WIN_DIR:-${1:-}}
    trap 'exit 130' INT TERM
    trap 'wt__test_end' EXIT
    if [[ -z ${WT_SESSION_READY:-} ]]; then
        wt_session_start || exit 1
        WT_SCOPE=standalone-$$
    fi
    WT_WORK=$WT_DIR/run/work/${WT_SCOPE}
    rm -rf "$WT_WORK" && mkdir -p "$WT_WORK"
fi

# The Sequences window, its filter field and its list, by control id.
WT_SEQUENCES="Sequences - VELM"
WT_SEQUENCES_FILTER=502
WT_SEQUENCES_LIST=503

# wt_sequences_open: choose "Sequences…" in the tray menu and give the
# window the X focus (a shown window becomes Wine's foreground, the X focus
# stays put); keys are typed once the filter field has the keyboard focus,
# as a person waits for the caret.
wt_sequences_open() {
    wt_tray_menu 0x205 Down Down Down Return &&
        wt_box_wait "$WT_SEQUENCES" &&
        wt_focus "title:$WT_SEQUENCES" || return
    for _ in $(seq 50); do
        wt_helper focus "title:$WT_SEQUENCES" && [[ $WT_TEXT == "$WT_SEQUENCES_FILTER" ]] && return 0
        sleep 0.1
    done
    return 1
}

# wt_sequences_list_is WHAT LINE...: the window's list holds exactly these
# rows, within 5 s.
wt_sequences_list_is() {
    local what=$1 want
    shift
    want=$(printf '%s\n' "$@")
    for _ in $(seq 50); do
        wt_helper rows "title:$WT_SEQUENCES" "$WT_SEQUENCES_LIST" && [[ ${WT_TEXT%$'\n'} == "$want" ]] && break
        sleep 0.1
    done
    wt_eq "$what" "$want" "${WT_TEXT%$'\n'}"
}
