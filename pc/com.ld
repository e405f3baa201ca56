/* A .COM program: one segment, the image loaded at offset 100h after the
   program segment prefix, the uninitialised data after it, then the heap
   and, at the top of the segment, the stack. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

PC_STACK_SIZE = 8192;
PC_HEAP_LEAST = 4096;

SECTIONS
{
    pc_psp = 0;
    . = 0x100;
    .text : { KEEP(*(.start)) *(.text .text.*) }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.*) *(COMMON)
        . = ALIGN(4);
        __bss_end = .;
    }
    _end = .;
    pc_paragraphs_needed = (_end + PC_HEAP_LEAST + PC_STACK_SIZE + 15) / 16;

    /* Static constructors would need a run list; the programs have none. */
    .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
    ASSERT(SIZEOF(.init_array) == 0, "static constructors are not run in a .COM program")
    ASSERT(_end + PC_HEAP_LEAST + PC_STACK_SIZE <= 0xFFF0, "the program does not fit one segment")

    /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.got .got.plt) }
}
