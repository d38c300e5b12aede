# Tests of quillory_vault_model.
quillory_add_test(vault_model_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/json_record_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/vault_json_read_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/vault_json_value_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/vault_json_write_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/validate_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/default_vault_test.cpp
  LIBS quillory_vault_model)
