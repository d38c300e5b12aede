/*
 * Seals a vault and puts it in vault.json, always under the data directory's lock.
 * lock_data_dir_for_write prepares the directory and takes the lock. seal_locked then looks at the
 * stored file, updates password histories against it, forces schema 2, validates and seals, all
 * without writing. put_sealed_vault last checks for cancellation, optionally backs up the old file
 * and replaces it atomically. write_locked runs the two in one hold and clears the session's
 * pending backup once one has been taken.
 */
#include "vault/write_vault.h"

#include <cerrno>
#include <cstdio>
#include <unordered_map>

#include "vault/backups.h"
#include "vault/base64.h"
#include "vault/data_dir.h"
#include "vault/data_dir_lock.h"
#include "vault/durable_write.h"
#include "vault/header.h"
#include "vault/open_vault.h"
#include "vault/sealing.h"
#include "vault/validate.h"
#include "vault/vault_json.h"

namespace quillory::vault {

using platform::FileKind;

namespace {

// The front of a history is the newest item, so trimming to this count drops the oldest from the
// back.
constexpr std::size_t kMaxHistoryItems = 10;

// Days since 1970-01-01 to a civil date (proleptic Gregorian calendar).
void civil_from_days(std::int64_t z, std::int64_t& year, unsigned& month, unsigned& day) {
  // Shifting by 719468 days makes day zero 0000-03-01, so each leap day falls at the end of a
  // computed year. Example: z = 0 gives era 4, doe 135080, yoe 369, doy 306, mp 10, which comes
  // out as 1970-01-01.
  z += 719468;
  // An era is 400 years, or 146097 days; subtracting 146096 makes the division round down for
  // negative z.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Year of era, 0 to 399, with corrections for the leap days every 4, 100 and 400 years.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months are counted from March; every five months span 153 days, which the (5 * doy + 2) / 153
  // form encodes.
  const unsigned mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  // January and February sit at the end of the March-based year, so they belong to the next civil
  // year.
  year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
}

// The history upkeep needs the stored vault: read, parse and open it with the
// session's key. nullopt (with no error) when it is sealed under another key.
Result<std::optional<Vault>, VaultError> read_stored_vault(platform::FileSys& files,
                                                           const std::filesystem::path& data_dir,
                                                           const VaultKey& key) {
  // Unlike AuthFailed, any error here, including a damaged header, fails the save, so an
  // unreadable stored file is never replaced.
  auto bytes = read_vault_file(files, data_dir);
  if (!bytes.ok()) return err(bytes.error());
  auto header = parse_vault_header(*bytes);
  if (!header.ok()) return err(header.error());
  auto stored = decrypt_vault_in_place(key, *header);
  if (!stored.ok()) {
    if (stored.error() == VaultError::AuthFailed) return std::optional<Vault>();
    return err(stored.error());
  }
  return std::optional<Vault>(std::move(stored).value());
}

}  // namespace

std::string utc_timestamp_text(const platform::WallTime& time) {
  // Clamping to zero keeps seconds and in_day non-negative. For example, 90061 seconds gives day 1
  // and in_day 3661, which is 1970-01-02T01:01:01Z.
  const std::int64_t seconds = time.seconds < 0 ? 0 : time.seconds;
  std::int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  civil_from_days(seconds / 86400, year, month, day);
  const std::int64_t in_day = seconds % 86400;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ", static_cast<long long>(year),
                month, day, static_cast<long long>(in_day / 3600), static_cast<long long>(in_day / 60 % 60),
                static_cast<long long>(in_day % 60));
  return buffer;
}

