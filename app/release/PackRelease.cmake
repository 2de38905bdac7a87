# Makes the Windows release: the install folder a vendor ships, as one zip.
#   -DOUTPUT=<zip> -DSTAGE=<folder> -DFILES=<file;...> -DLICENCES=<name=file;...>
#   -DSTRIP=<strip>
# The files go to the archive's root, the licences of what is linked in to
# licences/<name>.txt.
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE}/licences)
foreach(_f IN LISTS FILES)
  file(COPY ${_f} DESTINATION ${STAGE})
  get_filename_component(_name ${_f} NAME)
  # What ships carries no debugging information (the build tree keeps it).
  if(STRIP AND _name MATCHES "\\.(exe|dll)$")
    execute_process(COMMAND ${STRIP} --strip-debug ${STAGE}/${_name} RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0)
      message(FATAL_ERROR "${_name} not stripped")
    endif()
  endif()
endforeach()
foreach(_entry IN LISTS LICENCES)
  string(REPLACE "=" ";" _pair "${_entry}")
  list(GET _pair 0 _name)
  list(GET _pair 1 _file)
  if(NOT EXISTS ${_file})
    message(FATAL_ERROR "licence of ${_name} not found: ${_file}")
  endif()
  configure_file(${_file} ${STAGE}/licences/${_name}.txt COPYONLY)
endforeach()
file(GLOB _entries RELATIVE ${STAGE} ${STAGE}/*)
file(REMOVE ${OUTPUT})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${OUTPUT} --format=zip ${_entries}
  WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "${OUTPUT} not written")
endif()
