/*
 * Checks how keychain queries are built, and how reads, writes and deletes drive a FakeKeychain
 * that records each call with its query and status and can be made to fail a chosen call.
 * keychain_query gives only the account. plain_query adds not_synchronizable, and protected_query
 * adds data protection and the access group on top of that. write_keychain_item tries an add and
 * falls back to an update on a duplicate, and delete_keychain_item sends three removes, from the
 * most specific query to the broadest.
 */
#include "biometrics/keychain_query.h"

#include <gtest/gtest.h>

#include <vector>

#include "fakes/fake_keychain.h"

namespace quillory::biometrics {
namespace {

using fakes::FakeKeychain;
using Op = FakeKeychain::Op;
namespace status = platform::keychain_status;

// Builds SecureBytes from a literal so stored data can be compared with as_text.
SecureBytes bytes(std::string_view text) {
  return secure_bytes_from(text);
}

TEST(KeychainQuery, ServiceAndAccessGroupComeFromTheApplicationIdentity) {
  EXPECT_EQ(keychain_service(), "app.quillory.desktop.session");
  EXPECT_EQ(keychain_access_group(), "QUILLORY01.app.quillory.desktop");
}

// Each shape is checked against the one below it. plain adds only not_synchronizable. protected
// adds data_protection and access_group but still no label, and a label appears only through
// set_item_label.
TEST(KeychainQuery, TheThreeShapesAddTheirAttributesOnTopOfEachOther) {
  const platform::KeychainQuery base = keychain_query("store-mode");
  EXPECT_EQ(base.account, "store-mode");
  EXPECT_FALSE(base.not_synchronizable);
  EXPECT_FALSE(base.data_protection);
  EXPECT_FALSE(base.access_group);
  EXPECT_FALSE(base.label);
  EXPECT_FALSE(base.biometry_access_control);

  const platform::KeychainQuery plain = plain_query("store-mode");
  EXPECT_TRUE(plain.not_synchronizable);
  EXPECT_FALSE(plain.data_protection);
  EXPECT_FALSE(plain.access_group);

  const platform::KeychainQuery guarded = protected_query("vault-key");
  EXPECT_EQ(guarded.account, "vault-key");
  EXPECT_TRUE(guarded.not_synchronizable);
  EXPECT_TRUE(guarded.data_protection);
  EXPECT_EQ(guarded.access_group, "QUILLORY01.app.quillory.desktop");
  EXPECT_FALSE(guarded.label);

  EXPECT_EQ(set_item_label(plain, "Quillory").label, "Quillory");
}

TEST(ReadKeychainItem, GivesTheBytesOrTheStatus) {
  FakeKeychain keychain;
  auto missing = read_keychain_item(keychain, plain_query("reauth-days"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), status::kItemNotFound);

  // The second argument of put, as of item, picks the data-protected store (true) or the plain one
  // (false); the delete test shows this with one account in both.
  keychain.put("reauth-days", false, SecureBytes{});
  auto empty = read_keychain_item(keychain, plain_query("reauth-days"));
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty()) << "an empty item reads as zero bytes";

  // Only the Copy call fails here while the item still exists, so the error seen is the injected
  // status rather than kItemNotFound.
  keychain.fail_call(Op::Copy, 1, status::kInteractionNotAllowed);
  auto refused = read_keychain_item(keychain, plain_query("reauth-days"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), status::kInteractionNotAllowed);
}

TEST(WriteKeychainItem, AddsANewItem) {
  FakeKeychain keychain;
  EXPECT_EQ(
      write_keychain_item(keychain, bytes("legacy"), set_item_label(plain_query("store-mode"), "Quillory")),
      status::kSuccess);
  auto item = keychain.item("store-mode");
  ASSERT_TRUE(item);
  EXPECT_EQ(as_text(item->data), "legacy");
  EXPECT_EQ(item->label, "Quillory");
  EXPECT_TRUE(item->not_synchronizable);
}

// The add fails with kDuplicateItem and the update reuses the add's query, label included, so it
// can only match an item whose label also matches.
TEST(WriteKeychainItem, ADuplicateIsUpdatedWithTheSameQuery) {
  FakeKeychain keychain;
  keychain.put("store-mode", false, bytes("legacy"), "Quillory");
  const auto query = set_item_label(plain_query("store-mode"), "Quillory");
  EXPECT_EQ(write_keychain_item(keychain, bytes("biometry"), query), status::kSuccess);
  EXPECT_EQ(as_text(keychain.item("store-mode")->data), "biometry");

  const auto calls = keychain.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].op, Op::Add);
  EXPECT_EQ(calls[0].status, status::kDuplicateItem);
  EXPECT_EQ(calls[1].op, Op::Update);
  EXPECT_EQ(calls[1].query.label, "Quillory") << "the label is part of the match";
  EXPECT_EQ(calls[1].query.account, "store-mode");
}

