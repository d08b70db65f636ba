#!/usr/bin/env bash
# Runs a program that writes convergence CSV (see convergence_csv.hpp) and
# plots it with gnuplot: OUT.csv and OUT.png.
#   tools/plot_convergence.sh OUT COMMAND [ARGUMENTS...]
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 OUT COMMAND [ARGUMENTS...]" >&2
  exit 2
fi
# Checked before the program runs, so that a long run is not spent for nothing.
if ! command -v gnuplot >/dev/null 2>&1; then
  echo "$0: gnuplot is not installed (Debian: apt-get install gnuplot-nox); the CSV alone" \
    "comes from running the command with its output sent to a file" >&2
  exit 127
fi
out=$1
shift
"$@" >"$out.csv"
gnuplot -e "csv='$out.csv'; png='$out.png'" "$(dirname "$0")/convergence.gp"
