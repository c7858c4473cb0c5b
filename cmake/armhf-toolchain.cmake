# The board's processor: two Cortex-A9 cores, 32-bit ARMv7-A, hard float, NEON, under
# Linux. Debian's cross compiler and the armhf libraries installed beside the host's
# (scripts/setup --arm):
#
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/armhf-toolchain.cmake
#
# Test programs and the build-time export tool run on the PC through qemu-arm.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7-a)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_C_FLAGS_INIT "-mcpu=cortex-a9 -mfpu=neon -mfloat-abi=hard")
set(CMAKE_CXX_FLAGS_INIT "-mcpu=cortex-a9 -mfpu=neon -mfloat-abi=hard")

# Without a handler for ARM programs in the kernel, each is started by the emulator, with
# the armhf libraries found under / (they live in the multiarch directories).
find_program(ARMHF_EMULATOR qemu-arm)
if(ARMHF_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ARMHF_EMULATOR} -L /)
endif()

# Packages are found in the armhf multiarch directories (CMAKE_LIBRARY_ARCHITECTURE);
# pkg-config looks nowhere else.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
