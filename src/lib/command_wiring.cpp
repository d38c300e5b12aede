#include "lib/command_wiring.h"

namespace quillory::lib {

CommandLayer wire_command_layer(const std::string& data_directory, const PlatformServices& services) {
  // The command layer is not part of this build yet, so there is no
  // application state to lock, and every call is left to the shell, which
  // answers "command <name> not found". Joining it happens here and only
  // here: create the AppState for `data_directory`, forward every call to
  // dispatch_command, and make the lock actions lock_app_state(state) and
  // the clipboard's clear_clipboard_now().
  static_cast<void>(data_directory);
  static_cast<void>(services);
  CommandLayer layer;
  layer.handler = [](platform::Call&) { return false; };
  layer.lock_actions.lock_app_state = [] {};
  layer.lock_actions.clear_clipboard_now = [] {};
  return layer;
}

}  // namespace quillory::lib