void update_password_histories(Vault& vault, const Vault& stored, std::string_view now_text) {
  // The first stored entry with each id wins, as a linear search would find it.
  std::unordered_map<std::string_view, const Entry*> stored_by_id;
  // The views point into `stored`, which outlives the map. emplace ignores a later duplicate id,
  // so the first entry stays.
  stored_by_id.reserve(stored.entries.size());
  for (const Entry& e : stored.entries) stored_by_id.emplace(e.id.view(), &e);

  for (Entry& entry : vault.entries) {
    const auto found = stored_by_id.find(entry.id.view());
    if (found == stored_by_id.end()) continue;
    const Entry& old = *found->second;
    // An unchanged password adds no history and leaves passwordChangedAt as the page sent it.
    if (old.password == entry.password) continue;

    // If the page already put the old password at the front, adding it again would duplicate it.
    if (entry.passwordHistory.empty() || entry.passwordHistory.front().password != old.password) {
      // When the stored change time is missing or not RFC 3339, the entry's createdAt dates the
      // old password instead.
      const bool old_time_valid = old.passwordChangedAt && is_rfc3339(old.passwordChangedAt->view());
      std::vector<PasswordHistoryItem> history;
      history.reserve(entry.passwordHistory.size() + 1);
      history.push_back({old.password, old_time_valid ? *old.passwordChangedAt : old.createdAt});
      for (PasswordHistoryItem& item : entry.passwordHistory) history.push_back(std::move(item));
      entry.passwordHistory = std::move(history);
    }
    // For example, ten items plus the new front item make eleven, and the oldest is dropped.
    if (entry.passwordHistory.size() > kMaxHistoryItems) entry.passwordHistory.resize(kMaxHistoryItems);
    // A valid time from the page is kept; only an absent or invalid one gets the current time.
    if (!entry.passwordChangedAt || !is_rfc3339(entry.passwordChangedAt->view())) {
      entry.passwordChangedAt = Text(now_text);
    }
  }
}

namespace {

// What a write does when vault.json is already there.
enum class WhenPresent : std::uint8_t { Replace, Refuse };

bool given_up(const StorageEnv& env) {
  // A cancellation callback need not be set; an empty one never gives up.
  return env.lock_wait.cancelled && env.lock_wait.cancelled();
}

// The look at vault.json, the history upkeep against the stored vault, the
// validation and the sealing, inside the caller's hold of the data
// directory's lock. Nothing is written.
Result<SealedVault, VaultError> seal_locked(const StorageEnv& env, const std::filesystem::path& data_dir,
                                            const SessionKey& session, Vault vault,
                                            WhenPresent when_present) {
  platform::FileSys& files = env.files;

  bool file_exists = false;
  // lstat does not follow links, so a link or a directory at the name is Damaged, not read
  // through. With Refuse, anything at the name is AlreadyExists whatever its kind.
  if (auto st = files.lstat(data_dir / kVaultFileName); st.ok()) {
    if (when_present == WhenPresent::Refuse) return err(VaultError::AlreadyExists);
    if (st->kind != FileKind::Regular) return err(VaultError::Damaged);
    file_exists = true;
  } else if (st.error() != ENOENT) {
    // Only ENOENT counts as no file; any other lstat failure stops the write as Io.
    return err(VaultError::Io);
  }

  // History upkeep runs only against an existing file. A read failure aborts, while a file sealed
  // under another key is replaced without upkeep.
  if (file_exists) {
    auto stored = read_stored_vault(files, data_dir, session.key());
    if (!stored.ok()) return err(stored.error());
    if (stored->has_value()) update_password_histories(vault, **stored, utc_timestamp_text(env.clock.now()));
  }
  // Set before validation, so the validated vault is exactly the one serialized.
  vault.schemaVersion = 2;
  if (!validate_vault(vault).ok()) return err(VaultError::InvalidData);

  // The same salt text goes into the associated data and the header, so the sealed text is bound
  // to these parameters and this salt.
  const std::string salt_text = encode_base64(session.salt().span());
  const std::string associated_data = build_associated_data(session.params, salt_text);
  auto sealed = seal_vault_text(session.key(), associated_data, serialize_vault(vault), env.random);
  if (!sealed.ok()) return err(sealed.error());
  SealedVault result{build_header_text(session.params, salt_text, sealed->nonce, sealed->sealed), file_exists,
                     vault.settings.backupsToKeep};
  // The nonce and ciphertext buffers are wiped once the header text has been built from them.
  sealed->nonce.wipe();
  wipe_and_free(sealed->sealed);
  // Checked after sealing: an oversized result fails here before anything reaches the disk.
  if (result.file_text.size() > kMaxVaultFileBytes) return err(VaultError::InvalidData);
  return result;
}

// Sealing and the disk work in one hold of the lock: the stored file that
// the history upkeep reads, the backup and the file replaced are one and the
// same. The session's backup, once taken, is no longer pending.
Result<bool, VaultError> write_locked(const StorageEnv& env, const DataDirLock& held,
                                      const std::filesystem::path& data_dir, SessionKey& session, Vault vault,
                                      WhenPresent when_present) {
  auto sealed = seal_locked(env, data_dir, session, std::move(vault), when_present);
  if (!sealed.ok()) return err(sealed.error());
  auto written = put_sealed_vault(env, held, data_dir, *sealed, session.backupPending);
  // The pending backup is cleared only when a file was replaced and no warning came back, so a
  // failed backup is tried again on the next write.
  if (written.ok() && sealed->replaces_file && !*written) session.backupPending = false;
  return written;
}

Result<bool, VaultError> write_vault_file(const StorageEnv& env, const std::filesystem::path& data_dir,
                                          SessionKey& session, Vault vault, WhenPresent when_present) {
  auto held = lock_data_dir_for_write(env, data_dir);
  if (!held.ok()) return err(held.error());
  return write_locked(env, *held, data_dir, session, std::move(vault), when_present);
}

}  // namespace

