# One static library per area. Sources are collected from the area's folder so
# that adding a file needs no edit here; the areas link each other through one
# link group (quillmar_all), since the container, the registry and the panel
# legitimately refer to one another.

# Text recognition and code reading for the screen tools.
pkg_check_modules(TESSERACT REQUIRED IMPORTED_TARGET tesseract)
pkg_check_modules(ZBAR REQUIRED IMPORTED_TARGET zbar)
# The recogniser's own thread teams, which reading keeps on the reading thread.
find_package(OpenMP COMPONENTS CXX)
# The desktop's own settings (colour scheme, file chooser, animations).
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
# Unicode names, properties, regions and folding for the command bar.
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
# Typed text of observed key presses, with the server's own keymap and dead keys.
pkg_check_modules(XKBCOMMON REQUIRED IMPORTED_TARGET xkbcommon xkbcommon-x11 xcb)
# The coding assistants' usage database, read-only.
pkg_check_modules(SQLITE REQUIRED IMPORTED_TARGET sqlite3)
# The desktop's sound server (PipeWire desktops serve the same protocol).
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse libpulse-simple)
# Fast content hashes for the duplicate finder.
pkg_check_modules(XXHASH REQUIRED IMPORTED_TARGET libxxhash)
# Screen recording and the media tools: encoding, muxing, scaling, resampling.
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavcodec libavformat libavutil libswscale libswresample)
# Animated GIFs are written with giflib (it ships no pkg-config file).
find_library(GIF_LIBRARY gif REQUIRED)
# Calendar files and the desktop calendar service's events (iCalendar).
pkg_check_modules(ICAL REQUIRED IMPORTED_TARGET libical)
# The kernel's input devices and the virtual devices the input engine writes to.
pkg_check_modules(LIBEVDEV REQUIRED IMPORTED_TARGET libevdev)
# What a Wayland desktop offers its clients: the registry of its protocols, and the cursor
# theme our own surfaces show the pointer with.
pkg_check_modules(WAYLAND REQUIRED IMPORTED_TARGET wayland-client wayland-cursor)
# A Wayland desktop's screen casts: the portal hands over a PipeWire stream of the screen.
pkg_check_modules(PIPEWIRE REQUIRED IMPORTED_TARGET libpipewire-0.3)

set(QUILLMAR_SRC "${CMAKE_SOURCE_DIR}/src")
set_property(GLOBAL PROPERTY QUILLMAR_LIBS "")

add_library(quillmar_common INTERFACE)
target_include_directories(quillmar_common INTERFACE "${QUILLMAR_SRC}")
target_link_libraries(quillmar_common INTERFACE
  Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network Qt6::Concurrent Qt6::Svg
  Qt6::DBus PkgConfig::PLIST nlohmann_json::nlohmann_json
  ${X11_LIBRARIES} ${X11_XTest_LIB} ${X11_Xext_LIB} ${X11_Xi_LIB} ${X11_Xrandr_LIB} ${X11_Xcomposite_LIB} ${X11_Xdamage_LIB} ${X11_Xfixes_LIB} ${X11_Xss_LIB}
  PkgConfig::GIO PkgConfig::ICU PkgConfig::XKBCOMMON PkgConfig::SQLITE
  PkgConfig::PULSE ${GIF_LIBRARY} PkgConfig::ICAL PkgConfig::LIBEVDEV PkgConfig::XXHASH
  PkgConfig::WAYLAND)
target_compile_options(quillmar_common INTERFACE -Wall -Wextra -Wno-unused-parameter)
target_compile_definitions(quillmar_common INTERFACE QT_NO_KEYWORDS QT_NO_CAST_FROM_BYTEARRAY)

# The precompiled header is built once and reused by every area.
add_library(quillmar_pch STATIC "${CMAKE_SOURCE_DIR}/cmake/pch.cpp")
target_link_libraries(quillmar_pch PUBLIC quillmar_common)
target_precompile_headers(quillmar_pch PRIVATE "${CMAKE_SOURCE_DIR}/cmake/pch.h")

