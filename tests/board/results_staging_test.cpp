// The results staging on a sink and an observer of the test's own: which records reach
// the file, with which camera and display frames, as the camera fills frame stores, the
// program draws on them and the display shows them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "results_staging.h"

namespace {

using board::ResultsRecord;
using board::ResultsStaging;

// "camera@display" for each record written.
class KeptRecords : public board::FrameSink {
 public:
  explicit KeptRecords(std::string &kept) : FrameSink("kept"), kept_(kept) {}
  void write(const cv::Mat &frame) override {
    ResultsRecord record;
    memcpy(static_cast<void *>(&record), frame.data,
           std::min(sizeof record, frame.total() * frame.elemSize()));
    kept_ += (kept_.empty() ? "" : " ") + std::to_string(record.camera_frame) + "@" +
             std::to_string(record.display_frame);
    frames_++;
  }
  bool own_thread() const override { return false; }

 private:
  std::string &kept_;
};

// "display:camera" for each frame shown, "+" when the program said something of it.
class Noted : public board::DisplayObserver {
 public:
  void started(const std::string &) override {}
  void shown(uint64_t display_frame, int64_t camera_frame, const ResultsRecord *found) override {
    noted += (noted.empty() ? "" : " ") + std::to_string(display_frame) + ":" + std::to_string(camera_frame) +
             (found ? "+" : "");
  }
  std::string noted;
};

TEST(ResultsStaging, ARecordWaitsForItsStoreToBeShownOncePerCameraFrame) {
  // f S C: the camera filmed camera frame C into store S; r F D: the program's record of
  // the frame in store F, drawn on store D; d S N: the display showed store S as frame N.
  struct Step {
    char what;
    uint32_t a;
    int64_t b;
  };
  struct Row {
    const char *name;
    std::vector<Step> steps;
    const char *written, *noted;
  };
  const Row rows[] = {
      {"drawn on the store it was found in", {{'f', 1, 0}, {'r', 1, 1}, {'d', 1, 5}}, "0@5", "5:0+"},
      {"drawn on another store",
       {{'f', 1, 0}, {'f', 2, 1}, {'r', 1, 2}, {'d', 1, 3}, {'d', 2, 4}},
       "0@4",
       "3:0 4:1+"},
      {"replaced before its store is shown",
       {{'f', 1, 0}, {'f', 3, 1}, {'r', 1, 2}, {'r', 3, 2}, {'d', 2, 7}},
       "1@7",
       "7:-1+"},
      {"a store the camera has not reached", {{'r', 4, 4}, {'d', 4, 0}}, "", "0:-1"},
      {"a camera frame processed again",
       {{'f', 1, 0}, {'r', 1, 1}, {'d', 1, 0}, {'r', 1, 1}, {'d', 1, 1}},
       "0@0",
       "0:0+ 1:0"},
      {"stores past the last",
       {{'f', 1, 0}, {'r', 40, 1}, {'r', 1, 40}, {'d', 1, 2}, {'d', 40, 3}},
       "",
       "2:0"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    std::string written;
    Noted observer;
    ResultsStaging staging(
        std::make_unique<board::QueuedSink>(std::make_unique<KeptRecords>(written),
                                            board::SinkContent::results, true, "BOARD_RESULTS=kept"),
        &observer);
    ASSERT_TRUE(staging.on());
    for (const Step &step : row.steps) {
      if (step.what == 'f') staging.filmed(step.a, step.b, step.b);
      if (step.what == 'd') staging.displayed(step.a, static_cast<uint64_t>(step.b));
      if (step.what == 'r') {
        staging.frame(ResultsRecord::Kind::boxes, step.a, static_cast<uint32_t>(step.b));
        staging.frame_done();
      }
    }
    EXPECT_EQ(written, row.written);
    EXPECT_EQ(observer.noted, row.noted);
    EXPECT_TRUE(staging.finish());
  }
}

TEST(ResultsStaging, ARecordHoldsAsManyFindingsAsItHasRoomFor) {
  std::string written;
  ResultsStaging staging(
      std::make_unique<board::QueuedSink>(std::make_unique<KeptRecords>(written), board::SinkContent::results,
                                          true, "BOARD_RESULTS=kept"),
      nullptr);
  staging.frame(ResultsRecord::Kind::boxes, 0, 0);
  for (uint32_t k = 0; k < ResultsRecord::kMaxFindings; k++) ASSERT_NE(staging.finding(), nullptr) << k;
  EXPECT_EQ(staging.finding(), nullptr);
}

// Without a file or an observer the program's records go nowhere; the power-off line
// names a results file only when there is one.
TEST(ResultsStaging, OffWithoutAFileOrAnObserver) {
  ResultsStaging staging(nullptr, nullptr);
  EXPECT_FALSE(staging.on());
  EXPECT_EQ(staging.summary({}), "");
  EXPECT_EQ(staging.summary({board::SinkKind::jsonl, "r.jsonl", {}}), "; results: r.jsonl (not opened)");
}

}  // namespace
