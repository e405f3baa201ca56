#!/usr/bin/env bash
# The DOS build in every build type, warnings as errors: the README's DOS
# command must leave the four programs, and none may outgrow its segment
# (the link refuses it). The host builds run the programs in DOSBox.
set -euo pipefail
for type in MinSizeRel Debug RelWithDebInfo Release; do
  dir="build-dos-$type"
  echo "dos $type"
  cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/dos.cmake -DCMAKE_BUILD_TYPE="$type" \
    -DQTOOLS_WERROR=ON >/dev/null
  cmake --build "$dir" -j"$(nproc)" >"$dir/build.log" 2>&1 || { cat "$dir/build.log"; exit 1; }
  for program in QFLAG QSTAMP QSPACE QTODAY; do
    test -s "$dir/$program.COM" || { echo "$dir/$program.COM was not made" >&2; exit 1; }
  done
  ls -l "$dir"/*.COM | awk '{print $5, $9}'
done
