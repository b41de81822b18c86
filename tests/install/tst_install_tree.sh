#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The install tree: `cmake --install` into a scratch prefix, then what a
# desktop and Debian's tools read there must be valid and in its place.
#   tst_install_tree.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
scratch=$(mktemp -d /tmp/voxa-install.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/usr
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "PASS: $*"; }

cmake --install "$build" --prefix "$prefix" >"$scratch/install.log"

program=$prefix/bin/voxanello
[ -x "$program" ] && pass "program in bin/" || fail "no program at $program"

desktop=$(ls "$prefix"/share/applications/*.desktop 2>/dev/null | head -n1)
if [ -z "$desktop" ]; then
  fail "no desktop entry in share/applications"
else
  desktop-file-validate "$desktop" && pass "desktop entry validates" || fail "desktop-file-validate"
  key() { sed -n "s/^$1=//p" "$desktop" | head -n1; }
  grep -qx 'Categories=.*Utility;.*' "$desktop" && grep -qx 'Categories=.*Accessibility;.*' "$desktop" &&
    pass "Utility and Accessibility" || fail "categories: $(key Categories)"
  [ -n "$(key 'Comment\[it\]')" ] && [ -n "$(key Comment)" ] &&
    pass "Italian and English comments" || fail "comments missing"
  [ -x "$prefix/bin/$(key Exec)" ] && pass "Exec names the installed program" || fail "Exec=$(key Exec)"
  icon=$prefix/share/icons/hicolor/scalable/apps/$(key Icon).svg
  [ -s "$icon" ] && grep -q '<svg' "$icon" && pass "icon $(key Icon) in hicolor" || fail "no icon at $icon"
fi

metainfo=$(ls "$prefix"/share/metainfo/*.metainfo.xml 2>/dev/null | head -n1)
if [ -z "$metainfo" ]; then
  fail "no AppStream metadata in share/metainfo"
else
  appstreamcli validate --no-net "$metainfo" >"$scratch/appstream.log" 2>&1 &&
    pass "AppStream metadata validates" || { cat "$scratch/appstream.log" >&2; fail "appstreamcli validate"; }
  grep -q '<url type="homepage">https://' "$metainfo" && pass "metadata names a homepage" ||
    fail "metadata names no homepage"
  shots=$(sed -n 's:.*<image>.*/docs/help/img/\(.*\)</image>.*:\1:p' "$metainfo")
  [ -n "$shots" ] && pass "metadata shows $(wc -l <<<"$shots") screenshots" || fail "metadata has no screenshot"
  for shot in $shots; do
    [ -f "$source/docs/help/img/$shot" ] || fail "screenshot $shot is not in docs/help/img"
  done
  launchable=$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$metainfo")
  [ "$launchable" = "$(basename "$desktop")" ] && pass "metadata launches the desktop entry" ||
    fail "launchable $launchable"
fi

changelog=$prefix/share/doc/voxanello/changelog.gz
[ -s "$changelog" ] && zcat "$changelog" | head -n1 | grep -q '^voxanello (' && pass "changelog" ||
  fail "no changelog at $changelog"

man=$prefix/share/man/man1/voxanello.1.gz
[ -s "$man" ] && zcat "$man" | grep -q '^\.TH VOXANELLO 1' && pass "manual page" || fail "no manual page at $man"

# The help: a compiled help file (ITSF) whose pages are those in the sources
# and name the program, and the same pages as HTML.
chm=$prefix/share/voxanello/voxanello.chm
if [ "$(head -c4 "$chm" 2>/dev/null)" != ITSF ]; then
  fail "no compiled help file at $chm"
else
  pass "compiled help file"
  extract_chmLib "$chm" "$scratch/chm" >/dev/null
  pages=0
  for page in "$source"/docs/help/*.html; do
    name=$(basename "$page")
    pages=$((pages + 1))
    if ! cmp -s "$page" "$scratch/chm/$name"; then
      fail "$name in the compiled help differs from its source: run docs/build-help"
    elif ! grep -q Voxanello "$scratch/chm/$name"; then
      fail "$name does not name the program"
    fi
    [ -f "$prefix/share/voxanello/html/$name" ] || fail "$name missing from the HTML help"
  done
  for picture in "$source"/docs/help/img/*.png; do
    cmp -s "$picture" "$scratch/chm/img/$(basename "$picture")" ||
      fail "$(basename "$picture") in the compiled help differs: run docs/build-help"
  done
  [ "$pages" -ge 5 ] && pass "$pages help pages compiled and current" || fail "only $pages help pages"
fi

echo "$failures failed"
[ "$failures" -eq 0 ]
