/*
 * UnknownFormat with 7 columns reads "unrecognized CSV with 7 columns. Supported formats: …".
 * Other kinds use only their fixed message.
 */
#include "csv_import/import_error.h"

namespace quillory::csv_import {

std::string ImportError::message() const {
  const ImportErrorInfo& entry = error_row(kImportErrors, kind_);
  std::string text(entry.message);
  if (kind_ == ImportErrorKind::UnknownFormat) {
    text += std::to_string(column_count_);
    text += entry.message_tail;
  }
  return text;
}

}  // namespace quillory::csv_import
