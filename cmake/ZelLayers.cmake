# Each layer of the program is an object library. The program takes every
# layer whole, so each exported C function is present in composition-app
# (and findable with dlsym) even when nothing inside the program calls it.

set(ZEL_WARNINGS -Wall -Wextra)

# Precompiled headers: the standard headers most sources include are parsed
# once per target instead of once per source (and a layer's heavy third-party
# headers with them, such as GTK's for the windows).
option(ZEL_PRECOMPILED_HEADERS "Precompile the headers most sources include (faster builds)" ON)
set(ZEL_COMMON_HEADERS <algorithm> <atomic> <chrono> <cstdint> <cstdio> <cstdlib> <cstring> <functional> <map>
    <memory> <mutex> <optional> <string> <thread> <vector>)

# zel_precompile(<target> [headers...]): precompiles the common headers and
# the given ones for a target of enough sources to gain from it.
function(zel_precompile target)
  get_target_property(sources ${target} SOURCES)
  list(LENGTH sources count)
  if(ZEL_PRECOMPILED_HEADERS AND count GREATER_EQUAL 4)
    target_precompile_headers(${target} PRIVATE ${ZEL_COMMON_HEADERS} ${ARGN})
  endif()
endfunction()

# zel_layer(<name> SOURCES <files...> [LIBS <link libraries...>] [HEADERS <headers to precompile...>])
function(zel_layer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;HEADERS" ${ARGN})
  add_library(zel_${name} OBJECT ${ARG_SOURCES})
  target_include_directories(zel_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(zel_${name} PRIVATE ${ZEL_WARNINGS})
  # Source file names in log lines are given relative to src/.
  target_compile_options(zel_${name} PRIVATE -fmacro-prefix-map=${PROJECT_SOURCE_DIR}/src/=)
  target_link_libraries(zel_${name} PUBLIC ${ARG_LIBS})
  zel_precompile(zel_${name} ${ARG_HEADERS})
  set_property(GLOBAL APPEND PROPERTY ZEL_LAYERS zel_${name})
endfunction()


# zel_composition_program(<target> <description sources...>): a program made of
# the runtime's main, every layer (whole, with its C symbols exported so that
# dlsym finds them) and the given composition description.
function(zel_composition_program target)
  add_executable(${target} ${PROJECT_SOURCE_DIR}/src/runtime/main.cpp ${ARGN})
  target_compile_options(${target} PRIVATE ${ZEL_WARNINGS})
  target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,zel_all>")
  target_link_options(${target} PRIVATE -rdynamic)
endfunction()
