// Sinks: what each kind writes for the displayed picture and the video memory plane.
#include "frame_sink.h"
#include "queued_sink.h"
#include "sink_factory.h"
#include "sink_kinds.h"

#include <dirent.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "program_run.h"
#include "board_registers.h"
#include "colour_conversion.h"
#include "synthetic_scene.h"
#include "temp_dir_test.h"

namespace {

using board::SinkContent;
using board::SinkKind;

class Sinks : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    for (long k = 0; k < 4; k++) {
      cv::Mat picture(board::kPictureHeight, board::kPictureWidth, CV_8UC2);
      board::render_synthetic_yuyv(k * 10, picture.data, picture.step);
      pictures_.push_back(picture);
      // Planes as the video memory holds them: rows of 2048 bytes, 1280 shown.
      cv::Mat window(board::kVideoMemoryRows, board::kVideoMemoryStride, CV_8UC1, cv::Scalar(0xEE));
      cv::Mat plane = window.colRange(0, board::kVideoMemoryCols);
      cv::randu(plane, 0, 256);
      cv::GaussianBlur(plane, plane, cv::Size(31, 31), 8);
      planes_.push_back(plane);
    }
  }

  std::unique_ptr<board::FrameSink> open(SinkKind kind, const std::string &name, SinkContent content) {
    return board::open_sink(content == SinkContent::picture ? "BOARD_HDMI" : "BOARD_VMEM",
                            {kind, dir_ + "/" + name, {}}, content);
  }
  const std::vector<cv::Mat> &frames(SinkContent c) const {
    return c == SinkContent::picture ? pictures_ : planes_;
  }

  static cv::Mat viewable(const cv::Mat &frame, SinkContent c) {
    if (c == SinkContent::plane) return frame;
    cv::Mat bgr(frame.rows, frame.cols, CV_8UC3);
    board::yuyv_to_bgr(frame.data, frame.step, bgr);
    return bgr;
  }

  std::vector<cv::Mat> pictures_, planes_;
};

TEST_F(Sinks, RawFilesHoldOnePackedFramePerDisplayedFrame) {
  struct Row {
    const char *name;
    SinkContent content;
    size_t frame_bytes;
  };
  for (const Row &r : {Row{"hdmi.yuv", SinkContent::picture, testsupport::kYuvFrameBytes},
                       Row{"vmem.gray", SinkContent::plane, testsupport::kGrayFrameBytes}}) {
    SCOPED_TRACE(r.name);
    auto sink = open(SinkKind::raw, r.name, r.content);
    for (const cv::Mat &f : frames(r.content)) sink->write(f);
    sink->finish();
    EXPECT_EQ(sink->frames(), 4u);
    const auto written = testsupport::read_frames(dir_ + "/" + r.name, r.frame_bytes);
    ASSERT_EQ(written.size(), 4u);
    for (size_t i = 0; i < written.size(); i++) {
      const cv::Mat packed = frames(r.content)[i].clone();
      EXPECT_TRUE(std::equal(written[i].begin(), written[i].end(), packed.data)) << "frame " << i;
    }
  }
}

TEST_F(Sinks, VideoFilesReopenWithEveryFrameAtTheDisplaySize) {
  for (const char *ext : {"avi", "mp4", "mkv"})
    for (SinkContent content : {SinkContent::picture, SinkContent::plane}) {
      const std::string name = std::string(content == SinkContent::picture ? "hdmi." : "vmem.") + ext;
      SCOPED_TRACE(name);
      auto sink = open(SinkKind::video, name, content);
      for (int repeat = 0; repeat < 2; repeat++)
        for (const cv::Mat &f : frames(content)) sink->write(f);
      sink->finish();
      cv::VideoCapture cap(dir_ + "/" + name, cv::CAP_FFMPEG);
      ASSERT_TRUE(cap.isOpened());
      int n = 0;
      cv::Mat frame, grey;
      double worst_error = 0;
      while (cap.read(frame)) {
        ASSERT_EQ(frame.size(), frames(content)[0].size());
        const cv::Mat expected = viewable(frames(content)[n % 4], content);
        cv::Mat e = expected;
        if (content == SinkContent::plane) cv::cvtColor(frame, frame, cv::COLOR_BGR2GRAY);
        cv::Mat diff;
        cv::absdiff(frame, e, diff);
        worst_error = std::max(worst_error, cv::mean(diff)[0]);
        n++;
      }
      EXPECT_EQ(n, 8);
      EXPECT_LT(worst_error, 6.0);  // lossy, but the same pictures
    }
}

