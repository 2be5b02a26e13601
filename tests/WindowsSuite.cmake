# The Windows cross build's tests (included from tests/CMakeLists.txt).

# The Windows host, and the text converter with its 16-bit wchar_t.
r88_add_gtest(test_platform_windows_host LABELS unit
  SOURCES devio/platform/windows/BluetoothApiRecordsTest.cpp devio/platform/windows/HidApiRecordsTest.cpp
          devio/platform/windows/WindowsBluetoothHostTest.cpp devio/platform/windows/RegistrySettingsStoreTest.cpp
          devio/platform/windows/WindowsCrossProcessLockTest.cpp devio/platform/windows/WindowsHidHostTest.cpp
          devio/platform/windows/GattApiRecordsTest.cpp devio/platform/windows/WindowsGattHostTest.cpp
          devio/platform/windows/WindowsGattHandleTest.cpp
          devio/platform/WideTextTest.cpp
  LIBS devio devio_platform_windows)

# The updater's Windows services and console wait.
r88_add_gtest(test_app_windows_services LABELS unit
  SOURCES app/platform/windows/WindowsServicesTest.cpp app/platform/windows/WindowsLaunchTest.cpp
          app/platform/LaunchPolicyTest.cpp app/ui/console/windows/ConsoleInputWaitTest.cpp
          app/ui/console/windows/DeferredStopTest.cpp
  LIBS r88app_console r88app)

# The dialog as a Win32 dialog.
r88_add_gtest(test_app_win32_dialog LABELS gui
  SOURCES app/ui/win32/DialogTemplateBuilderTest.cpp app/ui/win32/Win32DialogRunTest.cpp
  LIBS r88app_windows_ui r88app_entry)
# Without a window manager (Xvfb) Wine draws the window frames itself, so
# the screenshots show the title bar.
add_test(NAME wine_window_frames
  COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} reg add "HKCU\\Software\\Wine\\X11 Driver" /v Decorated /d N /f)
set_tests_properties(wine_window_frames PROPERTIES FIXTURES_SETUP wine_frames LABELS gui)
# The library's singletons serve one dialog run per process, as in the
# program: each run of the dialog is a test process of its own.
# The dialogs share the display's scaling, which one run sets to 150 %.
set_tests_properties(test_app_win32_dialog PROPERTIES
  ENVIRONMENT "R88_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots;GTEST_FILTER=-*Silent*"
  FIXTURES_REQUIRED wine_frames RESOURCE_LOCK wine_display_scale)
add_test(NAME test_app_win32_dialog_silent COMMAND test_app_win32_dialog --gtest_brief=1)
set_tests_properties(test_app_win32_dialog_silent PROPERTIES
  ENVIRONMENT "GTEST_FILTER=*Silent*" FIXTURES_REQUIRED wine_frames LABELS gui RESOURCE_LOCK wine_display_scale)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/screenshots ${CMAKE_BINARY_DIR}/screenshots/150)

# The whole update at 150 % scaling (144 dots per inch), its screenshots in
# screenshots/150; the scaling goes back to 100 % afterwards.
add_test(NAME wine_display_150
  COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} reg add "HKCU\\Control Panel\\Desktop" /v LogPixels /t REG_DWORD /d 144 /f)
add_test(NAME wine_display_100
  COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} reg add "HKCU\\Control Panel\\Desktop" /v LogPixels /t REG_DWORD /d 96 /f)
# After the dialogs at 100 %, which must not run while the scaling is 150 %.
set_tests_properties(wine_display_150 PROPERTIES FIXTURES_SETUP wine_150 LABELS gui RESOURCE_LOCK wine_display_scale
  DEPENDS "test_app_win32_dialog;test_app_win32_dialog_silent")
set_tests_properties(wine_display_100 PROPERTIES FIXTURES_CLEANUP wine_150 LABELS gui RESOURCE_LOCK wine_display_scale)
add_test(NAME test_app_win32_dialog_150 COMMAND test_app_win32_dialog --gtest_brief=1)
set_tests_properties(test_app_win32_dialog_150 PROPERTIES
  ENVIRONMENT "R88_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots/150;GTEST_FILTER=*UpdatesTheSimulatedMouseThroughTheDialog*"
  FIXTURES_REQUIRED "wine_frames;wine_150" LABELS gui RESOURCE_LOCK wine_display_scale)

