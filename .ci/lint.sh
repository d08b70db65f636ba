#!/usr/bin/env bash
# Format and static-analysis checks on the project's own sources; .ci/run
# calls it first. Fails on any difference from .clang-format and on any
# clang-tidy finding. Both tools are pinned to version 14, the one the sources
# were formatted with: another version formats some constructs differently.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=.ci/lib.sh
. .ci/lib.sh

version=14
# clang-tidy reads the compile commands of a clang++ build with the tests.
need_packages "clang-format-$version" "clang-tidy-$version" cmake make clang libgtest-dev
format="clang-format-$version"
tidy="clang-tidy-$version"
"$format" --version | grep -q "version $version\." || {
  echo "lint: $format reports $("$format" --version), expected $version" >&2
  exit 1
}

echo "== clang-format $version: no difference from .clang-format"
git ls-files -z '*.cpp' '*.hpp' | xargs -0 "$format" --dry-run --Werror

echo "== clang-tidy $version on src/, tests/, examples/, tools/"
cmake -B build-tidy -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  -DVOREL_BUILD_TESTS=ON >/dev/null
status=0
git ls-files -z 'src/*.cpp' 'tests/*.cpp' 'examples/*.cpp' 'tools/*.cpp' |
  xargs -0 -n 1 -P "$(nproc)" "$tidy" -p build-tidy --quiet >build-tidy/findings.txt 2>&1 ||
  status=$?
grep -v ' warnings generated\.$' build-tidy/findings.txt || true
if [ "$status" -ne 0 ]; then
  echo "lint: clang-tidy found the problems above" >&2
  exit 1
fi
