#!/usr/bin/env bash
# The Windows packages as a user installs them, under Wine:
# - the installer checks for the Visual C++ runtime tensorflowlite_c.dll needs: with it hidden,
#   the interactive installer says so in a box naming Microsoft's redistributable and address,
#   opens that address on Yes and goes on to its pages; with it present, no box; a silent run
#   with it hidden shows nothing and installs (status 0);
# - the installer's silent run (/S) puts the program files, the Start-menu and Startup
#   shortcuts and the Apps & features key in place under the user's own folders, and starts
#   nothing;
# - the installed Plumbline.exe starts and, with no webcam, shows the "Plumbline" box and ends
#   with status 1; while it runs, the installer gives up (status 2) and changes nothing;
# - a second run upgrades in place and keeps a removed Startup shortcut removed;
# - it runs no uninstaller but the one its own key records beside Plumbline.exe: pointed at
#   another program's folder (a stand-in Uninstall.exe that notes being run), or where the key
#   names a folder without Plumbline.exe, it ends with status 3 and runs and changes nothing;
# - the interactive installer goes through its welcome, components and folder pages to the
#   finish page, where "Start Plumbline" is ticked: Finish then starts the installed program,
#   with the installer's limited token; unticked, nothing runs once the installer has ended;
#   run elevated, the finish page offers no start, says why, and Finish starts nothing;
# - the silent uninstall removes program files, shortcuts and key, and leaves the per-user
#   folder with a settings.json byte-identical;
# - the zip, unpacked into a folder whose path has spaces and non-ASCII characters, runs from
#   there and uses its own models\ without downloading;
# - made again later from the same build, both packages are the same bytes.
source "$(dirname "$0")/wine_lib.sh"
SOURCE_DIR=$WINE_TESTS_ROOT
source "$SOURCE_DIR/tests/e2e/gui_lib.sh"

