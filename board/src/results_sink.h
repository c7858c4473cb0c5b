// What a program found in one frame, as the results file records it: filled by the
// program's hook calls, completed with the frame numbers by the model, written by the
// results sink's worker.
#ifndef BOARD_SRC_RESULTS_SINK_H
#define BOARD_SRC_RESULTS_SINK_H

#include <cstdint>
#include <cstddef>
#include <cstring>
#include <string>

#include "frame_rate.h"

namespace board {

struct ResultsRecord {
  enum class Kind : uint32_t { candidates, boxes, moving_pixels };
  // blobcam's box table; facecam's candidate list holds at most 127.
  static constexpr uint32_t kMaxFindings = 500;
  struct Finding {
    int32_t x, y;                      // a candidate's corner in the 89 x 71 image
    int32_t left, top, width, height;  // the rectangle drawn, in picture coordinates
  };

  int64_t camera_frame = 0;  // the picture's camera frame, from 0
  int64_t clip_frame = 0;    // the source's frame the camera filmed in it, from 0
  uint64_t display_frame = 0;
  Kind kind = Kind::candidates;
  uint32_t moving_pixels = 0;
  uint32_t count = 0;  // findings, at most kMaxFindings
  Finding findings[kMaxFindings];

  // The bytes in use, so that a record is copied without its unused tail.
  std::size_t used_bytes() const { return offsetof(ResultsRecord, findings) + count * sizeof(Finding); }
  void copy_to(ResultsRecord &to) const { memcpy(static_cast<void *>(&to), this, used_bytes()); }
};

// A program's records as lines of the file: JSON Lines, or the CSV form (one row per
// finding, a row with an empty kind for a frame with none). A record's time is its camera
// frame's at `camera_rate`, the rate the sinks stamp the camera frames at.
class ResultsFormat {
 public:
  ResultsFormat(const std::string &program, bool csv, FrameRate camera_rate = {});
  // The record's line(s), newlines included, appended to `line`; `line` holds
  // longest_record() bytes without growing.
  void append(const ResultsRecord &record, std::string &line) const;
  std::size_t longest_record() const;
  bool csv() const { return csv_; }

 private:
  std::string program_;  // quoted as the form needs
  bool csv_;
  FrameRate rate_;
};

// The CSV form's first line.
inline constexpr const char kResultsCsvHeader[] =
    "camera_frame,clip_frame,time,display_frame,program,kind,x,y,w,h,value\n";

}  // namespace board

#endif
