#!/usr/bin/env bash
# on_ranks.sh MPIEXEC RANKS PROGRAM ARGS...: PROGRAM on RANKS ranks, as the
# other MPI test scripts start it, stopped (and failed) after 120 s.
set -euo pipefail
mpiexec=$1 ranks=$2
shift 2
# shellcheck source=tests/mpi/launch.sh disable=SC2034
. "$(dirname "$0")/launch.sh"
launch 120 "$ranks" "$@"
