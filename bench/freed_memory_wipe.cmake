# free with the program's wipe of freed memory beside glibc's own free. The
# wipe's source needs WebKit's headers and library (it sends WebKit's
# allocator to the heap), which a tree without the desktop has not looked up.
if(NOT TARGET PkgConfig::WEBKIT)
  pkg_check_modules(WEBKIT QUIET IMPORTED_TARGET webkit2gtk-4.1)
endif()
if(NOT TARGET PkgConfig::WEBKIT)
  message(STATUS "freed_memory_wipe_bench is not built: webkit2gtk-4.1 was not found")
  return()
endif()
quillory_add_bench(freed_memory_wipe_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/freed_memory_wipe_bench.cpp
          ${PROJECT_SOURCE_DIR}/src/platform/linux/freed_memory_wipe.cpp
  LIBS PkgConfig::WEBKIT)
target_include_directories(freed_memory_wipe_bench PRIVATE ${PROJECT_SOURCE_DIR}/src)
