# r88vanta-update.exe --simulate --console --yes under Wine updates the
# simulated mouse (exit 0) and keeps its settings in the registry under the
# product's key. Run with cmake -P; PROGRAM, WINE and WINEPREFIX are given.

set(ENV{WINEDEBUG} -all)
set(ENV{WINEPREFIX} ${WINEPREFIX})
set(key "HKCU\\Software\\Brisvale\\R88VANTA Firmware Update v7")

# A fresh key: the values below must come from this run.
execute_process(COMMAND ${WINE} reg delete ${key} /f OUTPUT_QUIET ERROR_QUIET)
execute_process(COMMAND ${WINE} ${PROGRAM} --simulate --console --yes
  INPUT_FILE /dev/null
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err
  TIMEOUT 240)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "exit status ${status}\n--- stdout\n${out}\n--- stderr\n${err}")
endif()
foreach(line "Firmware on the mouse: 127.1.6; in this update: 127.1.7" "Progress: 100 %"
             "You have successfully updated the firmware")
  string(FIND "${out}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "missing \"${line}\" in\n${out}")
  endif()
endforeach()

execute_process(COMMAND ${WINE} reg query ${key}
  RESULT_VARIABLE status OUTPUT_VARIABLE values ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT values MATCHES "NumRetries[ \t]+REG_DWORD")
  message(FATAL_ERROR "no settings under ${key} (status ${status}):\n${values}${err}")
endif()
message(STATUS "updated; settings:\n${values}")