// A picture the display hands over through the queue may be converted there, into the
// queue's buffer, which the encoder is then lent: the file is the one the sink writes
// from packed frames. It is so only for an encoder done with each frame as it takes the
// next; a frame-threaded one (Motion JPEG on several threads) is given copies.
TEST_F(Sinks, AVideoFileFromTheQueueIsTheOneWrittenFromPackedFrames) {
  struct Row {
    const char *ext;
    bool converted_on_display;
  };
  for (const Row &r : {Row{"mp4", true}, Row{"mkv", true}, Row{"avi", false}}) {
    SCOPED_TRACE(r.ext);
    const auto started = [&](const std::string &name) {
      auto sink = open(SinkKind::video, name, SinkContent::picture);
      sink->set_repeatable(true);
      sink->start(board::FrameRate{});
      return sink;
    };
    auto direct = started(std::string("direct.") + r.ext);
    for (int repeat = 0; repeat < 3; repeat++)
      for (const cv::Mat &f : pictures_) direct->write(f);
    direct->finish();

    auto queued = started(std::string("queued.") + r.ext);
    EXPECT_EQ(queued->converted_bytes() > 0, r.converted_on_display);
    board::QueuedSink queue(std::move(queued), SinkContent::picture, true, "BOARD_HDMI=queued");
    for (int repeat = 0; repeat < 3; repeat++)
      for (const cv::Mat &f : pictures_) {
        // The store's rows are further apart than the picture's.
        cv::Mat store(f.rows, f.cols + 64, CV_8UC2, cv::Scalar(0x55, 0xAA));
        f.copyTo(store.colRange(0, f.cols));
        ASSERT_TRUE(queue.hand_over(store.data, store.step));
      }
    EXPECT_EQ(queue.finish(), "");
    EXPECT_EQ(queue.written(), 12u);
    EXPECT_EQ(testsupport::read_file(dir_ + "/queued." + r.ext),
              testsupport::read_file(dir_ + "/direct." + r.ext));
  }
}

// The video memory plane goes to its encoder as a copy: only the picture is converted.
TEST_F(Sinks, OnlyThePictureIsConvertedOnTheDisplayPath) {
  for (SinkContent content : {SinkContent::picture, SinkContent::plane}) {
    auto sink = open(SinkKind::video, content == SinkContent::picture ? "hdmi.mp4" : "vmem.mp4", content);
    sink->start(board::FrameRate{});
    EXPECT_EQ(sink->converted_bytes() > 0, content == SinkContent::picture);
  }
}

// Missing parents are created, as by mkdir -p.
TEST_F(Sinks, APngDirectoryGetsOneLosslessFilePerFrame) {
  for (SinkContent content : {SinkContent::picture, SinkContent::plane}) {
    const std::string name = content == SinkContent::picture ? "new/parents/hdmi/" : "vmem/";
    auto sink = open(SinkKind::png_directory, name, content);
    for (const cv::Mat &f : frames(content)) sink->write(f);
    sink->finish();
    int files = 0;
    DIR *d = opendir((dir_ + "/" + name).c_str());
    ASSERT_NE(d, nullptr);
    while (dirent *e = readdir(d)) files += e->d_name[0] != '.';
    closedir(d);
    EXPECT_EQ(files, 4) << name;
    for (int i = 0; i < 4; i++) {
      char file[64];
      snprintf(file, sizeof file, "frame_%06d.png", i);
      const cv::Mat png = cv::imread(dir_ + "/" + name + file, cv::IMREAD_UNCHANGED);
      const cv::Mat expected = viewable(frames(content)[i], content);
      ASSERT_EQ(png.size(), expected.size()) << file;
      ASSERT_EQ(png.type(), expected.type()) << file;
      EXPECT_EQ(cv::norm(png, expected, cv::NORM_INF), 0.0) << name << file;
    }
  }
}

