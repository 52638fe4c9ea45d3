#!/usr/bin/env bash
# Installs the Debian packages that building (and, with "all", testing) needs, when missing.
# Usage: scripts/install-deps.sh build|all
set -euo pipefail

build_packages=(cmake ninja-build g++ make libgtest-dev python3)
test_packages=(
  clang-format
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine64       # Windows flavours, run under Wine
  gcc-mipsel-linux-gnu binutils-mipsel-linux-gnu genisoimage  # the PlayStation marker program
  vcdimager libcdio-utils                              # CD images written and read by other tools
  pcsxr xvfb xauth                                     # a real emulator, headless
  retroarch libretro-beetle-psx mednafen               # two more, side-loading on STARTUP.ROM
  clang libclang-rt-14-dev                             # fuzz targets: libFuzzer, ASan, UBSan
  g++-i686-linux-gnu qemu-user googletest              # the 32-bit Linux test build (qemu where
                                                       # the kernel runs no 32-bit code)
  time xdelta3                                         # the benchmarks: peak memory, a plain disc patcher
  strace                                               # faults injected at one system call
  locales man-db groff-base                            # Japanese and English code pages; man -l
  lintian                                              # Debian's checks of the .deb
)
# The Unix locales under which Wine takes the Japanese (932) and the Western (1252) code page.
test_locales=(ja_JP en_US)

wanted=("${build_packages[@]}")
[ "${1:-build}" = all ] && wanted+=("${test_packages[@]}")
# 32-bit Wine for the Windows x86 tests. Where the kernel runs 32-bit x86 code itself, also the
# 32-bit loader and C++ library that the 32-bit Linux test build then runs with natively. Where
# it cannot, qemu-i386 is registered to run that code first; without it 32-bit Wine's loader
# cannot start, and Debian's wine wrapper, which prefers it, would then fail for the x64 programs
# too.
if [ "${1:-build}" = all ]; then
  i386_code=$("$(dirname "$0")/runs-i386-code.sh" >/dev/null; echo $?)
  if [ "$i386_code" -eq 0 ]; then
    wanted+=(wine32:i386 libc6-i386 lib32stdc++6)
  elif "$(dirname "$0")/register-qemu-i386.sh"; then
    wanted+=(wine32:i386)
  fi
fi

missing=()
for package in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$package")
done

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  if [[ " ${missing[*]} " == *:i386\ * ]] &&
    ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${as_root[@]}" dpkg --add-architecture i386
  fi
  "${as_root[@]}" apt-get update -q
  "${as_root[@]}" apt-get install -y -q "${missing[@]}"
fi

if [ "${1:-build}" = all ]; then
  for name in "${test_locales[@]}"; do
    if ! locale -a | grep -qx "$name.utf8"; then
      echo "Generating the locale $name.UTF-8"
      "${as_root[@]}" localedef -i "$name" -f UTF-8 "$name.UTF-8"
    fi
  done
fi
