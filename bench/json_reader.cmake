# The vault text's reader and writer on a generated 10,000-entry vault.
quillory_add_bench(json_reader_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/json_reader_bench.cpp
  LIBS quillory_vault_model)
