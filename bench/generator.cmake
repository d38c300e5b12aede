quillory_add_bench(generator_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/generator_bench.cpp
  LIBS quillory_generator quillory_platform_posix)
