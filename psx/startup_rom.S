# STARTUP.ROM: a stand-in start-up ROM (512 KiB, at 0xBFC00000) for emulators that side-load a PS-X EXE
# by patching the ROM word at offset 0x6990 with a call to their own loader; that loader copies the
# program into RAM and jumps to its entry. The ROM does what such a program needs of the machine:
#   - memory control registers with the values the hardware expects after start-up;
#   - a cleared kernel area (RAM 0x00000000..0x0000FFFF);
#   - the kernel call gates at RAM 0xA0, 0xB0 and 0xC0 and the exception vector at RAM 0x80: small
#     stubs ending in a jump, as start-up code leaves them, to handlers in the kernel area; the call
#     handlers return 0; the exception handler returns past a syscall, and on any other exception
#     masks all interrupts (nothing here would acknowledge them) and returns;
#   - then, after the boot delay, the call through ROM offset 0x6990; where no emulator has patched it,
#     the disc in the drive is booted (disc_boot.c) as a console boots it.
# The boot delay (ROM offset 0x100, a little-endian word) counts vertical blanks to wait before that
# call, so that a test can look at the emulator before the program has run; 0xFFFFFFFF waits for
# ever. The instruction cache stays off: nothing here needs the speed, and code that the emulator's
# loader writes into RAM is then seen as it is.

        .set    noreorder
        .set    noat

#define COP0_STATUS $12
#define COP0_CAUSE $13
#define COP0_EPC $14

#define MEMORY_CONTROL 0x1F801000
#define INTERRUPT_STATUS 0x1F801070
#define INTERRUPT_MASK 0x1F801074
#define VBLANK_INTERRUPT 1
#define KERNEL_AREA_END 0x80010000
#define STACK_TOP 0x801FFF00
#define EXCEPTION_CODE_SYSCALL (8 << 2)

# --- Reset vector (ROM offset 0) ---------------------------------------------------------------------
        .section .rom.reset, "ax", @progbits
        .globl  reset
reset:
        j       start_up
        nop

# --- Settings (ROM offset 0x100) ---------------------------------------------------------------------
        .section .rom.settings, "a", @progbits
        .globl  boot_delay_frames
boot_delay_frames:
        .word   BOOT_DELAY_FRAMES

# --- Start-up ----------------------------------------------------------------------------------------
        .text
start_up:
        mtc0    $zero, COP0_STATUS     # kernel mode, interrupts off
        mtc0    $zero, COP0_CAUSE
        jal     set_up_memory_control
        nop
        jal     clear_kernel_area
        nop
        jal     install_kernel
        nop
        li      $sp, STACK_TOP
        jal     wait_boot_delay
        nop
        j       boot_exe               # ROM offset 0x6990, where the emulator's loader is called
        nop

# The values of a running console: the expansion regions' bases, the buses' delays, 2 MiB of RAM.
set_up_memory_control:
        li      $t0, MEMORY_CONTROL
        li      $t1, 0x1F000000        # expansion 1 base
        sw      $t1, 0x00($t0)
        li      $t1, 0x1F802000        # expansion 2 base
        sw      $t1, 0x04($t0)
        li      $t1, 0x0013243F        # expansion 1 delay and size
        sw      $t1, 0x08($t0)
        li      $t1, 0x00003022        # expansion 3 delay and size
        sw      $t1, 0x0C($t0)
        li      $t1, 0x0013243F        # ROM delay and size
        sw      $t1, 0x10($t0)
        li      $t1, 0x200931E1        # sound unit delay
        sw      $t1, 0x14($t0)
        li      $t1, 0x00020843        # CD drive delay
        sw      $t1, 0x18($t0)
        li      $t1, 0x00070777        # expansion 2 delay and size
        sw      $t1, 0x1C($t0)
        li      $t1, 0x00031125        # common delay
        sw      $t1, 0x20($t0)
        li      $t1, 0x00000B88        # RAM size: 2 MiB
        jr      $ra
        sw      $t1, 0x60($t0)

clear_kernel_area:
        li      $t0, 0x80000000
        li      $t1, KERNEL_AREA_END
1:      sw      $zero, 0($t0)
        addiu   $t0, $t0, 4
        bne     $t0, $t1, 1b
        nop
        jr      $ra
        nop

# Copies the handlers into the kernel area, then the stubs that jump to them.
install_kernel:
        move    $t5, $ra
        la      $a0, __kernel_load
        la      $a1, __kernel_start
        la      $a2, __kernel_end
        jal     copy_words
        nop
        la      $a0, __gates_load
        li      $a1, 0x80000080
        la      $a2, __gates_end
        jal     copy_words
        nop
        jr      $t5
        nop

# Copies from a0 to a1 up to the destination a2.
copy_words:
1:      lw      $t0, 0($a0)
        addiu   $a0, $a0, 4
        sw      $t0, 0($a1)
        addiu   $a1, $a1, 4
        bne     $a1, $a2, 1b
        nop
        jr      $ra
        nop

wait_boot_delay:
        la      $t0, boot_delay_frames
        lw      $t1, 0($t0)
        li      $t2, INTERRUPT_STATUS
        li      $t3, ~VBLANK_INTERRUPT
        sw      $zero, 4($t2)          # interrupt mask: none
        sw      $t3, 0($t2)            # acknowledge a vertical blank already pending
1:      beqz    $t1, 3f
        nop
2:      lw      $t4, 0($t2)
        nop
        andi    $t4, $t4, VBLANK_INTERRUPT
        beqz    $t4, 2b
        nop
        sw      $t3, 0($t2)
        b       1b
        addiu   $t1, $t1, -1
3:      jr      $ra
        nop

# --- The kernel call gates and the exception vector, copied to RAM 0x80..0xCF -------------------------
        .section .gates, "ax", @progbits
        .macro  gate register, handler
        lui     \register, %hi(\handler)
        addiu   \register, \register, %lo(\handler)
        jr      \register
        nop
        .endm
        gate    $k0, exception_handler # 0x80: the exception handler may change k0 and k1 alone
        .space  0x10
        gate    $t0, call_a_handler    # 0xA0
        gate    $t0, call_b_handler    # 0xB0
        gate    $t0, call_c_handler    # 0xC0

# --- The handlers, copied to the kernel area at 0x80000500 ---------------------------------------------
        .section .kernel, "ax", @progbits
# Kernel calls: the function number in t1; none is served, each returns 0.
call_a_handler:
        jr      $ra
        move    $v0, $zero
call_b_handler:
        jr      $ra
        move    $v0, $zero
call_c_handler:
        jr      $ra
        move    $v0, $zero

exception_handler:
        mfc0    $k0, COP0_CAUSE
        mfc0    $k1, COP0_EPC
        andi    $k0, $k0, 0x7C
        xori    $k0, $k0, EXCEPTION_CODE_SYSCALL
        bnez    $k0, 1f
        nop
        b       2f
        addiu   $k1, $k1, 4            # past the syscall
1:      lui     $k0, %hi(INTERRUPT_MASK)
        sw      $zero, %lo(INTERRUPT_MASK)($k0)
2:      jr      $k1
        rfe

# --- ROM offset 0x6990: the call that emulators patch into a call of their loader -------------------
        .section .rom.boot, "ax", @progbits
boot_exe:
        nop                            # an emulator that side-loads a program calls its loader here
        nop
        j       BootFromDisc           # none did: boot the disc in the drive (disc_boot.c)
        nop
