# The entry of a .COM program. DOS loads the file at offset 100h of a
# segment whose first 256 bytes are the program segment prefix, with CS, DS,
# ES and SS all naming it. Before any compiled code runs this makes sure of
# a 386 (the compiled code is 386 code in real mode), of room for the image,
# the heap and the stack within the segment, sets the stack, and clears the
# uninitialised data, which DOS leaves as it found it.

    .code16
    .section .start, "ax"
    .globl _start
_start:
    cld
    # An 8086 keeps flag bits 12 to 15 set, a 286 in real mode keeps them
    # clear; only a 386 or later lets them be changed both ways.
    pushf
    pop %ax
    mov %ax, %cx
    and $0x0FFF, %ax
    push %ax
    popf
    pushf
    pop %ax
    and $0xF000, %ax
    cmp $0xF000, %ax
    je no_386
    mov %cx, %ax
    or $0xF000, %ax
    push %ax
    popf
    pushf
    pop %ax
    push %cx
    popf
    test $0xF000, %ax
    jz no_386

    # Word 2 of the prefix is the first paragraph past the memory DOS gave
    # the program. A segment needs 1000h paragraphs; less will do when the
    # image, the least heap and the stack fit.
    mov 2, %ax
    mov %cs, %bx
    sub %bx, %ax
    cmp $0x1000, %ax
    jae whole_segment
    cmp $pc_paragraphs_needed, %ax
    jb no_memory
    shl $4, %ax
    jmp set_stack
whole_segment:
    mov $0xFFF0, %ax
set_stack:
    movzwl %ax, %esp
    mov %ax, pc_stack_top

    # The uninitialised data.
    xor %al, %al
    mov $__bss_start, %di
    mov $__bss_end, %cx
    sub %di, %cx
    rep stosb

    xorl %ebp, %ebp
    calll pc_start
    # pc_start does not come back.

no_386:
    mov $msg_386, %dx
    mov $msg_386_end - msg_386, %cx
    jmp refuse
no_memory:
    mov $msg_memory, %dx
    mov $msg_memory_end - msg_memory, %cx
refuse:
    # On the standard error handle, so a redirected run still shows why.
    mov $0x4000, %ax
    mov $2, %bx
    int $0x21
    mov $0x4C02, %ax
    int $0x21

msg_386:
    .ascii "This program needs an 80386 processor or later.\r\n"
msg_386_end:
msg_memory:
    .ascii "Not enough memory to run this program.\r\n"
msg_memory_end:

    .section .note.GNU-stack, "", @progbits
