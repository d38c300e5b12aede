#include "commands/tool_commands.h"

#include <utility>

#include "commands/app_error.h"
#include "commands/command_args.h"
#include "generator/password_generator.h"

namespace quillory::commands {

void generate_password(CommandCall& call) {
  auto request = read_generate_password_args(call.name, call.args);
  if (!request.ok()) return call.reply.refuse(request.error());
  auto password = generator::generate_password(*request, call.context.services.random);
  if (!password.ok()) return call.reply.reject(app_error(password.error()));
  // The JSON string written by hand: the alphabets hold neither a quote nor
  // a backslash nor a control character, so nothing needs escaping, and the
  // password never passes through a buffer that is not wiped.
  SecureText json;
  json.reserve(password->size() + 2);
  json.push_back('"');
  json.append(password->view());
  json.push_back('"');
  call.reply.resolve_json_text(json.view());
}

void copy_to_clipboard(CommandCall& call) {
  auto args = read_copy_to_clipboard_args(call.name, call.args);
  if (!args.ok()) return call.reply.refuse(args.error());
  // The commit step. Every lock of the page and of the window runs on this
  // (the main) thread, so none comes between the look and the write; a
  // restore's lock on a worker clears the clipboard on this thread after it.
  auto copied = call.arrival.unless_locked([&call, &args] {
    return call.context.clipboard.copy_to_clipboard(std::move(args->text), args->clearAfterSeconds);
  });
  if (!copied) return call.reject_locked();  // the text is wiped with the arguments
  if (!copied->ok()) return call.reply.reject(app_error(copied->error()));
  call.reply.resolve(nullptr);
}

}  // namespace quillory::commands
