# Cross build for x86_64 Windows with MinGW-w64's posix-thread compilers (the
# regex library needs std::mutex).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VTL_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER   ${VTL_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VTL_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER  ${VTL_TRIPLE}-windres)
set(CMAKE_OBJDUMP      ${VTL_TRIPLE}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${VTL_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
