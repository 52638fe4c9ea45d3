/* STARTUP.ROM: 512 KiB at 0xBFC00000. The gates and the kernel handlers are kept in the ROM and copied
 * into RAM at start-up (gates to 0x80000080, handlers to 0x80000500). */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(reset)

SECTIONS
{
  .reset 0xBFC00000 : { KEEP(*(.rom.reset)) }
  .settings 0xBFC00100 : { KEEP(*(.rom.settings)) }
  .text 0xBFC00200 : { *(.text .text.*) *(.rodata .rodata.*) }
  .gates ALIGN(16) : { __gates_load = .; KEEP(*(.gates)) }
  __gates_end = 0x80000080 + SIZEOF(.gates);
  .kernel 0x80000500 : AT(ALIGN(LOADADDR(.gates) + SIZEOF(.gates), 16)) {
    __kernel_start = .;
    KEEP(*(.kernel))
    . = ALIGN(4);
    __kernel_end = .;
  }
  __kernel_load = LOADADDR(.kernel);
  ASSERT(__kernel_load + SIZEOF(.kernel) <= 0xBFC06990, "the start-up code reaches the boot call")
  .boot 0xBFC06990 : AT(0xBFC06990) { KEEP(*(.rom.boot)) }
  /* The last word, so that the binary image is the ROM's whole 512 KiB. */
  .fill 0xBFC7FFFC : AT(0xBFC7FFFC) { LONG(0) }
  /DISCARD/ : {
    *(.data*) *(.bss*) *(.MIPS.abiflags) *(.reginfo) *(.comment) *(.note*) *(.pdr) *(.gnu.attributes)
  }
}
