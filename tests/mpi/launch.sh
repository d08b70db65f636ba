# shellcheck shell=bash
# Sourced by the MPI test scripts, which set `mpiexec` first: how to start a
# program on N ranks here.
# OpenMPI refuses to run as root unless told that it is meant, and refuses
# more ranks than cores unless told to oversubscribe; both are test settings,
# set for these scripts only.
if [ "$(id -u)" = 0 ]; then
  export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
fi
mpi_flags=()
# shellcheck disable=SC2154 # set by the script that sources this one
if "$mpiexec" --version 2>/dev/null | grep -q "Open MPI"; then
  mpi_flags=(--oversubscribe)
fi

# launch SECONDS RANKS PROGRAM ARGS...: the program on RANKS ranks, stopped
# (and failed) after SECONDS.
launch() {
  local seconds=$1 ranks=$2
  shift 2
  timeout --kill-after=10 "$seconds" "$mpiexec" "${mpi_flags[@]}" -np "$ranks" "$@"
}