TEST_F(Sinks, UnwritablePlacesAreRefusedWhenTheSinkIsOpened) {
  // A directory cannot be made under a plain file.
  const std::string file = dir_ + "/plain", nowhere = file + "/missing/dir";
  testsupport::write_frames(file, {{1}});
  struct Row {
    SinkKind kind;
    std::string path;
    const char *reason;
  };
  const Row rows[] = {{SinkKind::raw, nowhere + "/x.yuv", "cannot write"},
                      {SinkKind::video, nowhere + "/x.mp4", "cannot write"},
                      {SinkKind::png_directory, file + "/frames/", "cannot create the directory"},
                      {SinkKind::raw, dir_, "cannot write"}};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.path);
    try {
      board::open_sink("BOARD_HDMI", {r.kind, r.path, {}}, SinkContent::picture);
      ADD_FAILURE() << "opened";
    } catch (const board::ConfigError &e) {
      EXPECT_NE(std::string(e.what()).find(r.reason), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find("BOARD_HDMI=" + r.path), 0u) << e.what();
    }
  }
}

// A sink that takes each frame only once the test lets it go.
class HeldSink : public board::FrameSink {
 public:
  explicit HeldSink(bool live) : FrameSink("held"), live_(live) {}
  void write(const cv::Mat &) override {
    std::unique_lock<std::mutex> lock(mu_);
    let_go_.wait(lock, [&] { return released_; });
    frames_++;
  }
  bool live() const override { return live_; }
  void release() {
    std::lock_guard<std::mutex> lock(mu_);
    released_ = true;
    let_go_.notify_all();
  }
  // Lets go after `seconds` unless released before.
  void release_after(int seconds) {
    std::unique_lock<std::mutex> lock(mu_);
    let_go_.wait_for(lock, std::chrono::seconds(seconds), [&] { return released_; });
    released_ = true;
    let_go_.notify_all();
  }

 private:
  bool live_;
  std::mutex mu_;
  std::condition_variable let_go_;
  bool released_ = false;
};

// A lockstep display waits for a recording sink's room, so nothing is lost; a live view
// drops instead, and so never holds the display back however slow it is.
TEST(QueuedSinks, InLockstepOnlyALiveSinkDropsFramesWhenItFallsBehind) {
  for (const bool live : {true, false}) {
    SCOPED_TRACE(live ? "live" : "recording");
    auto owned = std::make_unique<HeldSink>(live);
    HeldSink *sink = owned.get();
    board::QueuedSink queue(std::move(owned), SinkContent::plane, true, "BOARD_VMEM=held");
    EXPECT_EQ(queue.drops(), live);
    if (!live) {
      sink->release();
      continue;
    }
    // A queue that waited would be let go only after a long while, and drop nothing.
    std::thread watchdog([sink] { sink->release_after(60); });
    int taken = 0;
    for (int i = 0; i < 40; i++)
      if (queue.acquire()) {
        queue.commit();
        taken++;
      }
    const uint64_t dropped = queue.dropped();
    sink->release();
    watchdog.join();
    EXPECT_EQ(queue.finish(), "");
    // Sixteen buffers, and the frame being written.
    EXPECT_LE(taken, 17);
    EXPECT_EQ(dropped, 40u - taken);
    EXPECT_EQ(queue.written(), static_cast<uint64_t>(taken));
  }
}

}  // namespace
