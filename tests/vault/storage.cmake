# Tests of quillory_vault (the vault file, sealing, durable writes, opening,
# writing, backups and restore). Known-answer files live in data/.
quillory_add_test(vault_storage_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/backups_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/data_dir_lock_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/durable_write_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/header_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/key_copies_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/key_derivation_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/open_vault_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/restore_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sealing_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/vault_file_identity_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/write_vault_test.cpp
  LIBS quillory_vault quillory_platform_posix PkgConfig::SODIUM PkgConfig::ARGON2)
target_compile_definitions(vault_storage_tests PRIVATE
  QUILLORY_VAULT_TEST_DATA="${CMAKE_CURRENT_LIST_DIR}/data")
