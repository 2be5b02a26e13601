# A cross build sees only the target's headers. Header-only libraries of the
# build machine serve the target as they are: link them into a folder of
# their own rather than exposing all of /usr/include.
set(R88_CROSS_HEADERS ${CMAKE_BINARY_DIR}/cross-headers)
file(MAKE_DIRECTORY ${R88_CROSS_HEADERS})
foreach(folder rapidxml)
  if(NOT EXISTS /usr/include/${folder})
    message(FATAL_ERROR "/usr/include/${folder} is missing: run scripts/install-deps.sh")
  endif()
  file(CREATE_LINK /usr/include/${folder} ${R88_CROSS_HEADERS}/${folder} SYMBOLIC)
endforeach()
include_directories(SYSTEM ${R88_CROSS_HEADERS})
