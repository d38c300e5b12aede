# quillory_vault: the vault file and everything around it: base64 and the
# header, key derivation and sealing, durable writes, opening and writing the
# vault, timestamped backups, restore candidates and safety copies.
# libsodium and libargon2 are linked as shared libraries: their static
# archives both define the Argon2 symbols.
add_library(quillory_vault STATIC
  ${CMAKE_CURRENT_LIST_DIR}/backups.cpp
  ${CMAKE_CURRENT_LIST_DIR}/base64.cpp
  ${CMAKE_CURRENT_LIST_DIR}/data_dir.cpp
  ${CMAKE_CURRENT_LIST_DIR}/data_dir_lock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/durable_write.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_io.cpp
  ${CMAKE_CURRENT_LIST_DIR}/header.cpp
  ${CMAKE_CURRENT_LIST_DIR}/key_derivation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/open_vault.cpp
  ${CMAKE_CURRENT_LIST_DIR}/restore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sealing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/utf8_names.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vault_file_identity.cpp
  ${CMAKE_CURRENT_LIST_DIR}/write_vault.cpp
)
target_include_directories(quillory_vault PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(quillory_vault
  PUBLIC quillory_vault_model quillory_platform quillory_platform_posix
  PRIVATE PkgConfig::SODIUM PkgConfig::ARGON2 PkgConfig::UTF8PROC)
