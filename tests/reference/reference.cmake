# quillory_tree_reference: the nlohmann::json tree readers that read the
# page's messages before the shell read them into JsonDocuments, kept as the
# reference that the tests and the fuzz target compare the program's reader
# with. Never linked into the program. Included by tests/ and by fuzz/.
if(TARGET quillory_tree_reference)
  return()
endif()
add_library(quillory_tree_reference STATIC
  ${CMAKE_CURRENT_LIST_DIR}/message_outcome.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tree_call_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tree_vault_reader.cpp
)
target_include_directories(quillory_tree_reference PUBLIC ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(quillory_tree_reference PUBLIC
  quillory_commands quillory_page_messages nlohmann_json::nlohmann_json PkgConfig::SODIUM)
