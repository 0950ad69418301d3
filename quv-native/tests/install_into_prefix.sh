#!/bin/sh
# Installs the build into a fresh prefix as `cmake --install BUILD --prefix STAGE` does for a
# user (only COMPONENT when given), and checks that the library with its soname, the header,
# the pkg-config file and the CMake package landed under the prefix.
set -eu
build_dir=$1 stage=$2 libdir=$3 includedir=$4 soname=$5 component=${6:-}
rm -rf "$stage"
if [ -n "$component" ]; then
  cmake --install "$build_dir" --prefix "$stage" --component "$component" > /dev/null
else
  cmake --install "$build_dir" --prefix "$stage" > /dev/null
fi
status=0
for file in "$includedir/quv.h" "$libdir/$soname" "$libdir/libquv.so" "$libdir/pkgconfig/quv.pc" \
            "$libdir/cmake/quv/quvConfig.cmake" "$libdir/cmake/quv/quvConfigVersion.cmake"; do
  [ -e "$stage/$file" ] || { echo "not installed: $file"; status=1; }
done
if ! readelf -d "$stage/$libdir/libquv.so" | grep -q "(SONAME).*\[$soname\]"; then
  echo "$libdir/libquv.so does not name its soname $soname"
  status=1
fi
exit $status
