// The focused window in sway's tree, as GET_TREE gives it: where the focus can sit (a tiled or
// floating window, a workspace, a split container) and what a window may lack.
#include <gtest/gtest.h>

#include "platform/linux/sway_ipc.h"

namespace thumbdeck {
namespace {

// A tree with one output and workspace holding `window` tiled and a floating "other".
Json tree_with(const Json& window, bool workspace_focused = false) {
  const Json other = {{"id", 9},         {"type", "floating_con"}, {"focused", false},
                      {"app_id", "mpv"}, {"name", "video"},        {"pid", 900}};
  const Json workspace = {{"id", 3},
                          {"type", "workspace"},
                          {"focused", workspace_focused},
                          {"nodes", Json::array({window})},
                          {"floating_nodes", Json::array({other})}};
  const Json output = {{"id", 2}, {"type", "output"}, {"nodes", Json::array({workspace})}};
  return {{"id", 1}, {"type", "root"}, {"nodes", Json::array({output})}};
}

TEST(SwayTree, TheFocusedWindow) {
  const Json foot = {{"id", 7},          {"type", "con"},          {"focused", true},
                     {"app_id", "foot"}, {"name", "bash in foot"}, {"pid", 4242}};
  const auto app = sway_focused_window(tree_with(foot));
  ASSERT_TRUE(app);
  EXPECT_EQ(app->name, "foot");
  EXPECT_EQ(app->window_title, "bash in foot");
  EXPECT_EQ(app->window_id, 7u);
  EXPECT_EQ(app->pid, 4242);

  struct Case {
    const char* what;
    Json window;
    bool workspace_focused;
    std::optional<std::string> name;
    std::optional<int> pid;
  };
  const Case cases[] = {
      {"XWayland: the class, no app id",
       {{"id", 7},
        {"focused", true},
        {"app_id", nullptr},
        {"window_properties", {{"class", "XTerm"}}},
        {"name", nullptr},
        {"pid", 51}},
       false,
       "XTerm",
       51},
      {"a pid of 0 is none",
       {{"id", 7}, {"focused", true}, {"app_id", "foot"}, {"pid", 0}},
       false,
       "foot",
       std::nullopt},
      {"a pid that is no number",
       {{"id", 7}, {"focused", true}, {"app_id", "foot"}, {"pid", "12"}},
       false,
       "foot",
       std::nullopt},
      {"a negative pid",
       {{"id", 7}, {"focused", true}, {"app_id", "foot"}, {"pid", -5}},
       false,
       "foot",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto found = sway_focused_window(tree_with(c.window, c.workspace_focused));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, c.name);
    EXPECT_EQ(found->pid, c.pid);
  }
}

TEST(SwayTree, NoWindowWhereTheFocusHoldsNone) {
  const Json unfocused = {{"id", 7}, {"focused", false}, {"app_id", "foot"}, {"pid", 4242}};
  // An empty workspace, or a split container holding windows, has the focus.
  EXPECT_FALSE(sway_focused_window(tree_with(unfocused, /*workspace_focused=*/true)));
  const Json split = {{"id", 8},
                      {"type", "con"},
                      {"focused", true},
                      {"name", nullptr},
                      {"nodes", Json::array({unfocused})}};
  EXPECT_FALSE(sway_focused_window(tree_with(split)));
  EXPECT_FALSE(sway_focused_window(Json::parse(R"({"nodes": "not a list"})")));
  EXPECT_FALSE(sway_focused_window(Json(42)));

  // The floating window, when it is the focused one.
  Json tree = tree_with(unfocused);
  tree["nodes"][0]["nodes"][0]["floating_nodes"][0]["focused"] = true;
  EXPECT_EQ(sway_focused_window(tree)->name, "mpv");
}

}  // namespace
}  // namespace thumbdeck