# WORKAROUND: the moc step only re-runs for headers it has seen before, so a
# Q_OBJECT header added to an existing folder would never be moc'ed. When the
# file list of a target changes, drop its moc stamp so that the step runs again.
function(quillmar_refresh_autogen target sources)
  string(SHA1 digest "${sources}")
  if(NOT "${digest}" STREQUAL "${QUILLMAR_SOURCES_${target}}")
    file(REMOVE "${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp")
    set(QUILLMAR_SOURCES_${target} "${digest}" CACHE INTERNAL "")
  endif()
endfunction()

# Unity builds: most of a translation unit's cost here is the Qt headers, so
# compiling a batch of an area's files together pays it once per batch.
# QUILLMAR_UNITY=OFF gives one object per file (handy when editing one file).
option(QUILLMAR_UNITY "Compile each area in batches of files" ON)
set(QUILLMAR_UNITY_BATCH 16 CACHE STRING "Files per unity batch")
# Files that include the X11 headers compile on their own: Xlib defines
# macros such as Status, Bool and None that would break every later file of
# their batch.
function(quillmar_unity target sources)
  if(NOT QUILLMAR_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QUILLMAR_UNITY_BATCH})
  foreach(file IN LISTS sources)
    if(file MATCHES "\\.cpp$")
      file(STRINGS "${file}" x11 REGEX "^#include <X11/" LIMIT_COUNT 1)
      if(x11)
        set_source_files_properties("${file}" TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endif()
  endforeach()
endfunction()

# A faster linker where one is installed: every test binary links the whole
# application's libraries.
find_program(QUILLMAR_MOLD mold)
if(QUILLMAR_MOLD)
  add_link_options(-fuse-ld=mold)
else()
  find_program(QUILLMAR_LLD ld.lld)
  if(QUILLMAR_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# The meta-object compiler only where a file declares a meta-object: its
# step and the compilation of its output cost as much as a large file even
# when there is nothing to generate. A new file re-runs this check (the
# source globs are configure dependencies); adding the first Q_OBJECT to an
# existing file of a folder without one needs a fresh `cmake` run.
function(quillmar_automoc target sources)
  foreach(file IN LISTS sources)
    file(STRINGS "${file}" meta REGEX "Q_(OBJECT|GADGET|NAMESPACE)" LIMIT_COUNT 1)
    if(meta)
      quillmar_refresh_autogen(${target} "${sources}")
      set_target_properties(${target} PROPERTIES AUTOMOC ON)
      return()
    endif()
  endforeach()
endfunction()

function(quillmar_area target dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
  # A folder named ...Plugin is a loadable library of its own (quillmar_loadable).
  list(FILTER sources EXCLUDE REGEX "/[A-Za-z]+Plugin/")
  if(NOT sources)
    return()
  endif()
  add_library(${target} STATIC ${sources})
  target_link_libraries(${target} PUBLIC quillmar_common)
  quillmar_automoc(${target} "${sources}")
  target_precompile_headers(${target} REUSE_FROM quillmar_pch)
  quillmar_unity(${target} "${sources}")
  set_property(GLOBAL APPEND PROPERTY QUILLMAR_LIBS ${target})
endfunction()

# A library of ours that serves one feature and brings large dependencies of its
# own: built from one ...Plugin folder, placed beside the application and loaded
# when the feature first needs it (Base/LoadableLibrary), so that starting maps
# none of its dependencies. It reaches the application only through the
# interface its entry function returns, so it links nothing of ours.
function(quillmar_loadable name dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
  add_library(${name} MODULE ${sources})
  target_include_directories(${name} PRIVATE "${QUILLMAR_SRC}")
  target_link_libraries(${name} PRIVATE Qt6::Core Qt6::Gui ${ARGN})
  target_compile_options(${name} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  target_compile_definitions(${name} PRIVATE QT_NO_KEYWORDS QT_NO_CAST_FROM_BYTEARRAY)
  target_link_options(${name} PRIVATE -Wl,--no-undefined)
  set_target_properties(${name} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
                                           LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")
  quillmar_unity(${name} "${sources}")
endfunction()

# Everything, for the application and for the test binaries. The linker only
# pulls the objects a binary actually reaches.
function(quillmar_finish_libraries)
  get_property(libs GLOBAL PROPERTY QUILLMAR_LIBS)
  add_library(quillmar_all INTERFACE)
  string(REPLACE ";" "," joined "${libs}")
  target_link_libraries(quillmar_all INTERFACE "$<LINK_GROUP:RESCAN,${joined}>" quillmar_common)
endfunction()