# The packages are made from a copy of the build's deployed folder, in the test's own folder:
# the packaging's work folder and the touched files below stay out of the build, which other
# tests read meanwhile.
build="$E2E_TMP/build"
mkdir -p "$build/dist"
cp -a "$BUILD_DIR/dist/Plumbline" "$build/dist/"
cp -a "$BUILD_DIR/CMakeCache.txt" "$BUILD_DIR/plumbline.ico" "$build/"
out="$E2E_TMP/out"
"$SOURCE_DIR/packaging/windows/make_packages.sh" "$build" "$out" >"$E2E_TMP/package.log" 2>&1 \
  || { cat "$E2E_TMP/package.log" >&2; fail "the packages could not be made"; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
setup="$out/Plumbline-$version-setup.exe"
zip="$out/Plumbline-$version-win64.zip"
[ -f "$setup" ] && [ -f "$zip" ] || fail "no Plumbline-$version-setup.exe and -win64.zip"

# Nothing of the moment they are made gets into them: made again a while later, from files
# touched since, they are the same bytes.
sleep 2
find "$build/dist/Plumbline" -exec touch {} +
"$SOURCE_DIR/packaging/windows/make_packages.sh" "$build" "$E2E_TMP/again" >"$E2E_TMP/package.log" 2>&1 \
  || { cat "$E2E_TMP/package.log" >&2; fail "the packages could not be made again"; }
for f in "$setup" "$zip"; do
  cmp "$f" "$E2E_TMP/again/$(basename "$f")" || fail "$(basename "$f") made again differs"
done
echo "ok: the packages made again are the same bytes"

# The zip holds the folder Plumbline\ with the program, its libraries, plugins, model and
# licences; not the developer tools.
unzip -Z1 "$zip" | grep -v '/$' | sort >"$E2E_TMP/zip.list"
for f in Plumbline.exe tensorflowlite_c.dll Qt6Core.dll platforms/qwindows.dll models/pose_landmarker_lite.task LICENSE.txt \
         licences/Qt.txt licences/OpenCV.txt licences/TensorFlow-Lite-and-pose-model.txt licences/Apache-2.0.txt; do
  grep -qx "Plumbline/$f" "$E2E_TMP/zip.list" || fail "the zip lacks Plumbline/$f"
done
# The Windows style: Qt 6.4's Vista plugin, or Qt 6.7 on's that holds the Vista and Windows 11 ones.
grep -qx 'Plumbline/styles/\(qwindowsvistastyle\|qmodernwindowsstyle\)\.dll' "$E2E_TMP/zip.list" || fail "the zip has no Windows style plugin"
! grep -q -e 'plumbline-replay' -e 'plumbline-pose' -e '^[^P]' "$E2E_TMP/zip.list" || fail "the zip holds more than the program's folder"
unzip -p "$zip" Plumbline/LICENSE.txt | tr -d '\r' | cmp -s - "$SOURCE_DIR/LICENSE" || fail "the zip's LICENSE.txt is not LICENSE"
echo "ok: zip contents"

start_x --wm
start_wine
la="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local"
menu="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
inst="$la/Programs/Plumbline"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Plumbline'
reg_value() { wine reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$1 *REG_[A-Z_]* *//p"; }
camera_message="Could not open webcam. Check that it's connected and not in use by another app."

# Settings of an earlier run, with Windows line ends.
mkdir -p "$la/Plumbline"
printf '{\r\n  "deviation_threshold_degrees": 20,\r\n  "calibration_seconds": 5\r\n}' >"$la/Plumbline/settings.json"
cp "$la/Plumbline/settings.json" "$E2E_TMP/settings.before"

# The prefix's server stays up for the whole test, so "every program has ended" is asked of the
# prefix's process list: an installer or uninstaller may leave a copy of itself running.
programs_end() { wait_for "$1" wine_programs_ended || fail "$2"; }
# The silent installer; its exit status is setup_status.
run_setup() {
  setup_status=0
  wine "$setup" /S || setup_status=$?
  programs_end 60 "a program still runs after the silent installer ended"
}

# --- The Visual C++ runtime check ------------------------------------------------------------
# Wine has its own builtin runtime; disabling those DLLs makes it missing, as on a Windows
# machine without the redistributable. A small Windows program checks that first the way the
# installer does, then reads the installer's windows and clicks their buttons.
vc_dlls=(MSVCP140.dll VCRUNTIME140.dll VCRUNTIME140_1.dll)
probe=$(win_exe win-probe.exe)
# The browser is a stand-in that notes the address it is asked to open; Wine's own, which hands
# addresses to the host's browser, stays off.
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winebrowser.exe=d"
wine reg add 'HKCR\https\shell\open\command' /ve /f \
  /d "\"$(winpath "$probe")\" record \"$(winpath "$E2E_TMP/browser.txt")\" \"%1\"" >/dev/null 2>&1 \
  || fail "could not register the browser stand-in"
no_vc_runtime="$WINEDLLOVERRIDES;vcruntime140,vcruntime140_1,msvcp140=d"
wine "$probe" load "${vc_dlls[@]}" >/dev/null || fail "the Visual C++ runtime does not load in Wine"
status=0
WINEDLLOVERRIDES=$no_vc_runtime wine "$probe" load "${vc_dlls[@]}" >/dev/null || status=$?
[ "$status" -eq 3 ] || fail "with the runtime disabled, $((3 - status)) of its DLLs still load in Wine"
wizard="Plumbline Setup"
window_texts() { wine "$probe" texts "$1" 30 | tr -d '\r'; }
press() { wine "$probe" press "$1" "$2" || fail "no button $2 in '$1'"; }
installer_ends() {
  wait_for 20 job_ended "$1" || fail "the installer did not end"
  wait "$1" || true
  programs_end 30 "a program still runs after the installer ended"
}

WINEDLLOVERRIDES=$no_vc_runtime wine "$setup" >/dev/null 2>&1 &
installer=$!
E2E_PIDS+=($installer)
texts=$(window_texts "Plumbline Setup") || fail "no box came up without the runtime"
expected="Plumbline needs the Microsoft Visual C++ Redistributable (x64), which is not installed on \
this computer (missing: ${vc_dlls[*]}). Without it, Plumbline cannot start.

Microsoft offers it at:
https://aka.ms/vs/17/release/vc_redist.x64.exe

Open that address in your browser now? Plumbline is installed either way."
grep -qxF '&Yes' <<<"$texts" && grep -qxF '&No' <<<"$texts" || { echo "$texts"; fail "the box has no Yes and No"; }
[[ $texts == *"$expected"* ]] || { echo "$texts"; fail "the box does not say what is missing and where to get it"; }
box=$(xdotool search --onlyvisible --name '^Plumbline Setup$' | head -n1)
import -frame -window "$box" "$E2E_TMP/vc-runtime-box.png"
keep "$E2E_TMP/vc-runtime-box.png" windows-installer-vc-runtime 100%x100%+0+0
press "Plumbline Setup" 6   # Yes
window_texts "$wizard" | grep -qxF '&Next >' || fail "the installer did not go on to its pages after the box"
wait_for 10 test -s "$E2E_TMP/browser.txt" || fail "Yes opened no browser"
[ "$(tr -d '\r' <"$E2E_TMP/browser.txt")" = https://aka.ms/vs/17/release/vc_redist.x64.exe ] \
  || fail "Yes did not open Microsoft's address (browser got '$(cat "$E2E_TMP/browser.txt" 2>/dev/null)')"
press "$wizard" 2            # Cancel
installer_ends $installer
echo "ok: the interactive installer names the missing runtime and opens its address on Yes"

wine "$setup" >/dev/null 2>&1 &
installer=$!
E2E_PIDS+=($installer)
texts=$(window_texts "$wizard") \
  || fail "with the runtime present, the installer did not open on its first page"
[[ $texts != *Redistributable* ]] || fail "the installer's page speaks of the runtime although it is present"
press "$wizard" 2
installer_ends $installer
echo "ok: no box when the runtime is present"

# Every file of the zip lies in the installed folder, unchanged.
installed_as_zipped() {
  local f
  while read -r f; do
    unzip -p "$zip" "$f" | cmp -s - "$inst/${f#Plumbline/}" || { echo "installed ${f#Plumbline/} differs" >&2; return 1; }
  done <"$E2E_TMP/zip.list"
}

# --- Install -------------------------------------------------------------------------------
# Without the runtime: a box would wait for an answer nobody gives, so the run would not end.
status=0
WINEDLLOVERRIDES=$no_vc_runtime timeout 60 wine "$setup" /S || status=$?
[ "$status" -ne 124 ] || fail "the silent install without the runtime did not end (a box?)"
[ "$status" -eq 0 ] || fail "the silent install ended with status $status"
[ -z "$(xdotool search --onlyvisible --name 'Plumbline' 2>/dev/null)" ] || fail "the silent install left a window"
programs_end 30 "a program still runs after the silent install"
installed_as_zipped || fail "the installed files are not the zip's"
[ -f "$inst/Uninstall.exe" ] || fail "no uninstaller"
[ -f "$menu/Plumbline.lnk" ] || fail "no Start-menu shortcut"
startup=$(find "$menu" -maxdepth 1 -iname startup)   # Wine spells it StartUp
[ -f "$startup/Plumbline.lnk" ] || fail "no Startup shortcut"
win_inst="C:\\users\\$(id -un)\\AppData\\Local\\Programs\\Plumbline"
while IFS='|' read -r name expected; do
  [ "$(reg_value "$name")" = "$expected" ] || fail "uninstall key: $name is '$(reg_value "$name")', expected '$expected'"
done <<TABLE
DisplayName|Plumbline
DisplayVersion|$version
Publisher|Plumbline developers
DisplayIcon|$win_inst\\Plumbline.exe,0
InstallLocation|$win_inst
UninstallString|"$win_inst\\Uninstall.exe"
QuietUninstallString|"$win_inst\\Uninstall.exe" /S
TABLE
echo "ok: install"

# --- The installed program, and the installer while it runs ---------------------------------
wine "$inst/Plumbline.exe" >"$E2E_TMP/stdout" 2>"$E2E_TMP/stderr" &
app=$!
E2E_PIDS+=($app)
wid=$(timeout 60 xdotool search --sync --onlyvisible --name '^Plumbline$' | head -n1) || fail "no error box appeared"
status=0
wine "$setup" /S || status=$?
[ "$status" -eq 2 ] || fail "the installer ended with status $status while Plumbline ran, expected 2"
installed_as_zipped || fail "the installer changed files while Plumbline ran"
dismiss_box "$wid"
status=0
wait_for 20 job_ended "$app" || fail "the program did not end once the box was dismissed"
wait "$app" || status=$?
[ "$status" -eq 1 ] || fail "exit status $status, expected 1"
printf '%s\n' "$camera_message" | cmp -s - <(tr -d '\r' <"$E2E_TMP/stderr") || { cat -A "$E2E_TMP/stderr"; fail "standard error differs"; }
programs_end 30 "a program still runs after the installed program ended"
echo "ok: the installed program; the installer waits for it"

# --- Upgrade in place ------------------------------------------------------------------------
rm "$startup/Plumbline.lnk"
echo stale >"$inst/models/stale.task"
run_setup
[ "$setup_status" -eq 0 ] || fail "the upgrade ended with status $setup_status"
installed_as_zipped || fail "the upgraded files are not the zip's"
[ -f "$menu/Plumbline.lnk" ] && [ "$(reg_value DisplayVersion)" = "$version" ] || fail "the upgrade lost the shortcut or key"
[ ! -e "$startup/Plumbline.lnk" ] || fail "the upgrade put back the Startup shortcut the user had removed"
rm "$inst/models/stale.task"
echo "ok: upgrade"

# --- Only its own uninstaller ----------------------------------------------------------------
# (No space in its name: Wine would quote the /D= argument, which NSIS then does not read.)
other="$E2E_TMP/OtherProgram"
mkdir -p "$other"
cp "$(win_exe recording-uninstaller.exe)" "$other/Uninstall.exe"
cp "$other/Uninstall.exe" "$E2E_TMP/stand-in.exe"
# The stand-in notes each run in one file, wherever it is run from (an installer runs a copy).
export RECORDING_UNINSTALLER_LOG
ran="$E2E_TMP/uninstaller-ran.txt"
RECORDING_UNINSTALLER_LOG=$(winpath "$ran")
wine "$E2E_TMP/stand-in.exe" /S
[ -s "$ran" ] || fail "the stand-in uninstaller notes nothing"
set_key() { wine reg add "$key" /v "$1" /d "$2" /f >/dev/null 2>&1 || fail "could not set $1"; }
# Each case: what the folder holds besides the stand-in, and where the key says Plumbline is.
while IFS='|' read -r case beside recorded; do
  rm -f "$other/Plumbline.exe" "$ran"
  [ -z "$beside" ] || cp "$(win_exe recording-uninstaller.exe)" "$other/$beside"
  if [ "$recorded" = other ]; then
    set_key InstallLocation "$(winpath "$other")"
    set_key UninstallString "\"$(winpath "$other")\\Uninstall.exe\""
  fi
  status=0
  timeout 60 wine "$setup" /S "/D=$(winpath "$other")" || status=$?
  programs_end 30 "$case: a program still runs after the installer ended"
  [ ! -e "$ran" ] || fail "$case: the installer ran that folder's Uninstall.exe: $(cat "$ran")"
  [ "$status" -eq 3 ] || fail "$case: the installer ended with status $status, expected 3"
  cmp -s "$other/Uninstall.exe" "$E2E_TMP/stand-in.exe" || fail "$case: the other program's Uninstall.exe was replaced"
  [ "$(ls "$other" | sort | tr '\n' ' ')" = "$(printf '%s\n' Uninstall.exe $beside | sort | tr '\n' ' ')" ] \
    || fail "$case: the installer put files into the folder: $(ls "$other")"
  set_key InstallLocation "$win_inst"
  set_key UninstallString "\"$win_inst\\Uninstall.exe\""
done <<TABLE
another program's folder||installed
another program's folder with a Plumbline.exe|Plumbline.exe|installed
the key's folder without Plumbline.exe||other
TABLE
unset RECORDING_UNINSTALLER_LOG
installed_as_zipped || fail "the refused runs changed the installed copy"
echo "ok: the installer runs no other program's uninstaller"

# --- The interactive install, page by page, and its finish page -----------------------------
run_box="&Start Plumbline"
shows() { window_texts "$wizard" | grep -qxF "$1"; }
# Wine's own processes run elevated, as after "Run as administrator"; the probe starts the
# installer with the limited token a signed-in administrator's programs get under UAC.
[ "$(wine "$probe" elevation | tr -d '\r')" = elevated ] || fail "Wine's processes are not elevated here"
to_finish_page() {
  if [ "$1" = limited ]; then
    wine "$probe" as limited "$(winpath "$setup")" >/dev/null 2>&1 &
  else
    wine "$setup" >/dev/null 2>&1 &
  fi
  installer=$!
  E2E_PIDS+=($installer)
  local page
  for page in "Welcome to Plumbline Setup" "Choose Components" "Choose Install Location"; do
    wait_for 30 shows "$page" || fail "the installer did not show its page '$page'"
    press "$wizard" 1   # Next, and Install on the folder page
  done
  wait_for 60 shows "Completing Plumbline Setup" || fail "the installer did not end on its finish page"
}

to_finish_page limited
[ "$(wine "$probe" checkbox "$wizard" "$run_box" | tr -d '\r')" = on ] || fail "'Start Plumbline' is not ticked"
import -frame -window "$(xdotool search --onlyvisible --name '^Plumbline Setup' | head -n1)" "$E2E_TMP/finish-page.png"
keep "$E2E_TMP/finish-page.png" windows-installer-finish 100%x100%+0+0
press "$wizard" 1       # Finish
wait_for 20 job_ended "$installer" || fail "the installer did not end on Finish"
wid=$(timeout 60 xdotool search --sync --onlyvisible --name '^Plumbline$' | head -n1) \
  || fail "Finish with 'Start Plumbline' ticked started nothing"
window_texts Plumbline | grep -qxF "$camera_message" || fail "the window that came up is not the program's webcam box"
pid=$(wine "$probe" windows | tr -d '\r' | awk '/ visible=1 / && / title=Plumbline$/ { sub("pid=", "", $2); print $2; exit }')
[ "$(wine "$probe" elevation "$pid" | tr -d '\r')" = limited ] || fail "the program started from the finish page is elevated"
dismiss_box "$wid"
programs_end 30 "the program started by the installer did not end"
installed_as_zipped || fail "the interactive install's files are not the zip's"
echo "ok: the finish page starts Plumbline"

to_finish_page limited
wine "$probe" checkbox "$wizard" "$run_box" off >/dev/null || fail "could not untick 'Start Plumbline'"
press "$wizard" 1
wait_for 20 job_ended "$installer" || fail "the installer did not end on Finish"
# The program without a webcam stays up with its box: had it started, it would be listed.
programs_end 30 "a program still runs after Finish with 'Start Plumbline' unticked"
[ -z "$(xdotool search --onlyvisible --name '^Plumbline$' 2>/dev/null)" ] || fail "a Plumbline window came up"
echo "ok: unticked, nothing starts"

to_finish_page elevated
! wine "$probe" checkbox "$wizard" "$run_box" >/dev/null 2>&1 || fail "run elevated, the finish page offers 'Start Plumbline'"
window_texts "$wizard" | grep -qF "This setup runs as an administrator, so it does not start Plumbline" \
  || fail "run elevated, the finish page does not say why it starts nothing"
press "$wizard" 1
wait_for 20 job_ended "$installer" || fail "the installer did not end on Finish"
programs_end 30 "a program still runs after Finish of the elevated installer"
[ -z "$(xdotool search --onlyvisible --name '^Plumbline$' 2>/dev/null)" ] || fail "the elevated installer started Plumbline"
echo "ok: run elevated, the finish page starts nothing"

# --- Uninstall -------------------------------------------------------------------------------
wine "$inst/Uninstall.exe" /S
programs_end 60 "the uninstaller did not end"
[ ! -e "$inst" ] || { find "$inst" >&2; fail "program files are left"; }
[ ! -e "$menu/Plumbline.lnk" ] || fail "the Start-menu shortcut is left"
[ -z "$(reg_value DisplayName)" ] || fail "the uninstall key is left"
cmp -s "$E2E_TMP/settings.before" "$la/Plumbline/settings.json" || fail "settings.json changed"
echo "ok: uninstall"

# --- The zip, unpacked where the path has spaces and non-ASCII characters --------------------
portable="$E2E_TMP/Mes programmes/Prüfung café"
mkdir -p "$portable"
unzip -q "$zip" -d "$portable"
wine "$portable/Plumbline/Plumbline.exe" >"$E2E_TMP/stdout" 2>"$E2E_TMP/stderr" &
app=$!
E2E_PIDS+=($app)
wid=$(timeout 60 xdotool search --sync --onlyvisible --name '^Plumbline$' | head -n1) || fail "portable: no error box appeared"
dismiss_box "$wid"
status=0
wait "$app" || status=$?
[ "$status" -eq 1 ] || fail "portable: exit status $status, expected 1"

# The program with frames from a file (the developer tool, placed beside it) gets past the
# pose model: its grey dot shows while it calibrates. A download would go to a proxy on a
# closed local port, fail at once and end start-up with an error box.
cp "$BUILD_DIR/dist/Plumbline/plumbline-replay.exe" "$portable/Plumbline/"
https_proxy=http://127.0.0.1:9 HTTPS_PROXY=http://127.0.0.1:9 \
  wine "$portable/Plumbline/plumbline-replay.exe" "$(winpath "$SOURCE_DIR/tests/fixtures/astronaut.png")" \
  >"$E2E_TMP/stdout" 2>"$E2E_TMP/stderr" &
app=$!
E2E_PIDS+=($app)
grey_dot() { [ "$("$SCREEN_PY" count "$(shot dot)" $DOT_X $DOT_Y 22 22 $GREY)" -ge 20 ]; }
wait_for 60 grey_dot || { cat "$E2E_TMP/stderr" "$E2E_TMP/stdout"; fail "portable: the program did not get past start-up"; }
[ ! -s "$E2E_TMP/stdout" ] || { cat "$E2E_TMP/stdout"; fail "portable: wrote to standard output (a download?)"; }
[ ! -e "$la/Plumbline/models" ] || fail "portable: a per-user model folder was made"
echo "ok: portable zip"
