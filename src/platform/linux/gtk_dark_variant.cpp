/*
 * Keeps GTK's prefer-dark setting in step with the page's theme. The constructor records the
 * setting's value at that moment as the system's choice, and `follow` picks dark, light or that
 * recorded value, then writes the setting only when it differs.
 */
#include "platform/linux/gtk_dark_variant.h"

#include <gtk/gtk.h>

namespace quillory::platform::linux_backend {

namespace {

constexpr char kPreferDark[] = "gtk-application-prefer-dark-theme";

}  // namespace

GtkDarkVariant::GtkDarkVariant() {
  gboolean prefers_dark = FALSE;
  g_object_get(gtk_settings_get_default(), kPreferDark, &prefers_dark, nullptr);
  system_prefers_dark_ = prefers_dark != FALSE;
}

void GtkDarkVariant::follow(WindowTheme theme) {
  bool dark = system_prefers_dark_;
  switch (theme) {
    case WindowTheme::Dark:
      dark = true;
      break;
    case WindowTheme::Light:
      dark = false;
      break;
    // System falls back to the value read at construction, not whatever the setting holds now.
    case WindowTheme::System:
      break;
  }
  GtkSettings* settings = gtk_settings_get_default();
  gboolean now = FALSE;
  g_object_get(settings, kPreferDark, &now, nullptr);
  // Each change reloads the theme of every widget: only a real one is made.
  if ((now != FALSE) != dark) g_object_set(settings, kPreferDark, dark ? TRUE : FALSE, nullptr);
}

}  // namespace quillory::platform::linux_backend
