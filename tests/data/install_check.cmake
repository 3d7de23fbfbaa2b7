cmake_minimum_required(VERSION 3.25)
# Installs the build into a fresh prefix and checks what desktops rely on: the program folder (with
# nothing but what users need), the command on the PATH, the desktop entry (valid, taking URLs, with
# MIME types the MIME database knows) and the themed icon sizes.
# cmake -DBUILD_DIR=... -DPREFIX=... -DAPP_ID=... -DSIZES="16;22;..." -P install_check.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc})")
endif()

set(failures "")
foreach(f lib/velmorplayer/velmorplayer lib/velmorplayer/icon.ico share/applications/${APP_ID}.desktop)
  if(NOT EXISTS "${PREFIX}/${f}")
    list(APPEND failures "missing ${f}")
  endif()
endforeach()
# The build's program folder also gets test programs and may keep files of older builds; none of
# them may reach users.
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${PREFIX}" "${PREFIX}/*")
foreach(f IN LISTS installed)
  if(NOT f MATCHES "^lib/velmorplayer/(velmorplayer|libbass\\.so|icon\\.ico|plugins/libbassffmpeg\\.so|translations/[a-z_A-Z]+\\.qm)$"
     AND NOT f MATCHES "^(bin/velmorplayer|share/applications/${APP_ID}\\.desktop|share/icons/hicolor/[0-9]+x[0-9]+/apps/${APP_ID}\\.png)$"
     AND NOT f MATCHES "^share/(bash-completion/completions/velmorplayer|fish/vendor_completions\\.d/velmorplayer\\.fish|zsh/vendor-completions/_velmorplayer)$"
     AND NOT f MATCHES "^share/(icons/hicolor/scalable/apps/${APP_ID}\\.svg|metainfo/${APP_ID}\\.metainfo\\.xml|man/man1/velmorplayer\\.1\\.gz|doc/velmorplayer/(copyright|changelog\\.gz)|lintian/overrides/velmorplayer)$")
    list(APPEND failures "not for users: ${f}")
  endif()
endforeach()
foreach(size IN LISTS SIZES)
  if(NOT EXISTS "${PREFIX}/share/icons/hicolor/${size}x${size}/apps/${APP_ID}.png")
    list(APPEND failures "missing icon ${size}x${size}")
  endif()
endforeach()

# The command must be a link that resolves into the program folder: the program finds its folder
# (icon, settings, libbass.so) from its resolved path.
if(NOT IS_SYMLINK "${PREFIX}/bin/velmorplayer")
  list(APPEND failures "bin/velmorplayer is not a symbolic link")
else()
  file(REAL_PATH "${PREFIX}/bin/velmorplayer" resolved)
  file(REAL_PATH "${PREFIX}/lib/velmorplayer/velmorplayer" program)
  if(NOT resolved STREQUAL program)
    list(APPEND failures "bin/velmorplayer resolves to ${resolved}")
  endif()
endif()

set(entry "${PREFIX}/share/applications/${APP_ID}.desktop")
find_program(VALIDATE desktop-file-validate REQUIRED)
execute_process(COMMAND ${VALIDATE} "${entry}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0 OR out MATCHES "error")
  list(APPEND failures "desktop-file-validate: ${out}")
endif()
file(STRINGS "${entry}" exec REGEX "^Exec=")
# %U: a file manager hands local files as file:// URLs and can hand over the addresses the MIME
# types (playlists of stations) invite.
if(NOT exec STREQUAL "Exec=velmorplayer %U")
  list(APPEND failures "unexpected ${exec}")
endif()

# A misspelt MIME type passes validation but silently drops the player from "Open With".
file(READ /usr/share/mime/packages/freedesktop.org.xml mimeDatabase)
file(READ "${entry}" entryText)
string(REGEX MATCH "\nMimeType=([^\n]*)" mimeLine "${entryText}")
set(mimeTypes "${CMAKE_MATCH_1}")
foreach(type IN LISTS mimeTypes)
  if(type STREQUAL "")
    continue()
  endif()
  string(FIND "${mimeDatabase}" "<mime-type type=\"${type}\"" asType)
  string(FIND "${mimeDatabase}" "<alias type=\"${type}\"" asAlias)
  if(asType EQUAL -1 AND asAlias EQUAL -1)
    list(APPEND failures "MIME type ${type} unknown to the MIME database")
  endif()
endforeach()
foreach(type audio/mpeg audio/x-mpegurl audio/x-scpls application/xspf+xml application/x-cue)
  if(NOT type IN_LIST mimeTypes)
    list(APPEND failures "MIME type ${type} missing")
  endif()
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "install check failed:\n  ${text}")
endif()
message("install check passed")
