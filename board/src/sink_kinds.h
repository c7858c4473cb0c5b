// The kinds of sink the factory opens that live in files of their own, and the picture
// as the viewing sinks show it.
#ifndef BOARD_SRC_SINK_KINDS_H
#define BOARD_SRC_SINK_KINDS_H

#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "frame_sink.h"
#include "settings.h"

namespace board {

// The picture as BGR for sinks that show it (into `bgr`); a plane stays grey unless
// `colour`.
const cv::Mat &viewable(const cv::Mat &frame, SinkContent content, bool colour, cv::Mat &bgr);

// The window sink, once check_sink has found that a window can be opened.
std::unique_ptr<FrameSink> open_window_sink(const char *variable, SinkContent content);

// Whether a window can be opened here; empty when it can, otherwise why not.
std::string window_unavailable();

// The HTTP sink's check (it takes its listening address, so nothing else can before the
// run) and the sink itself. In a build without the HTTP library both refuse it.
void check_http_sink(const char *variable, const SinkSetting &setting);
std::unique_ptr<FrameSink> open_http_sink(const char *variable, const SinkSetting &setting,
                                          SinkContent content);

// The video file sink (.avi, .mp4, .mkv); `h264` is for the H.264 of .mp4 and .mkv.
std::unique_ptr<FrameSink> open_video_sink(const std::string &variable, const std::string &path,
                                           SinkContent content, const H264Setting &h264 = {});

// The results file (.jsonl, or .csv when `csv`).
std::unique_ptr<FrameSink> open_results_sink(const std::string &variable, const std::string &path, bool csv);

}  // namespace board

#endif
