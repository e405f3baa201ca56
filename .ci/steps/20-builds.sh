#!/usr/bin/env bash
# Every build type with GCC and one with clang, warnings as errors: each
# must at least compile clean. The README's command runs the tests in its
# own RelWithDebInfo build; the sanitizer step runs them again.
set -euo pipefail
builds=("gcc Debug" "gcc RelWithDebInfo" "gcc Release" "clang Release")
for b in "${builds[@]}"; do
  read -r cc type <<<"$b"
  cxx=$([ "$cc" = gcc ] && echo g++ || echo clang++)
  dir="build-$cc-$type"
  echo "$cc $type"
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE="$type" -DCMAKE_C_COMPILER="$cc" \
    -DCMAKE_CXX_COMPILER="$cxx" -DQTOOLS_WERROR=ON >/dev/null
  cmake --build "$dir" -j"$(nproc)" >"$dir/build.log" 2>&1 || { cat "$dir/build.log"; exit 1; }
done
