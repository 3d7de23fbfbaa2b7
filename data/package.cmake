# The Debian package, made by CPack from the install rules (`cpack -G DEB` in the build folder;
# scripts/package.sh builds a tree for it). The installed layout is the one of `cmake --install` under
# /usr, so the package and a hand install never differ.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmorplayer)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${VP_MAINTAINER}")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VP_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "music player in the system tray
Velmor Player is a music player with no main window. It lives as an icon
in the system tray and is driven by its command line, by system-wide hot
keys on the numeric keypad and the media keys, by MPRIS and by a small tray
menu.
.
It plays MP3, OGG, WAV and AIFF files, through FFmpeg also FLAC, Opus,
AAC, WMA and APE, tracker modules, internet radio and tracks of CUE sheets;
it reads and writes M3U, PLS, XSPF, ASX and WPL playlists and plays gapless
through PipeWire, PulseAudio or ALSA.")

# Depends: dpkg-shlibdeps over every program and library of the package. libbass.so and the plugins
# are private to the program folder, so that is where it looks for them (paths in the package).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS usr/lib/velmorplayer usr/lib/velmorplayer/plugins)

# Recommends: the libraries the audio library and its FFmpeg plugin open at run time (dlopen) and
# so escape dpkg-shlibdeps; each adds a feature, none is needed to play local MP3, OGG or WAV files.
# The sonames are those the sources ask for (audio/src/net/httpdownload.cpp, audio/src/outputs/
# pipewire.cpp and pulse.cpp, audio/plugins/ffmpeg/ffload.cpp), the package names those of this system.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VP_DEB_FFMPEG REQUIRED libavutil libavcodec libavformat libswresample)
set(opened libcurl.so.4 libpulse.so.0 libpipewire-0.3.so.0)
foreach(library avutil avcodec avformat swresample)
  string(REGEX MATCH "^[0-9]+" major "${VP_DEB_FFMPEG_lib${library}_VERSION}")
  list(APPEND opened lib${library}.so.${major})
endforeach()
set(recommends "")
find_program(DPKG_QUERY dpkg-query)
foreach(soname IN LISTS opened)
  if(NOT DPKG_QUERY)
    break()
  endif()
  execute_process(COMMAND ${DPKG_QUERY} -S "*/${soname}"
                  OUTPUT_VARIABLE owners RESULT_VARIABLE rc ERROR_QUIET)
  # "libcurl4:amd64: /usr/lib/x86_64-linux-gnu/libcurl.so.4": the first owner, without architecture.
  if(rc EQUAL 0 AND owners MATCHES "^([^:,]+)")
    list(APPEND recommends ${CMAKE_MATCH_1})
  else()
    message(WARNING "The package recommends nothing for ${soname}: no installed package has it")
  endif()
endforeach()
list(REMOVE_DUPLICATES recommends)
list(JOIN recommends ", " CPACK_DEBIAN_PACKAGE_RECOMMENDS)

# Tags lintian would raise that this way of packing cannot avoid, each with its reason in the file.
install(FILES velmorplayer.lintian-overrides DESTINATION share/lintian/overrides RENAME velmorplayer)

include(CPack)
