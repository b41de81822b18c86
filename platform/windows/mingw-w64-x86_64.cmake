# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (posix threads, so
# std::thread and std::jthread work), for Qt and for the program alike.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VOXA_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VOXA_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VOXA_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${VOXA_MINGW}-windres)
# Libraries and packages come from mingw's own tree and from the prefixes given
# (Qt for Windows), never from the host's.
set(CMAKE_FIND_ROOT_PATH /usr/${VOXA_MINGW} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The tests run under wine, as a Windows user would run them.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
