#!/bin/sh
# Fails unless the shared library exports exactly the quv_ functions of the C interface.
set -eu
expected="quv_free_buffer
quv_layout_warichu_json
quv_parse_json
quv_parse_json_with_options
quv_render_docx
quv_render_epub
quv_render_html
quv_render_text
quv_render_text_format
quv_serialize_quv"
actual=$(nm -D --defined-only "$1" | awk '{print $3}' | LC_ALL=C sort)
if [ "$actual" != "$expected" ]; then
  echo "exported symbols differ from the C interface:"
  printf '%s\n' "$expected" > "${TMPDIR:-/tmp}/quv-exports-expected.$$"
  printf '%s\n' "$actual" | diff "${TMPDIR:-/tmp}/quv-exports-expected.$$" - || true
  rm -f "${TMPDIR:-/tmp}/quv-exports-expected.$$"
  exit 1
fi
