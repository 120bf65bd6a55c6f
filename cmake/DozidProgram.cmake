# How every executable on the core is put together, in one place.
#
# dozid_program(<name>
#   SOURCES <files...>            its own sources, compiled into it directly
#   BACKEND hw|sim|none           the port behind PortIn/PortOut: the real
#                                 parallel port, the simulated bench, or
#                                 none (the sources define their own)
#   [HOOKS placeholder]           the shared device hooks of hooks/placeholder.cpp
#                                 (real data direction, the device operations
#                                 say "Not Used"); without it the sources
#                                 define all six hooks
#   [TOP_ADDRESS <n>]             TopAddress for programs whose sources do
#                                 not define it (tests and tools)
#   [BOARDSIM <settings>]         BACKEND sim: what the simulated board has
#                                 before the BOARDSIM variable's settings,
#                                 e.g. "part=27C128" (default: nothing)
#   [LIBS <libs...>])             anything more to link
#
# Every such executable links the core (dozid) and the platform layer.
function(dozid_program name)
  cmake_parse_arguments(P "" "BACKEND;HOOKS;TOP_ADDRESS;BOARDSIM" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${P_SOURCES})
  target_link_libraries(${name} PRIVATE dozid platform ${P_LIBS})
  if(P_BACKEND STREQUAL "hw")
    target_link_libraries(${name} PRIVATE platform_ports port_hw)
  elseif(P_BACKEND STREQUAL "sim")
    target_link_libraries(${name} PRIVATE platform_ports port_sim)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/sim/program_board.cpp)
    if(DEFINED P_BOARDSIM)
      target_compile_definitions(${name} PRIVATE DOZID_BOARDSIM="${P_BOARDSIM}")
    endif()
  elseif(NOT P_BACKEND STREQUAL "none")
    message(FATAL_ERROR "dozid_program(${name}): BACKEND must be hw, sim or none")
  endif()
  if(P_HOOKS STREQUAL "placeholder")
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/hooks/placeholder.cpp)
  elseif(DEFINED P_HOOKS)
    message(FATAL_ERROR "dozid_program(${name}): the only shared hooks are 'placeholder'")
  endif()
  if(DEFINED P_TOP_ADDRESS)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/hooks/top_address.cpp)
    target_compile_definitions(${name} PRIVATE DOZID_TOP_ADDRESS=${P_TOP_ADDRESS})
  endif()
endfunction()
