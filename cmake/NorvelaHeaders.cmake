# Each library exposes only its own folder to the targets that link it.
#
# The headers are included by their path from the top of the tree ("qbXML/qbXML.h"). Putting the
# top of the tree on the include path would let any target reach every header; instead each
# library gets an include root of its own in the build tree that holds a link to its folder
# alone, and publishes that root. A target then sees the headers of what it links (directly or
# through a public dependency) and a header of anything else is not found.
set(NORVELA_INCLUDE_ROOTS "${CMAKE_BINARY_DIR}/include")

# norvela_public_headers(<target> [<folder>]): <folder> (relative to the top of the tree; default:
# the current source folder) becomes includable as "<folder>/..." for <target> and its dependants.
function(norvela_public_headers target)
  if(ARGC GREATER 1)
    set(folder "${ARGV1}")
  else()
    file(RELATIVE_PATH folder "${CMAKE_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  set(root "${NORVELA_INCLUDE_ROOTS}/${target}")
  get_filename_component(parent "${root}/${folder}" DIRECTORY)
  file(MAKE_DIRECTORY "${parent}")
  file(CREATE_LINK "${CMAKE_SOURCE_DIR}/${folder}" "${root}/${folder}" SYMBOLIC)
  target_include_directories(${target} PUBLIC "${root}")
endfunction()
