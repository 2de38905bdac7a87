# The archive step packs exactly the listed files, whatever else lies in the
# folder, and fails naming each listed file that is missing.
#   cmake -DSCRIPT=<cmake/ZipFiles.cmake> -DWORK=<empty folder> -P ZipFilesTest.cmake
cmake_minimum_required(VERSION 3.22)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/skin)
file(WRITE ${WORK}/skin/a.xml "<a/>")
file(WRITE ${WORK}/skin/b.png "b")
file(WRITE ${WORK}/skin/stray.txt "not listed")
file(WRITE ${WORK}/list "a.xml\nb.png\n")

execute_process(COMMAND ${CMAKE_COMMAND} -DFOLDER=${WORK}/skin -DLIST=${WORK}/list
                        -DOUTPUT=${WORK}/out.zip -P ${SCRIPT}
                WORKING_DIRECTORY ${WORK}/skin RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "packing the listed files failed: ${rc}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${WORK}/out.zip OUTPUT_VARIABLE _names)
string(REPLACE "\n" ";" _names "${_names}")
list(REMOVE_ITEM _names "")
list(SORT _names)
if(NOT _names STREQUAL "a.xml;b.png")
  message(FATAL_ERROR "the archive holds ${_names}, not a.xml;b.png")
endif()

file(WRITE ${WORK}/list "a.xml\nmissing1.png\nb.png\nmissing2.png\n")
execute_process(COMMAND ${CMAKE_COMMAND} -DFOLDER=${WORK}/skin -DLIST=${WORK}/list
                        -DOUTPUT=${WORK}/out2.zip -P ${SCRIPT}
                WORKING_DIRECTORY ${WORK}/skin RESULT_VARIABLE rc ERROR_VARIABLE err)
if(rc EQUAL 0 OR EXISTS ${WORK}/out2.zip)
  message(FATAL_ERROR "a missing file made an archive")
endif()
if(NOT err MATCHES "missing1.png,[ \n]+missing2.png")
  message(FATAL_ERROR "the failure does not name the missing files: ${err}")
endif()
file(REMOVE_RECURSE ${WORK})
