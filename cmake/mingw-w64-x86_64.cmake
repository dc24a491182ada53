# Cross-builds for 64-bit Windows with Debian's mingw-w64 (posix threads, for
# std::thread). tools/build-windows.sh passes it, with the Qt for mingw it
# unpacks as CMAKE_PREFIX_PATH and the machine's own Qt as QT_HOST_PATH (moc,
# rcc and uic run here, and must be the same version).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(lorikeet_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${lorikeet_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${lorikeet_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${lorikeet_mingw}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${lorikeet_mingw})
# A prefix given on the command line (the Qt for mingw) is a find root as
# well, and its lib/cmake a search prefix: CMake's re-rooting would otherwise
# look for it under /usr/x86_64-w64-mingw32.
set(lorikeet_extra_prefixes "")
foreach(prefix IN LISTS CMAKE_PREFIX_PATH)
  if(NOT prefix MATCHES "/lib/cmake$")
    list(APPEND CMAKE_FIND_ROOT_PATH "${prefix}")
    list(APPEND lorikeet_extra_prefixes "${prefix}/lib/cmake")
  endif()
endforeach()
list(APPEND CMAKE_PREFIX_PATH ${lorikeet_extra_prefixes})
list(REMOVE_DUPLICATES CMAKE_FIND_ROOT_PATH)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Tests and tools built here run under wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
