#!/bin/sh
# Installs what the build needs, builds everything and runs every test; then builds again
# with AddressSanitizer and UndefinedBehaviorSanitizer and runs the native tests there.
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
jobs=$(nproc)
# The shared folder of conformance examples and benchmark corpus; ../shared beside the
# checkout unless QUV_SHARED_DIR names another.
shared=${QUV_SHARED_DIR:-$(pwd)/../shared}
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUV_BENCH=ON -DQUV_CONFORMANCE_DIR="$shared/conformance" -DQUV_SHARED_DIR="$shared"
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

# The tests of the installed package build their programs without the sanitizer runtime, so
# the sanitizer build leaves them out; they run in the plain build above.
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DQUV_SANITIZE=ON -DQUV_PYTHON=OFF \
  -DQUV_CONFORMANCE_DIR="$shared/conformance" -DQUV_SHARED_DIR="$shared"
cmake --build build-sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure -j"$jobs"
