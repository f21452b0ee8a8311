// Round-trip identity over the corpus of hand-written files and over generated variations.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "formats/jsonc.h"
#include "formats/toml_document.h"
#include "generated_inputs.h"

namespace thumbdeck {
namespace {

std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::vector<std::filesystem::path> corpus(const char* tool) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(THUMBDECK_CORPUS_DIR) / tool)) {
    files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(CorpusRoundTrip, GeminiFiles) {
  const auto files = corpus("gemini");
  ASSERT_GE(files.size(), 10u);
  for (const auto& path : files) {
    SCOPED_TRACE(path.filename().string());
    const std::string text = read_bytes(path);
    auto document = JsoncDocument::parse(text);
    ASSERT_TRUE(document.ok()) << document.error();
    EXPECT_EQ(document->render(), text);
  }
}

TEST(CorpusRoundTrip, CodexFiles) {
  const auto files = corpus("codex");
  ASSERT_GE(files.size(), 10u);
  for (const auto& path : files) {
    SCOPED_TRACE(path.filename().string());
    const std::string text = read_bytes(path);
    auto document = TomlDocument::parse(text);
    ASSERT_TRUE(document.ok()) << document.error();
    EXPECT_EQ(document->render(), text);
    EXPECT_TRUE(validate_toml(text).ok());
  }
}

TEST(GeneratedRoundTrip, GeminiVariations) {
  sample::Dice dice(20240601);
  for (int i = 0; i < 300; ++i) {
    const sample::GeminiStyle style = sample::random_gemini_style(dice);
    const std::string text = sample::generate_gemini(dice, dice.below(12), style).text;
    SCOPED_TRACE(text);
    auto document = JsoncDocument::parse(text);
    ASSERT_TRUE(document.ok()) << document.error();
    EXPECT_EQ(document->render(), text);
  }
}

TEST(GeneratedRoundTrip, CodexVariations) {
  sample::Dice dice(20240602);
  for (int i = 0; i < 300; ++i) {
    const sample::CodexStyle style = sample::random_codex_style(dice);
    const std::string text = sample::generate_codex(dice, dice.below(5), style);
    SCOPED_TRACE(text);
    auto document = TomlDocument::parse(text);
    ASSERT_TRUE(document.ok()) << document.error();
    EXPECT_EQ(document->render(), text);
    EXPECT_TRUE(validate_toml(text).ok()) << validate_toml(text).error();
  }
}

}  // namespace
}  // namespace thumbdeck
