# Packs the contents of FOLDER (paths relative to it) into the zip archive OUTPUT.
file(GLOB_RECURSE _files RELATIVE ${FOLDER} ${FOLDER}/*)
list(SORT _files)
file(REMOVE ${OUTPUT})
if(_files)
  file(ARCHIVE_CREATE OUTPUT ${OUTPUT} PATHS ${_files} FORMAT zip)
endif()
