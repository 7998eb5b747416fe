#!/usr/bin/env bash
# halvex-key installed as farm nodes run it: `cmake --install` into a prefix that is then moved
# elsewhere, and the Debian package that CPack makes, unpacked into a folder of its own. Both
# must find their module from where they lie and key the example plate to the bytes of the
# build tree's program; the package must name the Debian packages of the libraries it loads.
# Leaves the unpacked package in OUT/root for the Slurm test.
#
#     package_test.sh BUILD_DIR SOURCE_DIR OUT_DIR
set -euo pipefail

build=$1
source_dir=$2
out=$3

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

rm -rf "$out"
mkdir -p "$out"
key=(render "$source_dir/examples/plate.png" --paths "$source_dir/examples/plate_paths.json"
     --set "Cleanup Foreground/Cleanup 1/Path=cleanup" --quiet)
"$build/halvex-key" "${key[@]}" -o "$out/expected.png"

# A prefix, installed and then moved: nothing in it may point back to where it was made.
cmake --install "$build" --prefix "$out/prefix" >"$out/install.log"
mv "$out/prefix" "$out/moved"
[[ -x $out/moved/bin/halvex-key && -f $out/moved/lib/halvex-key/halvex_key.so &&
   -f $out/moved/lib/halvex-key/halvex_images.so ]] ||
  fail "the prefix lacks bin/halvex-key or lib/halvex-key/halvex_key.so or halvex_images.so: $(find "$out/moved")"
(cd "$out" && moved/bin/halvex-key "${key[@]}" -o "$out/from-prefix.png") || fail "the moved prefix does not key"
cmp -s "$out/expected.png" "$out/from-prefix.png" || fail "the moved prefix keys other bytes"

# The image library is loaded on first use, and never for PNG files alone: without it what
# reads no image still runs, the plate keys from PNG to PNG to the same bytes, and a render to
# another format says what is missing and fails as an image that cannot be written.
cp -a "$out/moved" "$out/no-images"
rm "$out/no-images/lib/halvex-key/halvex_images.so"
"$out/no-images/bin/halvex-key" params >/dev/null || fail "params needs the image library"
(cd "$out" && no-images/bin/halvex-key "${key[@]}" -o "$out/png-alone.png") ||
  fail "PNG files alone need the image library"
cmp -s "$out/expected.png" "$out/png-alone.png" || fail "without the image library other bytes"
status=0
(cd "$out" && no-images/bin/halvex-key "${key[@]}" -o "$out/none.tif") 2>"$out/no-images.log" || status=$?
[[ $status == 3 ]] && grep -q "the image library halvex_images.so is neither beside .*no-images/lib/halvex-key" \
  "$out/no-images.log" || fail "a render without the image library: exit $status, $(cat "$out/no-images.log")"
rm -rf "$out/no-images"

# The Debian package, unpacked rather than installed, so that the test leaves the system as it was.
cpack --config "$build/CPackConfig.cmake" -B "$out/package" >"$out/cpack.log" 2>&1 ||
  fail "cpack failed: $(cat "$out/cpack.log")"
deb=$(find "$out/package" -maxdepth 1 -name 'halvex-key_*.deb' -print -quit)
[[ -n $deb ]] || fail "cpack made no halvex-key_*.deb: $(ls "$out/package")"
depends=$(dpkg-deb --field "$deb" Depends)
for needed in libopenimageio2.4 libpng16-16 libtbb12 libcairo2 libstdc++6; do
  [[ $depends == *"$needed"* ]] || fail "the package's Depends lacks $needed: $depends"
done
contents=$(dpkg-deb --contents "$deb")
grep -q ' ./usr/lib/halvex-key/halvex_key.so$' <<<"$contents" || fail "the package lacks the module"
grep -q ' ./usr/lib/halvex-key/halvex_images.so$' <<<"$contents" ||
  fail "the package lacks the image library"
dpkg-deb --extract "$deb" "$out/root"
(cd "$out" && root/usr/bin/halvex-key "${key[@]}" -o "$out/from-package.png") || fail "the unpacked package does not key"
cmp -s "$out/expected.png" "$out/from-package.png" || fail "the unpacked package keys other bytes"
echo "$(basename "$deb"): Depends: $depends"
