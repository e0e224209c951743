# What `cmake --install` puts where (GNU install folders under any prefix, ~/.local included),
# and the Debian package `cpack -G DEB` makes of the same files.

set(DUSKELL_APP_ID "org.duskell.Duskell")
set(DUSKELL_MAINTAINER "Duskell developers <dev@duskell.invalid>"
    CACHE STRING "Maintainer named in the Debian package and its changelog")
set(DUSKELL_DEBIAN_REVISION 1)
set(DUSKELL_DEBIAN_VERSION "${PROJECT_VERSION}-${DUSKELL_DEBIAN_REVISION}")

# Directories made by installing are 0755 whatever the umask, as packages expect.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(generated "${PROJECT_BINARY_DIR}/install")
file(MAKE_DIRECTORY "${generated}")

# The one date of this source tree, for the manual page and the files of the package: the last
# commit's, so that two builds of one commit give the same bytes. SOURCE_DATE_EPOCH, when set,
# wins; a tree without git history takes the date of the last release.
set(DUSKELL_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
if(NOT DUSKELL_SOURCE_DATE_EPOCH)
    find_package(Git QUIET)
    if(GIT_FOUND)
        execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${PROJECT_SOURCE_DIR}" log -1 --format=%ct
            OUTPUT_VARIABLE DUSKELL_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
            RESULT_VARIABLE git_failed ERROR_QUIET)
        if(git_failed)
            set(DUSKELL_SOURCE_DATE_EPOCH "")
        else()
            # A new commit configures again, so the date follows it.
            execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${PROJECT_SOURCE_DIR}" rev-parse
                --path-format=absolute --git-path logs/HEAD
                OUTPUT_VARIABLE head_log OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
            if(head_log AND EXISTS "${head_log}")
                set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${head_log}")
            endif()
        endif()
    endif()
endif()
if(NOT DUSKELL_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    set(DUSKELL_SOURCE_DATE_EPOCH 1797238800) # 2026-12-14 09:00 UTC, the changelog's last entry
endif()
set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} "${DUSKELL_SOURCE_DATE_EPOCH}")
string(TIMESTAMP DUSKELL_MANUAL_DATE "%Y-%m-%d" UTC)
if(saved_epoch STREQUAL "")
    unset(ENV{SOURCE_DATE_EPOCH})
else()
    set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")
endif()

