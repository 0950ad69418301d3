#!/bin/sh
# Installs the library into a staging prefix, builds the C test program against it with
# pkg-config, and runs it.
set -eu
build_dir=$1 stage=$2 test_source=$3 cc=$4
rm -rf "$stage"
cmake --install "$build_dir" --prefix "$stage" --component Unspecified > /dev/null
libdir=$(ls -d "$stage"/lib*/ | head -n 1)
export PKG_CONFIG_PATH="${libdir}pkgconfig"
# The .pc file names the configured prefix; point it at the staging prefix instead.
flags=$(pkg-config --define-variable=prefix="$stage" --cflags --libs quv)
"$cc" -std=c11 -pthread -Wall -Wextra -Werror -o "$stage/c_api_test" "$test_source" $flags -Wl,-rpath,"$libdir"
"$stage/c_api_test"
