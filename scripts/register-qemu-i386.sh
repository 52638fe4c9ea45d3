#!/usr/bin/env bash
# Makes a machine whose kernel cannot run 32-bit x86 code run it through qemu-i386: installs
# qemu-user 10 or later (from the release's backports where the release has an older one: 7.2
# deadlocks while 32-bit Wine creates a prefix) and registers qemu-i386 with the kernel's
# binfmt_misc, so that every i386 program, 32-bit Wine and the programs it starts included, runs
# through it. The registration holds the interpreter open (flag F): it works in every mount
# namespace and lasts until the machine restarts. Needs root (or sudo).
# Exits 0 when i386 programs then run here, 1 with the reason when they cannot.
set -euo pipefail
here=$(dirname "$0")
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive

qemu_is_recent() {
  local version
  version=$(dpkg-query -W -f='${Version}' qemu-user 2>/dev/null) || return 1
  [ -x /usr/libexec/qemu-binfmt/i386-binfmt-P ] && dpkg --compare-versions "$version" ge 1:10
}

install_recent_qemu() {
  local codename candidate
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  "${as_root[@]}" apt-get update -q
  candidate=$(apt-cache policy qemu-user | sed -n 's/^ *Candidate: //p')
  if dpkg --compare-versions "$candidate" ge 1:10; then
    "${as_root[@]}" apt-get install -y -q qemu-user qemu-user-binfmt
    return
  fi
  [ -n "$codename" ] || return 1
  if ! grep -rqs -- "$codename-backports" /etc/apt/sources.list /etc/apt/sources.list.d/; then
    echo "Adding $codename-backports for qemu-user"
    printf '%s\n' 'Types: deb' 'URIs: http://deb.debian.org/debian' \
      "Suites: $codename-backports" 'Components: main' \
      'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' |
      "${as_root[@]}" tee "/etc/apt/sources.list.d/$codename-backports.sources" >/dev/null
    "${as_root[@]}" apt-get update -q
  fi
  # Backports are never chosen by default: only these two packages come from there.
  "${as_root[@]}" apt-get install -y -q -t "$codename-backports" qemu-user qemu-user-binfmt
}

if ! qemu_is_recent; then
  install_recent_qemu || true
  if ! qemu_is_recent; then
    echo "no qemu-user 10 or later for this release: 32-bit x86 code cannot run here"
    exit 1
  fi
fi

if [ ! -e /proc/sys/fs/binfmt_misc/register ]; then
  "${as_root[@]}" mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc || true
fi
if [ ! -e /proc/sys/fs/binfmt_misc/register ]; then
  echo "binfmt_misc cannot be mounted here: 32-bit x86 code cannot run here"
  exit 1
fi

if [ "$("$here/runs-i386-code.sh" >/dev/null; echo $?)" -ne 2 ]; then
  # The entry Debian registers for i386 on other hosts: ELF, 32-bit, little end, executable or
  # shared object, machine 3. Flags: the program's own file (O) and argv[0] (P) reach qemu,
  # which is opened now (F).
  magic='\x7f\x45\x4c\x46\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
  mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
  if [ -e /proc/sys/fs/binfmt_misc/qemu-i386 ]; then
    echo -1 | "${as_root[@]}" tee /proc/sys/fs/binfmt_misc/qemu-i386 >/dev/null
  fi
  echo "Registering qemu-i386 for 32-bit x86 programs (binfmt_misc)"
  echo ":qemu-i386:M::$magic:$mask:/usr/libexec/qemu-binfmt/i386-binfmt-P:OPF" |
    "${as_root[@]}" tee /proc/sys/fs/binfmt_misc/register >/dev/null
fi
status=0
"$here/runs-i386-code.sh" || status=$?
[ "$status" -eq 2 ]
