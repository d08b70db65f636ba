#!/usr/bin/env bash
# The 32-bit Windows build: cross-compiled with MinGW-w64 (POSIX threads,
# statically linked), its tests run under Wine, the seeded solver's bytes
# compared with the Linux build's for the same seeds, and checkpoints of each
# build resumed by the other.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=.ci/lib.sh
. .ci/lib.sh

# Wine's own messages stay out of the log; no Mono or Gecko installer is
# offered, since nothing here needs them.
start_wine() {
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  export WINEPREFIX="$PWD/$build/wineprefix"
  wineboot --init >"$build/wineboot.log" 2>&1 || { cat "$build/wineboot.log"; return 1; }
  trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
}

# Only the system's own DLLs: libgcc, libstdc++ and winpthreads are linked in,
# so the programs run on a bare Windows.
check_static() {
  local exe imports
  for exe in "$build"/bin/*.exe; do
    imports=$(i686-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' |
      grep -vixE 'kernel32\.dll|msvcrt\.dll' || true)
    if [ -n "$imports" ]; then
      echo "$exe needs DLLs that a bare Windows lacks: $imports"
      return 1
    fi
  done
}

# solver.exe writes stdout in text mode, as a Windows user gets it: the C
# runtime turns every LF into CR LF and leaves every other byte alone. The
# Linux bytes with each LF made CR LF must therefore equal the Windows bytes
# exactly; a stray or missing CR fails as any other byte would.
compare_seeds() {
  local seed out="$build/seeded" failed=0
  mkdir -p "$out"
  cmake -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build --target solver_seeded -j "$jobs" >/dev/null
  for seed in "$@"; do
    build/bin/solver_seeded "$seed" </dev/null | perl -pe 's/\n/\r\n/' >"$out/$seed.linux"
    wine "$build/bin/solver_seeded.exe" "$seed" </dev/null >"$out/$seed.windows"
    if cmp "$out/$seed.linux" "$out/$seed.windows"; then
      echo "seed $seed: same $(wc -c <"$out/$seed.windows") bytes on Linux and Windows"
    else
      diff "$out/$seed.linux" "$out/$seed.windows" | head -n 8 | cat -A || true
      failed=1
    fi
  done
  return "$failed"
}

# Checkpoints are the same bytes on both platforms, and either build resumes
# the other's: for each workload the Linux and the Windows build each save
# after 7 generations, then each resumes the other's file for 9 more, and
# both must print the record of the Linux run that never stopped.
compare_checkpoints() {
  local workload out="$build/checkpoints" straight resumed failed=0
  mkdir -p "$out"
  cmake -B build -DCMAKE_BUILD_TYPE=Release -DVOREL_BUILD_TESTS=ON >/dev/null
  cmake --build build --target vorel_checkpoint_resume -j "$jobs" >/dev/null
  local linux=build/bin/vorel_checkpoint_resume windows="$build/bin/vorel_checkpoint_resume.exe"
  for workload in tribe-float tribe-double tribes-float tribes-double; do
    straight=$("$linux" straight "$workload" 7 9)
    "$linux" save "$workload" 7 "$out/$workload.linux"
    wine "$windows" save "$workload" 7 "$out/$workload.windows"
    cmp "$out/$workload.linux" "$out/$workload.windows" || failed=1
    resumed=$(wine "$windows" resume "$workload" "$out/$workload.linux" 9 | tr -d '\r')
    [ "$resumed" = "$straight" ] || { echo "Windows resuming Linux: $resumed"; failed=1; }
    resumed=$("$linux" resume "$workload" "$out/$workload.windows" 9)
    [ "$resumed" = "$straight" ] || { echo "Linux resuming Windows: $resumed"; failed=1; }
    echo "$workload: same $(wc -c <"$out/$workload.linux")-byte checkpoint, record $straight"
  done
  return "$failed"
}

# solver.exe itself: no arguments, seeded from the clock; it must start, print
# its problem and end with status 0 at the end of its input.
run_solver() {
  wine "$build/bin/solver.exe" </dev/null >"$build/solver.out"
  head -n 1 "$build/solver.out" | grep '^Problem : 0= '
}

jobs=$(nproc)
build="build-mingw-i686"

echo "== 32-bit Windows: cross build"
# googletest ships the sources that the cross build compiles; cmake, make and
# g++ build the Linux side of the comparison. Wine's recommended extras (fonts,
# sound and media libraries) serve no console program.
need_packages --no-recommends cmake make g++ g++-mingw-w64-i686-posix googletest wine wine32:i386
cmake --preset mingw-i686 -DVOREL_BUILD_TESTS=ON >/dev/null
cmake --build --preset mingw-i686 -j "$jobs"
check_static

echo "== 32-bit Windows: tests under Wine"
start_wine
ctest --preset mingw-i686 -j "$jobs"
run_solver

echo "== 32-bit Windows: seeded runs against the Linux build"
# 73, 100, 196 and 278 came out differently on the x87 unit.
compare_seeds 1 16 73 100 196 278 18446744073709551615

echo "== 32-bit Windows: checkpoints saved and resumed across the platforms"
compare_checkpoints
