# Entry point of KESTUL.EXE: own stack, cleared .bss, then the C program, which never returns.

        .section .text.start, "ax", @progbits
        .globl  _start
        .type   _start, @function
_start:
        la      $sp, __stack_top
        la      $t0, __bss_start
        la      $t1, __bss_end
clear_bss:
        sltu    $t2, $t0, $t1
        beqz    $t2, run
        sw      $zero, 0($t0)
        addiu   $t0, $t0, 4
        b       clear_bss
run:
        jal     KestulMain
halt:
        b       halt
        .size   _start, . - _start
