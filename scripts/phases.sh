# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced, not run: what the long scripts (scripts/test, .ci/run) say as they go.
#   voxa_phase TEXT               prints "== HH:MM:SS (+M:SS) TEXT": the time of day
#                                 and the time since the first phase
#   voxa_ctest NAME BUILD ARGS    runs ctest ARGS and keeps its log, pass or fail, as
#                                 BUILD/Testing/Temporary/LastTest-NAME.log, so that a
#                                 later run in the same build does not replace it

voxa_phase() {
  local now
  now=$(date +%s)
  : "${VOXA_PHASES_SINCE:=$now}"
  export VOXA_PHASES_SINCE
  local took=$((now - VOXA_PHASES_SINCE))
  printf '== %s (+%d:%02d) %s\n' "$(date -u -d "@$now" +%H:%M:%S)" $((took / 60)) $((took % 60)) "$*"
}

voxa_ctest() {
  local name=$1 build=$2
  shift 2
  local rc=0
  ctest "$@" || rc=$?
  local log=$build/Testing/Temporary/LastTest.log
  if [ -f "$log" ]; then
    cp "$log" "$build/Testing/Temporary/LastTest-$name.log"
    echo "(ctest's log: $build/Testing/Temporary/LastTest-$name.log)"
  fi
  return "$rc"
}
