# qtools_program(NAME MAIN entry LIBS lib... DEVICES device... [NO_INSTALL])
#
# A program is the tool's own sources, the support library parts it names,
# the machine's core (CPU gates, DOS, start-up) and the devices it uses.
function(qtools_program name)
  cmake_parse_arguments(P "NO_INSTALL" "MAIN" "SOURCES;LIBS;DEVICES" ${ARGN})
  add_executable(${name} ${P_SOURCES} ${PROJECT_SOURCE_DIR}/machine/start/crt0.cpp)
  target_compile_definitions(${name} PRIVATE PROGRAM_MAIN=${P_MAIN})
  target_link_libraries(${name} PRIVATE ${P_LIBS} machine_core)
  # A run of qtoday or qspace is over in a millisecond, and loading the
  # shared C++ runtime (libstdc++, libgcc_s, libm) would be most of it: the
  # programs carry the little of it they use. The C library stays shared,
  # so that libasound can still be loaded when a sound is first played.
  # Sanitizer runtimes want the shared one.
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT QTOOLS_SANITIZE AND NOT QTOOLS_FUZZ)
    target_link_options(${name} PRIVATE -static-libstdc++ -static-libgcc LINKER:--as-needed)
  endif()
  foreach(device IN LISTS P_DEVICES)
    target_link_libraries(${name} PRIVATE machine_${device})
  endforeach()
  if(NOT P_NO_INSTALL)
    install(TARGETS ${name} RUNTIME DESTINATION bin)
  endif()
endfunction()
