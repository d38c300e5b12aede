# quillory_vault_model: the vault's records and everything that needs no file:
# the readers of both inputs (on the platform's JSON readers), the writer,
# validation and the default vault.
add_library(quillory_vault_model STATIC
  ${CMAKE_CURRENT_LIST_DIR}/vault_json_read.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vault_json_write.cpp
  ${CMAKE_CURRENT_LIST_DIR}/validate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/default_vault.cpp
)
target_include_directories(quillory_vault_model PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(quillory_vault_model PUBLIC quillory_platform)
