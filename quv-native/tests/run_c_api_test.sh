#!/bin/sh
# Builds the C test program against the library installed under STAGE, with the flags its
# pkg-config file gives, and runs it.
set -eu
stage=$1 libdir=$2 test_source=$3 cc=$4 out=$5
export PKG_CONFIG_PATH="$stage/$libdir/pkgconfig"
flags=$(pkg-config --cflags --libs quv)
"$cc" -std=c11 -pthread -Wall -Wextra -Werror -o "$out" "$test_source" $flags -Wl,-rpath,"$stage/$libdir"
"$out"
