# Values that identify the maker's products. The placeholders below are used
# for development and the simulated devices; a product build overrides them
# on the CMake command line (-DR88_VENDOR_ID=0x....).
set(R88_VENDOR_ID "0x1209" CACHE STRING "USB vendor id of the maker")
set(R88_TARGET_APPLICATION_PID "0x0001" CACHE STRING "Product id of the mouse in application mode")
set(R88_TARGET_BOOTLOADER_PID "0x0002" CACHE STRING "Product id of the mouse's bootloader")
set(R88_LONG_ONLY_PID "0x0003" CACHE STRING "Product id of a device with only the long collection")
set(R88_GATT_SERVICE_UUID "5f2c8e41-93ab-4d67-b0c5-3e7a19d41209" CACHE STRING "UUID of the maker's GATT service")
set(R88_GATT_IO_FIXED_UUID "00010000-0000-1000-8000-6c3a9e5f1209" CACHE STRING "GATT I/O characteristic, fixed length")
set(R88_GATT_IO_VARIABLE_UUID "00010001-0000-1000-8000-6c3a9e5f1209" CACHE STRING "GATT I/O characteristic, variable length")

# A package made with the placeholders would grant access to, and try to
# update, other people's test devices: say so at every configure.
if(R88_VENDOR_ID STREQUAL "0x1209" AND R88_TARGET_APPLICATION_PID STREQUAL "0x0001"
   AND R88_TARGET_BOOTLOADER_PID STREQUAL "0x0002")
  message(WARNING "Building with the placeholder product ids (vendor 0x1209, a vendor id shared by test "
                  "devices): fine for development and the simulated mouse, not for a package of the product. "
                  "A product build sets -DR88_VENDOR_ID, -DR88_TARGET_APPLICATION_PID and "
                  "-DR88_TARGET_BOOTLOADER_PID.")
endif()
