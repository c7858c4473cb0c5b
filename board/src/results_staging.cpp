/*
 * Joins a record the program fills with the frame numbers it lacks, and passes it on once its
 * picture is shown. The program's thread fills staged_ without the lock; frame_done() adds the
 * camera and clip frame that filmed() noted for the source store and copies the record to the
 * entry of the store drawn on. displayed() adds the display frame, tells the observer and queues
 * the record for the sink.
 */
#include "results_staging.h"

#include "board_registers.h"
#include "display.h"
#include "progress_line.h"

namespace board {

ResultsStaging::ResultsStaging(std::unique_ptr<QueuedSink> sink, DisplayObserver *observer)
    : sink_(std::move(sink)), observer_(observer) {
  // With neither a sink nor an observer nothing is allocated. filmed() and displayed() then return
  // early, but the program's calls use staged_ unchecked and need on() to be true.
  if (!on()) return;
  staged_ = std::make_unique<ResultsRecord>();
  pending_ = std::make_unique<Pending[]>(vdma::kMaxStartAddresses);
}

void ResultsStaging::frame(ResultsRecord::Kind kind, uint32_t found_in, uint32_t drawn_on) {
  staged_->kind = kind;
  staged_->count = 0;
  staged_->moving_pixels = 0;
  staged_found_in_ = found_in;
  staged_drawn_on_ = drawn_on;
}

ResultsRecord::Finding *ResultsStaging::finding() {
  if (staged_->count == ResultsRecord::kMaxFindings) return nullptr;
  return &staged_->findings[staged_->count++];
}

void ResultsStaging::moving_pixels(uint32_t count) { staged_->moving_pixels = count; }

void ResultsStaging::frame_done() {
  std::lock_guard<std::mutex> lock(mu_);
  if (staged_drawn_on_ >= vdma::kMaxStartAddresses || staged_found_in_ >= vdma::kMaxStartAddresses) return;
  const Pending &found = pending_[staged_found_in_];
  // Both numbers start at -1, so a store not yet filmed stops here; once camera frame 7 is
  // recorded, 7 again or an earlier one does too.
  if (found.camera_frame <= last_recorded_) return;
  last_recorded_ = found.camera_frame;
  staged_->camera_frame = found.camera_frame;
  staged_->clip_frame = found.clip_frame;
  Pending &p = pending_[staged_drawn_on_];
  staged_->copy_to(p.record);
  p.waiting = true;
}

void ResultsStaging::filmed(uint32_t store, int64_t camera_frame, int64_t clip_frame) {
  if (!pending_ || store >= vdma::kMaxStartAddresses) return;
  std::lock_guard<std::mutex> lock(mu_);
  pending_[store].camera_frame = camera_frame;
  pending_[store].clip_frame = clip_frame;
}

void ResultsStaging::displayed(uint32_t store, uint64_t display_frame) {
  if (!pending_ || store >= vdma::kMaxStartAddresses) return;
  std::lock_guard<std::mutex> lock(mu_);
  Pending &p = pending_[store];
  const bool found = p.waiting;
  // Cleared so that a store shown twice delivers its record once.
  p.waiting = false;
  p.record.display_frame = display_frame;
  // Runs with mu_ held, so the observer must not call back into filmed(), displayed() or
  // frame_done().
  if (observer_) observer_->shown(p.record.display_frame, p.camera_frame, found ? &p.record : nullptr);
  if (!found || !sink_) return;
  if (uint8_t *record = sink_->acquire()) {
    p.record.copy_to(*reinterpret_cast<ResultsRecord *>(record));
    sink_->commit();
  }
}

std::string ResultsStaging::failure() const { return sink_ ? sink_->failure() : ""; }

void ResultsStaging::stop_waiting() {
  if (sink_) sink_->stop_waiting();
}

bool ResultsStaging::finish() {
  if (!sink_) return true;
  const std::string failure = sink_->finish();
  if (failure.empty()) return true;
  stderr_line("board: " + failure + "\n");
  return false;
}

std::string ResultsStaging::summary(const SinkSetting &setting) const {
  // The results file is named only when there is one.
  if (setting.kind == SinkKind::none) return "";
  return "; results: " + sink_summary(sink_.get(), setting, "records");
}

}  // namespace board
