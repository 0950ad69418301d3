#!/bin/sh
# Configures and builds the consumer project against the CMake package installed under
# STAGE, found with find_package(quv) alone, and runs its program.
set -eu
stage=$1 source_dir=$2 binary_dir=$3 generator=$4 cc=$5
rm -rf "$binary_dir"
cmake -S "$source_dir" -B "$binary_dir" -G "$generator" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_PREFIX_PATH="$stage" > "$binary_dir.log" 2>&1 || { cat "$binary_dir.log"; exit 1; }
cmake --build "$binary_dir" >> "$binary_dir.log" 2>&1 || { cat "$binary_dir.log"; exit 1; }
"$binary_dir/quv-consumer"
