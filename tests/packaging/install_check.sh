#!/bin/sh
# Installs a built tree into a temporary folder, as a package would, and
# checks what a desktop finds there: the program and its board, the
# desktop entry, AppStream metadata, icons, manual page, licence and
# changelog.
#   install_check.sh BUILD_DIR
set -eu
build=$(cd "$1" && pwd)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR="$root" cmake --install "$build" --prefix /usr >/dev/null
u="$root/usr"

for f in bin/lumeo libexec/lumeo/lumeo-demo-board; do
    [ -x "$u/$f" ] || fail "$f is not an installed program"
done
for f in share/applications/lumeo.desktop share/metainfo/example.lumeo.Lumeo.metainfo.xml \
         share/icons/hicolor/scalable/apps/lumeo.svg share/man/man1/lumeo.1.gz \
         share/doc/lumeo/copyright share/doc/lumeo/changelog.gz; do
    [ -f "$u/$f" ] || fail "$f missing"
done

desktop-file-validate "$u/share/applications/lumeo.desktop" || fail "desktop entry"
grep -qx 'Exec=lumeo' "$u/share/applications/lumeo.desktop" || fail "Exec passes arguments"
appstreamcli validate --no-net "$u/share/metainfo/example.lumeo.Lumeo.metainfo.xml" || fail "metainfo"

# Each PNG has the size its folder names (width and height from IHDR).
for size in 48 128 256; do
    png="$u/share/icons/hicolor/${size}x${size}/apps/lumeo.png"
    [ -f "$png" ] || fail "$png missing"
    dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{ print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8 }')
    [ "$dims" = "${size}x${size}" ] || fail "$png is $dims"
done

# Compressed without a name or time stamp (gzip -n), as Debian wants.
for gz in "$u/share/man/man1/lumeo.1.gz" "$u/share/doc/lumeo/changelog.gz"; do
    gzip -t "$gz" || fail "$gz"
    [ "$(od -An -tu1 -j4 -N4 "$gz" | tr -s ' ')" = " 0 0 0 0" ] || fail "$gz carries a time stamp"
done

# The manual renders without a warning, and says what a user looks for.
page=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$u/share/man/man1/lumeo.1.gz" 2>"$root/man.err")
[ ! -s "$root/man.err" ] || { cat "$root/man.err" >&2; fail "man page warnings"; }
for word in --port --no-reconnect --list-ports --demo dialout UTF-16LE /dev/ttyUSB0 'EXIT STATUS' -session; do
    printf '%s' "$page" | grep -q -e "$word" || fail "man page does not mention $word"
done

# The installed program finds its installed board: it keeps running with
# --demo (a board it cannot start ends it with status 1).
status=0
QT_QPA_PLATFORM=offscreen timeout 3 "$u/bin/lumeo" --demo >/dev/null 2>"$root/run.err" || status=$?
[ "$status" -eq 124 ] || { cat "$root/run.err" >&2; fail "installed lumeo --demo ended with $status"; }

echo "install check: ok"
