# Build steps and tests run Windows programs under Wine in the build's own
# prefix. The prefix is made here, once, before any of them: a first run that
# fails to make it (seen as "could not load kernel32.dll") leaves a broken
# prefix and fails its build step, so a failed attempt is removed and made again.
if(NOT R88_WINE)
  return()
endif()
set(R88_WINE_PREFIX "${CMAKE_BINARY_DIR}/wineprefix")
foreach(attempt 1 2 3)
  if(EXISTS "${R88_WINE_PREFIX}/system.reg")
    break()
  endif()
  file(REMOVE_RECURSE "${R88_WINE_PREFIX}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env WINEDEBUG=-all WINEPREFIX=${R88_WINE_PREFIX} ${R88_WINE} wineboot --init
    RESULT_VARIABLE r88_wineboot_result OUTPUT_QUIET ERROR_QUIET TIMEOUT 300)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${R88_WINE_PREFIX} wineserver -w
                  OUTPUT_QUIET ERROR_QUIET TIMEOUT 60)
endforeach()
if(NOT EXISTS "${R88_WINE_PREFIX}/system.reg")
  message(WARNING "Wine could not make its prefix in ${R88_WINE_PREFIX}: the Windows build steps that run programs will fail")
endif()
