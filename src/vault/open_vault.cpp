#include "vault/open_vault.h"

#include <algorithm>
#include <cerrno>

#include "vault/backups.h"
#include "vault/data_dir.h"
#include "vault/durable_write.h"
#include "vault/key_derivation.h"
#include "vault/sealing.h"
#include "vault/validate.h"
#include "vault/vault_json.h"

namespace quillory::vault {

using platform::FileKind;

namespace {

constexpr std::uint32_t kPrivateFileMode = 0600;

// Takes the legacy value out and appends it unless it is empty or present.
void move_legacy_into(OptionalText& legacy, std::vector<Text>& list) {
  if (!legacy) return;
  Text value = std::move(*legacy);
  legacy.reset();
  if (value.empty()) return;
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(std::move(value));
}

}  // namespace

Result<std::vector<std::uint8_t>, VaultError> read_vault_file(platform::FileSys& files,
                                                              const std::filesystem::path& data_dir) {
  if (auto checked = check_data_dir(files, data_dir); !checked.ok()) return err(checked.error());
  const std::filesystem::path path = data_dir / kVaultFileName;
  auto st = files.lstat(path);
  if (!st.ok()) return err(st.error() == ENOENT ? VaultError::NotFound : VaultError::Io);
  if (st->kind != FileKind::Regular) return err(VaultError::Damaged);
  return read_vault_bytes(files, path);
}

Result<void, VaultError> tighten_permissions(platform::FileSys& files,
                                             const std::filesystem::path& data_dir) {
  // Never through a link: the data directory itself, and only if it is one.
  if (auto checked = check_data_dir(files, data_dir); !checked.ok()) return checked;
  if (auto dir = chmod_private_dir(files, data_dir); !dir.ok()) return dir;

  const std::filesystem::path vault_file = data_dir / kVaultFileName;
  if (auto st = files.lstat(vault_file); st.ok() && st->kind == FileKind::Regular) {
    if (!files.chmod(vault_file, kPrivateFileMode).ok()) return err(VaultError::Io);
  }

  const std::filesystem::path backups = data_dir / kBackupsDirName;
  auto present = backups_dir_present(files, backups);
  if (!present.ok()) return err(present.error());
  if (!*present) return {};
  if (auto dir = chmod_private_dir(files, backups); !dir.ok()) return dir;

  auto names = list_backups(files, backups);
  if (!names.ok()) return err(names.error());
  for (const std::string& name : *names) {
    const std::filesystem::path path = backups / name;
    // chmod follows links: only a regular file seen by lstat gets its mode
    // set, so a link named like a backup never changes its target and a
    // dangling one never blocks an unlock.
    auto entry = files.lstat(path);
    if (!entry.ok()) {
      if (entry.error() == ENOENT) continue;  // removed since the listing
      return err(VaultError::Io);
    }
    if (entry->kind != FileKind::Regular) continue;
    if (!files.chmod(path, kPrivateFileMode).ok()) return err(VaultError::Io);
  }
  return {};
}

Result<OpenedVault, VaultError> open_vault_with_password(platform::FileSys& files,
                                                         const std::filesystem::path& data_dir,
                                                         std::string_view password) {
  auto read = read_vault_file(files, data_dir);
  if (!read.ok()) return err(read.error());
  if (auto tightened = tighten_permissions(files, data_dir); !tightened.ok()) return err(tightened.error());

  auto header = parse_vault_header(*read);
  if (!header.ok()) return err(header.error());
  // The key is derived into the session's own block and goes wherever the
  // session goes: wiped with it, whatever becomes of the unlock.
  SessionKey session(header->salt, header->params, true);
  if (auto derived = derive_key(password, header->salt, header->params, session.key()); !derived.ok()) {
    return err(to_vault_error(derived.error()));
  }
  auto vault = decrypt_vault_in_place(session.key(), *header);
  if (!vault.ok()) return err(vault.error());

  OpenedVault opened{std::move(session), std::move(vault).value(),
                     VaultFileIdentity{std::move(read).value()}};
  drop_decoded_header(*header);
  return opened;
}

namespace {

// Reads the decrypted text (wiping and freeing its buffer), migrates and
// validates: the steps that follow the decryption on both roads.
Result<Vault, VaultError> read_decrypted(SecureBytes& buffer, std::size_t text_length) {
  auto read = read_vault_text(as_text(buffer).substr(0, text_length));
  wipe_and_free(buffer);
  if (!read.ok()) return err(VaultError::Damaged);
  Vault vault = std::move(read).value();

  if (vault.schemaVersion != 1 && vault.schemaVersion != 2) return err(VaultError::InvalidData);
  if (vault.schemaVersion == 1) migrate_schema_1(vault);
  vault.schemaVersion = 2;
  if (!validate_vault(vault).ok()) return err(VaultError::InvalidData);
  return vault;
}

}  // namespace

Result<Vault, VaultError> decrypt_vault(const VaultKey& key, const DecodedHeader& header) {
  auto text = open_vault_text(key, header.nonce, header.associatedData, header.ciphertext);
  if (!text.ok()) return err(text.error());
  const std::size_t length = text->size();
  return read_decrypted(*text, length);
}

Result<Vault, VaultError> decrypt_vault_in_place(const VaultKey& key, DecodedHeader& header) {
  auto length = open_vault_text_in_place(key, header.nonce, header.associatedData, header.ciphertext);
  if (!length.ok()) {
    wipe_and_free(header.ciphertext);
    return err(length.error());
  }
  return read_decrypted(header.ciphertext, *length);
}

void migrate_schema_1(Vault& vault) {
  for (Entry& entry : vault.entries) {
    // An empty legacy projectId is dropped like an empty url: appended, it
    // would name no project and make the vault fail validation for good.
    move_legacy_into(entry.projectId, entry.projectIds);
    move_legacy_into(entry.url, entry.urls);
  }
  vault.schemaVersion = 2;
}

}  // namespace quillory::vault
