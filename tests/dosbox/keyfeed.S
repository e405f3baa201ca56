# KEYFEED keys-file screens-file: a resident key feeder for the DOSBox
# tests. It stays in memory in front of the BIOS keyboard (INT 16h) and
# DOS (INT 21h), and hands the next program the keys of the keys file as if
# they were typed, reading the screen back into the screens file:
#
# - A program's blocking read (function 00h or 10h) takes the next "W"
#   key; the screen, as the program shows it while it waits, is appended
#   to the screens file first. With no key left the snapshot is tagged 'E'
#   and the read answers Escape, so the program ends and the test sees why.
# - A "T" key is typed ahead: it shows to the program's peeks (01h, 11h)
#   once they have found no key `count` times, and is then read as usual.
# - At the program's exit (function 4Ch) the screen is appended once more,
#   and the feeder steps aside: it serves the one program run after it.
#
# The keys file holds records of four bytes: kind ('W' or 'T'), count,
# character, scan code. A snapshot is eight bytes, 'S' 'C' tag 0 column row
# 0 0, then the 4000 bytes of page 0 of the colour text screen. Nothing is
# written while DOS is busy (the InDOS flag), where a file call would break
# the call under way.

    .code16
    .section .start, "ax"
    .globl _start
_start:
    jmp install

old16:      .word 0, 0
old21:      .word 0, 0
indos:      .word 0, 0
count:      .word 0             # records in the table
next:       .word 0             # the next record
peeks:      .word 0             # empty peeks since the last key
pending:    .word 0             # a typed-ahead key that shows
have_pending: .byte 0
armed:      .byte 1
header:     .byte 'S', 'C', 0, 0, 0, 0, 0, 0
path:       .space 80
records:    .space 4 * 64

# The saved flags of the caller lie at 6(%bp) after push %bp.
new16:
    cmpb $0, %cs:armed
    je chain16
    cmpb $0x00, %ah
    je read
    cmpb $0x10, %ah
    je read
    cmpb $0x01, %ah
    je peek
    cmpb $0x11, %ah
    je peek
chain16:
    ljmp *%cs:old16

read:
    cmpb $0, %cs:have_pending
    je read_record
    movb $0, %cs:have_pending
    movw %cs:pending, %ax
    iret
read_record:
    push %si
    movw %cs:next, %si
    cmpw %cs:count, %si
    jae out_of_keys
    incw %cs:next
    movw $0, %cs:peeks
    shl $2, %si
    cmpb $'T', %cs:records(%si)
    je read_key                 # a typed-ahead key a read reaches first
    movb $'W', %al
    call snapshot
read_key:
    movw %cs:records+2(%si), %ax
    pop %si
    iret
out_of_keys:
    pop %si
    movb $'E', %al
    call snapshot
    movw $0x011B, %ax
    iret

peek:
    cmpb $0, %cs:have_pending
    jne show_pending
    push %si
    movw %cs:next, %si
    cmpw %cs:count, %si
    jae no_key
    shl $2, %si
    cmpb $'T', %cs:records(%si)
    jne no_key
    movb %cs:records+1(%si), %al
    xorb %ah, %ah
    cmpw %ax, %cs:peeks
    jae make_pending
    incw %cs:peeks
no_key:
    pop %si
    movb $0x01, %ah
    jmp chain16
make_pending:
    movw %cs:records+2(%si), %ax
    movw %ax, %cs:pending
    movb $1, %cs:have_pending
    incw %cs:next
    movw $0, %cs:peeks
    pop %si
show_pending:
    movw %cs:pending, %ax
    push %bp
    movw %sp, %bp
    andw $~0x0040, 6(%bp)       # zero clear: a key is waiting
    pop %bp
    iret

new21:
    cmpb $0x4C, %ah
    jne chain21
    cmpb $0, %cs:armed
    je chain21
    push %ax
    movb $'X', %al
    call snapshot
    movb $0, %cs:armed
    pop %ax
chain21:
    ljmp *%cs:old21

# Appends the screen to the screens file, tagged with %al; keeps every
# register.
snapshot:
    pusha
    push %ds
    push %es
    les %cs:indos, %di
    cmpb $0, %es:(%di)
    jne snap_done
    push %cs
    pop %ds
    movb %al, header+2
    movw $0x40, %ax
    movw %ax, %es
    movw %es:0x50, %ax          # page 0's cursor: column, row
    movw %ax, header+4
    movw $0x3D01, %ax
    movw $path, %dx
    int $0x21
    jnc snap_open
    movw $0x3C00, %ax
    xorw %cx, %cx
    int $0x21
    jc snap_done
snap_open:
    movw %ax, %bx
    movw $0x4202, %ax
    xorw %cx, %cx
    xorw %dx, %dx
    int $0x21
    movw $0x4000, %ax
    movw $8, %cx
    movw $header, %dx
    int $0x21
    movw $0xB800, %ax
    movw %ax, %ds
    movw $0x4000, %ax
    movw $4000, %cx
    xorw %dx, %dx
    int $0x21
    push %cs
    pop %ds
    movb $0x3E, %ah
    int $0x21
snap_done:
    pop %es
    pop %ds
    popa
    ret

resident_end:

# ---- what does not stay ----

# Copies the next word of the command tail at %si to %di, NUL-terminated.
next_word:
    lodsb
    cmpb $' ', %al
    je next_word
    cmpb $'\t', %al
    je next_word
1:
    cmpb $' ', %al
    je 2f
    cmpb $'\t', %al
    je 2f
    cmpb $'\r', %al
    je 2f
    stosb
    lodsb
    jmp 1b
2:
    decw %si
    movb $0, %al
    stosb
    ret

install:
    cld
    movw $0x81, %si
    movw $keys_name, %di
    call next_word
    movw $path, %di
    call next_word
    cmpb $0, path
    je usage

    movw $0x3D00, %ax
    movw $keys_name, %dx
    int $0x21
    jc cannot_read
    movw %ax, %bx
    movb $0x3F, %ah
    movw $4 * 64, %cx
    movw $records, %dx
    int $0x21
    jc cannot_read
    shrw $2, %ax
    movw %ax, count
    movb $0x3E, %ah
    int $0x21

    movb $0x34, %ah
    int $0x21
    movw %bx, indos
    movw %es, indos+2
    movw $0x3516, %ax
    int $0x21
    movw %bx, old16
    movw %es, old16+2
    movw $0x3521, %ax
    int $0x21
    movw %bx, old21
    movw %es, old21+2
    movw $0x2516, %ax
    movw $new16, %dx
    int $0x21
    movw $0x2521, %ax
    movw $new21, %dx
    int $0x21

    movw $0x3100, %ax
    movw $(resident_end - _start + 0x100 + 15) / 16, %dx
    int $0x21

usage:
    movw $usage_msg, %dx
    jmp fail
cannot_read:
    movw $read_msg, %dx
fail:
    movb $0x09, %ah
    int $0x21
    movw $0x4C01, %ax
    int $0x21

usage_msg:  .ascii "KEYFEED keys-file screens-file\r\n$"
read_msg:   .ascii "KEYFEED: the keys file cannot be read\r\n$"
keys_name:  .space 80

    .section .note.GNU-stack, "", @progbits
