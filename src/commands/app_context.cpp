/*
 * Builds the AppContext, copying the service references and building the clipboard over the
 * pasteboard, main thread and awake clock.
 */
#include "commands/app_context.h"

#include <utility>

namespace quillory::commands {

AppContext::AppContext(const AppServices& services_in, clipboard::ThreadStarter start_thread)
    : services(services_in),
      clipboard(services_in.pasteboard, services_in.main_thread, services_in.awake_clock,
                std::move(start_thread)) {}

}  // namespace quillory::commands
