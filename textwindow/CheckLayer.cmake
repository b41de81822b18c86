# SPDX-License-Identifier: GPL-3.0-or-later
# Compiles PROBE with the include directories INCLUDES ('|'-separated) and
# passes only when the compiler refuses it for want of the main window's
# header, Unit1.h. The text window's own header must be found with the same
# directories, so that the refusal is not merely a list of none.
string(REPLACE "|" ";" dirs "${INCLUDES}")
set(flags)
foreach(dir IN LISTS dirs)
    if(dir)
        list(APPEND flags "-I${dir}")
    endif()
endforeach()
# The preprocessor is enough to find the header, and quick.
file(WRITE ${WORK}/own_header.cpp "#include \"Unit5.h\"\n")
execute_process(
    COMMAND ${COMPILER} -std=c++20 -fPIC -E ${flags} ${WORK}/own_header.cpp -o /dev/null
    RESULT_VARIABLE ownResult
    ERROR_VARIABLE ownErrors)
if(NOT ownResult EQUAL 0)
    message(FATAL_ERROR "the text window's own header does not compile with these directories:\n${ownErrors}")
endif()
execute_process(
    COMMAND ${COMPILER} -std=c++20 -fPIC -E ${flags} ${PROBE} -o /dev/null
    RESULT_VARIABLE result
    ERROR_VARIABLE errors
    OUTPUT_QUIET)
if(result EQUAL 0)
    message(FATAL_ERROR "${PROBE} compiled: the text window can include Unit1.h")
endif()
if(NOT errors MATCHES "Unit1\\.h")
    message(FATAL_ERROR "${PROBE} failed for another reason than Unit1.h:\n${errors}")
endif()
message(STATUS "refused as it should be:\n${errors}")
