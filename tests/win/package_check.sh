#!/bin/sh
# The Windows packages as a user meets them, in the Wine prefix of the run
# (setup.sh windows-test): the zip unpacked into C:\ and started from
# there with none of the build's folders on PATH; the installer run
# silently, for the current user and for all users, its files, shortcut
# and uninstall entry checked, then its uninstaller.
#   package_check.sh BUILD_DIR
set -u
build=${1:?usage: package_check.sh BUILD_DIR}
if [ -z "${WINEPREFIX:-}" ]; then
    echo "FAIL!  : WINEPREFIX is not set: run through setup.sh windows-test" >&2
    exit 1
fi
here=$(cd "$(dirname "$0")" && pwd)
drive="$WINEPREFIX/drive_c"
failures=0
# printf, not echo: Windows paths hold backslashes.
fail() {
    printf 'FAIL!  : %s\n' "$*" >&2
    failures=$((failures + 1))
}
pass() { printf 'PASS   : %s\n' "$*"; }

set -- "$build"/lumeo-*-win64.zip
zip=$1
if [ ! -f "$zip" ]; then
    echo "FAIL!  : no lumeo-*-win64.zip in $build" >&2
    exit 1
fi
name=$(basename "$zip" -win64.zip)
version=${name#lumeo-}
setup="$build/$name-setup.exe"

printf -- '--- %s, unpacked into C:\\\n' "$zip"
rm -rf "${drive:?}/$name"
unzip -q "$zip" -d "$drive" || fail "unzip $zip"
# From a Linux terminal, without WINEPATH: the DLLs are the zip's, and the
# answer of a window program reaches the terminal.
out=$(cd "$drive/$name" && env -u WINEPATH wine lumeo.exe --version </dev/null 2>&1)
if [ "$out" = "lumeo $version" ] || [ "$out" = "$(printf 'lumeo %s\r' "$version")" ]; then
    pass "lumeo.exe --version from the unpacked zip"
else
    fail "lumeo.exe --version from the unpacked zip said: $out"
fi
LUMEO_PACKAGE_DIR="C:\\$name" sh "$here/../support/qtest_run.sh" \
    wine "$build/tests/win/packaging/win_package_test.exe" || fail "win_package_test on the unpacked zip"

# The files of the zip, with the uninstaller, and nothing else.
expected=$(cd "$drive/$name" && { find . -type f; echo ./uninstall.exe; } | sort)
users="$drive/users/$(id -un)"

# Each install mode has its folders under drive_c and its registry hive.
for mode in CurrentUser AllUsers; do
    case $mode in
    CurrentUser)
        dir="$users/AppData/Local/Programs/Lumeo"
        menu="$users/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
        hive=HKCU ;;
    AllUsers)
        dir="$drive/Program Files/Lumeo"
        menu="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs"
        hive=HKLM ;;
    esac
    key="$hive\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Lumeo"
    echo "--- $setup /S /$mode"
    wine "$setup" /S "/$mode" </dev/null
    wineserver -w
    if [ ! -d "$dir" ]; then
        fail "$mode: no folder $dir"
        continue
    fi
    got=$(cd "$dir" && find . -type f | sort)
    if [ "$got" = "$expected" ]; then
        pass "$mode: the zip's files and the uninstaller in $dir"
    else
        fail "$mode: files in $dir differ from the zip's:"
        printf '%s\n' "$expected" >"$WINEPREFIX/expected.txt"
        printf '%s\n' "$got" | diff "$WINEPREFIX/expected.txt" - >&2
    fi
    [ -f "$menu/Lumeo.lnk" ] && pass "$mode: Start-menu entry" || fail "$mode: no $menu/Lumeo.lnk"
    out=$(cd "$dir" && env -u WINEPATH wine lumeo.exe --version </dev/null 2>&1 | tr -d '\r')
    [ "$out" = "lumeo $version" ] && pass "$mode: the installed lumeo.exe --version" \
        || fail "$mode: the installed lumeo.exe --version said: $out"
    uninstall=$(wine reg query "$key" /v QuietUninstallString </dev/null 2>/dev/null | tr -d '\r' \
        | sed -n 's/.*REG_SZ[[:space:]]*//p')
    if [ -z "$uninstall" ]; then
        fail "$mode: no uninstall entry $key"
        uninstall="\"$(winepath -w "$dir/uninstall.exe")\" /$mode /S"
    else
        pass "$mode: uninstall entry: $uninstall"
    fi

    printf -- '--- %s\n' "$uninstall"
    # The command line as the system's Apps list runs it: the quoted
    # program, then its options.
    program=$(printf '%s' "$uninstall" | sed -n 's/^"\([^"]*\)".*/\1/p')
    options=$(printf '%s' "$uninstall" | sed 's/^"[^"]*"//')
    # shellcheck disable=SC2086
    wine "$program" $options </dev/null
    wineserver -w
    [ -e "$dir" ] && fail "$mode: $dir is still there: $(cd "$dir" && find . | tr '\n' ' ')" \
        || pass "$mode: the uninstaller removed $dir"
    [ -e "$menu/Lumeo.lnk" ] && fail "$mode: the Start-menu entry is still there" \
        || pass "$mode: the uninstaller removed the Start-menu entry"
    if wine reg query "$key" </dev/null >/dev/null 2>&1; then
        fail "$mode: the uninstall entry is still there"
    else
        pass "$mode: the uninstaller removed its entry"
    fi
done

if [ "$failures" -gt 0 ]; then
    echo "Package checks: $failures failed" >&2
    exit 1
fi
echo "Package checks: all passed"
