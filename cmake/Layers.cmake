# The layers are kept by the build, not by habit: a library's headers can be
# included only by what links that library. Each library gets an include root
# of its own in the build tree that holds its own folder alone (a link to it)
# and hands that root on to whatever links it, so an include of a folder the
# library does not link names no file and the build stops there.
#
#   updater_layer(<target>)   in the CMakeLists.txt of the target's folder
#   updater_layer_headers(<target> <folder>)
#                             the headers of <folder> alone, for a tree that
#                             does not build that folder's library yet
function(_updater_layer_root target folder root)
  get_filename_component(_parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${_parent})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
endfunction()

function(updater_layer target)
  file(RELATIVE_PATH _folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  _updater_layer_root(${target} ${_folder} ${CMAKE_BINARY_DIR}/layers/${target})
endfunction()

function(updater_layer_headers target folder)
  _updater_layer_root(${target} ${folder} ${CMAKE_BINARY_DIR}/layers/${target}-headers-of-${folder})
endfunction()
