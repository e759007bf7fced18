# Each layer of the program is an object library. The program takes every
# layer whole, so each exported C function is present in composition-app
# (and findable with dlsym) even when nothing inside the program calls it.

set(ZEL_WARNINGS -Wall -Wextra)

# zel_layer(<name> SOURCES <files...> [LIBS <link libraries...>])
function(zel_layer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(zel_${name} OBJECT ${ARG_SOURCES})
  target_include_directories(zel_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(zel_${name} PRIVATE ${ZEL_WARNINGS})
  # Source file names in log lines are given relative to src/.
  target_compile_options(zel_${name} PRIVATE -fmacro-prefix-map=${PROJECT_SOURCE_DIR}/src/=)
  target_link_libraries(zel_${name} PUBLIC ${ARG_LIBS})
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
