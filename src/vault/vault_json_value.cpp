// The argument-tree readers: the same record tables as the file-text readers
// (vault_shapes.h), walked over an nlohmann::json value.
#include "vault/vault_json_value.h"

#include <cstdint>
#include <limits>
#include <type_traits>

#include "vault/json_record.h"
#include "vault/vault_json.h"
#include "vault/vault_shapes.h"

namespace quillory::vault {
namespace {

using nlohmann::json;

// The kind of a tree value as the messages name it.
std::string_view kind_of(const json& value) {
  // Signed and unsigned tree integers both report "integer". The discarded kind, and any value
  // outside these cases, falls to the final return.
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer";
    case json::value_t::number_float:
      return "floating point";
    case json::value_t::string:
      return "string";
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    case json::value_t::binary:
      return "byte array";
    case json::value_t::discarded:
      break;
  }
  return "discarded value";
}

// Overwrites `error` and always returns false so that callers can return it directly. A number
// where a string belongs gives "invalid type: integer, expected a string".
bool invalid_type(const json& value, std::string_view expected, std::string& error) {
  error = "invalid type: ";
  error += kind_of(value);
  error += ", expected ";
  error += expected;
  return false;
}

bool text_from_value(const json& value, Text& out, std::string& error) {
  if (!value.is_string()) return invalid_type(value, "a string", error);
  out = Text(std::string_view(value.get_ref<const std::string&>()));
  return true;
}

// Null means nothing and clears `out` instead of failing. Any other non-string gets the same
// "expected a string" message as a plain text.
bool optional_text_from_value(const json& value, OptionalText& out, std::string& error) {
  if (value.is_null()) {
    out.reset();
    return true;
  }
  if (!value.is_string()) return invalid_type(value, "a string", error);
  out.emplace(std::string_view(value.get_ref<const std::string&>()));
  return true;
}

bool bool_from_value(const json& value, bool& out, std::string& error) {
  if (!value.is_boolean()) return invalid_type(value, "a boolean", error);
  out = value.get<bool>();
  return true;
}

template <class Int>
bool integer_from_value(const json& value, Int& out, std::string& error) {
  // The expected-type wording for Int, used in both the type message and the range message.
  constexpr std::string_view kind = integer_kind_name<Int>();
  bool in_range = false;
  switch (value.type()) {
    // An unsigned tree number needs only the upper bound: 300 into a uint8_t fails because 300 >
    // 255.
    case json::value_t::number_unsigned: {
      const auto number = value.get<std::uint64_t>();
      in_range = number <= static_cast<std::uint64_t>(std::numeric_limits<Int>::max());
      if (in_range) out = static_cast<Int>(number);
      break;
    }
    case json::value_t::number_integer: {
      // A negative number, or one built by code as a signed value.
      const auto number = value.get<std::int64_t>();
      // The sign is tested before the cast so that a negative never wraps. For example, -1 into a
      // uint16_t fails at number >= 0.
      if constexpr (std::is_unsigned_v<Int>) {
        in_range = number >= 0 && static_cast<std::uint64_t>(number) <= std::numeric_limits<Int>::max();
      } else {
        // Both bounds are compared as int64 values: 40000 into an int16_t exceeds 32767.
        in_range = number >= std::numeric_limits<Int>::min() && number <= std::numeric_limits<Int>::max();
      }
      if (in_range) out = static_cast<Int>(number);
      break;
    }
    // Floats are refused with a type message, not a value message, even when integral such as
    // 20.0.
    case json::value_t::number_float:
      error = "invalid type: floating point, expected ";
      error += kind;
      return false;
    default:
      return invalid_type(value, kind, error);
  }
  // An out-of-range number leaves `out` untouched. The message never quotes the number.
  if (!in_range) {
    error = "invalid value: integer, expected ";
    error += kind;
  }
  return in_range;
}

// read_element writes its own message into `error`. On the first failing element, `out` is left
// partly filled.
template <class T, class ReadElement>
bool list_from_value(const json& value, std::vector<T>& out, std::string& error, ReadElement read_element) {
  if (!value.is_array()) return invalid_type(value, "a sequence", error);
  // Clearing first drops elements from any earlier fill. The reservation uses the tree's known
  // element count.
  out.clear();
  out.reserve(value.size());
  for (const json& element : value) {
    out.emplace_back();
    if (!read_element(element, out.back(), error)) return false;
  }
  return true;
}

bool text_list_from_value(const json& value, std::vector<Text>& out, std::string& error) {
  return list_from_value(value, out, error, text_from_value);
}

// The tree counterpart of read_record (json_record.h): object or array form,
// the same messages, no duplicates possible.
template <class ReadMember>
bool record_from_value(const json& value, const RecordShape& shape, std::string& error,
                       ReadMember&& read_member) {
  const std::size_t count = shape.members.size();
  if (value.is_object()) {
    // A bitmask of member indexes present, so each index must be below 64.
    std::uint64_t seen = 0;
    for (auto it = value.begin(); it != value.end(); ++it) {
      const std::size_t index = shape.index_of(it.key());
      // Unknown member names are skipped, not refused.
      if (index == RecordShape::npos) continue;
      seen |= std::uint64_t{1} << index;
      // Tree objects iterate in ascending key order, so of several faulty members the one with the
      // smallest name is reported.
      if (!read_member(index, it.value())) return false;
    }
    // Required members are checked only after every present member was read, so a type fault in a
    // present member wins over a missing one.
    for (std::size_t i = 0; i < count; ++i) {
      if (shape.members[i].required && (seen & (std::uint64_t{1} << i)) == 0) {
        error = missing_field_message(shape.members[i].name);
        return false;
      }
    }
    return true;
  }
  // Array form: each element is the member at the same index in the shape.
  if (value.is_array()) {
    const std::size_t length = value.size();
    for (std::size_t i = 0; i < count; ++i) {
      if (i < length) {
        if (!read_member(i, value[i])) return false;
      } else if (shape.members[i].required) {
        error = invalid_length_message(i, shape.length_text);
        return false;
      }
    }
    // Extra elements are refused only after every member was read, so a fault inside an element is
    // reported first.
    if (length > count) {
      error = invalid_length_message(length, kFewerElements);
      return false;
    }
    return true;
  }
  // Neither an object nor an array; shape.expecting names what the record should be.
  return invalid_type(value, shape.expecting, error);
}

bool entry_from_value(const json& value, Entry& out, std::string& error) {
  // The case numbers are member indexes in kEntryShape and must follow that table's order. The
  // default arm takes the last index, updatedAt.
  return record_from_value(value, kEntryShape, error, [&](std::size_t index, const json& member) {
    switch (index) {
      case 0:
        return text_from_value(member, out.id, error);
      case 1:
        return text_from_value(member, out.title, error);
      case 2:
        return text_from_value(member, out.username, error);
      case 3:
        return text_from_value(member, out.password, error);
      case 4:
        return text_list_from_value(member, out.urls, error);
      case 5:
        return optional_text_from_value(member, out.url, error);
      case 6:
        return optional_text_from_value(member, out.notes, error);
      case 7:
        return optional_text_from_value(member, out.totpSecret, error);
      case 8:
        // Each custom field is read as a record of its own, with its own shape and messages.
        return list_from_value(member, out.customFields, error, custom_field_from_value);
      case 9:
        return text_list_from_value(member, out.tags, error);
      case 10:
        return text_from_value(member, out.categoryId, error);
      case 11:
        return text_list_from_value(member, out.projectIds, error);
      case 12:
        return optional_text_from_value(member, out.projectId, error);
      case 13:
        return optional_text_from_value(member, out.passwordChangedAt, error);
      case 14:
        return list_from_value(member, out.passwordHistory, error, password_history_item_from_value);
      case 15:
        return optional_text_from_value(member, out.deletedAt, error);
      case 16:
        return bool_from_value(member, out.favorite, error);
      case 17:
        return text_from_value(member, out.createdAt, error);
      default:
        return text_from_value(member, out.updatedAt, error);
    }
  });
}

bool category_from_value(const json& value, Category& out, std::string& error) {
  // sortOrder, the last index, goes through integer_from_value, so it is range-checked against its
  // own type.
  return record_from_value(value, kCategoryShape, error, [&](std::size_t index, const json& member) {
    switch (index) {
      case 0:
        return text_from_value(member, out.id, error);
      case 1:
        return text_from_value(member, out.name, error);
      case 2:
        return optional_text_from_value(member, out.icon, error);
      default:
        return integer_from_value(member, out.sortOrder, error);
    }
  });
}

bool project_from_value(const json& value, Project& out, std::string& error) {
  // Indexes follow kProjectShape. client and notes accept null as absent.
  return record_from_value(value, kProjectShape, error, [&](std::size_t index, const json& member) {
    switch (index) {
      case 0:
        return text_from_value(member, out.id, error);
      case 1:
        return text_from_value(member, out.name, error);
      case 2:
        return optional_text_from_value(member, out.client, error);
      case 3:
        return optional_text_from_value(member, out.notes, error);
      case 4:
        return text_from_value(member, out.createdAt, error);
      default:
        return text_from_value(member, out.updatedAt, error);
    }
  });
}

}  // namespace

