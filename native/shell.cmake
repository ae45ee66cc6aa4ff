# The application window: the platform-neutral shell (pellux_shell) and the
# WebKitGTK backend, built into bin/pellux and, with WebDriver automation for
# the end-to-end tests, into bin/pellux-test.

pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)

# The manifest is data; it is compiled in as its own text.
set(PELLUX_MANIFEST_JSON ${CMAKE_CURRENT_SOURCE_DIR}/manifest/manifest.json)
set(PELLUX_MANIFEST_CPP ${CMAKE_CURRENT_BINARY_DIR}/generated/manifest_text.cpp)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PELLUX_MANIFEST_JSON})
file(READ ${PELLUX_MANIFEST_JSON} PELLUX_MANIFEST_TEXT)
file(CONFIGURE OUTPUT ${PELLUX_MANIFEST_CPP} CONTENT
  "#include \"shell/manifest.h\"\nnamespace pellux::shell {\nstd::string_view embedded_manifest_text() {\n  return R\"pellux_manifest(@PELLUX_MANIFEST_TEXT@)pellux_manifest\";\n}\n}  // namespace pellux::shell\n"
  @ONLY)

file(GLOB PELLUX_SHELL_SOURCES CONFIGURE_DEPENDS ${PELLUX_SRC}/shell/*.cpp)
# assets.cpp belongs to pellux_assets.
list(FILTER PELLUX_SHELL_SOURCES EXCLUDE REGEX ".*/shell/assets\\.cpp$")
add_library(pellux_shell STATIC ${PELLUX_SHELL_SOURCES} ${PELLUX_MANIFEST_CPP})
target_link_libraries(pellux_shell PUBLIC pellux_core)

# The page's message port and the native dialogs, a library of their own so
# that their tests run them in a real GTK main loop without the rest of the
# window.
add_library(pellux_gtk STATIC ${PELLUX_SRC}/shell/gtk/port.cpp ${PELLUX_SRC}/shell/gtk/dialogs.cpp)
target_link_libraries(pellux_gtk PUBLIC pellux_shell PkgConfig::WEBKIT)

if(TARGET pellux_assets)
  file(GLOB PELLUX_GTK_SOURCES CONFIGURE_DEPENDS ${PELLUX_SRC}/shell/gtk/*.cpp)
  list(FILTER PELLUX_GTK_SOURCES EXCLUDE REGEX ".*/gtk/(automation|port|dialogs)\\.cpp$")
  set(PELLUX_APP_SOURCES ${PELLUX_SRC}/main.cpp ${PELLUX_SRC}/app/startup.cpp ${PELLUX_GTK_SOURCES})
  foreach(app pellux pellux-test)
    add_executable(${app} ${PELLUX_APP_SOURCES})
    target_link_libraries(${app} PRIVATE pellux_gtk pellux_shell pellux_commands pellux_assets PkgConfig::WEBKIT)
  endforeach()
  # Only the test build can be driven by WebDriver; the application has none
  # of that code.
  target_sources(pellux-test PRIVATE ${PELLUX_SRC}/shell/gtk/automation.cpp)
  target_compile_definitions(pellux-test PRIVATE PELLUX_AUTOMATION)
else()
  message(WARNING "no embedded page (pellux_assets): bin/pellux is not built")
endif()
