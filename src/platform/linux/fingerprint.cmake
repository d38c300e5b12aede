# Fingerprint prompts. NoBiometrics and the reply mapping need nothing and
# join the POSIX backends.
target_sources(quillory_platform_posix PRIVATE no_biometrics.cpp fprintd_replies.cpp)
