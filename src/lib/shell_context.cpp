#include "lib/shell_context.h"

#include <string>

#include "lib/embedded_page.h"
#include "lib/window_icon.h"
#include "platform/app_identity.h"

namespace quillory::lib {

platform::ShellConfig build_shell_context() {
  platform::ShellConfig config;

  config.identity.product_name = std::string(platform::kProductName);
  config.identity.application_id = std::string(platform::kApplicationId);
  config.identity.version = std::string(platform::kVersion);
  config.identity.description = std::string(platform::kDescription);
  config.identity.package_name = std::string(platform::kPackageName);

  config.window.label = std::string(kMainWindowLabel);
  config.window.page = "index.html";
  config.window.title = std::string(platform::kProductName);
  config.window.width = 1100;
  config.window.height = 720;
  config.window.min_width = 720;
  config.window.min_height = 520;

  config.content_security_policy = std::string(kContentSecurityPolicy);

  // The page subscribes to "vault-locked" and to focus changes, ends those
  // subscriptions, and asks whether the window has focus; after a lock it
  // has itself replaced by a fresh copy, which says when it has painted;
  // its theme is told to the window. Nothing else.
  for (platform::ShellCommand command :
       {platform::ShellCommand::ListenToEvent, platform::ShellCommand::UnlistenToEvent,
        platform::ShellCommand::IsWindowFocused, platform::ShellCommand::RenewPage,
        platform::ShellCommand::PageShown, platform::ShellCommand::SetWindowTheme}) {
    config.allowed_shell_commands.push_back({command, std::string(kMainWindowLabel)});
  }

  config.serve_page_file = [](std::string_view request_path) {
    return serve_page_request(page_files(), request_path);
  };
  config.window_icon = window_icon();
  return config;
}

}  // namespace quillory::lib
