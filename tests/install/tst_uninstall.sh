#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The uninstall target removes exactly what `cmake --install` put in place,
# files and the folders it made, and nothing else: not the folders that were
# there before, not what else they hold, and not after CPack has made the
# package in between (which rewrites install_manifest.txt with its own paths).
#   tst_uninstall.sh BUILD_DIR
set -euo pipefail
build=$1
scratch=$(mktemp -d /tmp/voxa-uninstall.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "PASS: $*"; }

# A prefix that already holds a folder the install writes into, with a file of
# someone else's in it, and an empty one.
prefix=$scratch/root/usr
mkdir -p "$prefix/share/applications" "$prefix/share/man"
echo other >"$prefix/share/applications/other.desktop"
tree() { (cd "$scratch/root" && find . | LC_ALL=C sort); }
tree >"$scratch/before"

cmake --install "$build" --prefix "$prefix" >"$scratch/install.log"
# Twice, as a user installing again after a change would.
cmake --install "$build" --prefix "$prefix" >>"$scratch/install.log"
installed=$(tree | comm -13 "$scratch/before" - | wc -l)
[ -x "$prefix/bin/voxanello" ] && [ "$installed" -gt 10 ] && pass "installed $installed files and folders" ||
  fail "the install put $installed entries in place"

# The package, made in between into a folder of its own.
(cd "$build" && cpack -G DEB -B "$scratch/package" >"$scratch/cpack.log" 2>&1) ||
  { cat "$scratch/cpack.log" >&2; fail "cpack"; }
grep -q "^/usr/" "$build/install_manifest.txt" && pass "CPack rewrote install_manifest.txt" ||
  fail "CPack left install_manifest.txt as it was: this test no longer shows the case it is for"

cmake --build "$build" --target uninstall >"$scratch/uninstall.log" 2>&1 ||
  { cat "$scratch/uninstall.log" >&2; fail "the uninstall target failed"; }
if diff <(cat "$scratch/before") <(tree) >"$scratch/diff"; then
  pass "the tree is as it was before the install"
else
  fail "the uninstall left the tree changed (< gone, > left behind):"; cat "$scratch/diff" >&2
fi
[ "$(cat "$prefix/share/applications/other.desktop")" = other ] && pass "another's file kept" ||
  fail "another's file was touched"

# Once more: nothing is on record now, and it says so.
if cmake --build "$build" --target uninstall >"$scratch/again.log" 2>&1; then
  fail "a second uninstall claims success"
else
  grep -q "nothing to remove" "$scratch/again.log" && pass "a second uninstall says there is nothing to remove" ||
    { cat "$scratch/again.log" >&2; fail "a second uninstall fails without saying why"; }
fi

echo "$failures failed"
[ "$failures" -eq 0 ]
