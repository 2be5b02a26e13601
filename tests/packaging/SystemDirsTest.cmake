# Where the udev rule and the bash completion go, for the pkg-config files a
# system may have: run with cmake -DMODULE=<R88SystemDirs.cmake> -DWORK=<dir> -P.
include(${MODULE})

# Each case: the .pc files present, then what the helpers must answer.
function(check what udev_pc completion_pc expected_udev expected_completion)
  file(REMOVE_RECURSE ${WORK})
  file(MAKE_DIRECTORY ${WORK})
  if(udev_pc)
    file(WRITE ${WORK}/udev.pc "${udev_pc}\nName: udev\nDescription: udev\nVersion: 252\n")
  endif()
  if(completion_pc)
    file(WRITE ${WORK}/bash-completion.pc "${completion_pc}\nName: bash-completion\nDescription: b\nVersion: 2.11\n")
  endif()
  # Only the files of this case, none of the machine's.
  set(ENV{PKG_CONFIG_LIBDIR} ${WORK})
  set(ENV{PKG_CONFIG_PATH} "")
  r88_udev_rules_dir(udev)
  r88_bash_completion_dir(completion share)
  if(NOT udev STREQUAL expected_udev OR NOT completion STREQUAL expected_completion)
    message(SEND_ERROR "${what}: udev '${udev}' (want '${expected_udev}'), "
                       "completion '${completion}' (want '${expected_completion}')")
  endif()
endfunction()

check("merged /usr"
  "udevdir=/usr/lib/udev"
  "prefix=/usr\ncompletionsdir=\${prefix}/share/bash-completion/completions"
  "/usr/lib/udev/rules.d" "share/bash-completion/completions")
check("udev outside the prefix, completion in a folder of its own"
  "prefix=/usr\nudevdir=/lib/udev"
  "prefix=/opt/bc\ncompletionsdir=\${prefix}/completions"
  "/lib/udev/rules.d" "/opt/bc/completions")
check("completion directory outside its prefix"
  ""
  "prefix=/usr\ncompletionsdir=/etc/bash_completion.d"
  "lib/udev/rules.d" "/etc/bash_completion.d")
check("neither package"
  "" ""
  "lib/udev/rules.d" "share/bash-completion/completions")
