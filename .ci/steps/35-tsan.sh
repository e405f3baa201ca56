#!/usr/bin/env bash
# The walks under ThreadSanitizer, in a build directory of its own: reading
# ahead runs on threads, and any race it reports fails the walk that caused
# it (the program then exits 66 where the tests expect the tool's own code).
set -euo pipefail
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQTOOLS_TSAN=ON -DQTOOLS_WERROR=ON \
  -DQTOOLS_BENCH=OFF >/dev/null
cmake --build build-tsan -j"$(nproc)" --target qflag qstamp qtoday >build-tsan/build.log 2>&1 ||
  { cat build-tsan/build.log; exit 1; }
export TSAN_OPTIONS="halt_on_error=1 exitcode=66"
ctest --test-dir build-tsan --output-on-failure -j"$(nproc)" -R '^(test_readahead|test_qflag|test_qstamp)$'
