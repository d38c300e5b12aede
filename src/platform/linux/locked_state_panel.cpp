#include "platform/linux/locked_state_panel.h"

#include <utility>

namespace quillory::platform::linux_backend {

namespace {

constexpr char kTitle[] = "Quillory is locked";
constexpr char kWaiting[] = "Opening the lock screen\u2026";
constexpr char kGivenUp[] = "The lock screen could not be opened.";
constexpr char kTryAgain[] = "Try again";

}  // namespace

LockedStatePanel::LockedStatePanel(std::function<void()> try_again) : try_again_(std::move(try_again)) {
  box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  g_object_ref_sink(box_);  // it outlives its place in the window, whose views come and go
  // The theme's window background: the panel hides whatever lies under it
  // (a dead page's last frame, or a fresh page still painting).
  gtk_style_context_add_class(gtk_widget_get_style_context(box_), GTK_STYLE_CLASS_BACKGROUND);
  gtk_widget_set_halign(box_, GTK_ALIGN_FILL);
  gtk_widget_set_valign(box_, GTK_ALIGN_FILL);

  GtkWidget* title = gtk_label_new(nullptr);
  char* markup = g_markup_printf_escaped("<span size=\"x-large\" weight=\"bold\">%s</span>", kTitle);
  gtk_label_set_markup(GTK_LABEL(title), markup);
  g_free(markup);
  detail_ = gtk_label_new(kWaiting);
  button_ = gtk_button_new_with_label(kTryAgain);
  gtk_widget_set_halign(button_, GTK_ALIGN_CENTER);
  g_signal_connect(button_, "clicked", G_CALLBACK(on_clicked), this);

  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_halign(column, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(column, GTK_ALIGN_CENTER);
  gtk_widget_set_vexpand(column, TRUE);
  gtk_box_pack_start(GTK_BOX(column), title, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), detail_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), button_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box_), column, TRUE, TRUE, 0);
  gtk_widget_show_all(column);
  gtk_widget_set_no_show_all(box_, TRUE);  // the window's show_all leaves it hidden
}

// The window, when it goes, destroys the panel's widgets with it; the
// button can then no longer be pressed.
LockedStatePanel::~LockedStatePanel() {
  g_object_unref(box_);
}

void LockedStatePanel::show_waiting() {
  gtk_label_set_text(GTK_LABEL(detail_), kWaiting);
  gtk_widget_set_sensitive(button_, FALSE);
  gtk_widget_show(box_);
}

void LockedStatePanel::show_given_up() {
  gtk_label_set_text(GTK_LABEL(detail_), kGivenUp);
  gtk_widget_set_sensitive(button_, TRUE);
  gtk_widget_show(box_);
  gtk_widget_grab_focus(button_);
}

void LockedStatePanel::hide() {
  gtk_widget_hide(box_);
}

bool LockedStatePanel::shown() const {
  return gtk_widget_get_visible(box_);
}

void LockedStatePanel::on_clicked(GtkButton*, gpointer data) {
  auto* self = static_cast<LockedStatePanel*>(data);
  if (self->try_again_) self->try_again_();
}

}  // namespace quillory::platform::linux_backend