Result<DataDirLock, VaultError> lock_data_dir_for_write(const StorageEnv& env,
                                                        const std::filesystem::path& data_dir) {
  // The data directory is prepared first: the lock file lives in it.
  if (auto dir = prepare_data_dir(env.files, data_dir); !dir.ok()) return err(dir.error());
  return DataDirLock::acquire(env.files, data_dir, env.lock_wait);
}

Result<SealedVault, VaultError> seal_vault_for_write(const StorageEnv& env, const DataDirLock& /*held*/,
                                                     const std::filesystem::path& data_dir,
                                                     const SessionKey& session, Vault vault) {
  // The caller must keep holding the lock until put_sealed_vault, so the file read here is the one
  // backed up and replaced.
  return seal_locked(env, data_dir, session, std::move(vault), WhenPresent::Replace);
}

Result<bool, VaultError> put_sealed_vault(const StorageEnv& env, const DataDirLock& held,
                                          const std::filesystem::path& data_dir, const SealedVault& sealed,
                                          bool backup_pending) {
  // The last moment to give up: from here on the disk changes.
  if (given_up(env)) return err(VaultError::Locked);
  bool backup_warning = false;
  // A failed backup does not stop the write; it comes back only as the warning.
  if (sealed.replaces_file && backup_pending) {
    backup_warning = !make_backup(env, held, data_dir, sealed.backups_to_keep).ok();
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(sealed.file_text.data());
  if (auto written = write_vault_atomically(env.files, held, data_dir, {bytes, sealed.file_text.size()});
      !written.ok()) {
    return err(written.error());
  }
  return backup_warning;
}

Result<bool, VaultError> write_vault(const StorageEnv& env, const std::filesystem::path& data_dir,
                                     SessionKey& session, Vault vault) {
  return write_vault_file(env, data_dir, session, std::move(vault), WhenPresent::Replace);
}

Result<bool, VaultError> write_vault(const StorageEnv& env, const DataDirLock& held,
                                     const std::filesystem::path& data_dir, SessionKey& session,
                                     Vault vault) {
  return write_locked(env, held, data_dir, session, std::move(vault), WhenPresent::Replace);
}

Result<VaultFileIdentity, VaultError> write_first_vault(const StorageEnv& env,
                                                        const std::filesystem::path& data_dir,
                                                        SessionKey& session, Vault vault) {
  auto held = lock_data_dir_for_write(env, data_dir);
  if (!held.ok()) return err(held.error());
  // Refuse makes anything already at vault.json fail as AlreadyExists before any reading or
  // sealing.
  auto sealed = seal_locked(env, data_dir, session, std::move(vault), WhenPresent::Refuse);
  if (!sealed.ok()) return err(sealed.error());
  // Nothing stood at the name: no backup is taken.
  auto written = put_sealed_vault(env, *held, data_dir, *sealed, /*backup_pending=*/false);
  if (!written.ok()) return err(written.error());
  // While the lock is held, vault.json holds the bytes just written.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(sealed->file_text.data());
  // The identity is a copy of the exact bytes handed to the atomic write.
  return VaultFileIdentity{{bytes, bytes + sealed->file_text.size()}};
}

}  // namespace quillory::vault
