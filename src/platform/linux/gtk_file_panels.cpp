#include "platform/linux/gtk_file_panels.h"

#include <gtk/gtk.h>

#include <cctype>

#include "platform/linux/crash_dumps.h"

namespace quillory::platform::linux_backend {

std::string case_insensitive_pattern(std::string_view extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    auto u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      pattern.push_back('[');
      pattern.push_back(static_cast<char>(std::tolower(u)));
      pattern.push_back(static_cast<char>(std::toupper(u)));
      pattern.push_back(']');
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      pattern.push_back('\\');
      pattern.push_back(c);
    } else {
      pattern.push_back(c);
    }
  }
  return pattern;
}

namespace {

std::optional<std::string> run_panel(GtkFileChooserAction action, const std::string& title,
                                     const std::string* default_name,
                                     const std::vector<FileFilter>& filters) {
  const char* accept = action == GTK_FILE_CHOOSER_ACTION_SAVE ? "_Save" : "_Open";
  GtkFileChooserNative* panel =
      gtk_file_chooser_native_new(title.c_str(), nullptr, action, accept, "_Cancel");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(panel), TRUE);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(panel);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (default_name != nullptr) gtk_file_chooser_set_current_name(chooser, default_name->c_str());
  }
  for (const FileFilter& filter : filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const std::string& extension : filter.extensions) {
      gtk_file_filter_add_pattern(gtk_filter, case_insensitive_pattern(extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the floating reference
  }

  std::optional<std::string> chosen;
  gint response = GTK_RESPONSE_CANCEL;
  {
    // The desktop portal, where GTK goes through it, must be able to tell
    // who calls (crash_dumps.h).
    const DumpableWhileInScope readable_by_the_portal;
    response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(panel));
  }
  if (response == GTK_RESPONSE_ACCEPT) {
    if (char* path = gtk_file_chooser_get_filename(chooser)) {
      chosen = std::string(path);
      g_free(path);
    }
  }
  g_object_unref(panel);
  return chosen;
}

}  // namespace

std::optional<std::string> GtkFilePanels::choose_file_to_open(const std::string& title,
                                                              const std::vector<FileFilter>& filters) {
  return run_panel(GTK_FILE_CHOOSER_ACTION_OPEN, title, nullptr, filters);
}

std::optional<std::string> GtkFilePanels::choose_file_to_save(const std::string& title,
                                                              const std::string& default_name,
                                                              const std::vector<FileFilter>& filters) {
  return run_panel(GTK_FILE_CHOOSER_ACTION_SAVE, title, &default_name, filters);
}

}  // namespace quillory::platform::linux_backend
