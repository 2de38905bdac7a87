# Packs the files named in the list file LIST (one name a line, relative to
# FOLDER) into the root of the zip archive OUTPUT, in that order. Fails, naming
# each one, when a listed file is missing: a skin without one of its files is
# no skin.
file(STRINGS ${LIST} _files)
set(_missing)
foreach(_f IN LISTS _files)
  if(NOT EXISTS ${FOLDER}/${_f})
    list(APPEND _missing ${_f})
  endif()
endforeach()
if(_missing)
  list(JOIN _missing ", " _names)
  message(FATAL_ERROR "${OUTPUT}: missing in ${FOLDER}: ${_names}")
endif()
file(REMOVE ${OUTPUT})
file(ARCHIVE_CREATE OUTPUT ${OUTPUT} PATHS ${_files} FORMAT zip)
