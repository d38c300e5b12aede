# Fingerprint prompts. NoBiometrics and the reply mapping need nothing and
# join the POSIX backends; the fprintd backend talks D-Bus through GIO.
target_sources(quillory_platform_posix PRIVATE no_biometrics.cpp fprintd_replies.cpp)

if(TARGET PkgConfig::GIO)
  add_library(quillory_fingerprint STATIC fprintd_biometrics.cpp fprintd_bus.cpp fprintd_presence.cpp)
  target_link_libraries(quillory_fingerprint PUBLIC quillory_platform PRIVATE quillory_platform_posix PkgConfig::GIO)
endif()
