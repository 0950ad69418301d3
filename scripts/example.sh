#!/bin/sh
# Builds the library and the example program if needed, then parses the sample document
# through the C interface and prints the parse output JSON.
set -eu
cd "$(dirname "$0")/.."
if [ ! -x build/examples/quv-example ]; then
  sh scripts/install-deps.sh
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build build --target quv-example -j"$(nproc)" > /dev/null
build/examples/quv-example parse examples/sample.quv
