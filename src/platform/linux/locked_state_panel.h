// LockedStatePanel: the window's own locked state, drawn by GTK, for the
// moments when no page can be shown after a lock.
//
// After a lock the page that held the vault must go even when no fresh page
// is there to take its place (fresh pages that keep dying, or one that never
// paints). The window then shows this instead: a plain "locked" notice and a
// button that tries again. It holds nothing of the vault and needs no web
// process, so it stays up and answering whatever WebKit does.
#pragma once

#include <gtk/gtk.h>

#include <functional>

namespace quillory::platform::linux_backend {

class LockedStatePanel {
 public:
  // `try_again` runs when the button is pressed, on the main thread.
  explicit LockedStatePanel(std::function<void()> try_again);
  ~LockedStatePanel();
  LockedStatePanel(const LockedStatePanel&) = delete;
  LockedStatePanel& operator=(const LockedStatePanel&) = delete;

  // The panel's widget, to be placed in the window; it starts hidden.
  [[nodiscard]] GtkWidget* widget() const { return box_; }

  // Shown, with a fresh page on its way: the button waits for it.
  void show_waiting();
  // Shown, with no fresh page on its way: the button tries again.
  void show_given_up();
  void hide();
  [[nodiscard]] bool shown() const;

 private:
  static void on_clicked(GtkButton*, gpointer data);

  std::function<void()> try_again_;
  GtkWidget* box_ = nullptr;  // owned through a reference of our own
  GtkWidget* detail_ = nullptr;
  GtkWidget* button_ = nullptr;
};

}  // namespace quillory::platform::linux_backend