// The stored item carries another label, so the update's query matches nothing: the duplicate
// status is not returned, the update's kItemNotFound is, and the old data stays.
TEST(WriteKeychainItem, AnswersTheUpdatesStatusWhenTheDuplicateDoesNotMatch) {
  FakeKeychain keychain;
  keychain.put("store-mode", false, bytes("legacy"), "Someone else");
  EXPECT_EQ(
      write_keychain_item(keychain, bytes("biometry"), set_item_label(plain_query("store-mode"), "Quillory")),
      status::kItemNotFound);
  EXPECT_EQ(as_text(keychain.item("store-mode")->data), "legacy");
}

// A failure other than a duplicate is returned as it is, and nothing is stored.
TEST(WriteKeychainItem, AnswersTheAddsFailure) {
  FakeKeychain keychain;
  keychain.fail_call(Op::Add, 1, status::kNotAvailable);
  EXPECT_EQ(write_keychain_item(keychain, bytes("x"), plain_query("store-mode")), status::kNotAvailable);
  EXPECT_TRUE(keychain.items().empty());
}

// The removes go protected (data protection and access group), then plain (not_synchronizable
// only), then the base query with neither, so an item is reached whichever attributes it was
// stored with.
TEST(DeleteKeychainItem, RemovesFromBothStoresWithProtectedThenPlainThenBaseQuery) {
  FakeKeychain keychain;
  // Different fill bytes, 1 and 2, keep the two stores' items for the same account apart.
  keychain.put("vault-key", true, SecureBytes(32, 1), "Quillory Unlock Key", keychain_access_group());
  keychain.put("vault-key", false, SecureBytes(32, 2));
  keychain.put("store-mode", false, bytes("legacy"));
  delete_keychain_item(keychain, "vault-key");
  EXPECT_FALSE(keychain.item("vault-key", true));
  EXPECT_FALSE(keychain.item("vault-key", false));
  EXPECT_TRUE(keychain.item("store-mode")) << "other accounts stay";

  const auto calls = keychain.calls();
  ASSERT_EQ(calls.size(), 3u);
  for (const auto& call : calls) EXPECT_EQ(call.op, Op::Remove);
  EXPECT_TRUE(calls[0].query.data_protection);
  EXPECT_TRUE(calls[0].query.access_group);
  EXPECT_TRUE(calls[1].query.not_synchronizable);
  EXPECT_FALSE(calls[1].query.data_protection);
  EXPECT_FALSE(calls[2].query.not_synchronizable);
  EXPECT_FALSE(calls[2].query.data_protection);
}

// Even with refuse_data_protection set on the fake, deleting an account that has no item leaves
// the one other item in place, and no remove reports kSuccess.
TEST(DeleteKeychainItem, AnAccountThatExistsNowhereChangesNothing) {
  FakeKeychain keychain;
  keychain.put("store-mode", false, bytes("legacy"));
  keychain.refuse_data_protection();
  delete_keychain_item(keychain, "vault-key");
  EXPECT_EQ(keychain.items().size(), 1u);
  for (const auto& call : keychain.calls()) EXPECT_NE(call.status, status::kSuccess);
}

}  // namespace
}  // namespace quillory::biometrics
