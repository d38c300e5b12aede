// The declared members of every vault record, in declaration order, with
// which of them a read requires, and the records' expecting and length texts.
// Both readers (file text and argument tree) work from these tables, so the
// two inputs cannot drift apart.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "vault/json_record.h"

namespace quillory::vault {

inline constexpr std::array<MemberSpec, 19> kEntryMembers = {{
    {"id", true},
    {"title", true},
    {"username", true},
    {"password", true},
    {"urls", false},
    {"url", false},  // legacy
    {"notes", false},
    {"totpSecret", false},
    {"customFields", true},
    {"tags", true},
    {"categoryId", true},
    {"projectIds", false},
    {"projectId", false},  // legacy
    {"passwordChangedAt", false},
    {"passwordHistory", false},
    {"deletedAt", false},
    {"favorite", false},
    {"createdAt", true},
    {"updatedAt", true},
}};
inline constexpr RecordShape kEntryShape{kEntryMembers, "struct Entry", "struct Entry with 19 elements"};

inline constexpr std::array<MemberSpec, 3> kCustomFieldMembers = {{
    {"label", true},
    {"value", true},
    {"hidden", true},
}};
inline constexpr RecordShape kCustomFieldShape{kCustomFieldMembers, "struct CustomField",
                                               "struct CustomField with 3 elements"};

inline constexpr std::array<MemberSpec, 2> kPasswordHistoryItemMembers = {{
    {"password", true},
    {"changedAt", true},
}};
inline constexpr RecordShape kPasswordHistoryItemShape{
    kPasswordHistoryItemMembers, "struct PasswordHistoryItem", "struct PasswordHistoryItem with 2 elements"};

inline constexpr std::array<MemberSpec, 4> kCategoryMembers = {{
    {"id", true},
    {"name", true},
    {"icon", false},
    {"sortOrder", true},
}};
inline constexpr RecordShape kCategoryShape{kCategoryMembers, "struct Category",
                                            "struct Category with 4 elements"};

inline constexpr std::array<MemberSpec, 6> kProjectMembers = {{
    {"id", true},
    {"name", true},
    {"client", false},
    {"notes", false},
    {"createdAt", true},
    {"updatedAt", true},
}};
inline constexpr RecordShape kProjectShape{kProjectMembers, "struct Project",
                                           "struct Project with 6 elements"};

inline constexpr std::array<MemberSpec, 6> kGeneratorSettingsMembers = {{
    {"length", false},
    {"lower", false},
    {"upper", false},
    {"digits", false},
    {"symbols", false},
    {"excludeAmbiguous", false},
}};
// Every member has a default, so the record never fails for being short and
// has no length text.
inline constexpr RecordShape kGeneratorSettingsShape{kGeneratorSettingsMembers, "struct GeneratorSettings",
                                                     ""};

inline constexpr std::array<MemberSpec, 10> kSettingsMembers = {{
    {"autoLockMinutes", true},
    {"clipboardClearSeconds", false},
    {"theme", false},
    {"revealSeconds", false},
    {"backupsToKeep", false},
    {"generator", false},
    {"showMascot", false},
    {"fontSize", false},
    {"biometricReauthDays", false},
    {"askToEnableTouchId", false},
}};
inline constexpr RecordShape kSettingsShape{kSettingsMembers, "struct Settings",
                                            "struct Settings with 10 elements"};

inline constexpr std::array<MemberSpec, 5> kVaultMembers = {{
    {"schemaVersion", false},
    {"categories", true},
    {"projects", true},
    {"entries", true},
    {"settings", true},
}};
inline constexpr RecordShape kVaultShape{kVaultMembers, "struct Vault", "struct Vault with 5 elements"};

// The position of a Vault member called `name`, or RecordShape::npos.
[[nodiscard]] constexpr std::size_t vault_field_index(std::string_view name) noexcept {
  return kVaultShape.index_of(name);
}

}  // namespace quillory::vault