bool custom_field_from_value(const json& value, CustomField& out, std::string& error) {
  // Indexes follow kCustomFieldShape; the default arm is hidden.
  return record_from_value(value, kCustomFieldShape, error, [&](std::size_t index, const json& member) {
    switch (index) {
      case 0:
        return text_from_value(member, out.label, error);
      case 1:
        return text_from_value(member, out.value, error);
      default:
        return bool_from_value(member, out.hidden, error);
    }
  });
}

bool password_history_item_from_value(const json& value, PasswordHistoryItem& out, std::string& error) {
  return record_from_value(value, kPasswordHistoryItemShape, error,
                           [&](std::size_t index, const json& member) {
                             // With two members, index 0 is password and any other index is
                             // changedAt.
                             return text_from_value(member, index == 0 ? out.password : out.changedAt, error);
                           });
}

// Each element is read as an Entry record. The first bad entry stops the list.
bool entries_from_value(const json& value, std::vector<Entry>& out, std::string& error) {
  return list_from_value(value, out, error, entry_from_value);
}

bool categories_from_value(const json& value, std::vector<Category>& out, std::string& error) {
  return list_from_value(value, out, error, category_from_value);
}

bool projects_from_value(const json& value, std::vector<Project>& out, std::string& error) {
  return list_from_value(value, out, error, project_from_value);
}

