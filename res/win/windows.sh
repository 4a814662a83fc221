#!/bin/sh
# The Windows build, cross-compiled with MinGW-w64, and its tests under
# Wine; started by setup.sh once the packages are installed.
#   windows.sh windows      [--qt DIR|TARBALL]   build-win/, the zip and the installer
#   windows.sh windows-test [--qt DIR|TARBALL]   the same, then the tests under Wine
#   windows.sh windows-bench [--qt DIR|TARBALL]  the same build, then the flood under Wine
# Qt for Windows: --qt, else LUMEO_WIN_QT (a Qt prefix, or the .tar.xz of
# one, unpacked once into the cache folder), else the cache folder, else
# built there from Debian's source (res/win/build-cross-qt.sh).
set -eu
cd "$(dirname "$0")/../.."

cmd=$1
shift
qt=${LUMEO_WIN_QT:-}
while [ $# -gt 0 ]; do
    case $1 in
    --qt) qt=${2:?--qt needs a folder or a .tar.xz}; shift 2 ;;
    --qt=*) qt=${1#--qt=}; shift ;;
    *) echo "usage: setup.sh $cmd [--qt DIR|TARBALL]" >&2; exit 2 ;;
    esac
done
jobs=${LUMEO_BUILD_JOBS:-$(nproc)}
cache="${XDG_CACHE_HOME:-$HOME/.cache}/lumeo/qt-6.4.2-mingw64"

# A tarball is unpacked once: the cache notes which one it holds.
unpack_qt() {
    sum=$(sha256sum "$1" | cut -d' ' -f1)
    if [ -x "$cache/bin/qt-cmake" ] && [ "$(cat "$cache/.lumeo-tarball" 2>/dev/null)" = "$sum" ]; then
        return 0
    fi
    echo "Unpacking Qt for Windows from $1 into $cache"
    rm -rf "$cache.part"
    mkdir -p "$cache.part"
    tar -C "$cache.part" -xJf "$1"
    if [ ! -x "$cache.part/bin/qt-cmake" ]; then
        echo "$1 holds no Qt prefix (no bin/qt-cmake at its top)" >&2
        rm -rf "$cache.part"
        exit 1
    fi
    echo "$sum" >"$cache.part/.lumeo-tarball"
    rm -rf "$cache"
    mv "$cache.part" "$cache"
}

if [ -n "$qt" ] && [ -f "$qt" ]; then
    unpack_qt "$qt"
    qt=$cache
elif [ -n "$qt" ]; then
    if [ ! -x "$qt/bin/qt-cmake" ]; then
        echo "$qt is not a Qt prefix for Windows: it has no bin/qt-cmake" >&2
        exit 1
    fi
elif [ -x "$cache/bin/qt-cmake" ]; then
    qt=$cache
else
    echo "No Qt for Windows in $cache: building it there from Debian's source."
    echo "This takes 20 to 40 minutes on 8 cores (longer on fewer); it is done once."
    LUMEO_BUILD_JOBS=$jobs sh res/win/build-cross-qt.sh "$cache"
    qt=$cache
fi
qt=$(cd "$qt" && pwd)
echo "Qt for Windows: $qt"

# Each step with the time it starts: where a slow run spends it.
step() { echo "=== $(date +%H:%M:%S) $*"; }

launcher=""
if command -v ccache >/dev/null 2>&1; then
    launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
fi
step "Building build-win with $jobs jobs"
# shellcheck disable=SC2086
"$qt/bin/qt-cmake" -S . -B build-win -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $launcher >/dev/null
cmake --build build-win -j "$jobs"
step "Packaging"
cmake --build build-win -j "$jobs" --target win-package
ls build-win/lumeo-*-win64.zip build-win/lumeo-*-setup.exe

[ "$cmd" = windows-test ] || [ "$cmd" = windows-bench ] || exit 0

# Everything of the test run is its own: an X server, a Wine prefix in a
# temporary folder, gone at the end.
work=$(mktemp -d)
xvfb=""
cleanup() {
    if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
        wineserver -k 2>/dev/null || true
    fi
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# A free display: the server picks it and says which.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
i=0
while [ ! -s "$work/display" ]; do
    i=$((i + 1))
    if [ $i -gt 100 ] || ! kill -0 "$xvfb" 2>/dev/null; then
        echo "Xvfb did not start:" >&2
        cat "$work/xvfb.log" >&2
        exit 1
    fi
    sleep 0.1
done
export DISPLAY=":$(cat "$work/display")"
echo "X server: $DISPLAY"

step "Making the Wine prefix"
export WINEPREFIX="$work/wine"
export WINEDEBUG="${WINEDEBUG:--all}"
echo "Wine prefix: $WINEPREFIX"
WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i
wineserver -w

# Qt's DLLs and the MinGW runtime for the test programs. Wine passes no
# QT_* variable of Linux to Windows programs (Linux's Qt settings would
# mislead them): it takes them from WINEQT_*.
runtime=""
for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
    dir=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=$dll)")
    runtime="$runtime;$(cd "$dir" && pwd)"
done
export WINEPATH="$qt/bin$runtime"
export QT_PLUGIN_PATH="$qt/plugins"
WINEQT_PLUGIN_PATH=$(winepath -w "$qt/plugins")
export WINEQT_PLUGIN_PATH
# Qt Test writes to the debugger, not to a pipe, without a console.
export WINEQT_FORCE_STDERR_LOGGING=1
# Qt's offscreen platform on Windows reads its fonts from one folder: the
# faces the Linux tests meet through fontconfig, the dialog's CJK face and
# the fixed-pitch one.
mkdir "$work/fonts"
for face in "WenQuanYi Micro Hei" monospace; do
    ln -sf "$(fc-match -f '%{file}' "$face")" "$work/fonts/"
done
WINEQT_QPA_FONTDIR=$(winepath -w "$work/fonts")
export WINEQT_QPA_FONTDIR

if [ "$cmd" = windows-bench ]; then
    # The flood through the device layer on a COM name the prefix maps to
    # a pty of the pty host (bench/README.md, "Windows").
    step "Flood under Wine"
    python3 tests/win/ptyhost.py --prefix "$WINEPREFIX" --port-file "$work/ptyhost" &
    host=$!
    while [ ! -s "$work/ptyhost" ]; do sleep 0.05; done
    status=0
    LUMEO_PTYHOST="127.0.0.1:$(cat "$work/ptyhost")" wine build-win/bench/win/lumeo-winflood.exe || status=$?
    kill "$host"
    wait "$host" 2>/dev/null
    exit $status
fi

# Every test's whole output, the passing ones' too (ctest's own record of
# the run), after the summary.
status=0
step "Tests under Wine"
ctest --test-dir build-win --output-on-failure --no-tests=error || status=1
step "The tests' whole output"
cat build-win/Testing/Temporary/LastTest.log
step "Package checks"
sh tests/win/package_check.sh build-win || status=1
step "Done: $([ $status -eq 0 ] && echo passed || echo FAILED)"
exit $status
