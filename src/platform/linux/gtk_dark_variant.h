// GtkDarkVariant: GTK's dark variant for the application's windows, as the
// page's theme has it, so that what GTK draws for the page (the popup list
// of a select, a text field's Cut/Copy/Paste menu) looks like the page.
//
// It drives the "gtk-application-prefer-dark-theme" setting. The value the
// setting had when this was made is the system's own: "system" puts it
// back, so that the web view's prefers-color-scheme, which follows the same
// setting, reports the system's appearance again rather than the last
// theme the page chose. Main thread only, once GTK has been initialised.
#pragma once

#include "platform/shell.h"

namespace quillory::platform::linux_backend {

class GtkDarkVariant {
 public:
  GtkDarkVariant();

  void follow(WindowTheme theme);

 private:
  bool system_prefers_dark_ = false;
};

}  // namespace quillory::platform::linux_backend
