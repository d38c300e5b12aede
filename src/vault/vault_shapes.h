// The members of every vault record, written once: in declaration order, each
// with its JSON name, whether a read requires it, and the record field it
// fills. The readers of both inputs (the file text and the save_vault
// argument) walk these tables with the same code, so they cannot drift apart.
//
// RecordTable<R>::members is a tuple of Member<R, Field>; the helpers below
// derive what the readers need from it: the RecordShape of json_record.h, a
// member chosen by position at run time, and the positions in byte order of
// the names (the order in which a JsonDocument presents members).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "vault/json_record.h"
#include "vault/records.h"

namespace quillory::vault {

enum class Presence : std::uint8_t {
  Required,  // a read fails without it
  Optional,  // may be absent: the field keeps its default
  Legacy,    // read from schema-1 vaults, never written (optional when read)
};

template <class Record, class Field>
struct Member {
  std::string_view name;
  Presence presence;
  Field Record::*field;
};
// Spelled out for compilers without deduction from aggregate initialisation.
template <class Record, class Field>
Member(std::string_view, Presence, Field Record::*) -> Member<Record, Field>;

template <class Record>
struct RecordTable;

template <>
struct RecordTable<Entry> {
  static constexpr std::string_view expecting = "struct Entry";
  static constexpr std::string_view length_text = "struct Entry with 19 elements";
  static constexpr std::tuple members{
      Member{"id", Presence::Required, &Entry::id},
      Member{"title", Presence::Required, &Entry::title},
      Member{"username", Presence::Required, &Entry::username},
      Member{"password", Presence::Required, &Entry::password},
      Member{"urls", Presence::Optional, &Entry::urls},
      Member{"url", Presence::Legacy, &Entry::url},
      Member{"notes", Presence::Optional, &Entry::notes},
      Member{"totpSecret", Presence::Optional, &Entry::totpSecret},
      Member{"customFields", Presence::Required, &Entry::customFields},
      Member{"tags", Presence::Required, &Entry::tags},
      Member{"categoryId", Presence::Required, &Entry::categoryId},
      Member{"projectIds", Presence::Optional, &Entry::projectIds},
      Member{"projectId", Presence::Legacy, &Entry::projectId},
      Member{"passwordChangedAt", Presence::Optional, &Entry::passwordChangedAt},
      Member{"passwordHistory", Presence::Optional, &Entry::passwordHistory},
      Member{"deletedAt", Presence::Optional, &Entry::deletedAt},
      Member{"favorite", Presence::Optional, &Entry::favorite},
      Member{"createdAt", Presence::Required, &Entry::createdAt},
      Member{"updatedAt", Presence::Required, &Entry::updatedAt},
  };
};

template <>
struct RecordTable<CustomField> {
  static constexpr std::string_view expecting = "struct CustomField";
  static constexpr std::string_view length_text = "struct CustomField with 3 elements";
  static constexpr std::tuple members{
      Member{"label", Presence::Required, &CustomField::label},
      Member{"value", Presence::Required, &CustomField::value},
      Member{"hidden", Presence::Required, &CustomField::hidden},
  };
};

template <>
struct RecordTable<PasswordHistoryItem> {
  static constexpr std::string_view expecting = "struct PasswordHistoryItem";
  static constexpr std::string_view length_text = "struct PasswordHistoryItem with 2 elements";
  static constexpr std::tuple members{
      Member{"password", Presence::Required, &PasswordHistoryItem::password},
      Member{"changedAt", Presence::Required, &PasswordHistoryItem::changedAt},
  };
};

template <>
struct RecordTable<Category> {
  static constexpr std::string_view expecting = "struct Category";
  static constexpr std::string_view length_text = "struct Category with 4 elements";
  static constexpr std::tuple members{
      Member{"id", Presence::Required, &Category::id},
      Member{"name", Presence::Required, &Category::name},
      Member{"icon", Presence::Optional, &Category::icon},
      Member{"sortOrder", Presence::Required, &Category::sortOrder},
  };
};

template <>
struct RecordTable<Project> {
  static constexpr std::string_view expecting = "struct Project";
  static constexpr std::string_view length_text = "struct Project with 6 elements";
  static constexpr std::tuple members{
      Member{"id", Presence::Required, &Project::id},
      Member{"name", Presence::Required, &Project::name},
      Member{"client", Presence::Optional, &Project::client},
      Member{"notes", Presence::Optional, &Project::notes},
      Member{"createdAt", Presence::Required, &Project::createdAt},
      Member{"updatedAt", Presence::Required, &Project::updatedAt},
  };
};

template <>
struct RecordTable<GeneratorSettings> {
  static constexpr std::string_view expecting = "struct GeneratorSettings";
  // Every member has a default, so the record never fails for being short
  // and has no length text.
  static constexpr std::string_view length_text = "";
  static constexpr std::tuple members{
      Member{"length", Presence::Optional, &GeneratorSettings::length},
      Member{"lower", Presence::Optional, &GeneratorSettings::lower},
      Member{"upper", Presence::Optional, &GeneratorSettings::upper},
      Member{"digits", Presence::Optional, &GeneratorSettings::digits},
      Member{"symbols", Presence::Optional, &GeneratorSettings::symbols},
      Member{"excludeAmbiguous", Presence::Optional, &GeneratorSettings::excludeAmbiguous},
  };
};

template <>
struct RecordTable<Settings> {
  static constexpr std::string_view expecting = "struct Settings";
  static constexpr std::string_view length_text = "struct Settings with 10 elements";
  static constexpr std::tuple members{
      Member{"autoLockMinutes", Presence::Required, &Settings::autoLockMinutes},
      Member{"clipboardClearSeconds", Presence::Optional, &Settings::clipboardClearSeconds},
      Member{"theme", Presence::Optional, &Settings::theme},
      Member{"revealSeconds", Presence::Optional, &Settings::revealSeconds},
      Member{"backupsToKeep", Presence::Optional, &Settings::backupsToKeep},
      Member{"generator", Presence::Optional, &Settings::generator},
      Member{"showMascot", Presence::Optional, &Settings::showMascot},
      Member{"fontSize", Presence::Optional, &Settings::fontSize},
      Member{"biometricReauthDays", Presence::Optional, &Settings::biometricReauthDays},
      Member{"askToEnableTouchId", Presence::Optional, &Settings::askToEnableTouchId},
  };
};

template <>
struct RecordTable<Vault> {
  static constexpr std::string_view expecting = "struct Vault";
  static constexpr std::string_view length_text = "struct Vault with 5 elements";
  static constexpr std::tuple members{
      Member{"schemaVersion", Presence::Optional, &Vault::schemaVersion},  // absent: schema 1
      Member{"categories", Presence::Required, &Vault::categories},
      Member{"projects", Presence::Required, &Vault::projects},
      Member{"entries", Presence::Required, &Vault::entries},
      Member{"settings", Presence::Required, &Vault::settings},
  };
};

// A type with a member table: read and written as a JSON record.
template <class T>
concept VaultRecord = requires {
  RecordTable<T>::members;
};

template <VaultRecord Record>
inline constexpr std::size_t kMemberCount =
    std::tuple_size_v<std::remove_const_t<decltype(RecordTable<Record>::members)>>;

// Member number I of Record, in declaration order.
template <VaultRecord Record, std::size_t I>
inline constexpr const auto& kMember = std::get<I>(RecordTable<Record>::members);

template <VaultRecord Record>
inline constexpr auto kMemberSpecs = std::apply(
    [](const auto&... member) {
      return std::array<MemberSpec, sizeof...(member)>{
          MemberSpec{member.name, member.presence == Presence::Required}...};
    },
    RecordTable<Record>::members);

// The members' positions sorted by name in byte order.
template <VaultRecord Record>
inline constexpr auto kByteOrder = [] {
  std::array<std::size_t, kMemberCount<Record>> order{};
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [](std::size_t a, std::size_t b) {
    return kMemberSpecs<Record>[a].name < kMemberSpecs<Record>[b].name;
  });
  return order;
}();

template <VaultRecord Record>
inline constexpr RecordShape kShape{kMemberSpecs<Record>, RecordTable<Record>::expecting,
                                    RecordTable<Record>::length_text, kByteOrder<Record>};

// Calls visit(member) for member number `index` and returns its result;
// false for a position past the last member.
template <VaultRecord Record, class Visit>
[[nodiscard]] bool visit_member(std::size_t index, Visit&& visit) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    bool result = false;
    (void)((index == I && (result = visit(kMember<Record, I>), true)) || ...);
    return result;
  }
  (std::make_index_sequence<kMemberCount<Record>>{});
}

}  // namespace quillory::vault
