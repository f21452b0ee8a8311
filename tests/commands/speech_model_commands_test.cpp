// The speech model commands through a whole application: the compiled-in catalogue's models,
// the choice kept in the settings file, and a catalogue file that cannot be read.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "application_fixture.h"

namespace thumbdeck {
namespace {

// The fixture adds nothing of its own; start(), call() and data_ are inherited from
// testing::ApplicationTest.
class SpeechModelCommands : public testing::ApplicationTest {};

// Keeps the id of every record whose "selected" is exactly true. The tests compare the result with
// a one-element vector, so either no selected model or two selected models fails that comparison.
std::vector<std::string> selected_ids(const Json& records) {
  std::vector<std::string> ids;
  for (const Json& record : records) {
    if (record["selected"] == true) ids.push_back(record["id"]);
  }
  return ids;
}

TEST_F(SpeechModelCommands, ListsTheCatalogueAndKeepsTheChoiceInTheSettingsFile) {
  auto app = start();
  const Reply listed = call(*app, "list_speech_models");
  ASSERT_TRUE(listed.ok) << listed.value;
  ASSERT_EQ(listed.value.size(), 3u);
  EXPECT_EQ(selected_ids(listed.value),
            std::vector<std::string>{"sherpa-onnx-moonshine-base-en-int8"});
  // The data directory starts empty, so none of the three models has been downloaded and each is
  // listed as "not-installed".
  for (const Json& record : listed.value) EXPECT_EQ(record["state"], "not-installed");

  const Reply chosen =
      call(*app, "select_speech_model", {{"id", "sherpa-onnx-moonshine-tiny-en-int8"}});
  ASSERT_TRUE(chosen.ok) << chosen.value;
  EXPECT_TRUE(chosen.value.is_null());
  EXPECT_EQ(selected_ids(call(*app, "list_speech_models").value),
            std::vector<std::string>{"sherpa-onnx-moonshine-tiny-en-int8"});
  // Reads the settings file from disk to prove the choice was written there and not only held in
  // memory.
  std::ifstream file(data_.path() / "thumbdeck-settings.json");
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_EQ(Json::parse(text.str())["speechModel"], "sherpa-onnx-moonshine-tiny-en-int8");

  // The choice survives a restart; an unknown id changes nothing.
  app.reset();
  // app.reset() destroys the first application before the second one starts on the same data
  // directory, so the selection checked below can only have come from the settings file.
  app = start();
  // An unknown id fails with an error text naming it, and the listing that follows still shows the
  // choice read back from the file.
  const Reply unknown = call(*app, "select_speech_model", {{"id", "whisper"}});
  ASSERT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.value, "Unknown speech model: whisper");
  EXPECT_EQ(selected_ids(call(*app, "list_speech_models").value),
            std::vector<std::string>{"sherpa-onnx-moonshine-tiny-en-int8"});
  const Reply removed =
      call(*app, "remove_speech_model", {{"id", "sherpa-onnx-moonshine-tiny-en-int8"}});
  EXPECT_TRUE(removed.ok) << removed.value;  // nothing there: nothing to do
}

TEST_F(SpeechModelCommands, AnUnreadableCatalogueFileMakesTheCommandsSaySo) {
  // Writes JSON that parses but that the catalogue loader rejects. The Application is then built
  // directly so that this file can be passed as its catalogue path.
  std::ofstream(data_.path() / "catalogue.json") << "{\"version\": 2}";
  Application app(PlatformServices{}, sink_, data_.path(), data_.path() / "catalogue.json");
  for (const char* command : {"list_speech_models", "download_speech_model"}) {
    // Both commands get the same {"id": "x"}, so a failure can only come from the catalogue and
    // not from the arguments.
    const Reply reply = call(app, command, {{"id", "x"}});
    ASSERT_FALSE(reply.ok);
    // rfind(prefix, 0) == 0 only checks that the reply starts with the prefix, so the loader's
    // detail after it can vary.
    EXPECT_EQ(reply.value.get<std::string>().rfind(
                  "Speech models are unavailable: The speech model catalogue is "
                  "not valid",
                  0),
              0u)
        << reply.value;
  }
}

}  // namespace
}  // namespace thumbdeck
