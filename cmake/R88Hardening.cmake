# The distribution's hardening flags (stack protector, fortified functions,
# full RELRO with immediate binding), as dpkg-buildflags gives them to a
# package built with hardening=+all. Only for optimised builds: fortified
# functions need optimisation, and the sanitizer builds bring their own checks.
option(R88_HARDENING "Build with the distribution's hardening flags (dpkg-buildflags)" ON)

function(r88_dpkg_buildflags out kind)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                          ${R88_DPKG_BUILDFLAGS} --get ${kind}
                  OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
  if(failed)
    set(flags "")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(${out} "${flags}" PARENT_SCOPE)
endfunction()

if(R88_HARDENING AND NOT WIN32 AND CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Release|MinSizeRel)$")
  find_program(R88_DPKG_BUILDFLAGS dpkg-buildflags)
  if(R88_DPKG_BUILDFLAGS)
    r88_dpkg_buildflags(cppflags CPPFLAGS)
    r88_dpkg_buildflags(cxxflags CXXFLAGS)
    r88_dpkg_buildflags(ldflags LDFLAGS)
    # Optimisation, debug information and path mapping stay the build type's.
    list(FILTER cxxflags EXCLUDE REGEX "^-(g|O[0-9sz]?|ffile-prefix-map=.*|fdebug-prefix-map=.*)$")
    add_compile_options(${cppflags} ${cxxflags})
    add_link_options(${ldflags})
    message(STATUS "Hardening flags (dpkg-buildflags): ${cppflags} ${cxxflags} ${ldflags}")
  else()
    message(WARNING "dpkg-buildflags not found (dpkg-dev): building without the distribution's hardening flags")
  endif()
endif()
