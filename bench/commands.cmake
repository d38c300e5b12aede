# A save_vault through the dispatcher beside write_vault alone.
quillory_add_bench(commands_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/commands_bench.cpp
  LIBS quillory_commands quillory_page_messages quillory_platform_posix)
