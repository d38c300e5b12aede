quillory_add_fuzzer(csv_import_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/csv_import_fuzz.cpp
  LIBS quillory_csv_import)
