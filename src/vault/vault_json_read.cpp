// The file-text readers: each record's members mapped onto the shared record
// reader (json_record.h) with the shapes of vault_shapes.h.
#include "vault/vault_json_read.h"

#include <vector>

#include "vault/json_record.h"
#include "vault/vault_json.h"
#include "vault/vault_shapes.h"

namespace quillory::vault {
namespace {

bool read_text(JsonPullReader& reader, Text& out) {
  return reader.read_string(out);
}

// A string, or null for nothing.
bool read_optional_text(JsonPullReader& reader, OptionalText& out) {
  switch (reader.peek()) {
    case JsonKind::Null:
      out.reset();
      return reader.read_null();
    case JsonKind::String:
      out.emplace();
      return reader.read_string(*out);
    default:
      return reader.fail_invalid_type("a string");
  }
}

// An array (never null), each element read by `read_element`.
template <class T, class ReadElement>
bool read_list(JsonPullReader& reader, std::vector<T>& out, ReadElement read_element) {
  if (!reader.begin_array()) return false;
  out.clear();
  while (reader.next_element()) {
    out.emplace_back();
    if (!read_element(reader, out.back())) return false;
  }
  return !reader.failed();
}

bool read_text_list(JsonPullReader& reader, std::vector<Text>& out) {
  return read_list(reader, out, read_text);
}

// An entry as the writer stores it takes at least about this many bytes (an
// id, a category id, two timestamps and the member names).
constexpr std::size_t kSmallestTypicalEntryBytes = 320;

bool read_entries(JsonPullReader& reader, std::vector<Entry>& out) {
  // Entries are nearly all of a vault, and growing a list of large records
  // element by element costs more than reading them, so the list is reserved
  // from the bytes left. The guess errs high; capacity that is reserved and
  // never touched costs address space, not memory.
  out.reserve(reader.remaining() / kSmallestTypicalEntryBytes);
  return read_list(reader, out, deserialize_entry);
}

}  // namespace

bool deserialize_custom_field(JsonPullReader& reader, CustomField& out) {
  return read_record(reader, kCustomFieldShape, [&](std::size_t index) {
    switch (index) {
      case 0:
        return read_text(reader, out.label);
      case 1:
        return read_text(reader, out.value);
      default:
        return reader.read_bool(out.hidden);
    }
  });
}

bool deserialize_password_history_item(JsonPullReader& reader, PasswordHistoryItem& out) {
  return read_record(reader, kPasswordHistoryItemShape, [&](std::size_t index) {
    return read_text(reader, index == 0 ? out.password : out.changedAt);
  });
}

bool deserialize_entry(JsonPullReader& reader, Entry& out) {
  return read_record(reader, kEntryShape, [&](std::size_t index) {
    switch (index) {
      case 0:
        return read_text(reader, out.id);
      case 1:
        return read_text(reader, out.title);
      case 2:
        return read_text(reader, out.username);
      case 3:
        return read_text(reader, out.password);
      case 4:
        return read_text_list(reader, out.urls);
      case 5:
        return read_optional_text(reader, out.url);
      case 6:
        return read_optional_text(reader, out.notes);
      case 7:
        return read_optional_text(reader, out.totpSecret);
      case 8:
        return read_list(reader, out.customFields, deserialize_custom_field);
      case 9:
        return read_text_list(reader, out.tags);
      case 10:
        return read_text(reader, out.categoryId);
      case 11:
        return read_text_list(reader, out.projectIds);
      case 12:
        return read_optional_text(reader, out.projectId);
      case 13:
        return read_optional_text(reader, out.passwordChangedAt);
      case 14:
        return read_list(reader, out.passwordHistory, deserialize_password_history_item);
      case 15:
        return read_optional_text(reader, out.deletedAt);
      case 16:
        return reader.read_bool(out.favorite);
      case 17:
        return read_text(reader, out.createdAt);
      default:
        return read_text(reader, out.updatedAt);
    }
  });
}

bool deserialize_category(JsonPullReader& reader, Category& out) {
  return read_record(reader, kCategoryShape, [&](std::size_t index) {
    switch (index) {
      case 0:
        return read_text(reader, out.id);
      case 1:
        return read_text(reader, out.name);
      case 2:
        return read_optional_text(reader, out.icon);
      default:
        return reader.read_integer(out.sortOrder);
    }
  });
}

bool deserialize_project(JsonPullReader& reader, Project& out) {
  return read_record(reader, kProjectShape, [&](std::size_t index) {
    switch (index) {
      case 0:
        return read_text(reader, out.id);
      case 1:
        return read_text(reader, out.name);
      case 2:
        return read_optional_text(reader, out.client);
      case 3:
        return read_optional_text(reader, out.notes);
      case 4:
        return read_text(reader, out.createdAt);
      default:
        return read_text(reader, out.updatedAt);
    }
  });
}

bool deserialize_generator_settings(JsonPullReader& reader, GeneratorSettings& out) {
  return read_record(reader, kGeneratorSettingsShape, [&](std::size_t index) {
    switch (index) {
      case 0:
        return reader.read_integer(out.length);
      case 1:
        return reader.read_bool(out.lower);
      case 2:
        return reader.read_bool(out.upper);
      case 3:
        return reader.read_bool(out.digits);
      case 4:
        return reader.read_bool(out.symbols);
      default:
        return reader.read_bool(out.excludeAmbiguous);
    }
  });
}

bool deserialize_settings(JsonPullReader& reader, Settings& out) {
  return read_record(reader, kSettingsShape, [&](std::size_t index) {
    switch (index) {
      case 0:
        return reader.read_integer(out.autoLockMinutes);
      case 1:
        return reader.read_integer(out.clipboardClearSeconds);
      case 2:
        return read_text(reader, out.theme);
      case 3:
        return reader.read_integer(out.revealSeconds);
      case 4:
        return reader.read_integer(out.backupsToKeep);
      case 5:
        return deserialize_generator_settings(reader, out.generator);
      case 6:
        return reader.read_bool(out.showMascot);
      case 7:
        return read_text(reader, out.fontSize);
      case 8:
        return reader.read_integer(out.biometricReauthDays);
      default:
        return reader.read_bool(out.askToEnableTouchId);
    }
  });
}

bool deserialize_vault(JsonPullReader& reader, Vault& out) {
  return read_record(reader, kVaultShape, [&](std::size_t index) {
    switch (index) {
      case 0:
        return reader.read_integer(out.schemaVersion);
      case 1:
        return read_list(reader, out.categories, deserialize_category);
      case 2:
        return read_list(reader, out.projects, deserialize_project);
      case 3:
        return read_entries(reader, out.entries);
      default:
        return deserialize_settings(reader, out.settings);
    }
  });
}

Result<Vault, std::string> read_vault_text(std::string_view text) {
  JsonPullReader reader(text);
  Vault vault;
  if (!deserialize_vault(reader, vault) || !reader.finish()) return err(reader.error());
  return vault;
}

}  // namespace quillory::vault
