#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Warnings are errors where the project's own compiler builds (the test and
# ThreadSanitizer presets, and so CI), never in the release build a user makes
# with whatever compiler the system has. Read from the compile lines of a
# release build configured in a scratch folder, and of this test build.
#   tst_presets.sh SOURCE_DIR THIS_BUILD_DIR
set -euo pipefail
source=$1
this=$2
scratch=$(mktemp -d /tmp/voxa-presets.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "PASS: $*"; }

(cd "$source" && cmake --preset release -B "$scratch/release" >"$scratch/configure.log" 2>&1) ||
  { cat "$scratch/configure.log" >&2; fail "the release preset does not configure"; }
lines() { grep -c '"command":' "$1/compile_commands.json" 2>/dev/null || echo 0; }
werror() { grep '"command":' "$1/compile_commands.json" | grep -c -- '-Werror' || true; }

n=$(lines "$scratch/release")
[ "$n" -gt 0 ] && pass "release: $n compile lines" || fail "release: no compile lines"
[ "$(werror "$scratch/release")" -eq 0 ] && pass "release: no -Werror" ||
  fail "release: -Werror in $(werror "$scratch/release") of $n compile lines"

# This build is the test preset's (or the ThreadSanitizer one's): every line has it.
n=$(lines "$this")
[ "$n" -gt 0 ] && [ "$(werror "$this")" -eq "$n" ] && pass "$(basename "$this"): -Werror in all $n lines" ||
  fail "$(basename "$this"): -Werror in $(werror "$this") of $n compile lines"

echo "$failures failed"
[ "$failures" -eq 0 ]
