# The desktop backends' tests. Those that need a display or D-Bus are
# labelled "desktop" and run through linux/desktop_session.sh: each test has
# an X server, a session bus and (where it uses one) a mock system bus of its
# own, so they share nothing and run in parallel without locks.
# `ctest -L desktop` runs them, `ctest -LE desktop` skips them.
if(NOT QUILLORY_DESKTOP)
  return()
endif()

# The tests of a preloaded allocator and of glibc's own heap checks need the
# programs built without the sanitizers, whose allocator must come first in
# every process: scripts/test builds them in a tree of their own and names
# its folder of programs here. Without it, those tests use this tree's
# programs, and skip themselves under AddressSanitizer.
set(QUILLORY_PLAIN_PROGRAMS "" CACHE PATH
  "A folder holding quillory and quillory-automation built without sanitizers")
if(QUILLORY_PLAIN_PROGRAMS)
  set(plain_program ${QUILLORY_PLAIN_PROGRAMS}/quillory)
  set(plain_automation_program ${QUILLORY_PLAIN_PROGRAMS}/quillory-automation)
else()
  set(plain_program $<TARGET_FILE:quillory>)
  set(plain_automation_program $<TARGET_FILE:quillory-automation>)
endif()

set(desktop_python /usr/bin/python3)  # the one with python3-dbusmock and gi
set(desktop_tests_dir ${CMAKE_CURRENT_SOURCE_DIR}/linux)
set(desktop_session ${desktop_tests_dir}/desktop_session.sh)
set(desktop_bus_only ${desktop_session} --no-display)

# Pure parts of the desktop backends: no display needed.
quillory_add_test(desktop_unit_tests
  SOURCES linux/page_call_test.cpp linux/file_panel_helper_test.cpp linux/child_processes_test.cpp
          linux/page_life_test.cpp
  LIBS quillory_desktop)

