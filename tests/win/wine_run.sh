#!/bin/sh
# Runs one Windows test program under Wine for ctest, as qtest_run.sh runs
# a Linux one: it passes only when it passed and ran a case of its own.
# Beside it runs a pty host (ptyhost.py) of its own, which the test
# reaches at LUMEO_PTYHOST for serial lines that Wine maps to ptys.
#   wine_run.sh PROGRAM.exe [ARGS...]
set -u
if [ -z "${WINEPREFIX:-}" ]; then
    echo "FAIL!  : WINEPREFIX is not set: run the Windows tests through setup.sh windows-test" >&2
    exit 1
fi
here=$(dirname "$0")
portfile=$(mktemp -u)
python3 "$here/ptyhost.py" --prefix "$WINEPREFIX" --port-file "$portfile" &
host=$!
tries=0
while [ ! -s "$portfile" ] && [ "$tries" -lt 100 ]; do
    sleep 0.05
    tries=$((tries + 1))
done
if [ ! -s "$portfile" ]; then
    echo "FAIL!  : the pty host did not start" >&2
    kill "$host" 2>/dev/null
    exit 1
fi
LUMEO_PTYHOST="127.0.0.1:$(cat "$portfile")"
export LUMEO_PTYHOST
rm -f "$portfile"
sh "$here/../support/qtest_run.sh" wine "$@"
rc=$?
kill "$host" 2>/dev/null
wait "$host" 2>/dev/null
exit "$rc"
