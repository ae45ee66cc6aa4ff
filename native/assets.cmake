# The page, the application icon and the Windows resource script.
#
# pellux_assets holds the asset table (the page build, Brotli-compressed, with
# the script's hash source) and the 32 x 32 window icon. The page is rebuilt
# whenever a file under web/src or one of its configuration files changes.

pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)
find_package(ZLIB REQUIRED)
find_program(PELLUX_NPM npm REQUIRED)

cmake_path(ABSOLUTE_PATH CMAKE_CURRENT_SOURCE_DIR NORMALIZE OUTPUT_VARIABLE PELLUX_NATIVE_DIR)
cmake_path(GET PELLUX_NATIVE_DIR PARENT_PATH PELLUX_REPO_DIR)
set(PELLUX_WEB_DIR ${PELLUX_REPO_DIR}/web)
set(PELLUX_WEB_DIST ${CMAKE_CURRENT_BINARY_DIR}/web-dist)
set(PELLUX_ASSETS_GEN ${CMAKE_CURRENT_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${PELLUX_ASSETS_GEN})

add_executable(pellux_embed_assets ${PELLUX_NATIVE_DIR}/tools/embed_assets.cpp)
target_link_libraries(pellux_embed_assets PRIVATE PkgConfig::BROTLIENC PkgConfig::GLIB)

add_executable(pellux_icon_tool
  ${PELLUX_NATIVE_DIR}/tools/icon_tool.cpp
  ${PELLUX_NATIVE_DIR}/tools/icon_painter.cpp
  ${PELLUX_NATIVE_DIR}/tools/image_files.cpp)
target_link_libraries(pellux_icon_tool PRIVATE ZLIB::ZLIB)
# Build tools are not part of what bin/ ships.
set_target_properties(pellux_embed_assets pellux_icon_tool PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

file(GLOB_RECURSE PELLUX_WEB_SOURCES CONFIGURE_DEPENDS ${PELLUX_WEB_DIR}/src/*)
foreach(config index.html package.json package-lock.json tsconfig.json tsconfig.app.json vite.config.ts tailwind.config.ts
        postcss.config.js)
  list(APPEND PELLUX_WEB_SOURCES ${PELLUX_WEB_DIR}/${config})
endforeach()

# The page build goes to this build folder, not web/dist, so that several
# build folders never race on one output; with that, the bundler's lock of one
# build per project at a time would only make the second build folder fail.
add_custom_command(
  OUTPUT ${PELLUX_ASSETS_GEN}/embedded_assets.cpp
  COMMAND ${PELLUX_NPM} run --silent build -- --outDir ${PELLUX_WEB_DIST} --logLevel warn --bypass-lock
  COMMAND pellux_embed_assets ${PELLUX_WEB_DIST} ${PELLUX_ASSETS_GEN}/embedded_assets.cpp
  WORKING_DIRECTORY ${PELLUX_WEB_DIR}
  DEPENDS ${PELLUX_WEB_SOURCES} pellux_embed_assets
  COMMENT "Building the page and embedding it"
  VERBATIM)

add_custom_command(
  OUTPUT ${PELLUX_ASSETS_GEN}/window_icon.cpp
  COMMAND pellux_icon_tool window-icon ${PELLUX_ASSETS_GEN}/window_icon.cpp
  DEPENDS pellux_icon_tool
  COMMENT "Painting the window icon"
  VERBATIM)

add_library(pellux_assets STATIC
  ${PELLUX_SRC}/shell/assets.cpp
  ${PELLUX_ASSETS_GEN}/embedded_assets.cpp
  ${PELLUX_ASSETS_GEN}/window_icon.cpp)
target_include_directories(pellux_assets PUBLIC ${PELLUX_SRC})
target_link_libraries(pellux_assets PRIVATE PkgConfig::BROTLIDEC)

# Regenerates the committed bundle icons from the painter: ninja pellux_bundle_icons
add_custom_target(pellux_bundle_icons
  COMMAND pellux_icon_tool bundle ${PELLUX_NATIVE_DIR}/manifest/icons
  DEPENDS pellux_icon_tool
  VERBATIM)

add_test(NAME embed_assets_refusals
  COMMAND ${PELLUX_NATIVE_DIR}/tests/assets/check_embed_refusals.sh $<TARGET_FILE:pellux_embed_assets>)

# The Windows resource script must stay compilable, although the Linux build
# does not use it.
find_program(PELLUX_WINDRES x86_64-w64-mingw32-windres)
if(PELLUX_WINDRES)
  add_test(NAME windows_resource_script
    COMMAND ${PELLUX_NATIVE_DIR}/tests/assets/check_windows_resource.sh ${PELLUX_WINDRES}
            ${PELLUX_NATIVE_DIR}/manifest/windows/pellux.rc ${CMAKE_CURRENT_BINARY_DIR}/pellux.res)
else()
  message(WARNING "x86_64-w64-mingw32-windres not found: the Windows resource script is not checked")
endif()

# The asset tests recompute the script hash with GLib and read the committed
# bundle icons with zlib; their target is made later, in tests/, so these are
# added once this folder is done.
function(_pellux_assets_link_tests)
  if(TARGET test_assets)
    target_link_libraries(test_assets PRIVATE PkgConfig::GLIB ZLIB::ZLIB)
    target_compile_definitions(test_assets PRIVATE PELLUX_ICONS_DIR="${PELLUX_NATIVE_DIR}/manifest/icons")
  endif()
endfunction()
cmake_language(DEFER CALL _pellux_assets_link_tests)
