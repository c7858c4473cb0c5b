// What the program found, staged between its thread and the display. The program fills
// one record per camera frame it processed (results_hook.h); the record waits for the
// frame store it was drawn on to be displayed, for only then is its display frame known,
// and goes to the results file and to the display's observer. Per frame store the camera
// frame it holds is noted at each write-channel frame start.
#ifndef BOARD_SRC_RESULTS_STAGING_H
#define BOARD_SRC_RESULTS_STAGING_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "display_observer.h"
#include "queued_sink.h"
#include "results_sink.h"
#include "settings.h"

namespace board {

class ResultsStaging {
 public:
  // Either may be null; with neither the program's records go nowhere.
  ResultsStaging(std::unique_ptr<QueuedSink> sink, DisplayObserver *observer);

  bool on() const { return sink_ || observer_; }

  // The program's thread: a record for the camera frame in store `found_in`, drawn on
  // store `drawn_on`, its findings, then frame_done(). A record for a store that is not
  // displayed before the next one drawn on it replaces it. One record per camera frame:
  // none for a store the camera has not reached yet, none for a camera frame processed
  // again (the last one, while the board drains).
  void frame(ResultsRecord::Kind kind, uint32_t found_in, uint32_t drawn_on);
  // The next finding to fill; null once the record holds as many as it can.
  ResultsRecord::Finding *finding();
  void moving_pixels(uint32_t count);
  void frame_done();

  // Frame starts: the camera filmed camera frame `camera_frame` (clip frame
  // `clip_frame`) into `store`; the display showed `store` as display frame
  // `display_frame`.
  void filmed(uint32_t store, int64_t camera_frame, int64_t clip_frame);
  void displayed(uint32_t store, uint64_t display_frame);

  // The results file's failure while running; empty while it works.
  std::string failure() const;
  void stop_waiting();
  // Completes the file; false when it has failed, after one line.
  bool finish();
  // "; results: ..." for the power-off line, empty without a results setting.
  std::string summary(const SinkSetting &setting) const;

 private:
  // Per frame store: the camera frame it holds and the record drawn on it that waits
  // for the display. Allocated once.
  struct Pending {
    int64_t camera_frame = -1, clip_frame = -1;
    bool waiting = false;
    ResultsRecord record;
  };
  std::unique_ptr<QueuedSink> sink_;
  DisplayObserver *observer_;
  std::unique_ptr<Pending[]> pending_;
  // Filled by the program's thread alone.
  std::unique_ptr<ResultsRecord> staged_;
  uint32_t staged_found_in_ = 0, staged_drawn_on_ = 0;
  int64_t last_recorded_ = -1;  // the camera frame of the last record staged
  std::mutex mu_;               // pending_, between the program's thread and the frame starts
};

}  // namespace board

#endif
