# The desktop backends: GTK 3, WebKitGTK 4.1 and GIO. Only the program and
# the desktop tests link them; portable code never does.
if(NOT QUILLORY_DESKTOP)
  return()
endif()

option(QUILLORY_AUTOMATION
  "Build quillory-automation, the program with a --automation switch for WebKitWebDriver (tests only)"
  ${QUILLORY_TESTS})

# The page-side scripts, as C++ string constants.
set(shell_scripts_header ${CMAKE_BINARY_DIR}/generated/platform/linux/shell_scripts.h)
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/shell_bridge.js bridge_script)
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/freeze_prototype.js freeze_script)
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/caret_restart.js caret_restart_script)
file(CONFIGURE OUTPUT ${shell_scripts_header} CONTENT
"// Generated from shell_bridge.js, freeze_prototype.js and caret_restart.js; do not edit.
#pragma once

#include <string_view>

namespace quillory::platform::linux_backend {

inline constexpr std::string_view kBridgeScript = R\"js(\${bridge_script})js\";
inline constexpr std::string_view kFreezePrototypeScript = R\"js(\${freeze_script})js\";
inline constexpr std::string_view kCaretRestartScript = R\"js(\${caret_restart_script})js\";

}  // namespace quillory::platform::linux_backend
")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/shell_bridge.js ${CMAKE_CURRENT_SOURCE_DIR}/freeze_prototype.js
  ${CMAKE_CURRENT_SOURCE_DIR}/caret_restart.js)

# The file panel helper (file_panel_helper.h): the program's side of it and
# the helper program, which asks the desktop portal for a panel from a
# process of its own. GIO only: the helper needs no GTK. Installed under
# libexec (packaging/); in a build tree it sits beside the programs
# (src/lib), where they look for it first.
include(GNUInstallDirs)
set(QUILLORY_FILE_PANEL_HELPER_DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/quillory CACHE INTERNAL "")
add_library(quillory_file_panel_helper STATIC file_panel_helper.cpp)
target_link_libraries(quillory_file_panel_helper PUBLIC quillory_platform PkgConfig::GIO)
target_compile_definitions(quillory_file_panel_helper PRIVATE
  QUILLORY_INSTALLED_FILE_PANEL_HELPER="${CMAKE_INSTALL_PREFIX}/${QUILLORY_FILE_PANEL_HELPER_DESTINATION}/quillory-file-panel")
add_executable(quillory-file-panel file_panel_helper_main.cpp)
target_link_libraries(quillory-file-panel PRIVATE quillory_file_panel_helper)
set_target_properties(quillory-file-panel PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/src/lib)

add_library(quillory_desktop STATIC
  child_processes.cpp
  page_life.cpp
  gtk_main_thread.cpp
  gtk_pasteboard.cpp
  gtk_file_panels.cpp
  dbus_system_events.cpp
)
target_link_libraries(quillory_desktop PUBLIC quillory_platform quillory_page_messages quillory_file_panel_helper
  PkgConfig::GTK3 PkgConfig::GIO
  PRIVATE quillory_platform_posix)
# Whatever links the panels gets the helper built with it.
add_dependencies(quillory_desktop quillory-file-panel)

# Replaces the C library's allocator for a whole process: linked into
# the programs alone, never into a library that tests or benchmarks link.
add_library(quillory_freed_memory_wipe STATIC freed_memory_wipe.cpp)
target_include_directories(quillory_freed_memory_wipe PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(quillory_freed_memory_wipe PRIVATE PkgConfig::WEBKIT)

# The shell, twice: the shipped form, and one that can hand its window to
# WebKitWebDriver. Only tests link the second.
function(quillory_add_gtk_shell target)
  add_library(${target} STATIC gtk_shell.cpp context_menu.cpp message_strings.cpp gtk_dark_variant.cpp
    locked_state_panel.cpp
    caret_blink_timeout.cpp
    ${shell_scripts_header})
  target_include_directories(${target} PRIVATE ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${target} PUBLIC quillory_desktop PkgConfig::WEBKIT PRIVATE quillory_platform_posix)
endfunction()

quillory_add_gtk_shell(quillory_gtk_shell)
target_compile_definitions(quillory_gtk_shell PRIVATE QUILLORY_AUTOMATION=0)
if(QUILLORY_AUTOMATION)
  quillory_add_gtk_shell(quillory_gtk_shell_automation)
  target_compile_definitions(quillory_gtk_shell_automation PRIVATE QUILLORY_AUTOMATION=1)
endif()
