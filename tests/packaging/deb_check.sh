#!/bin/sh
# Builds the Debian package from a built tree and checks it: its
# dependencies, lintian without errors, and that apt can install it here.
#   deb_check.sh BUILD_DIR
set -eu
build=$(cd "$1" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }

cd "$build"
rm -f lumeo_*.deb
cpack -G DEB >/dev/null || fail "cpack"
deb=$(ls lumeo_*.deb)
[ "$(echo "$deb" | wc -l)" -eq 1 ] || fail "expected one package, got: $deb"

dpkg-deb -I "$deb"
depends=$(dpkg-deb -f "$deb" Depends)
for p in libc6 libqt6core6 libqt6widgets6 qt6-qpa-plugins libqt6serialport6 \
         qt6-translations-l10n libudev1 fonts-wqy-microhei; do
    printf '%s' "$depends" | grep -Eq "(^|[ ,|])$p( |,|$)" || fail "Depends lacks $p"
done
dpkg-deb -c "$deb" >contents.txt
for f in usr/bin/lumeo usr/libexec/lumeo/lumeo-demo-board usr/share/doc/lumeo/copyright \
         usr/share/doc/lumeo/changelog.gz usr/share/man/man1/lumeo.1.gz; do
    grep -q " ./$f\$" contents.txt || fail "package lacks /$f"
done

# lintian's tags of error level fail the check; warnings are shown.
lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian reports errors"

apt-get install --simulate -q "./$deb" >apt.log 2>&1 || { cat apt.log >&2; fail "apt cannot install $deb"; }
grep -q '^Inst lumeo ' apt.log || { cat apt.log >&2; fail "apt would not install lumeo"; }

echo "deb check: ok ($deb)"