# The desktop file: written at install time, so its Exec= fits the prefix actually used.
install(CODE "
    set(DUSKELL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
    set(DUSKELL_APPLICATIONSDIR \"${CMAKE_INSTALL_DATADIR}/applications\")
    set(DUSKELL_DESKTOP_TEMPLATE \"${PROJECT_SOURCE_DIR}/res/desktop/${DUSKELL_APP_ID}.desktop.in\")
    set(DUSKELL_DESKTOP_OUTPUT \"${generated}/${DUSKELL_APP_ID}.desktop\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/InstallDesktopFile.cmake\")
")

# A stripped install (cpack, `cmake --install --strip`) also drops the compilers' notes in
# .comment, as Debian's own packaging does: nothing reads them. Both the executable (the
# start-up front) and the program's library it loads, in its private folder.
install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
        foreach(binary \"${CMAKE_INSTALL_BINDIR}/duskell\"
                \"${DUSKELL_PRIVATE_LIBDIR}/libduskell.so\")
            if(NOT IS_ABSOLUTE \"\${binary}\")
                set(binary \"\${CMAKE_INSTALL_PREFIX}/\${binary}\")
            endif()
            execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                \"\$ENV{DESTDIR}\${binary}\" RESULT_VARIABLE failed)
            if(failed)
                message(FATAL_ERROR \"objcopy could not take .comment out of \${binary}\")
            endif()
        endforeach()
    endif()
")

configure_file(res/desktop/${DUSKELL_APP_ID}.metainfo.xml
    "${generated}/${DUSKELL_APP_ID}.metainfo.xml" @ONLY)
install(FILES "${generated}/${DUSKELL_APP_ID}.metainfo.xml"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")

install(FILES res/icons/${DUSKELL_APP_ID}.svg
    DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
foreach(size 16 22 24 32 48 64 128 256)
    install(FILES res/icons/hicolor/${size}x${size}/apps/${DUSKELL_APP_ID}.png
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps")
endforeach()

# The manual page, the changelog and the README, compressed as Debian wants them (-n: no name
# or time stamp inside, so the same sources give the same bytes).
# The program's library as the manual names it: from the executable's folder, hyphens escaped.
string(REPLACE "-" "\\-" DUSKELL_MANUAL_LIBRARY "${DUSKELL_PROGRAM_LIBRARY}")
configure_file(res/man/duskell.1.in "${generated}/duskell.1" @ONLY)
configure_file(res/debian/changelog "${generated}/changelog.Debian" @ONLY)
configure_file(README.md "${generated}/README.md" COPYONLY)
set(compressed)
foreach(file duskell.1 changelog.Debian README.md)
    add_custom_command(OUTPUT "${generated}/${file}.gz"
        COMMAND gzip -9n -c "${generated}/${file}" > "${generated}/${file}.gz"
        DEPENDS "${generated}/${file}"
        COMMENT "Compressing ${file}")
    list(APPEND compressed "${generated}/${file}.gz")
endforeach()
add_custom_target(duskell_install_files ALL DEPENDS ${compressed})
install(FILES "${generated}/duskell.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
# The package's own folder under doc (GNUInstallDirs' DOCDIR would use the project's
# capitalised name). The README's pictures go beside it, where its links point. The copyright
# file holds the licence (MIT, "Expat" in Debian's words) in Debian's machine-readable form.
set(DUSKELL_DOCDIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/duskell")
install(FILES "${generated}/README.md.gz" res/debian/copyright "${generated}/changelog.Debian.gz"
    DESTINATION "${DUSKELL_DOCDIR}")
install(FILES docs/first-run-question.png docs/darkening.png docs/message.png
    docs/settings-window.png
    DESTINATION "${DUSKELL_DOCDIR}/docs")

# The Debian package: cpack -G DEB (scripts/package.sh).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME duskell)
set(CPACK_PACKAGE_VENDOR "Duskell developers")
set(CPACK_PACKAGE_CONTACT "${DUSKELL_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ends the desktop session with a farewell")
# Lines of the extended description, each under 80 columns as Debian asks.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "Duskell freezes the screen (or shows a picture of your choice), darkens it"
    "in eight dithered steps, types a farewell message in large yellow brush"
    "letters, then asks the desktop session to shut down, restart or log off."
    "It can be paused, resumed or stopped while it runs, and it never forces"
    "anything: the session manager has the last word.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${DUSKELL_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${DUSKELL_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries found by dpkg-shlibdeps, plus what Qt only recommends but Duskell cannot run
# without: the platform plugins (X11) and the Wayland one; and a Japanese face, without which
# the question and the farewell would be empty boxes. The brush face is only the nicer one; the screenshot portal takes the snapshot on Wayland,
# through the back end of the desktop in use (each of these provides Screenshot). wlroots
# compositors (sway and others) copy their outputs for Duskell themselves: no portal for them.
# Qt's platform native interface (Qt's Wayland connection and window surfaces, which the windows
# draw their own buffers on at fractional scales) is private to Qt: the package needs the Qt it
# was built with, as Debian's qt6-base-abi names it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, qt6-wayland, qt6-base-abi (= ${Qt6Core_VERSION}), \
fonts-ipafont-gothic | fonts-japanese-gothic")
# WebP pictures need Qt's image formats plugins; every other picture type is read without them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-kouzan-mouhitsu, qt6-image-formats-plugins, \
xdg-desktop-portal, xdg-desktop-portal-gnome | xdg-desktop-portal-kde")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Every date in the package (file times, the archive's own) is the source tree's date; cpack
# reads this file when it runs, so a SOURCE_DATE_EPOCH of the caller's still wins. Otherwise git
# is asked for the last commit again then: one made since the build was configured (tests run on
# an existing build) moves the date. (Not the configure step's SOURCE_DATE_EPOCH: a build that
# cpack itself starts configures again with cpack's.)
find_package(Git QUIET)
set(DUSKELL_DATE_GIT "")
if(GIT_FOUND)
    set(DUSKELL_DATE_GIT "${GIT_EXECUTABLE}")
endif()
set(CPACK_PROJECT_CONFIG_FILE "${generated}/CPackDates.cmake")
file(CONFIGURE OUTPUT "${CPACK_PROJECT_CONFIG_FILE}" CONTENT [[
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    set(date "@DUSKELL_SOURCE_DATE_EPOCH@")
    if(NOT "@DUSKELL_DATE_GIT@" STREQUAL "")
        execute_process(COMMAND "@DUSKELL_DATE_GIT@" -C "@PROJECT_SOURCE_DIR@" log -1 --format=%ct
            OUTPUT_VARIABLE last_commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        if(last_commit MATCHES "^[0-9]+$")
            set(date "${last_commit}")
        endif()
    endif()
    set(ENV{SOURCE_DATE_EPOCH} "${date}")
endif()
]] @ONLY)
include(CPack)
