# Every library comes from Debian's packages (scripts/setup installs them).
# libsodium and libargon2 are linked as shared libraries: their static
# archives both define the Argon2 symbols.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3 REQUIRED)

pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(ARGON2 REQUIRED IMPORTED_TARGET libargon2)
pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)

if(QUILLORY_DESKTOP)
  pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
  pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
  pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
  pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
  pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
endif()

if(QUILLORY_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(QUILLORY_BENCH)
  find_package(benchmark REQUIRED)
endif()

# The page's Node.js, when this tree builds the page from ui/ (the desktop
# program embeds it) or runs its tests.
if(EXISTS ${PROJECT_SOURCE_DIR}/ui/package.json
   AND ((QUILLORY_DESKTOP AND NOT QUILLORY_PAGE_FILES) OR QUILLORY_TESTS))
  include(${CMAKE_CURRENT_LIST_DIR}/page_node.cmake)
endif()
