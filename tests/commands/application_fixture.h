// A whole application over a data directory of the test's own, without gamepad or input
// facilities (its engine thread never starts), and a call into its dispatcher.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/application.h"
#include "support/temp_dir.h"

namespace thumbdeck::testing {

struct NullSink final : EventSink {
  void emit(const std::string&, const Json&) override {}
};

class ApplicationTest : public ::testing::Test {
 protected:
  // Builds the application and runs its setup, keeping its start-up report off the output.
  std::unique_ptr<Application> start() {
    auto app = std::make_unique<Application>(PlatformServices{}, sink_, data_.path());
    ::testing::internal::CaptureStderr();
    const Status status = app->setup();
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(status) << status.error();
    return app;
  }
  static Reply call(Application& app, const std::string& name, Json args = Json::object()) {
    return app.dispatcher().dispatch(name, args);
  }

  NullSink sink_;
  TempDir data_;
};

}  // namespace thumbdeck::testing
