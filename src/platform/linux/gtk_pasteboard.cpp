#include "platform/linux/gtk_pasteboard.h"

#include <gtk/gtk.h>

#include <string>

#include "platform/secure_bytes.h"

namespace quillory::platform::linux_backend {

struct GtkPasteboard::Offer {
  GtkPasteboard* owner;
  SecureText text;
};

struct OfferCallbacks {
  static void get(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) {
    auto* offer = static_cast<GtkPasteboard::Offer*>(data);
    if (info == kHintInfo) {
      gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                             reinterpret_cast<const guchar*>(kPasswordManagerHintValue.data()),
                             static_cast<gint>(kPasswordManagerHintValue.size()));
      return;
    }
    gtk_selection_data_set_text(selection, offer->text.data(), static_cast<gint>(offer->text.size()));
  }

  // GTK calls this once for every offer: when another program takes the
  // clipboard, when we clear it, and when our next write replaces it.
  static void clear(GtkClipboard*, gpointer data) {
    auto* offer = static_cast<GtkPasteboard::Offer*>(data);
    offer->owner->offer_ended(offer);
  }

  static constexpr guint kHintInfo = 1;
  static constexpr guint kTextInfo = 0;
};

GtkPasteboard::~GtkPasteboard() {
  if (current_ != nullptr) {
    // Leaving the clipboard as it is would let GTK call back into a dead
    // object; clearing it ends our offer (and wipes the text) now.
    gtk_clipboard_clear(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  }
}

void GtkPasteboard::offer_ended(Offer* offer) {
  if (offer == current_) {
    current_ = nullptr;
    ++change_count_;
  }
  delete offer;  // SecureText wipes the text
}

std::optional<std::int64_t> GtkPasteboard::write_concealed(std::string_view text) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_text_targets(list, OfferCallbacks::kTextInfo);
  gtk_target_list_add(list, gdk_atom_intern_static_string(kPasswordManagerHintTarget.data()), 0,
                      OfferCallbacks::kHintInfo);
  gint count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
  gtk_target_list_unref(list);

  auto* offer = new Offer{this, SecureText(text)};
  // Marked current before GTK ends the previous offer, so that replacing
  // our own copy does not count as someone else taking the clipboard.
  Offer* const previous = current_;
  current_ = offer;
  gboolean taken = set_with_data_(clipboard, targets, static_cast<guint>(count), OfferCallbacks::get,
                                  OfferCallbacks::clear, offer);
  gtk_target_table_free(targets, count);
  if (!taken) {
    // GTK did not keep the offer and will not call back for it; the previous
    // one is still on the clipboard, so it stays ours to clear on time.
    current_ = previous;
    delete offer;
    return std::nullopt;
  }
  return ++change_count_;
}

std::int64_t GtkPasteboard::change_count() {
  return change_count_;
}

void GtkPasteboard::clear() {
  if (current_ == nullptr) return;  // not ours: another program's copy stays
  gtk_clipboard_clear(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
}

}  // namespace quillory::platform::linux_backend
