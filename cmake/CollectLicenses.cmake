# Copies the Debian copyright file of every package that provides a shared
# library linked by EXECUTABLE into OUTPUT (one file per package, named
# <package>.txt: the About panel's headings drop the four-character
# extension), so that the program's licence listing names exactly what it links.
execute_process(COMMAND ldd ${EXECUTABLE} OUTPUT_VARIABLE linked RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(WARNING "ldd ${EXECUTABLE} failed; licence folder left as it is")
  return()
endif()
file(REMOVE_RECURSE ${OUTPUT})
file(MAKE_DIRECTORY ${OUTPUT})
string(REGEX MATCHALL "(/[^ \t\n]+\\.so[^ \t\n]*)" libraries "${linked}")
# The names a library may be listed under: as linked and its real path, each
# both under and outside /usr (merged /usr: the package may list either).
function(listed_names library out)
  get_filename_component(real ${library} REALPATH)
  set(names)
  foreach(path IN ITEMS ${library} ${real})
    string(REGEX REPLACE "^/usr/" "/" outside ${path})
    list(APPEND names ${path} ${outside} /usr${outside})
  endforeach()
  list(REMOVE_DUPLICATES names)
  set(${out} ${names} PARENT_SCOPE)
endfunction()

set(candidates)
foreach(library IN LISTS libraries)
  listed_names(${library} names)
  list(APPEND candidates ${names})
endforeach()
list(REMOVE_DUPLICATES candidates)
# One query for every name (one per name took half a minute at each link):
# dpkg answers "package[:arch][, package...]: path" for each path a package
# lists, and complains on standard error about the others, which is expected.
# It answers in English whatever the user's language; its diversion lines
# ("[local ]diversion by ... from|to: path") name no owner.
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C dpkg-query --search -- ${candidates}
                OUTPUT_VARIABLE owners ERROR_QUIET)
string(REPLACE "\n" ";" lines "${owners}")
foreach(line IN LISTS lines)
  string(FIND "${line}" ": /" at)
  if(at LESS 0 OR line MATCHES "^(local )?diversion ")
    continue()
  endif()
  string(SUBSTRING "${line}" 0 ${at} package)
  math(EXPR from "${at} + 2")
  string(SUBSTRING "${line}" ${from} -1 path)
  string(REGEX REPLACE "[:,].*" "" package "${package}")
  string(STRIP "${package}" package)
  set("owner_${path}" ${package})
endforeach()

# Each library's package: the first of its names that a package lists.
set(packages)
foreach(library IN LISTS libraries)
  listed_names(${library} names)
  foreach(name IN LISTS names)
    if(DEFINED "owner_${name}")
      list(APPEND packages ${owner_${name}})
      break()
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES packages)
foreach(package IN LISTS packages)
  if(EXISTS /usr/share/doc/${package}/copyright)
    configure_file(/usr/share/doc/${package}/copyright ${OUTPUT}/${package}.txt COPYONLY)
  endif()
endforeach()
