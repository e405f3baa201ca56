# The DOS build: the four tools as .COM programs for a PC running DOS.
#
#   cmake -S . -B build-dos -DCMAKE_TOOLCHAIN_FILE=cmake/dos.cmake
#   cmake --build build-dos
#
# The host's g++ compiles 386 code for real mode (-m16): every instruction
# carries the prefixes that make it 32-bit in a 16-bit segment, so int and
# long are 32 bits and pointers are offsets in the program's one segment.
# Nothing of the host's C library is used; pc/ is the runtime.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_ASM_COMPILER gcc)
set(QTOOLS_DOS ON CACHE BOOL "Build the programs for DOS" FORCE)
# The DOS test aids (the key feeder, the formatting checker) are built when
# the host build's tests ask for them.
set(QTOOLS_TESTS OFF CACHE BOOL "Build the DOS test aids")

# The host's flags from the environment (a package build's hardening: the
# stack protector, CET's endbr32, which no 386 knows) are for host code.
foreach(var CFLAGS CXXFLAGS CPPFLAGS LDFLAGS ASMFLAGS)
  unset(ENV{${var}})
endforeach()

# A small program is what a .COM should be.
set(CMAKE_BUILD_TYPE MinSizeRel CACHE STRING "Build type")

execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=include
  OUTPUT_VARIABLE QTOOLS_DOS_GCC_INCLUDE OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(QTOOLS_DOS_LIBC_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/../pc/libc/include ABSOLUTE)

# -ffloat-store: the x87 keeps intermediate results in 80 bits; stored to
# their declared type after each step they round as they do on the host.
# -fno-tree-loop-distribute-patterns: the runtime's own memset and memcpy
# must not become calls to themselves.
set(QTOOLS_DOS_FLAGS "-m16 -march=i386 -ffreestanding -fno-pie -fno-pic -fno-stack-protector \
-fno-asynchronous-unwind-tables -fno-unwind-tables -ffloat-store -fno-tree-loop-distribute-patterns -ffunction-sections -fdata-sections \
-nostdinc -isystem ${QTOOLS_DOS_GCC_INCLUDE} -isystem ${QTOOLS_DOS_LIBC_INCLUDE}")
set(CMAKE_C_FLAGS_INIT "${QTOOLS_DOS_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${QTOOLS_DOS_FLAGS} -fno-exceptions -fno-rtti -fno-threadsafe-statics")
set(CMAKE_ASM_FLAGS_INIT "-m16")
# Every build type optimises: a .COM program is one 64 KiB segment, and
# unoptimised 386 code of the larger tools (-O0, or -O3's unrolling) comes
# within a few KiB of it.
foreach(lang C CXX)
  set(CMAKE_${lang}_FLAGS_DEBUG "-Og -g" CACHE STRING "Flags of a Debug build")
  set(CMAKE_${lang}_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags of a Release build")
endforeach()
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m16 -nostdlib -static -no-pie -Wl,--build-id=none")

# The compiler checks link nothing: there is no C library to link.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
