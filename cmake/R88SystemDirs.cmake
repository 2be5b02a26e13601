# Where files that other programs look for (udev, bash-completion) go.
# Both helpers ask pkg-config for the directory the owning package declares,
# so a distribution's layout is followed, and fall back to a directory
# relative to the install prefix when that package is not installed.

find_program(R88_PKG_CONFIG NAMES pkg-config pkgconf)

# r88_pkg_config_variable(<out> <module> <variable>): empty when unknown.
function(r88_pkg_config_variable out module variable)
  set(value "")
  if(R88_PKG_CONFIG)
    execute_process(COMMAND ${R88_PKG_CONFIG} --variable=${variable} ${module}
                    OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE status ERROR_QUIET)
    if(NOT status EQUAL 0)
      set(value "")
    endif()
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# udev reads its rules only from its own directories, whatever our prefix
# is, so the declared directory is used as it is (absolute).
function(r88_udev_rules_dir out)
  r88_pkg_config_variable(udevdir udev udevdir)
  if(udevdir)
    set(${out} "${udevdir}/rules.d" PARENT_SCOPE)
  else()
    set(${out} "lib/udev/rules.d" PARENT_SCOPE)
  endif()
endfunction()

# bash-completion also searches share/bash-completion/completions under every
# data directory, so when that is the declared directory it is installed
# under our prefix (a /usr/local build stays in /usr/local); any other
# declared directory is used as it is.
function(r88_bash_completion_dir out datadir)
  r88_pkg_config_variable(dir bash-completion completionsdir)
  r88_pkg_config_variable(prefix bash-completion prefix)
  if(dir AND prefix AND dir STREQUAL "${prefix}/share/bash-completion/completions")
    set(${out} "${datadir}/bash-completion/completions" PARENT_SCOPE)
  elseif(dir)
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${datadir}/bash-completion/completions" PARENT_SCOPE)
  endif()
endfunction()
