# The vault file header reader on arbitrary bytes.
quillory_add_fuzzer(vault_header_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/vault_header_fuzz.cpp
  LIBS quillory_vault)
