#!/usr/bin/env bash
# The fuzz targets: built with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer, each run for a few seconds so that they keep
# building and stay clean. What the routines print goes to /dev/null.
set -euo pipefail
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DQTOOLS_FUZZ=ON -DQTOOLS_TESTS=OFF
fuzz_targets=(text_edit date_parse date_select_parse time_parse fat_image)
cmake --build build-fuzz -j"$(nproc)" --target "${fuzz_targets[@]/#/fuzz_}"
for target in "${fuzz_targets[@]}"; do
  mkdir -p "build-fuzz/corpus/$target"
  echo "fuzz_$target"
  "build-fuzz/tests/fuzz/fuzz_$target" -dict=tests/fuzz/typed.dict -max_total_time=5 \
    -print_final_stats=1 "build-fuzz/corpus/$target" >/dev/null 2>"build-fuzz/fuzz_$target.log" \
    || { cat "build-fuzz/fuzz_$target.log"; exit 1; }
  grep number_of_executed_units "build-fuzz/fuzz_$target.log"
done
