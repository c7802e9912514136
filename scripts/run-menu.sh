#!/usr/bin/env bash
# Installs what the build needs where it is missing, builds the library and
# every program without the tests (preset "run": build/run/bin), and starts
# fiscal_menu against the virtual printer. Arguments go to fiscal_menu; the
# default is the serial port COM1,9600,8,N,1,H.
#
# The printer's paper goes to a file (TALMER_PAPER, build/run/paper-roll.txt
# unless set): its name is said before the menu starts, and what this run
# printed is shown when the menu ends, on standard error, so that the menu's
# own output stays as it is.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh

talmer_install_packages "${talmer_build_packages[@]}"
cmake --preset run >/dev/null
cmake --build --preset run

[ $# -gt 0 ] || set -- SERIAL COM1,9600,8,N,1,H
export TALMER_PAPER="${TALMER_PAPER:-$PWD/build/run/paper-roll.txt}"
touch "$TALMER_PAPER"
printed_before=$(wc -c <"$TALMER_PAPER")
echo "The printer's paper roll is $TALMER_PAPER (watch it: tail -f $TALMER_PAPER)" >&2

status=0
build/run/bin/fiscal_menu "$@" || status=$?

if [ "$(wc -c <"$TALMER_PAPER")" -gt "$printed_before" ]; then
  echo "--- printed this run, on $TALMER_PAPER:" >&2
  tail -c +"$((printed_before + 1))" "$TALMER_PAPER" >&2
fi
exit "$status"
