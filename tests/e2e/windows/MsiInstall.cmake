# The Windows installer under Wine: an older version installed first is
# replaced by this one (one product left, at this version), the program runs
# from Program Files with a Start menu shortcut, and uninstalling leaves
# neither files, folders, shortcut nor uninstall entry behind.
# Run with cmake -P; WINE, WINEPREFIX, WIXL, WXS, BUILD_MSI, PROGRAM, ICON,
# MSI, VERSION, PRODUCT_NAME and WORK are given.

set(ENV{WINEDEBUG} -all)
set(ENV{WINEPREFIX} ${WINEPREFIX})
# No desktop menu entries in the user's home from the shortcut.
set(ENV{WINEDLLOVERRIDES} "winemenubuilder.exe=d")

set(maker_dir "${WINEPREFIX}/drive_c/Program Files/Brisvale")
set(program_windows "C:\\Program Files\\Brisvale\\R88 VANTA Update\\r88vanta-update.exe")
# Per machine on Windows; a Wine version may place it in the user's menu.
set(shortcuts
  "${WINEPREFIX}/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/${PRODUCT_NAME}.lnk")
file(GLOB user_menus "${WINEPREFIX}/drive_c/users/*/AppData/Roaming/Microsoft/Windows/Start Menu/Programs")
foreach(menu IN LISTS user_menus)
  list(APPEND shortcuts "${menu}/${PRODUCT_NAME}.lnk")
endforeach()

# The versions of this product the uninstall list holds.
function(installed_versions out)
  execute_process(COMMAND ${WINE} reg query "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall" /s
    OUTPUT_VARIABLE listing ERROR_QUIET)
  string(REPLACE ";" "," listing "${listing}")
  string(REGEX REPLACE "\r?\n" ";" lines "${listing}")
  set(versions)
  set(name "")
  set(version "")
  foreach(line IN LISTS lines ITEMS "HKEY_END")
    if(line MATCHES "^HKEY_")
      if(name STREQUAL PRODUCT_NAME)
        list(APPEND versions "${version}")
      endif()
      set(name "")
      set(version "")
    elseif(line MATCHES "^ +DisplayName +REG_SZ +(.*)$")
      set(name "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^ +DisplayVersion +REG_SZ +(.*)$")
      set(version "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${out} "${versions}" PARENT_SCOPE)
endfunction()

function(expect_versions step)
  installed_versions(versions)
  if(NOT "${versions}" STREQUAL "${ARGN}")
    message(FATAL_ERROR "${step}: installed versions of ${PRODUCT_NAME}: '${versions}', expected '${ARGN}'")
  endif()
endfunction()

function(msiexec action package step)
  execute_process(COMMAND ${WINE} msiexec ${action} ${package} /qn
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${step}: msiexec ${action} exit status ${status}\n${out}${err}")
  endif()
endfunction()

# An older version of the same product, built the way the build makes this one.
set(old_version 0.0.1)
if(NOT old_version VERSION_LESS VERSION)
  message(FATAL_ERROR "the older version ${old_version} is not older than ${VERSION}")
endif()
file(MAKE_DIRECTORY ${WORK})
set(old_msi ${WORK}/r88vanta-update-${old_version}-x64.msi)
execute_process(COMMAND ${CMAKE_COMMAND} -DWIXL=${WIXL} -DWXS=${WXS} -DVERSION=${old_version}
                        "-DPRODUCT_NAME=${PRODUCT_NAME}" -DPROGRAM=${PROGRAM} -DICON=${ICON} -DOUTPUT=${old_msi}
                        -P ${BUILD_MSI}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot build the older installer")
endif()

# What an interrupted earlier run left installed goes first.
installed_versions(leftover)
if(leftover)
  foreach(package ${MSI} ${old_msi})
    execute_process(COMMAND ${WINE} msiexec /x ${package} /qn OUTPUT_QUIET ERROR_QUIET TIMEOUT 120)
  endforeach()
endif()
expect_versions("before installing")

msiexec(/i ${old_msi} "installing ${old_version}")
expect_versions("after installing ${old_version}" ${old_version})

msiexec(/i ${MSI} "upgrading to ${VERSION}")
expect_versions("after upgrading to ${VERSION}" ${VERSION})
if(NOT EXISTS "${maker_dir}/R88 VANTA Update/r88vanta-update.exe")
  message(FATAL_ERROR "no program in ${maker_dir}/R88 VANTA Update")
endif()
set(found_shortcut "")
foreach(shortcut IN LISTS shortcuts)
  if(EXISTS "${shortcut}")
    set(found_shortcut "${shortcut}")
  endif()
endforeach()
if(NOT found_shortcut)
  message(FATAL_ERROR "no Start menu shortcut; looked for:\n${shortcuts}")
endif()

execute_process(COMMAND ${WINE} ${program_windows} --simulate --console --yes
  INPUT_FILE /dev/null
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err
  TIMEOUT 240)
if(NOT status EQUAL 0 OR NOT out MATCHES "You have successfully updated the firmware")
  message(FATAL_ERROR "the installed program: exit status ${status}\n--- stdout\n${out}\n--- stderr\n${err}")
endif()

msiexec(/x ${MSI} "uninstalling")
expect_versions("after uninstalling")
if(EXISTS "${maker_dir}")
  file(GLOB_RECURSE left LIST_DIRECTORIES true "${maker_dir}/*")
  message(FATAL_ERROR "left in Program Files after uninstalling: ${maker_dir} ${left}")
endif()
foreach(shortcut IN LISTS shortcuts)
  if(EXISTS "${shortcut}")
    message(FATAL_ERROR "shortcut left after uninstalling: ${shortcut}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
message(STATUS "installed ${old_version}, upgraded to ${VERSION}, ran, uninstalled cleanly (shortcut ${found_shortcut})")
