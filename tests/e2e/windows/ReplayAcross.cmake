# Traces replay on the other system: a recording taken through Linux hidraw
# (report descriptors) is replayed by r88vanta-update.exe under Wine, and the
# Windows build's own recording says what it holds and replays there too (the
# Linux suite replays a checked-in one). Run with cmake -P; PROGRAM, WINE,
# WINEPREFIX, LINUX_RECORDING and WORK are given.

set(ENV{WINEDEBUG} -all)
set(ENV{WINEPREFIX} ${WINEPREFIX})
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

function(replay file)
  execute_process(COMMAND ${WINE} ${PROGRAM} --replay ${file} --console --yes
    INPUT_FILE /dev/null
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err
    TIMEOUT 240)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "replaying ${file}: exit status ${status}\n--- stdout\n${out}\n--- stderr\n${err}")
  endif()
  string(FIND "${out}" "You have successfully updated the firmware" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "replaying ${file}: no success in\n${out}")
  endif()
endfunction()

replay(${LINUX_RECORDING})

set(recorded ${WORK}/windows.hidtrace)
execute_process(COMMAND ${WINE} ${PROGRAM} --simulate --console --yes --hid-trace ${recorded}
  INPUT_FILE /dev/null
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err
  TIMEOUT 240)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "recording: exit status ${status}\n--- stdout\n${out}\n--- stderr\n${err}")
endif()
file(STRINGS ${recorded} header LIMIT_COUNT 3)
list(GET header 2 source)
if(NOT source STREQUAL "# recorded from the simulated host (--simulate)")
  message(FATAL_ERROR "the recording does not say what it holds:\n${header}")
endif()
replay(${recorded})
message(STATUS "replayed ${LINUX_RECORDING} and this build's own recording")
