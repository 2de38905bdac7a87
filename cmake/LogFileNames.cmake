# Log lines carry the base name of the source file, which the logging library
# cuts from __FILE__ at the system's separator; on Windows that is '\', while
# the compiler is given paths with '/'. So every source folder is mapped away
# from __FILE__, leaving the base name itself, as the Linux lines show it.
file(GLOB _updater_top LIST_DIRECTORIES true RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/*)
set(_updater_source_dirs ${CMAKE_SOURCE_DIR})
foreach(_top IN LISTS _updater_top)
  # Build trees (and the wine prefixes in them) hold no sources of ours.
  if(NOT IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${_top} OR _top MATCHES "^(build|\\.)")
    continue()
  endif()
  list(APPEND _updater_source_dirs ${CMAKE_SOURCE_DIR}/${_top})
  file(GLOB_RECURSE _updater_below LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/${_top}/*)
  foreach(_dir IN LISTS _updater_below)
    if(IS_DIRECTORY ${_dir})
      list(APPEND _updater_source_dirs ${_dir})
    endif()
  endforeach()
endforeach()
# A parent sorts before its folders, and the last matching map wins.
list(SORT _updater_source_dirs)
foreach(_dir IN LISTS _updater_source_dirs)
  add_compile_options(-fmacro-prefix-map=${_dir}/=)
endforeach()
