#!/usr/bin/env bash
# Runs the Windows host (cross-compiled with mingw-w64) under Wine against the stand-in engine,
# plug-ins and dwmapi, and checks what they recorded. Usage: run_wine_tests.sh WINDOWS_BUILD_DIR
# Everything happens in a fresh Wine prefix in a temporary folder; every wine call runs under
# timeout; the prefix's wineserver is ended and nothing of the run is left behind.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:?usage: run_wine_tests.sh WINDOWS_BUILD_DIR}"
. "$here/engine_calls.sh"

skip() {
  echo "SKIPPED: $*"
  exit 77
}
command -v wine >/dev/null || skip "wine is not installed (scripts/setup.sh installs wine and wine64)"
command -v wineserver >/dev/null || skip "wineserver is not installed (scripts/setup.sh installs wine64)"
command -v Xvfb >/dev/null || skip "Xvfb is not installed (scripts/setup.sh installs xvfb)"
for f in bin/tavlopos.exe standin/dwmapi.dll standin/data/tavlo_engine.dll standin/tavlo_test_launcher.exe; do
  [ -f "$build/$f" ] || { echo "FAIL: $build/$f was not built"; exit 1; }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/tavlo-wine.XXXXXX")"
export WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDEBUG=-all LANG=C.UTF-8
export WINEDLLOVERRIDES="mscoree,mshtml=;dwmapi=n,b"
unset WINESERVER WINELOADER
xvfb_pid=""
cleanup() {
  timeout 30 wineserver -k >/dev/null 2>&1
  timeout 30 wineserver -w >/dev/null 2>&1
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  # Anything still running with this prefix is ours: report it and end it by its id.
  local left=""
  for environ in /proc/[0-9]*/environ; do
    if { tr '\0' '\n' <"$environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
      pid="${environ#/proc/}"
      pid="${pid%/environ}"
      [ "$pid" = "$$" ] && continue
      [ "$pid" = "$BASHPID" ] && continue
      left="$left $pid"
      kill -9 "$pid" 2>/dev/null
    fi
  done
  rm -rf "$work"
  if [ -n "$left" ]; then
    echo "FAIL: processes left running:$left"
    exit 1
  fi
}
trap cleanup EXIT

# A screen larger than any window under test: Wine shrinks windows that do not fit.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 3840x2160x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 30 display <"$work/display" || { echo "FAIL: Xvfb did not start"; exit 1; }
export DISPLAY=":$display"

timeout 120 wine wineboot --init >/dev/null 2>&1 || { echo "FAIL: wineboot --init"; exit 1; }
# No window manager wait on every destroy, no crash dialog that would hang the run.
cat >"$work/settings.reg" <<'REG'
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Managed"="N"

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000
REG
timeout 60 wine reg import 'Z:'"${work//\//\\}"'\settings.reg' >/dev/null 2>&1 || { echo "FAIL: registry settings"; exit 1; }

# The program folder as shipped: tavlopos.exe with data\ beside it (and the dwmapi stand-in).
program="$work/program"
mkdir -p "$program/data"
cp "$build/bin/tavlopos.exe" "$build/standin/dwmapi.dll" "$program/"
cp "$build"/standin/data/*.dll "$program/data/"
cp "$build/standin/tavlo_test_launcher.exe" "$work/"

log="$work/calls.log"
export TAVLO_STANDIN_LOG="Z:${log//\//\\}"
failures=0
check() { # check DESCRIPTION COMMAND...
  if "${@:2}"; then
    echo "ok:   $1"
  else
    echo "FAIL: $1"
    failures=$((failures + 1))
  fi
}
has() { grep -qF -- "$1" "$log"; }
hasnt() { ! grep -qF -- "$1" "$log"; }
# The line numbers of the first lines holding $1 and $2: $1 comes first.
before() {
  local a b
  a="$(grep -nF -m1 -- "$1" "$log" | cut -d: -f1)"
  b="$(grep -nF -m1 -- "$2" "$log" | cut -d: -f1)"
  [ -n "$a" ] && [ -n "$b" ] && [ "$a" -lt "$b" ]
}
# Runs the program from outside its folder: SCENARIO then the program's arguments.
status=0
run() {
  local scenario="$1"
  shift
  rm -f "$log"
  (cd "$work" && TAVLO_STANDIN_SCENARIO="$scenario" timeout 30 wine "$program/tavlopos.exe" "$@" \
    >"$work/stdout" 2>"$work/stderr")
  status=$?
}
set_dword() { # set_dword KEY NAME VALUE
  timeout 30 wine reg add "$1" /v "$2" /t REG_DWORD /d "$3" /f >/dev/null 2>&1
}

echo "== start-up, arguments, engine calls and shutdown at 96 DPI"
run close a "b c"
check "closing the window ends with exit code 0" test "$status" -eq 0
check "the two arguments reach the engine exactly, without the program name" \
  has 'argc=2 argv=["a","b c"]'
check "the engine gets relative data paths and an empty entry point" \
  has 'assets_path="data\\assets" icu_data_path="data\\icudtl.dat" app_library_path="data\\app.so" entry_point=""'
check "the engine calls and plug-in registrations come in the expected order" \
  diff <(engine_calls "$log") "$here/engine_calls.expected"
check "the DPI is asked for the monitor nearest the origin" has 'TavloGetDpiForMonitor monitor='
check "  ... and it is that monitor" has 'nearest_origin=1 -> 96'
check "no console is opened without a parent one" has 'process console=0 stdout_console=0 stderr_console=0'
check "  ... and the engine's streams are not re-synchronised" hasnt 'TavloEngineResyncOutputStreams'
check "the manifest makes the process per-monitor DPI aware" has 'dpi_awareness=2'
check "the window is hidden until the first frame" has 'frame-drawn top_visible=0'
check "  ... and shown by the next-frame callback" has 'frame-callback-returned top_visible=1'
check "the engine sees WM_DESTROY before its controller is freed" \
  before 'message=WM_DESTROY' 'TavloViewControllerDestroy'
check "WM_CLOSE came before WM_DESTROY" before 'message=WM_CLOSE' 'message=WM_DESTROY'
check "without the registry value the title bar is left alone" hasnt 'DwmSetWindowAttribute'

echo "== resources"
version="$(cd "$work" && timeout 30 wine "$work/tavlo_test_launcher.exe" --version-info \
  "Z:${program//\//\\}\\tavlopos.exe" 2>/dev/null | tr -d '\r')"
expected_version="translation=040904e4
CompanyName=com.tavlopos
FileDescription=tavlopos
FileVersion=1.0.0+1
InternalName=tavlopos
OriginalFilename=tavlopos.exe
ProductName=tavlopos
ProductVersion=1.0.0+1"
check "the version block (US English, code page 1252) as Windows reads it" test "$version" = "$expected_version"
manifest="$(strings "$program/tavlopos.exe" | tr -d '\n')"
for part in '<dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">PerMonitorV2</dpiAwareness>' \
  '<requestedExecutionLevel level="asInvoker" uiAccess="false"/>' \
  '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}' '{1f676c76-80e1-4239-95bb-83d0f6d0da78}' \
  '{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}' '{35138b9a-5d96-4fbd-8e2d-a2440225f93a}'; do
  check "the manifest holds $part" grep -qF -- "$part" <<<"$manifest"
done

echo "== started under a debugger without a parent console"
rm -f "$log"
(cd "$work" && TAVLO_STANDIN_SCENARIO=close timeout 30 wine "$work/tavlo_test_launcher.exe" --debug \
  "Z:${program//\//\\}\\tavlopos.exe" >"$work/stdout" 2>"$work/stderr")
status=$?
check "a console is opened and standard output and error go to it" \
  has 'process console=1 stdout_console=1 stderr_console=1'
check "  ... and the engine re-synchronises its streams first" \
  before 'TavloEngineResyncOutputStreams' 'TavloViewControllerCreate'
check "  ... and closing still ends with exit code 0" test "$status" -eq 0

echo "== an argument that cannot be converted to UTF-8"
rm -f "$log"
(cd "$work" && TAVLO_STANDIN_SCENARIO=close timeout 30 wine "$work/tavlo_test_launcher.exe" --plain \
  "Z:${program//\//\\}\\tavlopos.exe" a "{lone-surrogate}" "b c" >"$work/stdout" 2>"$work/stderr")
status=$?
check "an empty text takes its place, the others arrive unchanged" has 'argc=3 argv=["a","","b c"]'
check "  ... and closing ends with exit code 0" test "$status" -eq 0

echo "== the window at each DPI (Wine's DPI setting)"
for row in "96 10,10,1280x720" "120 12,12,1600x900" "144 15,15,1920x1080" "168 17,17,2240x1260"; do
  dpi="${row% *}"
  rect="${row#* }"
  set_dword 'HKCU\Control Panel\Desktop' LogPixels "$dpi"
  run state,close
  check "at $dpi DPI the engine reports $dpi" has "nearest_origin=1 -> $dpi"
  check "at $dpi DPI the window is created at $rect" has "visible=1 rect=$rect "
  if [ "$dpi" = 96 ]; then
    check "the window's class, title, icon and class style" \
      has 'class=HOST_RUNNER_WIN32_WINDOW title=tavlopos visible=1'
    check "  ... class style 3 and icon 101 loaded" grep -qE 'class_style=0x3 icon=1$' "$log"
    state="$(grep -m1 '^state ' "$log")"
    client="$(sed -E 's/.* client=([^ ]+) .*/\1/' <<<"$state")"
    view="$(sed -E 's/.* view=([^ ]+) .*/\1/' <<<"$state")"
    check "the engine's view fills the client area, is a child of the window and has the focus" \
      test "$client" = "$view" -a -n "$client" -a "${state/view_parent_is_top=1 focus_is_view=1/}" != "$state"
    style=$(( $(sed -E 's/.* style=(0x[0-9a-f]+) .*/\1/' <<<"$state") ))
    check "the window is an overlapped window" test $((style & 0x00cf0000)) -eq $((0x00cf0000))
  fi
done
set_dword 'HKCU\Control Panel\Desktop' LogPixels 96

echo "== messages: the engine first, WM_FONTCHANGE, WM_DPICHANGED"
run fontchange,dpichanged,close
check "WM_FONTCHANGE goes to the engine first" has 'message=WM_FONTCHANGE'
check "  ... and then the engine reloads the system fonts" \
  before 'message=WM_FONTCHANGE' 'TavloEngineReloadSystemFonts'
check "WM_DPICHANGED applies the suggested rectangle" has 'after-dpichanged class=HOST_RUNNER_WIN32_WINDOW title=tavlopos visible=1 rect=100,50,1600x900 '
check "  ... and the view follows the new client size" \
  bash -c "grep -m1 '^after-dpichanged' '$log' | grep -qE ' client=0,0,([0-9]+x[0-9]+) view=0,0,\\1 '"
run swallow-close,close,state,close
check "a message the engine handles skips the default processing" has 'message=WM_CLOSE wparam=0 lparam=0 -> handled=1'
check "  ... so the first WM_CLOSE leaves the window open" \
  before 'state class=HOST_RUNNER_WIN32_WINDOW title=tavlopos visible=1' 'message=WM_DESTROY'
check "  ... and the second one closes it with exit code 0" test "$status" -eq 0

echo "== the title-bar theme"
set_dword 'HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize' AppsUseLightTheme 1
run dark,dark-setting,light-setting,light,close
themes="$(grep -E '^(step|DwmSetWindowAttribute)' "$log" | sed -E 's/^DwmSetWindowAttribute window=[^ ]+ /dwm /')"
expected_themes="dwm attribute=20 value=0 size=4
step dark
dwm attribute=20 value=1 size=4
step dark-setting
step light-setting
step light
dwm attribute=20 value=0 size=4
step close"
check "the title bar follows the registry at creation and on the colourisation message only" \
  test "$themes" = "$expected_themes"
check "  ... WM_SETTINGCHANGE reached the engine and changed nothing" has 'message=WM_SETTINGCHANGE'

echo "== failed starts"
run no-frame,state,close
check "without a first frame the window stays hidden and the program keeps running" \
  has 'state class=HOST_RUNNER_WIN32_WINDOW title=tavlopos visible=0'
for flag in no-view no-engine no-controller; do
  run "$flag"
  check "$flag: exit code 1" test "$status" -eq 1
  check "$flag: no plug-ins, no frame, no message loop" \
    bash -c "! grep -qE '^(plugin|TavloViewControllerForceRedraw|frame-)' '$log'"
  if [ "$flag" != no-controller ]; then
    check "$flag: the controller is freed" has 'TavloViewControllerDestroy controller='
  fi
done
rm -rf "$program/data"
run close
check "without the engine library: exit code 1" test "$status" -eq 1
check "  ... with a message naming it" grep -q 'cannot load .*data\\tavlo_engine.dll' "$work/stderr"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all Windows host checks passed"
