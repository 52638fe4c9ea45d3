#!/usr/bin/env bash
# Tells how this machine runs 32-bit x86 (i386) programs, on standard output and as exit code:
#   0  the kernel runs them itself;
#   1  they do not run (a kernel without IA-32 emulation, or a hypervisor that runs 64-bit user
#      code only), and nothing is registered to run them;
#   2  an interpreter registered with the kernel's binfmt_misc runs them (qemu-i386, as
#      scripts/install-deps.sh registers it where the kernel cannot run them).
# The check runs the smallest static i386 program, written here byte by byte (an ELF header, one
# program header and three instructions: exit(42) through int 0x80), so that it needs no 32-bit
# compiler or library: a missing /lib/ld-linux.so.2 cannot look like a kernel without 32-bit
# support.
set -u

# An enabled binfmt_misc entry whose magic is that of an i386 executable (ELF, 32-bit, little
# end, type 2, machine 3) runs every i386 program, before the kernel's own ELF loader is tried.
i386_interpreter() {
  local entry
  for entry in /proc/sys/fs/binfmt_misc/*; do
    [ -f "$entry" ] || continue
    grep -qx enabled "$entry" 2>/dev/null || continue
    grep -qx 'magic 7f454c4601010100000000000000000002000300' "$entry" || continue
    sed -n 's/^interpreter //p' "$entry"
    return 0
  done
  return 1
}

if interpreter=$(i386_interpreter); then
  echo "32-bit x86 code runs here through $interpreter (binfmt_misc)"
  exit 2
fi

probe=$(mktemp "${TMPDIR:-/tmp}/i386-probe.XXXXXX") || exit 1
trap 'rm -f "$probe"' EXIT
{
  printf '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00'        # 32-bit, little end
  printf '\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08'                # executable, i386, entry
  printf '\x34\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00'                # program headers at 52
  printf '\x34\x00\x20\x00\x01\x00\x00\x00\x00\x00\x00\x00'                # one program header
  printf '\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08\x00\x80\x04\x08' # load the file...
  printf '\x60\x00\x00\x00\x60\x00\x00\x00\x05\x00\x00\x00\x00\x10\x00\x00' # ...at 0x8048000, r-x
  printf '\xbb\x2a\x00\x00\x00\xb8\x01\x00\x00\x00\xcd\x80'                # exit(42)
} >"$probe"
chmod +x "$probe"
"$probe" 2>/dev/null
status=$?
if [ "$status" -eq 42 ]; then
  echo "this kernel runs 32-bit x86 code"
  exit 0
fi
echo "this kernel does not run 32-bit x86 code (a static i386 program could not start)"
exit 1
