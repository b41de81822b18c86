#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What scripts/test and .ci/run print and keep as they go: a line with the time
# at each phase, and each ctest run's log under a name of its own, kept when a
# later run in the same build writes its own, and when the run fails. ctest is
# a stand-in here that writes a log naming its arguments and exits as told.
#   tst_phases.sh SOURCE_DIR
set -uo pipefail
source=$1
scratch=$(mktemp -d /tmp/voxa-phases.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "PASS: $*"; }

mkdir -p "$scratch/bin" "$scratch/build/Testing/Temporary"
cat >"$scratch/bin/ctest" <<STANDIN
#!/bin/sh
echo "ran with \$*" >"$scratch/build/Testing/Temporary/LastTest.log"
exit \${FAKE_CTEST_EXIT:-0}
STANDIN
chmod +x "$scratch/bin/ctest"
export PATH="$scratch/bin:$PATH"
# The times count from the first phase of the outermost script: this test's own here.
unset VOXA_PHASES_SINCE
. "$source/scripts/phases.sh"

line=$(voxa_phase "the first phase")
[[ "$line" =~ ^==\ [0-2][0-9]:[0-5][0-9]:[0-5][0-9]\ \(\+0:0[0-9]\)\ the\ first\ phase$ ]] &&
  pass "a phase line: $line" || fail "a phase line: $line"

logs=$scratch/build/Testing/Temporary
voxa_ctest pulseaudio "$scratch/build" --preset test >/dev/null
FAKE_CTEST_EXIT=8 voxa_ctest pipewire "$scratch/build" --preset test -R e2e >/dev/null
rc=$?
[ "$rc" -eq 8 ] && pass "a failing run's exit code is passed on" || fail "a failing run gave $rc"
[ "$(cat "$logs/LastTest-pulseaudio.log" 2>/dev/null)" = "ran with --preset test" ] &&
  pass "the first run's log is kept" || fail "the first run's log is lost"
[ "$(cat "$logs/LastTest-pipewire.log" 2>/dev/null)" = "ran with --preset test -R e2e" ] &&
  pass "the failed second run's log is kept beside it" || fail "the second run's log is lost"

# The scripts use them: every ctest run of scripts/test keeps its log, and
# both print their phases.
bare=$(grep -nE '^\s*ctest ' "$source/scripts/test" || true)
[ -z "$bare" ] && pass "scripts/test runs ctest only through voxa_ctest" ||
  fail "scripts/test runs ctest without keeping its log: $bare"
for script in scripts/test .ci/run; do
  n=$(grep -c '^\s*voxa_phase ' "$source/$script")
  [ "$n" -ge 2 ] && pass "$script prints $n phases" || fail "$script prints $n phases"
done

echo "$failures failed"
[ "$failures" -eq 0 ]
