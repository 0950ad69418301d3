#!/bin/sh
# Fails when the shared library exports any symbol that is not a quv_ function.
set -eu
others=$(nm -D --defined-only "$1" | awk '{print $3}' | grep -v '^quv_' || true)
if [ -n "$others" ]; then
  echo "unexpected exported symbols:"; echo "$others"; exit 1
fi
nm -D --defined-only "$1" | awk '{print $3}' | grep -q '^quv_parse_json$'
