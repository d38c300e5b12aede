# read_vault_text on arbitrary bytes, with a write-and-read-back check.
quillory_add_fuzzer(vault_text_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/vault_text_fuzz.cpp
  LIBS quillory_vault_model)
