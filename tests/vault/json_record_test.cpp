/*
 * Tests read_record, which walks a JSON object or array against a RecordShape and calls back with
 * the index of each known member it meets, so the caller reads that value into its own field.
 * Sample and kSampleShape make a three-member record. read_sample returns ok or the reader's fixed
 * error message, including the one from finish's check for trailing text.
 */
#include "vault/json_record.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace quillory::vault {
namespace {

// A small record: a required text, a defaulted number and a required flag.
struct Sample {
  SecureText name;
  std::uint32_t count = 7;
  bool flag = false;
};

// Order sets both the callback index and the array position; true marks a required member, so
// count may be left out of an object.
constexpr std::array<MemberSpec, 3> kSampleMembers = {{{"name", true}, {"count", false}, {"flag", true}}};
// These two texts appear in the type and length error messages.
constexpr RecordShape kSampleShape{kSampleMembers, "struct Sample", "struct Sample with 3 elements"};

std::string read_sample(std::string_view text, Sample& out) {
  platform::JsonPullReader reader(text);
  const bool ok = read_record(reader, kSampleShape, [&](std::size_t index) {
    switch (index) {
      case 0:
        return reader.read_string(out.name);
      case 1:
        return reader.read_integer(out.count);
      default:
        return reader.read_bool(out.flag);
    }
  });
  // finish runs only after a whole record has been read, and refuses anything that follows it.
  if (!ok || !reader.finish()) return reader.error();
  return "ok";
}

struct Case {
  std::string json;
  std::string result;
};

TEST(JsonRecord, ReadsObjectAndArrayFormsWithTheFixedMessages) {
  // Byte positions are zero-based: in the last case the object fills bytes 0 to 23, a space
  // follows, and the [ at byte 25 is reported. Keys match after unescaping and with case, and a
  // known member given twice is refused while a repeated unknown one is not.
  const std::vector<Case> cases = {
      {R"({"name":"a","flag":true})", "ok"},
      {R"({"flag":true,"extra":{"x":[1,{"y":null}]},"name":"a","count":3})", "ok"},
      {R"({"na\u006de":"a","flag":true})", "ok"},
      {R"({"name":"a"})", "missing field `flag`"},
      {R"({})", "missing field `name`"},
      {R"({"Name":"a","flag":true})", "missing field `name`"},
      {R"({"name":"a","flag":true,"name":"b"})", "duplicate field `name`"},
      {R"({"name":"a","flag":true,"extra":1,"extra":2})", "ok"},
      {R"({"name":"a","count":null,"flag":true})", "invalid type: null, expected u32"},
      {R"({"name":"a","extra":[1,],"flag":true})", "expected a value at byte 23"},
      {R"(["a",3,true])", "ok"},
      {R"([])", "invalid length 0, expected struct Sample with 3 elements"},
      {R"(["a"])", "invalid length 2, expected struct Sample with 3 elements"},
      {R"(["a",3])", "invalid length 2, expected struct Sample with 3 elements"},
      {R"(["a",3,true,null,{}])", "invalid length 5, expected fewer elements in array"},
      {R"(["a",3,true,null,])", "expected a value at byte 17"},
      {R"(["a","3",true,null])", "invalid type: string, expected u32"},
      {R"("sample")", "invalid type: string, expected struct Sample"},
      {R"(null)", "invalid type: null, expected struct Sample"},
      {R"(4.5)", "invalid type: floating point, expected struct Sample"},
      {R"({"name":"a","flag":true} [])", "trailing characters at byte 25"},
  };
  for (const auto& c : cases) {
    Sample sample;
    EXPECT_EQ(read_sample(c.json, sample), c.result) << c.json;
  }
}

TEST(JsonRecord, AbsentMembersKeepTheirDefaults) {
  Sample sample;
  ASSERT_EQ(read_sample(R"(["n",12,true])", sample), "ok");
  EXPECT_EQ(sample.name.view(), "n");
  EXPECT_EQ(sample.count, 12U);
  EXPECT_TRUE(sample.flag);
  Sample defaulted;
  // count is absent from this object, so it keeps its default of 7.
  ASSERT_EQ(read_sample(R"({"flag":false,"name":""})", defaulted), "ok");
  EXPECT_EQ(defaulted.count, 7U);
  EXPECT_TRUE(defaulted.name.empty());
}

}  // namespace
}  // namespace quillory::vault
