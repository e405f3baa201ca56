#!/usr/bin/env bash
# The fuzz targets: built with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer, each run for a few seconds so that they keep
# building and stay clean. What the routines print goes to /dev/null.
#
# Each target is "name dictionary [options]". The tools' whole runs keep
# what a program keeps until it ends (the walk's directory list), so leaks
# are not theirs to find: the unit and sanitizer runs check those.
set -euo pipefail
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DQTOOLS_FUZZ=ON -DQTOOLS_TESTS=OFF -DQTOOLS_BENCH=OFF
fuzz_targets=(
  "text_edit typed.dict"
  "date_parse typed.dict"
  "date_select_parse typed.dict"
  "time_parse typed.dict"
  "host_names words.dict"
  "dosattrib none"
  "qflag_main words.dict -detect_leaks=0"
  "qstamp_main words.dict -detect_leaks=0"
  "qspace_main words.dict -detect_leaks=0"
  "qtoday_main words.dict -detect_leaks=0"
)
names=()
for t in "${fuzz_targets[@]}"; do names+=("fuzz_${t%% *}"); done
cmake --build build-fuzz -j"$(nproc)" --target "${names[@]}"
for t in "${fuzz_targets[@]}"; do
  read -r target dict options <<<"$t"
  # Absolute paths: the tools' targets run inside the drive they build.
  corpus="$PWD/build-fuzz/corpus/$target"
  args=(-max_total_time=5 -print_final_stats=1 -artifact_prefix="$PWD/build-fuzz/fuzz_$target-")
  [ "$dict" != none ] && args+=(-dict="$PWD/tests/fuzz/$dict")
  mkdir -p "$corpus"
  echo "fuzz_$target"
  # A session of its own: the screen the tools draw is a model nobody sees.
  # shellcheck disable=SC2086
  setsid -w "build-fuzz/tests/fuzz/fuzz_$target" "${args[@]}" $options "$corpus" \
    </dev/null >/dev/null 2>"build-fuzz/fuzz_$target.log" \
    || { cat "build-fuzz/fuzz_$target.log"; exit 1; }
  grep number_of_executed_units "build-fuzz/fuzz_$target.log"
done
