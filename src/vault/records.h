// The records of a decrypted vault: Vault, Category, Project, Entry,
// CustomField, PasswordHistoryItem, Settings and GeneratorSettings.
//
// Members carry their JSON names and are declared in their JSON declaration
// order. Records are plain values: a copy is a deep copy. Every text lives in
// wiping memory (SecureText), since all of it came out of the decrypted vault.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/secure_bytes.h"

namespace quillory::vault {

using Text = SecureText;
using OptionalText = std::optional<SecureText>;

struct CustomField {
  Text label;
  Text value;
  bool hidden = false;
  bool operator==(const CustomField&) const = default;
};

struct PasswordHistoryItem {
  Text password;
  Text changedAt;
  bool operator==(const PasswordHistoryItem&) const = default;
};

struct Entry {
  Text id;
  Text title;
  Text username;
  Text password;
  std::vector<Text> urls;
  OptionalText url;  // legacy (schema 1): read, never written
  OptionalText notes;
  OptionalText totpSecret;
  std::vector<CustomField> customFields;
  std::vector<Text> tags;
  Text categoryId;
  std::vector<Text> projectIds;
  OptionalText projectId;  // legacy (schema 1): read, never written
  OptionalText passwordChangedAt;
  std::vector<PasswordHistoryItem> passwordHistory;
  OptionalText deletedAt;
  bool favorite = false;
  Text createdAt;
  Text updatedAt;
  bool operator==(const Entry&) const = default;
};

struct Category {
  Text id;
  Text name;
  OptionalText icon;
  std::int32_t sortOrder = 0;
  bool operator==(const Category&) const = default;
};

struct Project {
  Text id;
  Text name;
  OptionalText client;
  OptionalText notes;
  Text createdAt;
  Text updatedAt;
  bool operator==(const Project&) const = default;
};

struct GeneratorSettings {
  std::uint8_t length = 20;
  bool lower = true;
  bool upper = true;
  bool digits = true;
  bool symbols = true;
  bool excludeAmbiguous = false;
  bool operator==(const GeneratorSettings&) const = default;
};

struct Settings {
  std::uint32_t autoLockMinutes = 0;  // required when read
  std::uint16_t clipboardClearSeconds = 30;
  Text theme = "system";
  std::uint16_t revealSeconds = 15;
  std::uint16_t backupsToKeep = 5;
  GeneratorSettings generator;
  bool showMascot = true;
  Text fontSize = "md";
  std::uint16_t biometricReauthDays = 14;
  bool askToEnableTouchId = true;
  bool operator==(const Settings&) const = default;
};

struct Vault {
  std::uint32_t schemaVersion = 1;  // absent in the text means schema 1
  std::vector<Category> categories;
  std::vector<Project> projects;
  std::vector<Entry> entries;
  Settings settings;
  bool operator==(const Vault&) const = default;
};

}  // namespace quillory::vault
