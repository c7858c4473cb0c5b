#include "camera.h"

#include <exception>
#include <string>

#include "progress_line.h"

namespace board {

Camera::Camera(Open open, const Setup &setup) : open_(std::move(open)), source_(open_()), loop_(setup.loop) {
  // A still shown in a window has no end of its own: it stays up until the viewer is
  // closed. A looping camera has no end but a frame count either.
  limit_ = setup.frames > 0                               ? setup.frames
           : (setup.watched && source_->still()) || loop_ ? 0
                                                          : source_->default_frames();
  pace_ = ClipPace(source_->frame_rate(), setup.own_pace);
  const long length = source_->length();
  expected_frames_ = length > 0 && !loop_ ? pace_.camera_frames(static_cast<uint64_t>(length)) : 0;
  if (limit_ > 0 && (expected_frames_ == 0 || static_cast<uint64_t>(limit_) < expected_frames_))
    expected_frames_ = static_cast<uint64_t>(limit_);
}

Camera::Filmed Camera::film(uint8_t *dst, std::size_t stride) {
  const bool fresh = !exhausted_;
  if (fresh)
    film_next(dst, stride);
  else
    source_->redeliver(dst, stride);
  const Filmed filmed = {static_cast<int64_t>(captured_.load()) - (fresh ? 0 : 1),
                         static_cast<int64_t>(source_frames_.load()) - 1, fresh};
  if (fresh) {
    captured_++;
    progress_line().frame(captured_.load(), expected_frames_, std::chrono::steady_clock::now());
    // The source has ended once the next camera frame would need a clip frame it does
    // not have; a looping camera starts it again instead.
    const bool source_ended =
        pace_.clip_frame(captured_.load() - loop_start_) >= source_frames_ && !source_->has_next();
    exhausted_ = (limit_ > 0 && captured_.load() >= static_cast<uint64_t>(limit_)) ||
                 (source_ended && !(loop_ && start_again()));
  }
  return filmed;
}

// The source frame the pace puts before the camera's next frame, passing over those it
// has no camera frame for (a clip faster than 60 Hz), or the last one again.
void Camera::film_next(uint8_t *dst, std::size_t stride) {
  const uint64_t wanted = pace_.clip_frame(captured_.load() - loop_start_);
  if (source_frames_ > wanted) {
    source_->redeliver(dst, stride);
    return;
  }
  do {
    source_->deliver(dst, stride);
    source_frames_++;
  } while (source_frames_ <= wanted && source_->has_next());
}

// The source from its first frame again, opened anew: the next camera frame films its
// first frame. False, after one line, when it cannot be opened any more.
bool Camera::start_again() {
  std::unique_ptr<CameraSource> fresh;
  try {
    fresh = open_();
  } catch (const std::exception &e) {
    stderr_line(std::string("board: the camera cannot start again: ") + e.what() + "\n");
    return false;
  }
  skipped_before_ += source_->skipped_frames();
  damaged_before_ += source_->damaged_frames();
  source_ = std::move(fresh);
  source_frames_ = 0;
  loop_start_ = captured_.load();
  return true;
}

}  // namespace board
