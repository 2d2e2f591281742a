# Cross-compiling the Linux release programs with Debian's cross compilers.
# LINUX_TRIPLET is aarch64-linux-gnu (64-bit ARM) or arm-linux-gnueabihf
# (32-bit ARM with hardware floating point, as Raspberry Pi OS runs).
if(NOT LINUX_TRIPLET)
  set(LINUX_TRIPLET aarch64-linux-gnu)
endif()
string(REGEX MATCH "^[^-]+" _cpu ${LINUX_TRIPLET})
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${_cpu})
set(CMAKE_C_COMPILER ${LINUX_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${LINUX_TRIPLET}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${LINUX_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# With every program static (VANTREL_STATIC) qemu's user mode runs it with
# no ARM system around it: CTest runs the tests through it. A test that
# starts another built program needs the kernel's binfmt_misc handler for
# qemu as well (scripts/binfmt.sh).
if(_cpu STREQUAL "arm")
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm-static)
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${_cpu}-static)
endif()
