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

