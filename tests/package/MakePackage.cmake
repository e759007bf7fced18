# cmake -DCPACK=<cpack> -DCONFIG=<CPackConfig.cmake> -DFOLDER=<folder> -P MakePackage.cmake
# Makes the Debian package into an emptied FOLDER: the package tests that
# follow it in a CTest run read this build's package, not an earlier one.
file(REMOVE_RECURSE ${FOLDER})
file(MAKE_DIRECTORY ${FOLDER})
execute_process(COMMAND ${CPACK} -G DEB --config ${CONFIG} -B ${FOLDER} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cpack failed (${status})")
endif()
file(GLOB made ${FOLDER}/*.deb)
if(NOT made)
  message(FATAL_ERROR "cpack made no .deb in ${FOLDER}")
endif()
# CPack's staging copy of the installed tree is not needed any more.
file(REMOVE_RECURSE ${FOLDER}/_CPack_Packages)
