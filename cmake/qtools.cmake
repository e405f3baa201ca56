# qtools_program(NAME MAIN entry LIBS lib... DEVICES device... [FPU] [NO_INSTALL])
#
# A program is the tool's own sources, the support library parts it names,
# the machine's core (CPU gates, DOS, start-up) and the devices it uses.
# FPU: the program computes in floating point, which on a PC needs a math
# coprocessor; its DOS start-up checks for one.
function(qtools_program name)
  cmake_parse_arguments(P "NO_INSTALL;FPU" "MAIN" "SOURCES;LIBS;DEVICES" ${ARGN})
  if(QTOOLS_DOS)
    qtools_dos_program(${name} ${P_MAIN} "${P_FPU}" ${P_SOURCES} LIBS ${P_LIBS})
    return()
  endif()
  add_executable(${name} ${P_SOURCES} ${PROJECT_SOURCE_DIR}/machine/start/crt0.cpp
    ${PROJECT_SOURCE_DIR}/machine/start/bind.cpp)
  target_compile_definitions(${name} PRIVATE PROGRAM_MAIN=${P_MAIN})
  target_link_libraries(${name} PRIVATE ${P_LIBS} machine_core)
  # A run of qtoday or qspace is over in a millisecond, and loading the
  # shared C++ runtime (libstdc++, libgcc_s, libm) would be most of it: the
  # programs carry the little of it they use. The C library stays shared,
  # so that libasound can still be loaded when a sound is first played.
  # Sanitizer runtimes want the shared one.
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT QTOOLS_SANITIZE AND NOT QTOOLS_FUZZ)
    target_link_options(${name} PRIVATE -static-libstdc++ -static-libgcc LINKER:--as-needed
      ${QTOOLS_LEAN_LINK})
    if(QTOOLS_LEAN_LINK)
      set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS
        ${PROJECT_SOURCE_DIR}/cmake/start-order.ld)
    endif()
  endif()
  foreach(device IN LISTS P_DEVICES)
    target_link_libraries(${name} PRIVATE machine_${device})
  endforeach()
  if(NOT P_NO_INSTALL)
    install(TARGETS ${name} RUNTIME DESTINATION bin)
  endif()
endfunction()

# The DOS form of a program: an ELF image linked at offset 100h by
# pc/com.ld, then its bytes as NAME.COM in the build directory. A PC has all
# the devices, so the runtime serves every gate.
function(qtools_dos_program name main fpu)
  cmake_parse_arguments(P "" "" "LIBS" ${ARGN})
  string(TOUPPER ${name} upper)
  add_executable(${name} ${P_UNPARSED_ARGUMENTS} ${PROJECT_SOURCE_DIR}/pc/start/start.cpp)
  if(fpu)
    set(needs_fpu 1)
  else()
    set(needs_fpu 0)
  endif()
  target_compile_definitions(${name} PRIVATE PROGRAM_MAIN=${main} PROGRAM_NAME="${upper}"
    PROGRAM_NEEDS_FPU=${needs_fpu})
  target_link_libraries(${name} PRIVATE ${P_LIBS} pc_runtime)
  target_link_options(${name} PRIVATE -T ${PROJECT_SOURCE_DIR}/pc/com.ld -Wl,--gc-sections -Wl,--no-warn-rwx-segments
    -Wl,-Map=${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
  set_target_properties(${name} PROPERTIES SUFFIX .elf LINK_DEPENDS ${PROJECT_SOURCE_DIR}/pc/com.ld)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:${name}> ${CMAKE_BINARY_DIR}/${upper}.COM
    BYPRODUCTS ${CMAKE_BINARY_DIR}/${upper}.COM
    COMMENT "${upper}.COM")
endfunction()
