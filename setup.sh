#!/bin/sh
# Set-up, build and run for a Debian 12 machine.
#   ./setup.sh run [lumeo options]   install what is missing, build, start Lumeo
#   ./setup.sh test                  the same set-up, then all tests, headless
#   ./setup.sh bench                 the same set-up, then the benchmarks
#   ./setup.sh build                 set-up and build only
#   ./setup.sh package-test          the same set-up, then install and .deb checks
#   ./setup.sh sanitize              the same set-up, then all tests built with
#                                    the address and undefined-behaviour checkers
#   ./setup.sh windows [--qt DIR|TARBALL]
#                                    the Windows build (build-win/), its zip and
#                                    installer, cross-compiled (res/win/windows.sh)
#   ./setup.sh windows-test [--qt DIR|TARBALL]
#                                    the same, then its tests and package checks
#                                    under Wine
#   ./setup.sh windows-bench [--qt DIR|TARBALL]
#                                    the same build, then its flood under Wine
set -eu

cd "$(dirname "$0")"

PACKAGES="build-essential cmake ninja-build pkg-config qt6-base-dev qt6-base-dev-tools
qt6-serialport-dev qt6-translations-l10n libgl-dev libudev-dev fonts-wqy-microhei
desktop-file-utils appstream lintian man-db"
# The benchmark's display cases: an X server of their own, a session bus,
# the accessibility bus and a client that listens as a screen reader does.
BENCH_PACKAGES="xvfb dbus at-spi2-core python3-pyatspi"
# The tests on a real display: an X server each, a window manager, a
# session bus with the accessibility bus and a client on it, tools that
# press keys and read windows and the screen, and the fonts they list; a
# second CJK font, in which the counters are drawn as well as in the first.
TEST_PACKAGES="xvfb openbox dbus at-spi2-core python3-pyatspi xdotool x11-utils x11-apps
fonts-dejavu-core fonts-noto-cjk"
# The receivers at the far end of a file send (rx, rb), in the tests and
# in the benchmark, with their own senders (sx, sb) to compare with.
TEST_PACKAGES="$TEST_PACKAGES lrzsz"
BENCH_PACKAGES="$BENCH_PACKAGES lrzsz"
# The serial server that network ports are tested and measured against;
# the tests and the benchmark start it themselves, with their own
# configuration on free ports.
TEST_PACKAGES="$TEST_PACKAGES ser2net"
BENCH_PACKAGES="$BENCH_PACKAGES ser2net"
# The live plot's cases run under a window manager.
BENCH_PACKAGES="$BENCH_PACKAGES openbox"

# The Windows build: the cross compiler (the posix thread model, which
# Qt 6 needs), Debian's Qt host tools and translations, Wine and an X
# server for the tests and the fonts they draw with, NSIS for the
# installer; dpkg-dev and xz for building Qt for Windows from Debian's
# source where it is not at hand.
WIN_PACKAGES="g++-mingw-w64-x86-64-posix wine wine64 nsis zip unzip xvfb qt6-base-dev-tools
qt6-base-dev cmake ninja-build qt6-translations-l10n python3 dpkg-dev xz-utils
fontconfig fonts-wqy-microhei fonts-dejavu-core"

install_missing() {
    missing=""
    for p in $PACKAGES; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            missing="$missing $p"
        fi
    done
    [ -z "$missing" ] && return 0
    echo "Installing:$missing"
    if [ "$(id -u)" -eq 0 ]; then
        SUDO=""
    elif command -v sudo >/dev/null 2>&1; then
        SUDO="sudo"
    else
        echo "Need root or sudo to install:$missing" >&2
        exit 1
    fi
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q
    # shellcheck disable=SC2086
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
}

build() {
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build -j "$(nproc)"
}

cmd="${1:-run}"
[ $# -gt 0 ] && shift
if [ "$cmd" = windows ] || [ "$cmd" = windows-test ] || [ "$cmd" = windows-bench ]; then
    PACKAGES="$WIN_PACKAGES"
    install_missing
    exec sh res/win/windows.sh "$cmd" "$@"
fi
if [ "$cmd" = bench ]; then
    PACKAGES="$PACKAGES $BENCH_PACKAGES"
fi
if [ "$cmd" = test ] || [ "$cmd" = sanitize ]; then
    PACKAGES="$PACKAGES $TEST_PACKAGES"
fi
install_missing
# ser2net's own service starts at install, on localhost ports 2000, 2001
# and 3000 for ttyS0 and ttyS1: stopped, and kept from starting again.
# Without systemd the package's init script started it; only a ser2net
# that listens on those ports is ended, never one a test started.
stop_ser2net_service() {
    command -v ser2net >/dev/null 2>&1 || return 0
    [ "$(id -u)" -eq 0 ] && S="" || S="sudo"
    if [ -d /run/systemd/system ]; then
        $S systemctl disable --now ser2net >/dev/null 2>&1 || true
        return 0
    fi
    $S update-rc.d ser2net disable >/dev/null 2>&1 || true
    command -v ss >/dev/null 2>&1 || return 0
    for pid in $(ss -ltnpH '( sport = :2000 or sport = :2001 or sport = :3000 )' 2>/dev/null |
                 sed -n 's/.*"ser2net",pid=\([0-9]*\).*/\1/p' | sort -u); do
        $S kill "$pid" 2>/dev/null || true
    done
}
case "$cmd" in test|sanitize|bench) stop_ser2net_service ;; esac
if [ "$cmd" = sanitize ]; then
    # A build of its own: the checkers slow everything and must not reach
    # the program that is installed or benchmarked.
    flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
    cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
    cmake --build build-sanitize -j "$(nproc)"
    exec env ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 QT_QPA_PLATFORM=offscreen \
        ctest --test-dir build-sanitize --output-on-failure -j "$(nproc)"
fi
build
case "$cmd" in
run)
    exec ./build/lumeo "$@"
    ;;
test)
    # In parallel, as CI runs it: every test has its own ptys, files and
    # displays. A build that registered no tests fails rather than passes.
    QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure --no-tests=error -j 4
    ;;
bench)
    QT_QPA_PLATFORM=offscreen ./build/bench/lumeo_bench "$@"
    ;;
package-test)
    sh tests/packaging/install_check.sh build
    sh tests/packaging/deb_check.sh build
    ;;
build)
    ;;
*)
    echo "usage: $0 run|test|bench|build|package-test|sanitize|windows|windows-test|windows-bench" >&2
    exit 2
    ;;
esac
