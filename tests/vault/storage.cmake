# Tests of quillory_vault (the vault file, sealing, durable writes, opening,
# writing, backups and restore) and of its test double for the file system.
quillory_add_test(vault_storage_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/backups_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/durable_write_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/header_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/key_derivation_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/restore_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sealing_test.cpp
  LIBS quillory_vault quillory_platform_posix PkgConfig::SODIUM PkgConfig::ARGON2)
