# The save_vault argument reading on arbitrary JSON text, with a write-and-
# read-back check of whatever it accepts.
quillory_add_fuzzer(save_vault_args_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/save_vault_args_fuzz.cpp
  LIBS quillory_commands)
