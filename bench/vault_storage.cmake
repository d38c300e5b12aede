# Key derivation, opening and writing of the vault file.
quillory_add_bench(vault_storage_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/vault_storage_bench.cpp
  LIBS quillory_vault quillory_platform_posix PkgConfig::SODIUM)
