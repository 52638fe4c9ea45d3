# 32-bit Linux (i686), a test build, so that 32-bit pointer and size arithmetic is run here, not
# only compiled. Its programs and tests run natively where the kernel runs 32-bit x86 code itself
# (with the 32-bit loader and C++ library of Debian's libc6-i386 and lib32stdc++6), elsewhere
# under qemu-i386 with the cross root's libraries, also where qemu-i386 is registered to run such
# code (scripts/runs-i386-code.sh tells which).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/i686-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/../scripts/runs-i386-code.sh
  RESULT_VARIABLE i386_code_check OUTPUT_QUIET ERROR_QUIET)
if(NOT i386_code_check EQUAL 0)
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386 -L /usr/i686-linux-gnu)
endif()