bool generator_settings_from_value(const json& value, GeneratorSettings& out, std::string& error) {
  // Indexes follow kGeneratorSettingsShape; the default arm is excludeAmbiguous.
  return record_from_value(value, kGeneratorSettingsShape, error, [&](std::size_t index, const json& member) {
    switch (index) {
      case 0:
        return integer_from_value(member, out.length, error);
      case 1:
        return bool_from_value(member, out.lower, error);
      case 2:
        return bool_from_value(member, out.upper, error);
      case 3:
        return bool_from_value(member, out.digits, error);
      case 4:
        return bool_from_value(member, out.symbols, error);
      default:
        return bool_from_value(member, out.excludeAmbiguous, error);
    }
  });
}

bool settings_from_value(const json& value, Settings& out, std::string& error) {
  return record_from_value(value, kSettingsShape, error, [&](std::size_t index, const json& member) {
    switch (index) {
      case 0:
        return integer_from_value(member, out.autoLockMinutes, error);
      case 1:
        return integer_from_value(member, out.clipboardClearSeconds, error);
      case 2:
        return text_from_value(member, out.theme, error);
      case 3:
        return integer_from_value(member, out.revealSeconds, error);
      case 4:
        return integer_from_value(member, out.backupsToKeep, error);
      case 5:
        // The nested generator is read with its own shape, so its faults produce its own messages.
        return generator_settings_from_value(member, out.generator, error);
      case 6:
        return bool_from_value(member, out.showMascot, error);
      case 7:
        return text_from_value(member, out.fontSize, error);
      case 8:
        return integer_from_value(member, out.biometricReauthDays, error);
      default:
        return bool_from_value(member, out.askToEnableTouchId, error);
    }
  });
}

Result<Vault, std::string> vault_from_value(const json& value) {
  Vault vault;
  std::string error;
  // Indexes follow kVaultShape, so schemaVersion is range-checked like any other integer member.
  const bool ok = record_from_value(value, kVaultShape, error, [&](std::size_t index, const json& member) {
    switch (index) {
      case 0:
        return integer_from_value(member, vault.schemaVersion, error);
      case 1:
        return categories_from_value(member, vault.categories, error);
      case 2:
        return projects_from_value(member, vault.projects, error);
      case 3:
        return entries_from_value(member, vault.entries, error);
      default:
        return settings_from_value(member, vault.settings, error);
    }
  });
  // On failure the partly filled vault is dropped, and only the message is returned.
  if (!ok) return err(std::move(error));
  return vault;
}

}  // namespace quillory::vault
