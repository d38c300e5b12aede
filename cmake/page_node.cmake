# The npm that builds and tests the page: the pinned Node.js and npm that
# scripts/page-node installs into build/ of the source tree (fetched here on
# the first configure when scripts/setup has not done so yet), never the
# system's own, so every build tree and machine builds the page with the
# same toolchain. Sets QUILLORY_NPM, for the page's build (src/lib/page.cmake)
# and the page's tests.
include_guard(GLOBAL)

execute_process(
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/page-node
  OUTPUT_VARIABLE page_node_output
  RESULT_VARIABLE page_node_result
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT page_node_result EQUAL 0)
  message(FATAL_ERROR "scripts/page-node could not install the page's Node.js (see above)")
endif()
string(REGEX REPLACE ".*\n" "" page_node_bin "${page_node_output}")
set(QUILLORY_NPM ${page_node_bin}/npm)
message(STATUS "The page's npm: ${QUILLORY_NPM}")
