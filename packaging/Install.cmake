# SPDX-License-Identifier: GPL-3.0-or-later
# What `cmake --install` puts in place, and the Debian package `cpack -G DEB`
# makes of it. Included from the top level, after the program's targets.
include(GNUInstallDirs)

set(VOXA_APP_ID io.github.voxanello.Voxanello)
set(VOXA_DATA_DIR ${CMAKE_INSTALL_DATADIR}/voxanello)
set(VOXA_FESTIVAL_DIR lib/voxanello/festival)

# What an install made, for the uninstall target: the files CMake lists as it
# installs them, and the folders on the way to each destination that did not
# exist before. Every destination folder is named here; the uninstall test
# fails on one that is not, as it leaves it behind. All the install rules are
# in this file, so the record written at its end sees all of them.
set(voxa_install_dirs ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_DATADIR}/applications
    ${CMAKE_INSTALL_DATADIR}/metainfo ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
    ${CMAKE_INSTALL_DATADIR}/doc/voxanello ${CMAKE_INSTALL_MANDIR}/man1
    ${VOXA_DATA_DIR}/html/img)
if(VOXA_FESTIVAL)
    list(APPEND voxa_install_dirs ${VOXA_FESTIVAL_DIR})
endif()
set(voxa_install_record ${CMAKE_BINARY_DIR}/voxanello-installed.txt)
install(CODE "set(voxa_dirs \"${voxa_install_dirs}\")
set(voxa_record \"${voxa_install_record}\")")
install(CODE [[
    set(voxa_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
    set(voxa_made "")
    foreach(dir IN LISTS voxa_dirs)
        if(NOT IS_ABSOLUTE "${dir}")
            set(dir "${CMAKE_INSTALL_PREFIX}/${dir}")
        endif()
        set(path "$ENV{DESTDIR}")
        string(REPLACE "/" ";" parts "${dir}")
        foreach(part IN LISTS parts)
            if(NOT part STREQUAL "")
                string(APPEND path "/${part}")
                if(NOT EXISTS "${path}")
                    list(APPEND voxa_made "${path}")
                endif()
            endif()
        endforeach()
    endforeach()
]])

# The program finds its installed help beside itself, so any prefix works.
file(RELATIVE_PATH voxa_help_from_bin ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_DATADIR}/voxanello)
target_compile_definitions(voxa_forms PRIVATE VOXA_HELP_FROM_BIN="${voxa_help_from_bin}")

install(TARGETS voxanello RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Festival's module, found by the program at ../lib/voxanello/festival from
# its own folder (FestivalSynthesizer.cpp). A folder below the package's own:
# CPack has a package call ldconfig when it puts a shared object in /usr/lib
# or in a folder of it, which a module opened by its path never needs
# (lintian: maintscript-calls-ldconfig).
if(VOXA_FESTIVAL)
    install(TARGETS voxa_festival LIBRARY DESTINATION ${VOXA_FESTIVAL_DIR})
endif()
install(FILES ${CMAKE_SOURCE_DIR}/resources/${VOXA_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/resources/${VOXA_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/voxanello.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The licence, where Debian keeps each package's.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/voxanello)

# Who answers for the package: its Maintainer, and the changelog's signature.
set(VOXA_MAINTAINER "Voxanello developers <voxanello@invalid>" CACHE STRING
    "The package's maintainer, as \"Name <address>\"")

# The changelog, compressed, where Debian keeps a native package's.
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${CMAKE_BINARY_DIR}/changelog @ONLY)
set(voxa_changelog ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${voxa_changelog}
    COMMAND gzip -9n -c ${CMAKE_BINARY_DIR}/changelog > ${voxa_changelog}
    DEPENDS ${CMAKE_BINARY_DIR}/changelog
    COMMENT "Compressing the changelog")
add_custom_target(voxa_changelog ALL DEPENDS ${voxa_changelog})
install(FILES ${voxa_changelog} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/voxanello)

# Manual pages go compressed, as Debian keeps them.
set(voxa_man ${CMAKE_BINARY_DIR}/voxanello.1.gz)
add_custom_command(OUTPUT ${voxa_man}
    COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/docs/voxanello.1 > ${voxa_man}
    DEPENDS ${CMAKE_SOURCE_DIR}/docs/voxanello.1
    COMMENT "Compressing the manual page")
add_custom_target(voxa_manpage ALL DEPENDS ${voxa_man})
install(FILES ${voxa_man} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The help: the compiled file, and the same pages as HTML for a desktop with
# no application for compiled help files.
set(voxa_help ${CMAKE_SOURCE_DIR}/docs/help)
install(FILES ${voxa_help}/voxanello.chm DESTINATION ${VOXA_DATA_DIR})
file(GLOB voxa_help_pages ${voxa_help}/*.html ${voxa_help}/*.css)
install(FILES ${voxa_help_pages} DESTINATION ${VOXA_DATA_DIR}/html)
install(DIRECTORY ${voxa_help}/img DESTINATION ${VOXA_DATA_DIR}/html)

# The record, last. Not for the package: CPack runs these rules itself, not as
# a script, into a staging folder of its own, and the record of the last real
# install must stay. A new install into the same place keeps what the earlier
# ones made there.
install(CODE [[
    if(CMAKE_SCRIPT_MODE_FILE AND NOT "$ENV{DESTDIR}" MATCHES "/_CPack_Packages/")
        set(voxa_lines "root ${voxa_root}\n")
        set(voxa_earlier "")
        if(EXISTS "${voxa_record}")
            file(STRINGS "${voxa_record}" voxa_earlier)
            set(voxa_first "")
            if(voxa_earlier)
                list(GET voxa_earlier 0 voxa_first)
            endif()
            if(NOT voxa_first STREQUAL "root ${voxa_root}")
                set(voxa_earlier "")
            endif()
        endif()
        set(voxa_entries "")
        foreach(f IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
            list(APPEND voxa_entries "file $ENV{DESTDIR}${f}")
        endforeach()
        foreach(d IN LISTS voxa_made)
            list(APPEND voxa_entries "dir ${d}")
        endforeach()
        foreach(line IN LISTS voxa_earlier)
            if(line MATCHES "^(file|dir) ")
                list(APPEND voxa_entries "${line}")
            endif()
        endforeach()
        list(REMOVE_DUPLICATES voxa_entries)
        foreach(line IN LISTS voxa_entries)
            string(APPEND voxa_lines "${line}\n")
        endforeach()
        file(WRITE "${voxa_record}" "${voxa_lines}")
    endif()
]])
add_custom_target(uninstall
    COMMAND ${CMAKE_COMMAND} -DRECORD=${voxa_install_record}
            -P ${CMAKE_CURRENT_LIST_DIR}/Uninstall.cmake
    COMMENT "Removing what the last cmake --install from this build folder put in place"
    VERBATIM)

# The Debian package: its dependencies are what the program links, as
# dpkg-shlibdeps finds them, and the plug-ins Qt loads at run time.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME voxanello)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${VOXA_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "reads aloud every text copied to the clipboard")
# CPack puts the summary first and indents the rest as Debian wants it.
set(CPACK_PACKAGE_DESCRIPTION "Voxanello watches the clipboard and reads aloud, with an espeak-ng voice,\n\
every text copied while it runs (or a recorded Festival voice, where one is\n\
installed). It can show the text in a window that stays\n\
on top of the others and colour each word as the voice reaches it. Texts a\n\
password manager marks as secret are never read.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded, not linked: the X11 platform plug-in, and the speech engine's
# libespeak-ng and libpulse, opened by the engine when it starts. The SVG
# plug-ins that draw the icons come with libqt6svg6, which the program links,
# so dpkg-shlibdeps names it (scripts/package checks that it does).
# The windows' texts are laid out for Arial: Liberation Sans has its metrics,
# and fontconfig gives it for Arial once it is installed.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libespeak-ng1, libpulse0, fonts-liberation2")
# The desktop's opener for the help, a viewer for it, and a sound server.
# Festival's Scheme files and its recorded voices: without them the program
# speaks with espeak-ng's voices alone (the module's own library, libestools,
# is a dependency through dpkg-shlibdeps: it is small and brings no voice).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, xchm | kchmviewer, pulseaudio | pipewire-pulse, \
festival, festvox-italp16k, festvox-itapc16k, festlex-ifd, festvox-us-slt-hts, \
festvox-kallpc16k, festlex-cmu, festlex-poslex")
include(CPack)
