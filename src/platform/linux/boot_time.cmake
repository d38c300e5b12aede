# The boot time from /proc/stat needs only the C++ library: it joins the
# POSIX backends.
target_sources(quillory_platform_posix PRIVATE proc_boot_time.cpp)
