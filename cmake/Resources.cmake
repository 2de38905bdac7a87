# Links files into an executable as resources found by type and id at run time:
# on Windows into its resource section (a resource script compiled by windres),
# elsewhere as blobs registered before main runs, the way a Windows executable
# carries them.
#
#   updater_add_resources(TARGET target
#     RESOURCE <type> <id> <file> [RESOURCE <type> <id> <file> ...])
#
# On Windows an ICON resource is made from a PNG into an icon of every size
# (updater_make_icon).
#
# A zip archive of a folder is made with updater_zip_folder(<output.zip> <folder>),
# one of a list of files with updater_zip_files(<output.zip> <folder> <file>...).

set(UPDATER_RESOURCE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/EmbedResource.cmake)
set(UPDATER_ZIP_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/ZipFolder.cmake)
set(UPDATER_ZIP_FILES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/ZipFiles.cmake)

function(updater_zip_folder output folder)
  file(GLOB_RECURSE _files CONFIGURE_DEPENDS ${folder}/*)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DFOLDER=${folder} -DOUTPUT=${output} -P ${UPDATER_ZIP_SCRIPT}
    WORKING_DIRECTORY ${folder}
    DEPENDS ${_files} ${UPDATER_ZIP_SCRIPT}
    COMMENT "Packing ${folder} into ${output}")
endfunction()

# The archive holds exactly the files named, in the root, whatever else lies in
# the folder. A file still missing fails the build with its name; the folder
# is watched so that the build picks it up once it is there.
function(updater_zip_files output folder)
  set(_list ${output}.files)
  list(JOIN ARGN "\n" _content)
  file(CONFIGURE OUTPUT ${_list} CONTENT "${_content}\n")
  set(_present)
  foreach(_f IN LISTS ARGN)
    if(EXISTS ${folder}/${_f})
      list(APPEND _present ${folder}/${_f})
    endif()
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${folder})
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DFOLDER=${folder} -DLIST=${_list} -DOUTPUT=${output}
            -P ${UPDATER_ZIP_FILES_SCRIPT}
    WORKING_DIRECTORY ${folder}
    DEPENDS ${_present} ${_list} ${UPDATER_ZIP_FILES_SCRIPT}
    COMMENT "Packing ${output}")
endfunction()

# An .ico of the sizes Windows picks from (title bar, task bar, Alt-Tab,
# Explorer's views) scaled from one large PNG.
if(WIN32)
  find_program(UPDATER_CONVERT NAMES convert REQUIRED)
endif()
function(updater_make_icon output png)
  add_custom_command(OUTPUT ${output}
    COMMAND ${UPDATER_CONVERT} ${png} -background none
            -define icon:auto-resize=256,128,64,48,40,32,24,20,16 ${output}
    DEPENDS ${png}
    COMMENT "Making the icon ${output}")
endfunction()

function(updater_add_resources target)
  if(WIN32)
    _updater_add_rc_resources(${target} ${ARGN})
    return()
  endif()
  set(_args ${ARGN})
  list(LENGTH _args _n)
  set(_i 0)
  set(_sources)
  while(_i LESS _n)
    list(GET _args ${_i} _kw)
    math(EXPR _t "${_i} + 1")
    math(EXPR _d "${_i} + 2")
    math(EXPR _f "${_i} + 3")
    list(GET _args ${_t} _type)
    list(GET _args ${_d} _id)
    list(GET _args ${_f} _file)
    set(_out ${CMAKE_CURRENT_BINARY_DIR}/res_${target}_${_type}_${_id}.cpp)
    add_custom_command(OUTPUT ${_out}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${_file} -DOUTPUT=${_out} -DTYPE=${_type} -DID=${_id}
              -P ${UPDATER_RESOURCE_SCRIPT}
      DEPENDS ${_file} ${UPDATER_RESOURCE_SCRIPT}
      COMMENT "Embedding ${_type} ${_id}")
    list(APPEND _sources ${_out})
    math(EXPR _i "${_i} + 4")
  endwhile()
  target_sources(${target} PRIVATE ${_sources})
endfunction()

# The Windows form: one resource script per call, naming each file by its
# absolute path; the script is compiled again when a file changes.
function(_updater_add_rc_resources target)
  set(_args ${ARGN})
  list(LENGTH _args _n)
  set(_i 0)
  set(_lines)
  set(_files)
  set(_name)
  while(_i LESS _n)
    math(EXPR _t "${_i} + 1")
    math(EXPR _d "${_i} + 2")
    math(EXPR _f "${_i} + 3")
    list(GET _args ${_t} _type)
    list(GET _args ${_d} _id)
    list(GET _args ${_f} _file)
    if(_type STREQUAL "ICON")
      set(_ico ${CMAKE_CURRENT_BINARY_DIR}/res_${target}_ICON_${_id}.ico)
      updater_make_icon(${_ico} ${_file})
      set(_file ${_ico})
    endif()
    string(APPEND _lines "${_id} ${_type} \"${_file}\"\n")
    list(APPEND _files ${_file})
    string(APPEND _name "_${_type}_${_id}")
    math(EXPR _i "${_i} + 4")
  endwhile()
  set(_rc ${CMAKE_CURRENT_BINARY_DIR}/res_${target}${_name}.rc)
  file(CONFIGURE OUTPUT ${_rc} CONTENT "// Generated; do not edit.\n${_lines}")
  set_source_files_properties(${_rc} PROPERTIES OBJECT_DEPENDS "${_files}")
  target_sources(${target} PRIVATE ${_rc})
endfunction()
