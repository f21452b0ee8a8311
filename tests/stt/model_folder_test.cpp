// The checks a neural model passes before the recognizer library sees it: the ONNX wire-format
// walk (a file cut short anywhere but between whole fields is refused), a FIFO refused without
// waiting on it, and the publisher's layout found by file names.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "stt/models/neural_model.h"
#include "stt/models/onnx_file.h"

namespace thumbdeck::stt {
namespace {

namespace fs = std::filesystem;
using speech_models::ModelKind;

// A ModelProto by hand: ir_version, a graph holding one empty node, then one metadata entry.
const std::vector<std::uint8_t> kModel = {
    0x08, 0x08,                   // 1: ir_version = 8
    0x3a, 0x02, 0x0a, 0x00,       // 7: graph { 1: node {} }
    0x72, 0x08,                   // 14: metadata_props, 8 bytes
    0x0a, 0x01, 'T',              //   key "T"
    0x12, 0x03, '3',  '9',  '!',  //   value "39!"
};
// Offsets where a whole top-level field ends: after ir_version, after the graph, at the end.
constexpr std::size_t kAfterGraph = 6;

Result<OnnxFacts> parse(const std::vector<std::uint8_t>& bytes) { return parse_onnx_model(bytes); }

TEST(OnnxWalk, AWholeModelGivesItsMetadata) {
  const Result<OnnxFacts> facts = parse(kModel);
  ASSERT_TRUE(facts) << facts.error();
  EXPECT_EQ(facts->metadata, (std::map<std::string, std::string>{{"T", "39!"}}));
}

TEST(OnnxWalk, EveryCutIsRefusedUnlessItFallsBetweenWholeFieldsAfterTheGraph) {
  for (std::size_t length = 0; length < kModel.size(); ++length) {
    const std::vector<std::uint8_t> cut(kModel.begin(), kModel.begin() + length);
    EXPECT_EQ(static_cast<bool>(parse(cut)), length == kAfterGraph) << "cut at " << length;
  }
}

TEST(OnnxWalk, MalformedFieldsAreRefused) {
  const std::vector<std::vector<std::uint8_t>> cases = {
      {0x3a, 0x05, 0x0a, 0x00},              // a length past the end of the file
      {0x3a, 0x02, 0x0a, 0x05},              // a length past the end of the graph
      {0x3a, 0x02, 0x0a, 0x00, 0x0b},        // a group (wire type 3)
      {0x3a, 0x02, 0x0a, 0x00, 0x00, 0x00},  // field number 0
      {0x3a, 0x02, 0x0a, 0x00, 0x08, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
       0x01},        // a varint longer than 64 bits
      {0x08, 0x08},  // no graph at all
  };
  for (const auto& bytes : cases) {
    EXPECT_FALSE(parse(bytes)) << "case of " << bytes.size() << " bytes";
  }
}

class ModelFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("td-model-folder-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::string& name, const std::vector<std::uint8_t>& bytes = kModel) {
    std::ofstream(dir_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }

  fs::path dir_;
};

TEST_F(ModelFolder, AFifoIsRefusedWithoutWaitingForAWriter) {
  ASSERT_EQ(::mkfifo((dir_ / "encode.onnx").c_str(), 0600), 0);
  const Result<OnnxFacts> facts = read_onnx_file(dir_ / "encode.onnx");
  ASSERT_FALSE(facts);
  EXPECT_EQ(facts.error(), "is not a regular file");
}

TEST_F(ModelFolder, ThePublishersLayoutIsFoundByNameWithInt8Preferred) {
  for (const char* name : {"preprocess.onnx", "encode.onnx", "encode.int8.onnx",
                           "uncached_decode.int8.onnx", "cached_decode.onnx", "tokens.txt"}) {
    write(name);
  }
  const std::optional<NeuralModel> model = find_publisher_model(dir_);
  ASSERT_TRUE(model);
  EXPECT_EQ(model->kind, ModelKind::Moonshine);
  EXPECT_EQ(model->label, "custom");
  EXPECT_FALSE(model->vouched);
  EXPECT_EQ(model->file("encoder").filename(), "encode.int8.onnx");
  EXPECT_EQ(model->file("uncachedDecoder").filename(), "uncached_decode.int8.onnx");
  EXPECT_EQ(model->file("cachedDecoder").filename(), "cached_decode.onnx");
}

TEST_F(ModelFolder, ATransducerWithoutItsEncoderIsStillOneAndTheCheckNamesWhatIsMissing) {
  write("decoder-epoch-99.onnx");
  write("joiner-epoch-99.onnx");
  write("tokens.txt", {'a', ' ', '0', '\n'});
  const std::optional<NeuralModel> model = find_publisher_model(dir_);
  ASSERT_TRUE(model);
  EXPECT_EQ(model->kind, ModelKind::Transducer);
  const Status checked = check_publisher_model(*model);
  ASSERT_FALSE(checked);
  EXPECT_NE(checked.error().find("encoder*.onnx is missing"), std::string::npos) << checked.error();
}

TEST_F(ModelFolder, AFolderWithoutModelFilesIsNoNeuralModel) {
  write("tokens.txt");
  write("notes.onnx");
  EXPECT_FALSE(find_publisher_model(dir_));
}

}  // namespace
}  // namespace thumbdeck::stt
