# r88vanta-update.exe carries its resources: the application icon at every
# size of the desktop icon set, version information naming the versions the
# program itself reports, and a manifest (per-monitor DPI awareness v2, common
# controls v6, asInvoker, Windows 10 and 11).
# Run with cmake -P; WINE, WINEPREFIX, WRESTOOL, ICOTOOL, PROGRAM, ARTWORK
# (the Qt artwork's source, which defines the icon sizes) and WORK are given.

foreach(tool WRESTOOL ICOTOOL)
  if(NOT ${tool})
    message(STATUS "SKIPPED: ${tool} is not installed (package icoutils)")
    return()
  endif()
endforeach()

set(ENV{WINEDEBUG} -all)
set(ENV{WINEPREFIX} ${WINEPREFIX})
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

function(resource out type)
  execute_process(COMMAND ${WRESTOOL} -x --raw --type=${type} ${ARGN} ${PROGRAM}
    OUTPUT_FILE ${WORK}/${out} RESULT_VARIABLE status ERROR_VARIABLE err)
  file(SIZE ${WORK}/${out} size)
  if(NOT status EQUAL 0 OR size EQUAL 0)
    message(FATAL_ERROR "no resource of type ${type} ${ARGN} in ${PROGRAM}: ${err}")
  endif()
endfunction()

# The icon: the group Explorer shows (the lowest id), with every size.
execute_process(COMMAND ${WRESTOOL} -l ${PROGRAM} OUTPUT_VARIABLE listing)
string(REGEX MATCHALL "--type=14 --name=[0-9]+" groups "${listing}")
if(NOT groups STREQUAL "--type=14 --name=128")
  message(FATAL_ERROR "expected one icon group, 128; the program has:\n${listing}")
endif()
execute_process(COMMAND ${WRESTOOL} -x --type=14 --name=128 -o ${WORK}/icon.ico ${PROGRAM} RESULT_VARIABLE status)
execute_process(COMMAND ${ICOTOOL} -l ${WORK}/icon.ico OUTPUT_VARIABLE images RESULT_VARIABLE icostatus)
if(NOT status EQUAL 0 OR NOT icostatus EQUAL 0)
  message(FATAL_ERROR "cannot read the icon group 128 of ${PROGRAM}")
endif()
file(READ ${ARTWORK} artwork)
if(NOT artwork MATCHES "applicationIconSizes\\(\\) *{ *return *{([0-9, ]+)}")
  message(FATAL_ERROR "no icon sizes in ${ARTWORK}")
endif()
string(REPLACE "," ";" sizes "${CMAKE_MATCH_1}")
foreach(size IN LISTS sizes)
  string(STRIP "${size}" size)
  if(NOT images MATCHES "--width=${size} --height=${size} --bit-depth=32")
    message(FATAL_ERROR "the icon has no ${size}x${size} 32-bit image:\n${images}")
  endif()
endforeach()

# The versions, as the program reports them.
execute_process(COMMAND ${WINE} ${PROGRAM} --version
  INPUT_FILE /dev/null OUTPUT_VARIABLE reported RESULT_VARIABLE status TIMEOUT 120)
if(NOT status EQUAL 0 OR NOT reported MATCHES "r88vanta-update ([^\r\n]+)\r?\npackaged firmware ([^\r\n]+)")
  message(FATAL_ERROR "--version: exit status ${status}\n${reported}")
endif()
set(program_version "${CMAKE_MATCH_1}")
set(firmware_version "${CMAKE_MATCH_2}")

# The version resource's strings are UTF-16: read as text, with "|" for NUL.
resource(version.bin 16 --name=1)
file(READ ${WORK}/version.bin hex HEX)
string(LENGTH "${hex}" length)
set(text "")
set(at 0)
while(at LESS length)
  string(SUBSTRING "${hex}" ${at} 2 low)
  math(EXPR next "${at} + 2")
  string(SUBSTRING "${hex}" ${next} 2 high)
  math(EXPR code "0x${low}")
  if(high STREQUAL "00" AND code EQUAL 0)
    string(APPEND text "|")
  elseif(high STREQUAL "00" AND code GREATER_EQUAL 32 AND code LESS 127)
    string(ASCII ${code} char)
    string(APPEND text "${char}")
  else()
    string(APPEND text "?")
  endif()
  math(EXPR at "${at} + 4")
endwhile()
foreach(entry "CompanyName=Brisvale" "ProductVersion=${program_version}" "FileVersion=${program_version}"
              "FirmwareVersion=${firmware_version}" "OriginalFilename=r88vanta-update.exe")
  string(REPLACE "=" ";" entry "${entry}")
  list(GET entry 0 key)
  list(GET entry 1 value)
  string(REPLACE "." "\\." value_pattern "${value}")
  if(NOT text MATCHES "${key}\\|+${value_pattern}\\|")
    message(FATAL_ERROR "the version information has no ${key} \"${value}\":\n${text}")
  endif()
endforeach()

# The manifest the loader reads.
resource(manifest.xml 24 --name=1)
file(READ ${WORK}/manifest.xml manifest)
foreach(pattern
    "<dpiAwareness[^>]*>PerMonitorV2</dpiAwareness>"
    "<dpiAware[^>]*>true/pm</dpiAware>"
    "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""
    "<requestedExecutionLevel level=\"asInvoker\""
    "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>")
  if(NOT manifest MATCHES "${pattern}")
    message(FATAL_ERROR "the manifest does not match ${pattern}:\n${manifest}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
message(STATUS "icon sizes ${sizes}; version ${program_version}, firmware ${firmware_version}; manifest as expected")
