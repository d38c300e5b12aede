# The service backends: the boot time, the fingerprint prompts and the
# keyring. Pure logic is labelled "unit"; tests that need a live service
# (gnome-keyring, a mock fprintd on a private bus) are labelled "services"
# and run inside a wrapper script that sets the service up and tears it down.

quillory_add_test(platform_service_unit_tests
  SOURCES
    linux/proc_boot_time_test.cpp
    linux/fprintd_replies_test.cpp
    linux/no_biometrics_test.cpp
    scripted_biometrics_test.cpp
  LIBS quillory_platform_posix)
target_compile_definitions(platform_service_unit_tests PRIVATE
  QUILLORY_PROC_STAT_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/linux/proc_stat")

# quillory_add_wrapped_test(<wrapper> <quillory_add_test arguments...>):
# the test program runs through `wrapper` (test discovery too, which the
# wrappers pass straight through).
function(quillory_add_wrapped_test wrapper)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_SOURCE_DIR}/linux/${wrapper})
  quillory_add_test(${ARGN})
endfunction()

if(TARGET quillory_keyring)
  quillory_add_wrapped_test(with_keyring.sh secret_service_keychain_tests
    SOURCES linux/secret_service_keychain_test.cpp
    LIBS quillory_keyring PkgConfig::LIBSECRET PkgConfig::GIO
    LABELS services)

  quillory_add_wrapped_test(with_bare_bus.sh secret_service_absent_tests
    SOURCES linux/secret_service_absent_test.cpp
    LIBS quillory_keyring
    LABELS services)
endif()

if(TARGET quillory_fingerprint)
  quillory_add_wrapped_test(with_bare_bus.sh fprintd_biometrics_tests
    SOURCES linux/fprintd_biometrics_test.cpp
    LIBS quillory_fingerprint PkgConfig::GIO
    LABELS services)
  target_compile_definitions(fprintd_biometrics_tests PRIVATE
    QUILLORY_FPRINTD_MOCK="${CMAKE_CURRENT_SOURCE_DIR}/linux/fprintd_mock.py")
endif()
