#!/usr/bin/env bash
# Builds what users get and checks it: the release preset configures without GoogleTest; its
# install layout; the Linux tar.gz and .deb (static, stripped programs) hold the programs, the
# marker program, the user's guide, the licence (Debian's copyright file), a changelog and the
# examples; the Windows zips the programs and their drop-target batch files at the top, with
# README.txt, the guide as HTML and the licence in Windows line ends; lintian finds no error in
# the .deb (skipped where lintian is missing); the .deb installs with apt, its programs run under
# both names, its manual pages read with man, and it is removed again (as root, or with sudo).
# Expects the win32 and win64 presets to be configured already (scripts/test.sh does that).
set -euo pipefail
cd "$(dirname "$0")/.."

version=$(sed -n 's/^project(Tavrolinde VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
doc=share/doc/tavrolinde
documents=("$doc/USER_GUIDE.md" "$doc/README.md" "$doc/copyright" "$doc/changelog.gz"
           "$doc/examples/patch.txt" "$doc/examples/game.bin" "$doc/examples/patch/hp.bin")
marker=(share/Tavrolinde/KESTUL.EXE share/Tavrolinde/KESTUL.ISO)
# POSIX only: the lower-case command names and the manual pages.
posix_extras=(bin/tavrolinde bin/oskavendrile share/man/man1/Tavrolinde.1.gz
              share/man/man1/Oskavendrile.1.gz share/man/man1/tavrolinde.1.gz
              share/man/man1/oskavendrile.1.gz)
posix_links=("bin/tavrolinde->Tavrolinde" "bin/oskavendrile->Oskavendrile"
             "share/man/man1/tavrolinde.1.gz->Tavrolinde.1.gz"
             "share/man/man1/oskavendrile.1.gz->Oskavendrile.1.gz")
# Windows: the programs, their drop targets and what a double click opens at the top.
windows_files=(Tavrolinde.exe Oskavendrile.exe Tavrolinde.bat Oskavendrile.bat README.txt
               USER_GUIDE.html LICENSE.txt doc/USER_GUIDE.md doc/README.md examples/patch.txt
               examples/game.bin examples/patch/hp.bin KESTUL/KESTUL.EXE KESTUL/KESTUL.ISO)

# A manual page that man reads without a warning.
check_manual_page() {
  local warnings
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$1" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "$1: $warnings" >&2; return 1; }
  LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$1" | grep -q "^SYNOPSIS" ||
    { echo "$1: no SYNOPSIS section" >&2; return 1; }
}

echo "=== release build without GoogleTest"
# Any find_package(GTest) would fail here.
cmake --preset release -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >/dev/null
cmake --build --preset release -j2 >/dev/null

echo "=== install layout"
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install build/release --prefix "$prefix" >/dev/null
for path in bin/Tavrolinde bin/Oskavendrile "${documents[@]}" "${marker[@]}" "${posix_extras[@]}"; do
  [ -f "$prefix/$path" ] || { echo "install: missing $path" >&2; exit 1; }
done
[ "$("$prefix/bin/Tavrolinde" --version)" = "Tavrolinde $version" ]
[ "$("$prefix/bin/Oskavendrile" --version)" = "Oskavendrile $version" ]
[ "$("$prefix/bin/tavrolinde" --version)" = "Tavrolinde $version" ]
[ "$("$prefix/bin/oskavendrile" --version)" = "Oskavendrile $version" ]
# The folder that --help names holds the guide.
help_folder=$("$prefix/bin/Tavrolinde" --help |
  sed -n 's/^More: USER_GUIDE.md, installed with the programs (\(.*\))\.$/\1/p')
[ -f "$prefix/$help_folder/USER_GUIDE.md" ] ||
  { echo "install: --help names \"$help_folder\", which holds no USER_GUIDE.md" >&2; exit 1; }
for page in Tavrolinde Oskavendrile tavrolinde oskavendrile; do
  check_manual_page "$prefix/share/man/man1/$page.1.gz"
done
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
    bin/Tavrolinde bin/Oskavendrile "${documents[@]}" "${marker[@]}" "${posix_extras[@]}" \
    "${posix_links[@]}"
done
python3 scripts/check_bundle.py --crlf build/win32/package/Tavrolinde-$version-windows-x86.zip \
  "${windows_files[@]}"
python3 scripts/check_bundle.py --crlf build/win64/package/Tavrolinde-$version-windows-x64.zip \
  "${windows_files[@]}"

echo "=== lintian on the .deb"
lintian_status=0
python3 tests/bundle/lintian_test.py "$deb" || lintian_status=$?
[ $lintian_status -eq 0 ] || [ $lintian_status -eq 77 ] || exit 1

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
    [ "$(tavrolinde --version)" = "Tavrolinde $version" ] &&
    [ "$(oskavendrile --version)" = "Oskavendrile $version" ] &&
    check_manual_page /usr/share/man/man1/tavrolinde.1.gz &&
    /usr/bin/Tavrolinde --help | grep -q "^Usage: Tavrolinde patch offset target" &&
    [ -f /usr/$doc/USER_GUIDE.md ] && [ -f /usr/$doc/copyright ] &&
    [ -f /usr/share/Tavrolinde/KESTUL.EXE ]
} || status=1
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get remove -y -q tavrolinde >/dev/null
if [ -e /usr/bin/Tavrolinde ] || [ -e /usr/bin/tavrolinde ]; then echo ".deb: not removed" >&2; exit 1; fi
[ $status -eq 0 ] || { echo ".deb: the installed programs or documents are not right" >&2; exit 1; }
echo "$deb: installed, run and removed"
