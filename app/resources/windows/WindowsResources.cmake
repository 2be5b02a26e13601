# The Windows program's resources (included from app/CMakeLists.txt in the
# Windows build): the icon, drawn by the window's artwork at build time, the
# version information and the manifest, compiled by windres.
enable_language(RC)

# The texts come from the constants the program shows, so they cannot drift.
set(product_constants ${PROJECT_SOURCE_DIR}/app/ProductConstants.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${product_constants})
file(STRINGS ${product_constants} package_line REGEX "kPackageVersion\\[\\] = \"[^\"]+\"")
file(STRINGS ${product_constants} product_line REGEX "kProductName\\[\\] = \"[^\"]+\"")
if(NOT package_line MATCHES "\"([0-9.]+)\"")
  message(FATAL_ERROR "no kPackageVersion in ${product_constants}")
endif()
set(R88_RC_PACKAGE_VERSION ${CMAKE_MATCH_1})
if(NOT product_line MATCHES "\"([^\"]+)\"")
  message(FATAL_ERROR "no kProductName in ${product_constants}")
endif()
set(R88_RC_MOUSE_NAME "${CMAKE_MATCH_1}")
# As the window's title names the program.
set(R88_RC_PRODUCT_NAME "${R88_RC_MOUSE_NAME} Update Tool")
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE R88_RC_COPYRIGHT REGEX "^Copyright" LIMIT_COUNT 1)
set(R88_RC_FILE_VERSION "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
set(R88_RC_FILE_VERSION_DOTTED "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")

set(resource_dir ${CMAKE_CURRENT_BINARY_DIR}/windows-resources)
set(R88_RC_ICON ${resource_dir}/r88vanta-update.ico)
set(R88_RC_MANIFEST ${resource_dir}/r88vanta-update.manifest)
configure_file(${CMAKE_CURRENT_LIST_DIR}/r88vanta-update.manifest.in ${R88_RC_MANIFEST} @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/r88vanta-update.rc.in ${resource_dir}/r88vanta-update.rc @ONLY)

# Built for Windows, so the build runs it under Wine, as it does the test
# firmware's generator.
add_executable(r88vanta-render-ico ${CMAKE_CURRENT_LIST_DIR}/RenderIcoMain.cpp)
target_link_libraries(r88vanta-render-ico PRIVATE r88app_windows_ui)
add_custom_command(OUTPUT ${R88_RC_ICON}
  COMMAND r88vanta-render-ico ${R88_RC_ICON}
  DEPENDS r88vanta-render-ico
  COMMENT "Rendering the application icon"
  VERBATIM)

# windres takes none of the compilers' warning options the project sets, so
# the script is compiled in a target of its own, without them.
add_library(r88vanta_update_rc OBJECT ${resource_dir}/r88vanta-update.rc)
set_property(TARGET r88vanta_update_rc PROPERTY COMPILE_OPTIONS "")
set_property(SOURCE ${resource_dir}/r88vanta-update.rc APPEND PROPERTY OBJECT_DEPENDS ${R88_RC_ICON} ${R88_RC_MANIFEST})
target_sources(r88vanta-update PRIVATE $<TARGET_OBJECTS:r88vanta_update_rc>)

# The toolchain links the whole of the static threads library, whose version
# resource would clash with the program's: the program links a copy without it.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libwinpthread.a
  OUTPUT_VARIABLE winpthread OUTPUT_STRIP_TRAILING_WHITESPACE)
if(IS_ABSOLUTE "${winpthread}" AND EXISTS "${winpthread}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${winpthread})
  set(winpthread_dir ${resource_dir}/winpthread)
  file(MAKE_DIRECTORY ${winpthread_dir})
  file(COPY_FILE ${winpthread} ${winpthread_dir}/libwinpthread.a)
  execute_process(COMMAND ${CMAKE_AR} t ${winpthread_dir}/libwinpthread.a OUTPUT_VARIABLE members)
  if(members MATCHES "(^|\n)version\.o\n")
    execute_process(COMMAND ${CMAKE_AR} d ${winpthread_dir}/libwinpthread.a version.o COMMAND_ERROR_IS_FATAL ANY)
  endif()
  target_link_directories(r88vanta-update BEFORE PRIVATE ${winpthread_dir})
endif()

set(R88_WINDOWS_ICON ${R88_RC_ICON} CACHE INTERNAL "The application icon of the Windows program")
set(R88_RC_PRODUCT_NAME "${R88_RC_PRODUCT_NAME}" CACHE INTERNAL "The Windows program's product name")
