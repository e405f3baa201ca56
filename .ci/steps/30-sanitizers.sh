#!/usr/bin/env bash
# The whole test suite under AddressSanitizer and UndefinedBehaviorSanitizer,
# in a build directory of its own. Any report fails the test that caused it:
# undefined behaviour aborts, and leaks end the program with an error.
set -euo pipefail
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQTOOLS_SANITIZE=ON -DQTOOLS_WERROR=ON \
  -DQTOOLS_BENCH=OFF >/dev/null
cmake --build build-asan -j"$(nproc)" >build-asan/build.log 2>&1 || { cat build-asan/build.log; exit 1; }
# The QEMU guests (label vm) run once, in the README's build, and so do the
# peak-memory checks (label memory), whose figures belong to that build.
ctest --test-dir build-asan --output-on-failure -j"$(nproc)" -LE 'vm|memory'