# quillory_add_desktop_test(<name> SOURCES ... LIBS ... LAUNCHER <command...> [TEST_FILTER <filter>])
# Each test case of the binary becomes one ctest test, run through LAUNCHER,
# named as quillory_add_test names them (NO_PRETTY_VALUES).
function(quillory_add_desktop_test name)
  cmake_parse_arguments(ARG "" "TEST_FILTER" "SOURCES;LIBS;LAUNCHER" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${ARG_LAUNCHER}")
  set(filter)
  if(ARG_TEST_FILTER)
    set(filter TEST_FILTER ${ARG_TEST_FILTER})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    ${filter}
    PROPERTIES LABELS desktop TIMEOUT 120 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0"
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()

quillory_add_desktop_test(gtk_backend_tests
  SOURCES linux/gtk_backends_test.cpp linux/gtk_test_environment.cpp
  LIBS quillory_desktop quillory_platform_posix
  LAUNCHER ${desktop_session})
# The typing test presses keys through the X server's test extension.
find_package(X11 REQUIRED)
if(NOT TARGET X11::Xtst)
  message(FATAL_ERROR "The GTK backends' tests need libXtst (libxtst-dev, which libgtk-3-dev brings)")
endif()
target_link_libraries(gtk_backend_tests PRIVATE X11::X11 X11::Xtst)

# A file panel through the real desktop portal, asked for by the file panel
# helper built here, for a process that is not dumpable (portal_session.sh
# starts the portal). The helper is named at run time, so that
# portal_session.sh can hand the test a copy that the user nobody can run
# (the variables are set on the command line: a test's ENVIRONMENT of more
# than one entry does not survive the tests' discovery).
quillory_add_desktop_test(portal_file_panel_tests
  SOURCES linux/portal_file_panel_test.cpp linux/gtk_test_environment.cpp
  LIBS quillory_desktop quillory_platform_posix
  LAUNCHER env QUILLORY_FILE_PANEL_HELPER=$<TARGET_FILE:quillory-file-panel>
           QUILLORY_SESSION_VARIABLES=QUILLORY_FILE_PANEL_HELPER
           ${desktop_tests_dir}/portal_session.sh)
add_dependencies(portal_file_panel_tests quillory-file-panel)

# The desktop each test gets: programs opening its display while others
# close theirs are never refused.
add_test(NAME desktop.session.DisplayStaysWhileClientsCome
  COMMAND ${desktop_session} ${desktop_tests_dir}/display_stays_test.sh)
set_tests_properties(desktop.session.DisplayStaysWhileClientsCome PROPERTIES LABELS desktop TIMEOUT 120)

# What portal_session.sh stages for the user nobody (run as root) reaches
# the command it runs: files of this tree's own, two of one name among them.
set(staging_files ${CMAKE_CURRENT_BINARY_DIR}/portal_session_staging)
file(WRITE ${staging_files}/first/same.txt "first\n")
file(WRITE ${staging_files}/second/same.txt "second\n")
file(WRITE ${staging_files}/probe.txt "probe\n")
add_test(NAME desktop.portal_session_staging
  COMMAND ${desktop_tests_dir}/portal_session.sh ${desktop_python} ${desktop_tests_dir}/portal_session_staging_test.py
          ${desktop_tests_dir}/webdriver.py word)
set_tests_properties(desktop.portal_session_staging PROPERTIES
  LABELS desktop TIMEOUT 120
  ENVIRONMENT "QUILLORY_SESSION_FILES=${staging_files}/first/same.txt:${staging_files}/second/same.txt;QUILLORY_STAGING_PROBE=${staging_files}/probe.txt;QUILLORY_SESSION_VARIABLES=QUILLORY_STAGING_PROBE")

# The file panel helper against a portal of the test's own: what it asks
# for, what it prints, how it exits (a bus, no display).
add_test(NAME desktop.file_panel_helper
  COMMAND ${desktop_bus_only} ${desktop_python} ${desktop_tests_dir}/file_panel_helper_test.py)
set_tests_properties(desktop.file_panel_helper PROPERTIES
  LABELS desktop TIMEOUT 120
  ENVIRONMENT "QUILLORY_FILE_PANEL_HELPER=$<TARGET_FILE:quillory-file-panel>;ASAN_OPTIONS=detect_leaks=0")

quillory_add_desktop_test(context_menu_tests
  SOURCES linux/context_menu_test.cpp linux/gtk_test_environment.cpp
  LIBS quillory_gtk_shell
  LAUNCHER ${desktop_session})

quillory_add_desktop_test(dbus_system_events_tests
  SOURCES linux/dbus_system_events_test.cpp
  LIBS quillory_desktop
  LAUNCHER ${desktop_bus_only} ${desktop_python} ${desktop_tests_dir}/desktop_mocks.py --
  TEST_FILTER -NoServices.*)
add_test(NAME NoServices.NothingIsReportedAndNothingFails
  COMMAND ${desktop_bus_only} $<TARGET_FILE:dbus_system_events_tests> --gtest_filter=NoServices.*)
set_tests_properties(NoServices.NothingIsReportedAndNothingFails PROPERTIES
  LABELS desktop TIMEOUT 60
  ENVIRONMENT "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/system_bus_socket;ASAN_OPTIONS=detect_leaks=0")

# The real program in its real window, driven by WebKitWebDriver. One ctest
# test per group of checks; each group starts the program afresh.
if(TARGET quillory-automation)
  foreach(group PageFromTheEmbeddedTable BridgeKeepsItsOwnCopies ReloadLocks PageRenewal PageGoingAway WindowSize
                WindowFocus WindowClose
                WindowIcon SingleInstance SystemOccasions ContextMenus CaretBlinkTimeout FirstScreen)
    set(test_name desktop.window.${group})
    if(group STREQUAL FirstScreen)
      # The documented screenshot command: ctest -R desktop.screenshot
      set(test_name desktop.screenshot)
    endif()
    add_test(NAME ${test_name}
      COMMAND ${desktop_session} ${desktop_python} ${desktop_tests_dir}/shell_window_test.py ${group})
    set_tests_properties(${test_name} PROPERTIES
      LABELS desktop TIMEOUT 300
      ENVIRONMENT "QUILLORY_AUTOMATION_BINARY=$<TARGET_FILE:quillory-automation>;QUILLORY_BINARY=$<TARGET_FILE:quillory>;QUILLORY_WINDOW_ICON=${PROJECT_SOURCE_DIR}/icons/32x32.png;QUILLORY_PAGE_DIRECTORY=${QUILLORY_PAGE_DIRECTORY};QUILLORY_ARTIFACTS=${CMAKE_BINARY_DIR}/artifacts;ASAN_OPTIONS=detect_leaks=0")
  endforeach()

  # While GTK's own file panel of the real program is on screen, its memory
  # stays root's (panel_memory_test.py). Under portal_session.sh, so that a
  # run as root checks it as the user nobody; it stages the script, the
  # modules beside it and the program.
  foreach(group GtksOwnPanel)
    add_test(NAME desktop.panels.${group}
      COMMAND ${desktop_tests_dir}/portal_session.sh ${desktop_python} ${desktop_tests_dir}/panel_memory_test.py ${group})
    set_tests_properties(desktop.panels.${group} PROPERTIES
      LABELS desktop TIMEOUT 300
      ENVIRONMENT "QUILLORY_AUTOMATION_BINARY=$<TARGET_FILE:quillory-automation>;QUILLORY_SESSION_VARIABLES=QUILLORY_AUTOMATION_BINARY;ASAN_OPTIONS=detect_leaks=0")
  endforeach()

  # The window closed while a file panel is open ends the program, and its
  # file panel helper with it (panel_window_close_test.py): a panel of a
  # portal of the test's own that never answers, and GTK's own panel. The
  # shipped program, on the lock screen of a vault that quillory-invoke makes.
  foreach(group PortalThatNeverAnswers GtksOwnPanel)
    add_test(NAME desktop.panels.WindowClose.${group}
      COMMAND ${desktop_session} ${desktop_python} ${desktop_tests_dir}/panel_window_close_test.py ${group})
    set_tests_properties(desktop.panels.WindowClose.${group} PROPERTIES
      LABELS desktop TIMEOUT 300
      ENVIRONMENT "QUILLORY_BINARY=$<TARGET_FILE:quillory>;QUILLORY_INVOKE_BINARY=$<TARGET_FILE:quillory-invoke>;ASAN_OPTIONS=detect_leaks=0")
  endforeach()

  # After a lock, and after the web process of an unlocked page has been
  # killed, no process of the program keeps a password of the vault
  # (lock_memory_test.py); the vault is made beforehand by quillory-invoke.
  # The same for a lock while a save waits for another process's hold of
  # vault.lock, for a page that navigates itself, and for a lock whose fresh
  # pages die twice. A screen lock while a save's flush or a fingerprint
  # prompt is held comes at once.
  # Under a preloaded allocator, a vault unlocks and locks.
  foreach(case
      SecretsAfterLock:SecretsAfterLock.test_a_lock_leaves_no_password_in_any_process_of_the_program
      LockWhileASaveWaits:SecretsAfterLock.test_a_lock_while_a_save_waits_for_another_process_is_not_held_up
      NavigationByScript:SecretsAfterNavigation
      LockBesideASlowDisk:LockBesideSlowWork.test_a_screen_lock_while_a_save_waits_for_the_disk_replaces_the_page_at_once
      LockBesideAFingerprintPrompt:LockBesideAFingerprintPrompt.test_a_screen_lock_while_enabling_waits_for_the_finger_replaces_the_page_at_once
      CrashedWebProcess:CrashedWebProcess
      FreshPagesThatDie:FreshPagesThatDie
      UnderTcmalloc:UnderTcmalloc
      UnderJemalloc:UnderJemalloc)
    string(REPLACE ":" ";" parts ${case})
    list(GET parts 0 test_name)
    list(GET parts 1 selection)
    add_test(NAME desktop.memory.${test_name}
      COMMAND ${desktop_session} ${desktop_python} ${desktop_tests_dir}/lock_memory_test.py ${selection})
    set(automation_program $<TARGET_FILE:quillory-automation>)
    if(test_name MATCHES "^Under")
      set(automation_program ${plain_automation_program})
    endif()
    set_tests_properties(desktop.memory.${test_name} PROPERTIES
      LABELS desktop TIMEOUT 600
      ENVIRONMENT "QUILLORY_AUTOMATION_BINARY=${automation_program};QUILLORY_INVOKE_BINARY=$<TARGET_FILE:quillory-invoke>;ASAN_OPTIONS=detect_leaks=0")
  endforeach()
endif()

# The shipped program's process as the system sees it: its name, its start
# through the loader and under glibc's malloc debugging, no core file after a
# crash (process_start_test.py).
# A library that the test preloads into the program to free a block twice,
# built without the sanitizers: the checks are those of the C library.
add_library(quillory_free_twice_after_start MODULE linux/free_twice_after_start.cpp)
target_compile_options(quillory_free_twice_after_start PRIVATE -fno-sanitize=all)
target_link_options(quillory_free_twice_after_start PRIVATE -fno-sanitize=all)
foreach(group ProcessStart CrashDumps PreloadedAllocators DoubleFree)
  set(program $<TARGET_FILE:quillory>)
  if(group STREQUAL PreloadedAllocators OR group STREQUAL DoubleFree)
    set(program ${plain_program})
  endif()
  add_test(NAME desktop.process.${group}
    COMMAND ${desktop_session} ${desktop_python} ${desktop_tests_dir}/process_start_test.py ${group})
  set_tests_properties(desktop.process.${group} PROPERTIES
    LABELS desktop TIMEOUT 300
    ENVIRONMENT "QUILLORY_BINARY=${program};QUILLORY_FREE_TWICE_LIBRARY=$<TARGET_FILE:quillory_free_twice_after_start>;ASAN_OPTIONS=detect_leaks=0")
endforeach()

# What the program's process frees comes back zeroed, as each build of the
# program has it: without the sanitizers (the replaced free and realloc, and
# WebKit's allocator sent through them) and under AddressSanitizer (its fill
# of freed blocks). Plain programs that link what the program links for it:
# the first must link nothing that the sanitizers built.
function(quillory_add_freed_memory_test name)
  add_executable(${name} linux/freed_memory_wipe_test.cpp ${PROJECT_SOURCE_DIR}/src/platform/linux/freed_memory_wipe.cpp)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE PkgConfig::WEBKIT PkgConfig::SODIUM)
  quillory_export_no_symbols(${name})
  add_test(NAME freed_memory.${name} COMMAND ${name})
  set_tests_properties(freed_memory.${name} PROPERTIES LABELS unit TIMEOUT 60)
endfunction()
quillory_add_freed_memory_test(freed_memory_wipe_test)
target_compile_options(freed_memory_wipe_test PRIVATE -fno-sanitize=all)
target_link_options(freed_memory_wipe_test PRIVATE -fno-sanitize=all)
if(QUILLORY_SANITIZE)
  quillory_add_freed_memory_test(freed_memory_fill_test)
endif()
