// GtkPasteboard: the CLIPBOARD selection through GTK, main thread only.
//
// A write offers the text targets (UTF8_STRING, text/plain and the rest of
// GTK's text targets) plus "x-kde-passwordManagerHint" with the value
// "secret", the marker by which clipboard managers leave the entry out of
// their history. The clipboard is never handed to a clipboard manager to
// keep after exit. The offered text lives in wiping memory and is wiped when
// the clipboard no longer holds it.
//
// The change count is our own: it rises by one on every successful write of
// ours, and by one when another program takes the clipboard from us (or we
// clear it). So it equals the value a write answered exactly as long as our
// copy is still there.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/pasteboard.h"

namespace quillory::platform::linux_backend {

inline constexpr std::string_view kPasswordManagerHintTarget = "x-kde-passwordManagerHint";
inline constexpr std::string_view kPasswordManagerHintValue = "secret";

class GtkPasteboard final : public Pasteboard {
 public:
  // How an offer is handed to GTK; tests put in one that refuses.
  using SetWithData = decltype(&gtk_clipboard_set_with_data);

  explicit GtkPasteboard(SetWithData set_with_data = &gtk_clipboard_set_with_data)
      : set_with_data_(set_with_data) {}
  ~GtkPasteboard() override;
  GtkPasteboard(const GtkPasteboard&) = delete;
  GtkPasteboard& operator=(const GtkPasteboard&) = delete;

  [[nodiscard]] std::optional<std::int64_t> write_concealed(std::string_view text) override;
  [[nodiscard]] std::int64_t change_count() override;
  void clear() override;

  struct Offer;

 private:
  friend struct OfferCallbacks;
  void offer_ended(Offer* offer);

  SetWithData set_with_data_;
  std::int64_t change_count_ = 0;
  Offer* current_ = nullptr;  // what the clipboard holds from us, if anything
};

}  // namespace quillory::platform::linux_backend
