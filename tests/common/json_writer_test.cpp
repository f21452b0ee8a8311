// The hand-written JSON text must read the same as the tree's dump of the same values.
#include "common/json_writer.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "common/json.h"
#include "common/reply.h"

namespace thumbdeck {
namespace {

// Runs fill on a writer that appends to a local string, and returns that string.
std::string written(const std::function<void(JsonWriter&)>& fill) {
  std::string out;
  JsonWriter writer(out);
  fill(writer);
  return out;
}

TEST(JsonWriter, StringsAreEscapedAsTheTreeDumpsThem) {
  // The cases cover escapes, control characters, multi-byte UTF-8, a slash (left unescaped) and
  // DEL. Each must match the tree's dump byte for byte.
  const std::string cases[] = {
      "",
      "plain",
      "quote \" and backslash \\",
      "tab\tnew\nline\rfeed\f\b",
      "\x01\x1f",
      "caf\xc3\xa9 🎮",
      "slash / stays",
      "\x7f delete",
  };
  for (const std::string& text : cases) {
    EXPECT_EQ(written([&](JsonWriter& w) { w.string(text); }), to_json_text(Json(text))) << text;
  }
  // Broken UTF-8 becomes U+FFFD and the text stays valid JSON.
  const std::string broken = written([](JsonWriter& w) {
    // The literal is split after \xff because otherwise the following b would be read as another
    // hex digit of the same escape. A lone invalid byte and an unfinished multi-byte sequence each
    // become one U+FFFD.
    w.string(
        "a\xff"
        "b\xe2\x82");
  });
  EXPECT_EQ(Json::parse(broken),
            "a\xef\xbf\xbd"
            "b\xef\xbf\xbd");
}

TEST(JsonWriter, NumbersReadBackExactlyAndWholeDoublesStayFloating) {
  // Whole values such as 1.0 must print as the tree prints them, and 0.30000000000000004 needs all
  // its digits to parse back to the same double.
  const double cases[] = {0.0, 1.0, -0.5, 0.1, 1e-5, 1e300, -3.0517578125e-05, 0.30000000000000004};
  for (const double value : cases) {
    const std::string text = written([&](JsonWriter& w) { w.number(value); });
    EXPECT_EQ(text, Json(value).dump()) << value;
    EXPECT_EQ(Json::parse(text).get<double>(), value);
  }
  // Infinity has no JSON form and is written as null.
  EXPECT_EQ(written([](JsonWriter& w) { w.number(std::numeric_limits<double>::infinity()); }),
            "null");
  // The largest 64-bit unsigned value is written exactly and not through a double.
  EXPECT_EQ(written([](JsonWriter& w) { w.number(std::uint64_t{18446744073709551615u}); }),
            "18446744073709551615");
  EXPECT_EQ(written([](JsonWriter& w) { w.number(-7); }), "-7");
}

TEST(JsonWriter, NestedContainersAndOptionals) {
  const std::string text = written([](JsonWriter& w) {
    // The calls chain, and the writer puts in the commas between members and elements itself. An
    // empty optional writes null.
    w.begin_object().key("a").begin_array();
    w.number(1).begin_object().end_object().begin_array().end_array().null();
    w.end_array()
        .key("b")
        .optional(std::optional<std::string>("x"))
        .key("c")
        .optional(std::optional<int>())
        .key("d")
        .boolean(false)
        .end_object();
  });
  EXPECT_EQ(text, R"({"a":[1,{},[],null],"b":"x","c":null,"d":false})");
}

TEST(ReplyRecord, ReadyTextIsCarriedAsTheValue) {
  const JsonText text = std::make_shared<const std::string>(R"({"a":[1]})");
  // success_text carries text that is already JSON, and reply_record inserts it unchanged as the
  // value.
  EXPECT_EQ(reply_record(Reply::success_text(text)), R"({"ok":true,"value":{"a":[1]}})");
}

}  // namespace
}  // namespace thumbdeck
