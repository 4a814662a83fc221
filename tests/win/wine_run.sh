#!/bin/sh
# Runs one Windows test program under Wine for ctest, as qtest_run.sh runs
# a Linux one: it passes only when it passed and ran a case of its own.
#   wine_run.sh PROGRAM.exe [ARGS...]
set -u
if [ -z "${WINEPREFIX:-}" ]; then
    echo "FAIL!  : WINEPREFIX is not set: run the Windows tests through setup.sh windows-test" >&2
    exit 1
fi
exec sh "$(dirname "$0")/../support/qtest_run.sh" wine "$@"
