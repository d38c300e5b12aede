# The embedded page. With the page's npm project in ui/, its production
# build (ui/dist) is embedded and rebuilt whenever the page's sources change:
# `npm ci` when its dependency lists change, then `npm run build`, both with
# the page's own Node.js (QUILLORY_NPM, cmake/page_node.cmake). Without it,
# the small test page in tests/lib/test_page stands in.
#
# QUILLORY_PAGE_FILES names a folder of page files built already: a second
# build tree of the same sources (the package the tests build) embeds those
# and leaves ui/ alone, so it never reinstalls node_modules or rewrites dist/
# under the tests that read them.
#
# Sets page_files_source (the generated C++ table) and page_directory (the
# files it holds). Targets: quillory_page builds the page's files.

set(QUILLORY_PAGE_FILES "" CACHE PATH "Embed the page files of this folder instead of building the page in ui/")
set(ui_dir ${PROJECT_SOURCE_DIR}/ui)
if(QUILLORY_PAGE_FILES)
  if(NOT EXISTS ${QUILLORY_PAGE_FILES}/index.html)
    message(FATAL_ERROR "QUILLORY_PAGE_FILES: no index.html in ${QUILLORY_PAGE_FILES}")
  endif()
  set(page_directory ${QUILLORY_PAGE_FILES})
elseif(EXISTS ${ui_dir}/package.json)
  set(page_directory ${ui_dir}/dist)

  set(dependencies_stamp ${CMAKE_CURRENT_BINARY_DIR}/page-dependencies.stamp)
  add_custom_command(OUTPUT ${dependencies_stamp}
    COMMAND ${QUILLORY_NPM} ci --no-audit --no-fund
    COMMAND ${CMAKE_COMMAND} -E touch ${dependencies_stamp}
    # Another Node.js (a new pinned version) installs them again.
    DEPENDS ${ui_dir}/package.json ${ui_dir}/package-lock.json ${QUILLORY_NPM}
    WORKING_DIRECTORY ${ui_dir}
    COMMENT "Installing the page's dependencies (npm ci)"
    USES_TERMINAL)

  file(GLOB_RECURSE page_sources CONFIGURE_DEPENDS ${ui_dir}/src/* ${ui_dir}/public/*)
  file(GLOB page_settings CONFIGURE_DEPENDS ${ui_dir}/index.html ${ui_dir}/vite.config.* ${ui_dir}/tsconfig*.json)
  set(build_stamp ${CMAKE_CURRENT_BINARY_DIR}/page-build.stamp)
  # The index stands for the whole build: a removed dist/ is built again.
  add_custom_command(OUTPUT ${build_stamp}
    BYPRODUCTS ${page_directory}/index.html
    COMMAND ${QUILLORY_NPM} run build
    COMMAND ${CMAKE_COMMAND} -E touch ${build_stamp}
    DEPENDS ${dependencies_stamp} ${page_sources} ${page_settings}
    WORKING_DIRECTORY ${ui_dir}
    COMMENT "Building the page (npm run build)"
    USES_TERMINAL)
  set(page_inputs ${build_stamp})
else()
  set(page_directory ${PROJECT_SOURCE_DIR}/tests/lib/test_page)
endif()
if(NOT page_inputs)
  file(GLOB_RECURSE page_inputs CONFIGURE_DEPENDS ${page_directory}/*)
endif()
add_custom_target(quillory_page DEPENDS ${page_inputs})

set(page_files_source ${CMAKE_CURRENT_BINARY_DIR}/page_files.cpp)
add_custom_command(OUTPUT ${page_files_source}
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
          $<TARGET_FILE:quillory_embed_files> page ${page_directory} ${page_files_source}
  DEPENDS quillory_embed_files ${page_inputs}
  COMMENT "Embedding the page's files")

# The window icon: the 32 x 32 image of the application icons, when present.
file(GLOB window_icon_image CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/icons/32x32.png)
if(NOT window_icon_image)
  set(window_icon_argument -)
else()
  set(window_icon_argument ${window_icon_image})
endif()
set(window_icon_source ${CMAKE_CURRENT_BINARY_DIR}/window_icon.cpp)
add_custom_command(OUTPUT ${window_icon_source}
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
          $<TARGET_FILE:quillory_embed_files> icon ${window_icon_argument} 32 ${window_icon_source}
  DEPENDS quillory_embed_files ${window_icon_image}
  COMMENT "Embedding the window icon")
