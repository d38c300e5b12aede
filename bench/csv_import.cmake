quillory_add_bench(csv_import_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/csv_import_bench.cpp
  LIBS quillory_csv_import)
