# Values that identify the maker's products. The placeholders below are used
# for development and the simulated devices; a product build overrides them
# on the CMake command line (-DR88_VENDOR_ID=0x....).
set(R88_VENDOR_ID "0x1209" CACHE STRING "USB vendor id of the maker")
set(R88_TARGET_APPLICATION_PID "0x0001" CACHE STRING "Product id of the mouse in application mode")
set(R88_TARGET_BOOTLOADER_PID "0x0002" CACHE STRING "Product id of the mouse's bootloader")
set(R88_LONG_ONLY_PID "0x0003" CACHE STRING "Product id of a device with only the long collection")
