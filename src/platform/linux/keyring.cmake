# The keychain over the desktop keyring (Secret Service, libsecret).
if(TARGET PkgConfig::LIBSECRET)
  add_library(quillory_keyring STATIC secret_service_keychain.cpp)
  target_link_libraries(quillory_keyring PUBLIC quillory_platform PRIVATE PkgConfig::LIBSECRET PkgConfig::GIO)
endif()
