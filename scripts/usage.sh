# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced, not run: the one way every script answers --help and refuses what it
# does not know, before it does anything. A script's usage is its own opening
# comment (the lines after the licence line, up to the first line of code).
#   voxa_usage            prints the calling script's opening comment
#   voxa_refuse ARG       says ARG is not an option, prints the usage on stderr, exits 2
#   voxa_no_options ARGS  for a script that takes none: --help prints the usage and
#                         exits 0; any argument is refused

voxa_usage() {
  local script=${BASH_SOURCE[-1]}
  awk 'NR == 1 && /^#!/ { next }
       /SPDX-License-Identifier/ { next }
       /^#/ { sub(/^# ?/, ""); print; next }
       { exit }' "$script"
}

voxa_refuse() {
  echo "$(basename "${BASH_SOURCE[-1]}"): not understood: $1" >&2
  voxa_usage >&2
  exit 2
}

voxa_no_options() {
  case "${1:-}" in
    "") ;;
    -h | --help) [ $# -eq 1 ] || voxa_refuse "$2"; voxa_usage; exit 0 ;;
    *) voxa_refuse "$1" ;;
  esac
}
