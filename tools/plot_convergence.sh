#!/usr/bin/env bash
# Plots the convergence CSV of convergence_csv.hpp with gnuplot: OUT.png from
# OUT.csv, which COMMAND (when given) writes on its standard output first. A
# front file (its header starts generation,front_size: an NSGA run's) gets
# the front's plot, hypervolume and front size.
#   plot_convergence.sh [--log] OUT [COMMAND [ARGUMENTS...]]
# --log puts the scores on a logarithmic axis, for a minimised value that
# falls by orders of magnitude (only positive scores are drawn).
set -euo pipefail
usage="usage: $0 [--log] OUT [COMMAND [ARGUMENTS...]]"
logscale=0
if [ "${1:-}" = --log ]; then
  logscale=1
  shift
fi
if [ $# -lt 1 ]; then
  echo "$usage" >&2
  exit 2
fi
# Checked before the program runs, so that a long run is not spent for nothing.
if ! command -v gnuplot >/dev/null 2>&1; then
  echo "$0: gnuplot is not installed (Debian: apt-get install gnuplot-nox); the CSV alone" \
    "comes from running the command with its output sent to a file" >&2
  exit 127
fi
# Beside the script in the source tree; under share/vorel when installed.
here=$(dirname "$0")
out=$1
shift
if [ $# -gt 0 ]; then
  "$@" >"$out.csv"
elif [ ! -f "$out.csv" ]; then
  echo "$0: $out.csv does not exist and no COMMAND was given to write it" >&2
  exit 2
fi
header=
IFS= read -r header <"$out.csv" || true
case $header in
generation,front_size,*) plot=front_convergence.gp ;;
*) plot=convergence.gp ;;
esac
script=$here/$plot
[ -f "$script" ] || script=$here/../share/vorel/$plot
gnuplot -e "csv='$out.csv'; png='$out.png'; logscale=$logscale" "$script"