# Portable suites on the Windows runtime: the library and the updater's
# logic through the simulated host.
r88_add_gtest(test_sim_dfu LABELS integration
  SOURCES sim/SimDfuTest.cpp ${R88_TEST_SUPPORT}/SimTestClient.cpp
  LIBS devio_sim)
# The HID bus's Bluetooth half over this machine's stack (none under Wine).
r88_add_gtest(test_hardware_windows_bluetooth LABELS integration
  SOURCES devio/platform/windows/WindowsBluetoothBusTest.cpp
  LIBS devio devio_platform_windows)
r88_add_gtest(test_hardware_win32bus LABELS integration
  SOURCES devio/hardware/Win32BusTest.cpp
  LIBS devio_sim devio)
r88_add_gtest(test_hardware_win32device LABELS integration
  SOURCES devio/hardware/Win32DeviceTest.cpp
  LIBS devio_sim devio)
r88_add_gtest(test_protocol_exchange LABELS integration
  SOURCES devio/protocol/DeviceExchangeTest.cpp
  LIBS devio_sim devio)

# The program itself under Wine: the simulated update on the console, and
# its settings in the registry.
add_test(NAME e2e.windows_console_update
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:r88vanta-update> -DWINE=${R88_WINE}
          -DWINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix
          -P ${CMAKE_CURRENT_SOURCE_DIR}/e2e/windows/ConsoleUpdate.cmake)
set_tests_properties(e2e.windows_console_update PROPERTIES LABELS e2e TIMEOUT 300)

# Traces across the systems: a Linux hidraw recording replayed here, and this
# build's own recording.
add_test(NAME e2e.windows_replay_across
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:r88vanta-update> -DWINE=${R88_WINE}
          -DWINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix
          -DLINUX_RECORDING=${PROJECT_SOURCE_DIR}/tests/recordings/vm-hidraw-update-127.1.6-to-127.1.7.hidtrace
          -DWORK=${CMAKE_CURRENT_BINARY_DIR}/replay-across
          -P ${CMAKE_CURRENT_SOURCE_DIR}/e2e/windows/ReplayAcross.cmake)
set_tests_properties(e2e.windows_replay_across PROPERTIES LABELS e2e TIMEOUT 300)

# The installer under Wine: an upgrade over an older version, the installed
# program's simulated update, and a clean uninstall.
add_test(NAME packaging.windows_msi
  COMMAND ${CMAKE_COMMAND} -DWINE=${R88_WINE} -DWINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix
          -DWIXL=${R88_WIXL} -DWXS=${PROJECT_SOURCE_DIR}/packaging/windows/r88vanta-update.wxs
          -DBUILD_MSI=${PROJECT_SOURCE_DIR}/packaging/windows/BuildMsi.cmake
          -DPROGRAM=$<TARGET_FILE:r88vanta-update> -DICON=${R88_WINDOWS_ICON} -DMSI=${R88_MSI}
          -DVERSION=${PROJECT_VERSION} "-DPRODUCT_NAME=${R88_MSI_PRODUCT_NAME}"
          -DWORK=${CMAKE_CURRENT_BINARY_DIR}/msi-upgrade
          -P ${CMAKE_CURRENT_SOURCE_DIR}/e2e/windows/MsiInstall.cmake)
set_tests_properties(packaging.windows_msi PROPERTIES LABELS "packaging;e2e" TIMEOUT 300)

# The program's icon, version information and manifest, read back from the
# .exe with icoutils; skipped, saying so, without it.
find_program(R88_WRESTOOL wrestool)
find_program(R88_ICOTOOL icotool)
add_test(NAME packaging.windows_resources
  COMMAND ${CMAKE_COMMAND} -DWINE=${R88_WINE} -DWINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix
          -DWRESTOOL=${R88_WRESTOOL} -DICOTOOL=${R88_ICOTOOL} -DPROGRAM=$<TARGET_FILE:r88vanta-update>
          -DARTWORK=${PROJECT_SOURCE_DIR}/app/ui/qt/QtArtwork.cpp
          -DWORK=${CMAKE_CURRENT_BINARY_DIR}/program-resources
          -P ${CMAKE_CURRENT_SOURCE_DIR}/e2e/windows/ProgramResources.cmake)
set_tests_properties(packaging.windows_resources PROPERTIES LABELS packaging TIMEOUT 120
  SKIP_REGULAR_EXPRESSION "SKIPPED:")
