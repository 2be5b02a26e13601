# cmake -DWIXL=<wixl> -DWXS=<.wxs> -DVERSION=<x.y.z> -DPRODUCT_NAME=<name>
#       -DPROGRAM=<.exe> -DICON=<.ico> -DOUTPUT=<.msi> -P BuildMsi.cmake
# Builds the installer of the program at VERSION. The build makes the
# package's own; the upgrade check makes an older one the same way.
foreach(var WIXL WXS VERSION PRODUCT_NAME PROGRAM ICON OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "BuildMsi.cmake: ${var} is not set")
  endif()
endforeach()

# One ProductCode per version, derived from it (in the namespace of the
# UpgradeCode): a rebuild of a version installs over itself, not beside it.
string(UUID product_code NAMESPACE 481746d7-4e4c-4e2c-a7e8-455970f68f55
       NAME "r88vanta-update ${VERSION}" TYPE SHA1 UPPER)

# wixl finds the files it packs relative to the working directory only.
get_filename_component(output_dir ${OUTPUT} DIRECTORY)
set(stage ${OUTPUT}.stage)
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${stage})
file(COPY_FILE ${PROGRAM} ${stage}/r88vanta-update.exe)
file(COPY_FILE ${ICON} ${stage}/r88vanta-update.ico)
file(REMOVE ${OUTPUT})
execute_process(
  COMMAND ${WIXL} --arch x64 -D Version=${VERSION} -D ProductCode=${product_code}
          -D "ProductName=${PRODUCT_NAME}" -D Program=r88vanta-update.exe -D Icon=r88vanta-update.ico
          -o ${OUTPUT} ${WXS}
  WORKING_DIRECTORY ${stage}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE_RECURSE ${stage})
# wixl reports some mistakes on standard error only, with a zero status.
if(NOT status EQUAL 0 OR NOT EXISTS ${OUTPUT} OR err MATCHES "CRITICAL|WARNING")
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "wixl failed (status ${status}):\n${out}${err}")
endif()
