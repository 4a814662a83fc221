#!/bin/sh
# Runs one Qt Test program for ctest, in a temporary folder of its own
# (TMPDIR), removed afterwards: under parallel runs no test meets another's
# files, and what a killed run leaves behind (a lock file, say) goes with
# it. The program passes only when it passed and ran a case of its own: a
# program whose cases have all gone (a slot no longer under "private
# slots", a main that returns early) still reports initTestCase and
# cleanupTestCase and exits with 0, which would pass having tested nothing.
#   qtest_run.sh PROGRAM [ARGS...]
set -u
out=$(mktemp) || exit 1
own=$(mktemp -d) || exit 1
# Other users that a test runs its helpers as may pass through, not look in.
chmod 0711 "$own"
cleanup() {
    rm -f "$out"
    chmod -R u+rwx "$own" 2>/dev/null
    rm -rf "$own"
}
TMPDIR=$own "$@" >"$out" 2>&1 </dev/null &
child=$!
# Stopped from outside (ctest's timeout): the program goes too, and what
# it wrote so far is shown.
stop() {
    kill -TERM "$child" 2>/dev/null
    wait "$child" 2>/dev/null
    cat "$out"
    cleanup
    exit "$1"
}
trap 'stop 129' HUP
trap 'stop 130' INT
trap 'stop 143' TERM
wait "$child"
rc=$?
trap - HUP INT TERM
cat "$out"
if [ "$rc" -eq 0 ] && ! grep -E '^(PASS|SKIP|XFAIL|XPASS|BPASS|BXPASS) +: [^ ]+::' "$out" \
        | grep -Evq '::(initTestCase|cleanupTestCase)\(\)'; then
    echo "FAIL!  : $(basename "$1") ran no case of its own" >&2
    rc=1
fi
cleanup
exit "$rc"
