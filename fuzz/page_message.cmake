# The page's messages read by the program's reader beside the tree readers it
# replaced, which must agree on every input.
include(${PROJECT_SOURCE_DIR}/tests/reference/reference.cmake)
quillory_add_fuzzer(page_message_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/page_message_fuzz.cpp
  LIBS quillory_tree_reference)
