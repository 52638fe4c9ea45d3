#!/usr/bin/env bash
# Builds what users get and checks it: the release preset configures without GoogleTest; its
# install layout; the Linux tar.gz and .deb (static, stripped programs) and the Windows zips hold
# the programs, the marker program, the user's guide, the LICENSE and the examples; the .deb
# installs with apt, its programs run, and it is removed again (as root, or with sudo).
# Expects the win32 and win64 presets to be configured already (scripts/test.sh does that).
set -euo pipefail
cd "$(dirname "$0")/.."

version=$(sed -n 's/^project(Tavrolinde VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
doc=share/doc/Tavrolinde
documents=("$doc/USER_GUIDE.md" "$doc/LICENSE" "$doc/README.md" "$doc/examples/patch.txt"
           "$doc/examples/game.bin" "$doc/examples/patch/hp.bin")
marker=(share/Tavrolinde/KESTUL.EXE share/Tavrolinde/KESTUL.ISO)

echo "=== release build without GoogleTest"
# Any find_package(GTest) would fail here.
cmake --preset release -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >/dev/null
cmake --build --preset release -j2 >/dev/null

echo "=== install layout"
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install build/release --prefix "$prefix" >/dev/null
for path in bin/Tavrolinde bin/Oskavendrile "${documents[@]}" "${marker[@]}"; do
  [ -f "$prefix/$path" ] || { echo "install: missing $path" >&2; exit 1; }
done
[ "$("$prefix/bin/Tavrolinde" --version)" = "Tavrolinde $version" ]
[ "$("$prefix/bin/Oskavendrile" --version)" = "Oskavendrile $version" ]
echo "installed to bin/ and $doc/, version $version"

echo "=== bundles"
cmake --build --preset release --target package >/dev/null
for preset in win32 win64; do
  cmake --build --preset "$preset" --target package >/dev/null
done
tarball=build/release/package/Tavrolinde-$version-linux-x86_64.tar.gz
deb=build/release/package/tavrolinde_${version}_amd64.deb
for bundle in "$tarball" "$deb"; do
  python3 scripts/check_bundle.py --static-elf "$bundle" \
    bin/Tavrolinde bin/Oskavendrile "${documents[@]}" "${marker[@]}"
done
python3 scripts/check_bundle.py build/win32/package/Tavrolinde-$version-windows-x86.zip \
  bin/Tavrolinde.exe bin/Oskavendrile.exe bin/Oskavendrile.bat "${documents[@]}" "${marker[@]}"
python3 scripts/check_bundle.py build/win64/package/Tavrolinde-$version-windows-AMD64.zip \
  bin/Tavrolinde.exe bin/Oskavendrile.exe bin/Oskavendrile.bat "${documents[@]}" "${marker[@]}"

echo "=== .deb installed with apt"
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
if dpkg-query -W -f='${Status}' tavrolinde 2>/dev/null | grep -q "install ok installed"; then
  echo "tavrolinde is installed already; not touching it" >&2
  exit 1
fi
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "./$deb" >/dev/null
status=0
{
  [ "$(/usr/bin/Tavrolinde --version)" = "Tavrolinde $version" ] &&
    [ "$(/usr/bin/Oskavendrile --version)" = "Oskavendrile $version" ] &&
    /usr/bin/Tavrolinde --help | grep -q "^Usage: Tavrolinde patch offset target" &&
    [ -f /usr/$doc/USER_GUIDE.md ] && [ -f /usr/share/Tavrolinde/KESTUL.EXE ]
} || status=1
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get remove -y -q tavrolinde >/dev/null
if [ -e /usr/bin/Tavrolinde ]; then echo ".deb: not removed" >&2; exit 1; fi
[ $status -eq 0 ] || { echo ".deb: the installed programs or documents are not right" >&2; exit 1; }
echo "$deb: installed, run and removed"
