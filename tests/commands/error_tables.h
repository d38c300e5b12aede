// Every error table of the native side as plain rows of code and message,
// under the names the page groups the codes by (errors.ts). The contract
// printer prints them for the page's test, and the error tests check the
// rules that hold across tables.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "biometrics/biometric_error.h"
#include "clipboard/clipboard_error.h"
#include "csv_import/import_error.h"
#include "generator/generator_error.h"
#include "vault/backup_error.h"
#include "vault/vault_error.h"

namespace quillory::commands::testing {

struct CodeAndMessage {
  std::string code;
  std::string message;
};

struct NamedErrorTable {
  std::string_view name;
  std::vector<CodeAndMessage> rows;
};

// The column count that stands in the unknown-format message of the list.
inline constexpr std::size_t kSampleColumnCount = 7;

template <class Row, std::size_t N>
std::vector<CodeAndMessage> code_and_message_rows(const Row (&table)[N]) {
  std::vector<CodeAndMessage> rows;
  for (const Row& row : table) rows.push_back({std::string(row.code), std::string(row.message)});
  return rows;
}

inline std::vector<NamedErrorTable> native_error_tables() {
  std::vector<CodeAndMessage> import_rows;
  for (const auto& row : csv_import::kImportErrors) {
    const csv_import::ImportError error = row.value == csv_import::ImportErrorKind::UnknownFormat
                                              ? csv_import::ImportError::unknown_format(kSampleColumnCount)
                                              : csv_import::ImportError(row.value);
    import_rows.push_back({std::string(error.code()), error.message()});
  }
  return {
      {"vault", code_and_message_rows(vault::kVaultErrors)},
      {"backup", code_and_message_rows(vault::kBackupErrors)},
      {"import", std::move(import_rows)},
      {"generator", code_and_message_rows(generator::kGeneratorErrors)},
      {"clipboard", code_and_message_rows(clipboard::kClipboardErrors)},
      {"biometric", code_and_message_rows(biometrics::kBiometricErrors)},
  };
}

}  // namespace quillory::commands::testing
