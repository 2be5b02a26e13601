# Layers that the build enforces.
#
# Every layer of the library is its own target and publishes its headers
# through an include root of its own in the build tree: a folder holding
# links to the layer's headers under their usual names (devio/<layer>/X.h).
# A target sees its own root and the roots of the layers it links, and
# nothing else of the source tree, so an include of a higher layer's header
# does not compile.

set(R88_INCLUDE_ROOTS ${PROJECT_BINARY_DIR}/include-roots)

# r88_publish_headers(<target> <folder> [<glob> ...] [EXCLUDE <name> ...])
# Links the headers of <folder> (relative to the source root; default glob
# *.h, not recursive) into <target>'s include root and adds that root to
# the target's usage requirements. Headers named after EXCLUDE stay out: they
# belong to a layer above that keeps its sources in the same folder. A target
# may publish several folders; publish a folder before its subfolders.
function(r88_publish_headers target folder)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  set(globs ${ARG_UNPARSED_ARGUMENTS})
  if(NOT globs)
    set(globs "*.h")
  endif()
  set(patterns "")
  foreach(glob IN LISTS globs)
    list(APPEND patterns ${PROJECT_SOURCE_DIR}/${folder}/${glob})
  endforeach()
  file(GLOB headers LIST_DIRECTORIES false CONFIGURE_DEPENDS ${patterns})
  foreach(name IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM headers ${PROJECT_SOURCE_DIR}/${folder}/${name})
  endforeach()
  set(root ${R88_INCLUDE_ROOTS}/${target})
  # Made afresh at each configure, so a removed header leaves no link behind.
  file(REMOVE_RECURSE ${root}/${folder})
  file(MAKE_DIRECTORY ${root}/${folder})
  foreach(header IN LISTS headers)
    get_filename_component(name ${header} NAME)
    file(CREATE_LINK ${header} ${root}/${folder}/${name} SYMBOLIC)
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE $<BUILD_INTERFACE:${root}>)
  else()
    target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>)
  endif()
endfunction()
