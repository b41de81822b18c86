#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every script answers --help with its usage, and refuses an argument it does
# not know with exit 2, before it does anything: with PATH leading to stand-ins
# for the tools the scripts drive (apt-get, sudo, cmake, ...), each of which
# only notes that it was called, no stand-in may be called.
#   tst_scripts.sh SOURCE_DIR
set -uo pipefail
source=$1
scratch=$(mktemp -d /tmp/voxa-scripts.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "PASS: $*"; }

mkdir "$scratch/bin"
for tool in apt-get apt sudo dpkg-query dpkg-deb cmake ctest cpack git Xvfb chmcmd clang-format; do
  printf '#!/bin/sh\necho "%s $*" >>"%s"\nexit 0\n' "$tool" "$scratch/called" >"$scratch/bin/$tool"
  chmod +x "$scratch/bin/$tool"
done

scripts=(scripts/deps scripts/run scripts/test scripts/package scripts/bench scripts/check-includes
         scripts/check-licence scripts/windows-qt docs/build-help docs/take-pictures .ci/run
         tests/e2e/with_sway.sh tests/e2e/with_kwin.sh tests/support/pipewire-server.sh)
# Every runnable script of those folders is in the list.
for f in "$source"/scripts/* "$source"/docs/* "$source"/.ci/* "$source"/tests/*/*.sh; do
  [ -f "$f" ] && [ -x "$f" ] || continue
  name=${f#"$source"/}
  # The script tests themselves are CTest's, which gives them their arguments.
  case "$(basename "$name")" in tst_*) continue ;; esac
  printf '%s\n' "${scripts[@]}" | grep -qxF "$name" || fail "$name is not checked here"
done

for script in "${scripts[@]}"; do
  for args in "--help" "-h"; do
    rm -f "$scratch/called"
    PATH="$scratch/bin:$PATH" bash "$source/$script" $args >"$scratch/out" 2>"$scratch/err" </dev/null
    rc=$?
    if [ "$rc" -ne 0 ]; then
      fail "$script $args exits with $rc"; cat "$scratch/err" >&2
    elif ! grep -qF -- "$(basename "$script") " "$scratch/out" || ! grep -qF -- "--help" "$scratch/out"; then
      fail "$script $args prints no usage naming the script and --help"
    elif [ -e "$scratch/called" ]; then
      fail "$script $args ran: $(tr '\n' ';' <"$scratch/called")"
    else
      pass "$script $args"
    fi
  done
  # Those that run a COMMAND or use a folder take any word for one.
  words=("bogus")
  case "$script" in tests/*) words=() ;; esac
  for args in "--bogus" "--help --bogus" "${words[@]}"; do
    rm -f "$scratch/called"
    PATH="$scratch/bin:$PATH" bash "$source/$script" $args >"$scratch/out" 2>"$scratch/err" </dev/null
    rc=$?
    if [ "$rc" -ne 2 ]; then
      fail "$script $args exits with $rc, not 2"
    elif ! grep -qF -- "bogus" "$scratch/err" || ! grep -qF -- "$(basename "$script") " "$scratch/err"; then
      fail "$script $args does not say what it refused and how it is used"; cat "$scratch/err" >&2
    elif [ -e "$scratch/called" ]; then
      fail "$script $args ran: $(tr '\n' ';' <"$scratch/called")"
    else
      pass "$script $args refused"
    fi
  done
done

echo "$failures failed"
[ "$failures" -eq 0 ]
