/*
 * Checks that Reply turns each form of answer into one JSON envelope for its sink, and that a
 * Reply delivers exactly once. The first answer wins, later ones are dropped, and an unanswered
 * Reply refuses when destroyed. Answers racing from eight threads still deliver one envelope.
 * Recorder copies each envelope's text into a vector so the count and contents can be checked.
 */
#include "platform/call.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace quillory::platform {
namespace {

struct Recorder {
  std::vector<std::string> envelopes;
  Reply reply() {
    // The envelope's text is copied into a std::string while the callback runs.
    return Reply([this](SecureText e) { envelopes.emplace_back(e.view()); });
  }
};

TEST(Reply, EachFormBecomesItsEnvelope) {
  Recorder r;
  r.reply().resolve(nullptr);
  r.reply().resolve_json_text(R"({"schemaVersion":2})");
  r.reply().reject({{"code", "locked"}, {"message", "vault is locked"}});
  r.reply().refuse("command nope not found");
  ASSERT_EQ(r.envelopes.size(), 4u);
  EXPECT_EQ(r.envelopes[0], R"({"ok":true,"value":null})");
  EXPECT_EQ(r.envelopes[1], R"({"ok":true,"value":{"schemaVersion":2}})");
  // Keys come out sorted, "error" before "ok", as nlohmann::json's default object orders them.
  EXPECT_EQ(r.envelopes[2], R"({"error":{"code":"locked","message":"vault is locked"},"ok":false})");
  EXPECT_EQ(nlohmann::json::parse(r.envelopes[3])["refusal"], "command nope not found");
}

TEST(Reply, OnlyTheFirstAnswerIsDelivered) {
  Recorder r;
  {
    Reply reply = r.reply();
    reply.resolve(true);
    reply.refuse("late");
    EXPECT_TRUE(reply.answered());
  }
  ASSERT_EQ(r.envelopes.size(), 1u);
  EXPECT_EQ(r.envelopes[0], R"({"ok":true,"value":true})");
}

TEST(Reply, ADroppedReplyRefusesSoThePageNeverWaitsForever) {
  Recorder r;
  { Reply reply = r.reply(); }
  ASSERT_EQ(r.envelopes.size(), 1u);
  EXPECT_TRUE(nlohmann::json::parse(r.envelopes[0]).contains("refusal"));
}

TEST(Reply, RacingAnswersFromThreadsDeliverExactlyOne) {
  std::atomic<int> delivered{0};
  Reply reply([&](SecureText) { ++delivered; });
  std::vector<std::thread> threads;
  // Each of eight threads resolves with its own index. Only one envelope reaches the sink, from
  // whichever thread gets there first.
  for (int i = 0; i < 8; ++i) threads.emplace_back([&reply, i] { reply.resolve(i); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(delivered.load(), 1);
}

}  // namespace
}  // namespace quillory::platform
