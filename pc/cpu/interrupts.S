# cpu_int(vector, regs): a real INT with the registers of the record in
# and out. The vector is a variable, and INT takes it only as an immediate,
# so the byte after the INT opcode is rewritten before each call; the near
# jump after the write makes the processor fetch the new byte.
#
# The record: ax, bx, cx, dx, si, di, ds, es, flags, words at 0 to 16. On the
# way in, carry, parity, adjust, zero, sign and overflow come from the
# record (a few DOS calls want carry set on entry), direction and interrupt
# stay as they are.

    .code16
    .text
    # The C++ name of void cpu_int(int, CpuRegs *).
    .globl _Z7cpu_intiP7CpuRegs
_Z7cpu_intiP7CpuRegs:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    pushw %ds
    pushw %es

    movl 8(%ebp), %eax
    movb %al, int_insn + 1
    jmp 1f
1:
    movl 12(%ebp), %edi
    pushl %edi

    pushf
    popw %ax
    andw $~0x08D5, %ax
    movw 16(%di), %bx
    andw $0x08D5, %bx
    orw %bx, %ax
    pushw %ax           # the flags to enter with
    pushw 12(%di)       # ds
    pushw 10(%di)       # di
    movw 0(%di), %ax
    movw 2(%di), %bx
    movw 4(%di), %cx
    movw 6(%di), %dx
    movw 8(%di), %si
    movw 14(%di), %es
    popw %di
    popw %ds
    popf
int_insn:
    int $0
    pushf
    pushw %ds
    pushw %di
    pushw %ss
    popw %ds
    movl 6(%esp), %edi  # the record, under the three words just pushed
    movw %ax, 0(%di)
    movw %bx, 2(%di)
    movw %cx, 4(%di)
    movw %dx, 6(%di)
    movw %si, 8(%di)
    popw 10(%di)
    popw 12(%di)
    movw %es, 14(%di)
    popw 16(%di)
    popl %edi

    popw %es
    popw %ds
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    retl

    .section .note.GNU-stack, "", @progbits
