// The board model: powered on before main, it plays the camera, the VDMA's two channels,
// the display and the frame clock over the simulated memory device, and switches the
// board off once every camera frame has reached the display.
#include "board_model.h"

#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "board_clock.h"
#include "board_registers.h"
#include "host_runtime.h"
#include "camera.h"
#include "camera_source.h"
#include "console_file.h"
#include "display.h"
#include "display_observer.h"
#include "frame_clock.h"
#include "frame_sink.h"
#include "queued_sink.h"
#include "sink_factory.h"
#include "sink_files.h"
#include "model_hooks.h"
#include "physical_memory.h"
#include "progress_line.h"
#include "results_hook.h"
#include "results_sink.h"
#include "results_staging.h"
#include "settings.h"
#include "vdma_channel.h"
#include "xaxivdma.h"

namespace board {
namespace {

constexpr int kConfigErrorStatus = 2;
constexpr int kSinkErrorStatus = 3;

// Set once SIGINT or SIGTERM is taken, from the first moment of power-on; a handler may
// set it on any thread, so the flag is a lock-free atomic rather than a plain sig_atomic_t.
std::atomic<bool> g_switch_off_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler sets it");

class BoardModel : public FrameClock::Channels {
 public:
  void power_on(const Settings &settings) {
    settings_ = settings;
    clock_ = std::make_unique<FrameClock>(settings.clock, *this);
    if (settings.fault == Fault::memory_device) {
      remove_memory_device();
    } else {
      const std::string failed = create_memory_device();
      if (!failed.empty()) throw ConfigError("cannot create the memory device: " + failed);
      refuse_window(settings.fault);
      power_on_registers();
    }
    accel::refuse_allocations(settings.fault == Fault::shared_alloc);
    // Every sink and the camera pass before any file is created or truncated, so a
    // refused run leaves the user's files as they were. The display check forks, so
    // it comes before the camera's decoder starts threads.
    check_sink("BOARD_HDMI", settings.hdmi);
    check_sink("BOARD_VMEM", settings.vmem);
    if (!settings.console.empty()) check_sink("BOARD_CONSOLE", {SinkKind::raw, settings.console, {}});
    check_sink("BOARD_RESULTS", settings.results);
    Camera::Setup camera;
    camera.frames = settings.frames;
    camera.loop = settings.at_end == AtEnd::loop;
    camera.watched = settings.hdmi.kind == SinkKind::window || settings.vmem.kind == SinkKind::window;
    camera.own_pace = !lockstep() && settings.pace == Pace::clip;
    camera_ = std::make_unique<Camera>([this] { return open_source(); }, camera);
    hold_at_end_ = settings.at_end == AtEnd::hold;
    progress_line().enable(isatty(STDERR_FILENO));
    // Switched off before anything was written: the files stay untouched too.
    if (switch_off_requested()) power_off();
    if (!settings.console.empty()) open_console(settings.console);
    progress_line().relay_console();
    std::unique_ptr<FrameSink> hdmi, vmem, results;
    try {
      hdmi = open_sink("BOARD_HDMI", settings.hdmi, SinkContent::picture);
      vmem = open_sink("BOARD_VMEM", settings.vmem, SinkContent::plane);
      results = open_sink("BOARD_RESULTS", settings.results, SinkContent::results);
    } catch (const SwitchedOff &) {
      // Switched off while a pipe waited for its reader: nothing was written.
      power_off();
    }
    camera_frame_.resize(kPictureBytes);
    // A recorded clip's frames are stamped at its own rate when every one is shown once;
    // a live clock shows them at the display's.
    const FrameRate rate = lockstep() ? camera_->source().frame_rate() : FrameRate{};
    display_ = std::make_unique<Display>(
        start_sink(std::move(hdmi), "BOARD_HDMI", settings.hdmi, SinkContent::picture, rate),
        start_sink(std::move(vmem), "BOARD_VMEM", settings.vmem, SinkContent::plane, rate));
    DisplayObserver *observer = display_observer();
    if (observer) observer->started(settings.camera);
    results_ = std::make_unique<ResultsStaging>(
        start_sink(std::move(results), "BOARD_RESULTS", settings.results, SinkContent::results, rate),
        observer);
    if (settings.clock_for_viewer) say_why_realtime();
  }

  // The program's results hook, on its thread.
  bool results_on() const { return results_ && results_->on(); }
  ResultsStaging &results() { return *results_; }

  void start_clock() { clock_->start(settings_.clock == ClockMode::realtime && memory_base()); }

  bool lockstep() const { return settings_.clock == ClockMode::lockstep; }

  // Lockstep: a wait costs no real time, only the model's.
  void wait(uint64_t nanoseconds) {
    if (clock_) clock_->wait(nanoseconds);
  }

  uint64_t time_ns() const { return clock_ ? clock_->time_ns(displayed()) : 0; }

  // Lockstep: the program's poll makes the channel's frame start.
  void poll(uint16_t direction) {
    if (!memory_base()) return;
    if (direction == XAXIVDMA_READ)
      clock_->display_poll();
    else if (direction == XAXIVDMA_WRITE)
      clock_->camera_poll();
  }

  // Realtime: a channel's current store changes only at a frame clock edge. A poll that
  // would read what the same channel's last poll read, in the same frame period, sleeps
  // until the next edge instead of spinning; its read then gives what a spin would have
  // seen first.
  void await_edge(uint16_t direction) {
    if (direction != XAXIVDMA_WRITE && direction != XAXIVDMA_READ) return;
    const Channel &ch = direction == XAXIVDMA_WRITE ? kWriteChannel : kReadChannel;
    clock_->await_edge(direction == XAXIVDMA_WRITE,
                       [&] { return vdma_register(vdma::kParkPointer) & ch.current_mask; });
  }

  [[noreturn]] void power_off() {
    clock_->switch_off([this] { power_off_locked(0); });
    __builtin_unreachable();
  }

  // Every step a fault names comes before the first parking: the shell's bring-up, which
  // every program runs, and the program's own set-up, where shared memory is taken. Only
  // the last depends on the program; one that takes none never meets the fault, and a
  // run that seemed to pass it would have tested nothing.
  void parking_started() {
    if (parked_) return;
    parked_ = true;
    if (settings_.fault != Fault::shared_alloc || accel::refused_allocations() > 0) return;
    clock_->switch_off([this] {
      finish_sinks();
      progress_line().finish();
      fputs(refusal("BOARD_FAULT=shared-alloc: " + std::string(program_invocation_short_name) +
                    " never reaches that step (its set-up takes no shared memory)")
                .c_str(),
            stderr);
      _exit(kConfigErrorStatus);
    });
  }

  // The program ended by itself (a bring-up failure): the sink files are completed and
  // its console flushed (exit flushes only after this). A failure's message went to the
  // console; in a file, the terminal is told of it too.
  void program_exited(int status) {
    clock_->switch_off([this] {
      finish_sinks();
      progress_line().finish();
    });
    if (status == 0 || settings_.console.empty()) return;
    stderr_line(console_failure_line(program_invocation_short_name, status, settings_.console));
  }

  void toggle_pause() { clock_->toggle_pause(); }
  void step_one_frame() { clock_->step_one_frame(); }

  // Standing: held, and every sink has written what the display gave it.
  ClockState clock_state() const {
    const bool paused = clock_->paused();
    // Held only once powered on: the display is there.
    const bool standing_all = clock_->held() && display_->idle();
    const bool standing = paused && standing_all;
    return {paused, standing, camera_->captured(), camera_->clip_frames(), ended_.load() && standing_all};
  }

  CameraInfo camera_info() {
    // A looping camera replaces its source in a frame start.
    return clock_->between_frame_starts([this] {
      const std::string &camera = settings_.camera;
      const size_t slash = camera.rfind('/');
      const std::string name = camera == "synthetic" ? "synthetic scene"
                               : camera.rfind("/dev/", 0) == 0 || slash == std::string::npos
                                   ? camera
                                   : camera.substr(slash + 1);
      return CameraInfo{name, camera_->source().length(), camera_->source().frame_rate()};
    });
  }

  uint64_t captured() const { return camera_ ? camera_->captured() : 0; }
  uint64_t displayed() const { return display_ ? display_->shown() : 0; }
  Fault fault() const { return settings_.fault; }

 private:
  // The channels as the clock drives them, under its lock.
  bool display_behind() override { return behind(kReadChannel); }
  bool display_frame_start(bool only_when_behind) override {
    const int store = frame_start(kReadChannel, only_when_behind);
    if (store < 0) return false;
    display(static_cast<uint32_t>(store));
    return true;
  }
  bool camera_ready() override { return camera_->ready(); }
  void camera_frame_start(bool only_when_behind) override {
    const int store = frame_start(kWriteChannel, only_when_behind);
    if (store >= 0) capture(static_cast<uint32_t>(store));
  }
  // Switched off: a lockstep display waiting for a sink's room (which holds the clock's
  // lock) goes on, so the power-off can take the lock. The sinks are set before the
  // switch's watcher starts.
  void release_waits() override {
    if (display_) display_->stop_waiting();
    if (results_) results_->stop_waiting();
  }

  // The program's console goes to `path` from its first line on; the program has
  // written nothing yet.
  static void open_console(const std::string &path) {
    make_directories(path);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw ConfigError("BOARD_CONSOLE=" + path + ": cannot write: " + strerror(errno));
    const bool moved = dup2(fd, STDOUT_FILENO) == STDOUT_FILENO;
    const int err = errno;
    close(fd);
    if (!moved) throw ConfigError("BOARD_CONSOLE=" + path + ": cannot write: " + strerror(err));
  }

  // A viewer plays at the camera's pace unless lockstep is asked for; the user is told
  // once, in the words they gave the settings in.
  void say_why_realtime() const {
    const bool hdmi = settings_.hdmi.kind == SinkKind::window || settings_.hdmi.kind == SinkKind::http;
    const std::string viewer =
        hdmi ? "BOARD_HDMI=" + settings_.hdmi.path : "BOARD_VMEM=" + settings_.vmem.path;
    const char *lockstep = getenv(kLauncherOptions) ? "--clock lockstep" : "BOARD_CLOCK=lockstep";
    stderr_line("board: " +
                in_launcher_words(viewer +
                                  ": the frame clock is realtime, so a clip plays at its own pace (" +
                                  lockstep + ": every frame once, as fast as the program goes)") +
                "\n");
  }

  std::unique_ptr<QueuedSink> start_sink(std::unique_ptr<FrameSink> sink, const char *variable,
                                         const SinkSetting &setting, SinkContent content, FrameRate rate) {
    if (!sink) return nullptr;
    sink->set_repeatable(lockstep());
    sink->start(rate);
    return std::make_unique<QueuedSink>(std::move(sink), content, lockstep(),
                                        std::string(variable) + "=" + setting.path);
  }

  void power_on_registers() {
    const Fault f = settings_.fault;
    if (f != Fault::vdma_init) store_register(kVdmaBase + vdma::kVersion, vdma::kVersionValue);
    if (f != Fault::vtc_init) store_register(kVtcBase + vtc::kVersion, vtc::kVersionValue);
    if (f != Fault::iic_init) store_register(kIicBase + iic::kStatus, iic::kStatusIdle);
    if (f != Fault::card_init) store_register(kIicBase + iic::kMuxPresent, 1);
    if (f != Fault::hdmi_init) store_register(kIicBase + iic::kHotPlug, 1);
    // The camera module's supplies come up switched on.
    store_register(kIicBase + iic::kExpanderConfig, iic::kExpanderAllInputs);
    store_register(kIicBase + iic::kExpanderOutput, iic::kSupplyAll);
    if (f != Fault::camera_absent) {
      store_register(kSpiBase + spi::kCoreId, spi::kCoreIdValue);
      store_register(kReceiverBase + receiver::kCoreId, receiver::kCoreIdValue);
      if (f != Fault::sensor_enable) store_register(kSpiBase + spi::kSensorId, spi::kSensorIdValue);
    }
  }

  bool camera_streaming() const {
    const bool powered =
        (load_register(kIicBase + iic::kExpanderOutput) & iic::kSupplyAll) == iic::kSupplyAll;
    const uint32_t sensor = load_register(kSpiBase + spi::kSensorState);
    const bool sensor_up = (sensor & spi::kSensorEnabled) && (sensor & spi::kSensorStreaming);
    const bool aligned =
        (load_register(kReceiverBase + receiver::kStatus) & receiver::kStatusAligned) &&
        (load_register(kReceiverBase + receiver::kControl) & receiver::kControlDecoderEnabled);
    return powered && sensor_up && aligned;
  }

  // Write-channel frame start: the camera's next frame goes where the channel points.
  void capture(uint32_t store) {
    if (!camera_streaming()) return;
    // While the write channel still goes round the stores (bring-up, before parking)
    // nothing will ever process what it writes: the source waits for the frame loop,
    // so a recorded clip is shown from its first frame in either clock.
    if (vdma_register(kWriteChannel.control) & XAXIVDMA_CR_TAIL_EN_MASK) return;
    const Transfer t = transfer_of(kWriteChannel, store);
    const uint32_t lines = t.lines_in_memory();
    if (lines < t.lines) warn_once(kWriteChannel, store, t);
    const bool in_place = t.whole_picture() && lines == t.lines && t.stride >= kPictureLineBytes;
    uint8_t *dst = in_place ? memory_base() + t.address : camera_frame_.data();
    const Camera::Filmed filmed = camera_->film(dst, in_place ? t.stride : kPictureLineBytes);
    if (!in_place)
      for (uint32_t y = 0; y < lines; y++)
        memcpy(memory_base() + t.address + y * t.stride, camera_frame_.data() + y * kPictureLineBytes,
               t.bytes);
    results_->filmed(store, filmed.camera_frame, filmed.clip_frame);
    if (filmed.fresh) last_store_ = static_cast<int>(store);
  }

  // The camera's source, telling the clock of each frame it comes to know.
  std::unique_ptr<CameraSource> open_source() {
    std::unique_ptr<CameraSource> source = open_camera_source(settings_.camera);
    source->when_frame_known([this] { clock_->camera_moved(); });
    return source;
  }

  // Read-channel frame start: the display shows what the channel reads from the store.
  void display(uint32_t store) {
    Display::Picture picture = {};
    if (display_->shows_picture()) {
      const Transfer t = transfer_of(kReadChannel, store);
      const uint32_t lines = t.lines_in_memory();
      if (lines < t.lines) warn_once(kReadChannel, store, t);
      picture = {memory_base() + t.address, t.stride, lines, t.bytes};
    }
    display_->show(picture, memory_base() + kVideoMemoryBase);
    results_->displayed(store, display_->shown() - 1);
    if (!display_->failure().empty() || !results_->failure().empty()) power_off_locked(kSinkErrorStatus);
    if (camera_->ended() && last_store_ == static_cast<int>(store)) {
      if (!hold_at_end_) power_off_locked(0);
      ended_ = true;
      clock_->stand_at_end();
    }
  }

  void warn_once(const Channel &ch, uint32_t store, const Transfer &t) {
    bool &warned = &ch == &kWriteChannel ? warned_write_ : warned_read_;
    if (warned) return;
    warned = true;
    char line[256];
    snprintf(
        line, sizeof line,
        "board: VDMA %s channel: frame store %u (0x%08x, %u lines of %u bytes, stride %u) runs past DDR; "
        "the lines beyond are not transferred\n",
        ch.name, store, t.address, t.lines, t.bytes, t.stride);
    stderr_line(line);
  }

  // Completes every sink's file; false when one has failed, after one line on each.
  bool finish_sinks() {
    if (sinks_finished_) return true;
    sinks_finished_ = true;
    bool ok = !display_ || display_->finish();
    if (results_ && !results_->finish()) ok = false;
    return ok;
  }

  [[noreturn]] void power_off_locked(int status) {
    if (!finish_sinks()) status = kSinkErrorStatus;
    // Frames of a damaged clip that the decoder could not give, or gave mended, are named
    // only when there are any.
    const long skipped = camera_ ? camera_->skipped_frames() : 0,
               damaged = camera_ ? camera_->damaged_frames() : 0;
    const std::string skips =
        (skipped > 0 ? ", " + std::to_string(skipped) + " skipped as undecodable" : "") +
        (damaged > 0 ? ", " + std::to_string(damaged) + " shown damaged" : "");
    progress_line().finish();
    const std::string results = results_ ? results_->summary(settings_.results)
                                         : ResultsStaging(nullptr, nullptr).summary(settings_.results);
    const std::string shown = display_ ? display_->summary(settings_.hdmi, settings_.vmem)
                                       : Display(nullptr, nullptr).summary(settings_.hdmi, settings_.vmem);
    fprintf(stderr, "board: power off: %llu camera frames captured%s, %llu displayed; %s%s\n",
            static_cast<unsigned long long>(captured()), skips.c_str(),
            static_cast<unsigned long long>(displayed()), shown.c_str(), results.c_str());
    fflush(stdout);
    fflush(stderr);
    // Switching the board off: no static destructor of the program runs, no thread is
    // waited for.
    _exit(status);
  }

  Settings settings_;
  std::unique_ptr<FrameClock> clock_;
  std::unique_ptr<Camera> camera_;
  std::unique_ptr<Display> display_;
  std::unique_ptr<ResultsStaging> results_;
  bool sinks_finished_ = false;
  bool hold_at_end_ = false;
  std::atomic<bool> ended_{false};  // holding the last picture
  bool parked_ = false;             // the program's thread alone
  int last_store_ = -1;
  bool warned_write_ = false, warned_read_ = false;
  std::vector<uint8_t> camera_frame_;
};

// Lives until the process ends; never destroyed under a running clock.
BoardModel &model() {
  static BoardModel *m = new BoardModel;
  return *m;
}

sigset_t switch_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

void on_switch_off_signal(int) { g_switch_off_requested.store(true); }

// A switch signal waiting to be taken, taken: every thread blocks them.
bool take_pending_switch(const timespec &within) {
  const sigset_t set = switch_signals();
  int taken;
  while ((taken = sigtimedwait(&set, nullptr, &within)) < 0 && errno == EINTR) {
  }
  if (taken > 0) g_switch_off_requested.store(true);
  return taken > 0;
}

// The switch works from the first moment of power-on: a signal before the sinks are
// opened switches the board off with every file untouched, one after reaches the
// watcher below. Every thread blocks SIGINT and SIGTERM, the libraries' threads too (they
// inherit the mask of the thread that powers on), and they are taken as they wait: so
// which thread the kernel would have chosen, and whether it ever ran a handler (the
// thread checker runs one only when that thread next calls into it, which a library's
// idle worker never does), no longer matters. The handler keeps a switch signal from
// being ignored (a script's &), and serves a thread that unblocks them.
void install_switch_off() {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_switch_off_signal;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  const sigset_t set = switch_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// Takes the switch signals once the board runs; the power-off itself is no work for a
// handler. Looks at the flag between waits, so a signal taken by a power-on wait
// (switch_off_requested) is not waited for again.
void watch_switch_off() {
  std::thread([] {
    const timespec within{0, 50 * 1000 * 1000};
    while (!g_switch_off_requested.load() && !take_pending_switch(within)) {
    }
    model().power_off();
  }).detach();
}

__attribute__((constructor)) void board_power_on() {
  // The decoders' and encoders' own log lines would add to the board's one line about a
  // file it refuses, and to the console of a program that runs; the user's choice stays.
  setenv("OPENCV_FFMPEG_LOGLEVEL", "-8", 0);
  // Freed memory stays with the process: the encoders' and muxers' buffers come and go
  // with every packet and fragment, and fresh pages would be zeroed by the kernel anew.
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  install_switch_off();
  try {
    model().power_on(read_settings());
  } catch (const ConfigError &e) {
    fputs(refusal(e.what()).c_str(), stderr);
    _exit(kConfigErrorStatus);
  } catch (const std::exception &e) {
    // A library's message may run over several lines; the first says what failed.
    const std::string what = e.what();
    fprintf(stderr, "board: cannot power on: %s\n", what.substr(0, what.find('\n')).c_str());
    _exit(kConfigErrorStatus);
  }
  on_exit([](int status, void *) { model().program_exited(status); }, nullptr);
  watch_switch_off();
  model().start_clock();
}

}  // namespace

bool switch_off_requested() { return g_switch_off_requested.load() || take_pending_switch(timespec{0, 0}); }

bool fault_active(Fault fault) { return fault != Fault::none && model().fault() == fault; }

void parking_started() { model().parking_started(); }

void frame_store_poll(uint16_t direction) {
  if (model().lockstep())
    model().poll(direction);
  else
    model().await_edge(direction);
}

unsigned char *physical_memory() { return memory_base(); }

uint32_t read_register(uint32_t physical_address) {
  return memory_base() ? load_register(physical_address) : 0;
}

void toggle_pause() { model().toggle_pause(); }
void step_one_frame() { model().step_one_frame(); }
ClockState clock_state() { return model().clock_state(); }
CameraInfo camera_info() { return model().camera_info(); }

uint64_t frames_captured() { return model().captured(); }
uint64_t frames_displayed() { return model().displayed(); }
uint64_t model_time_ns() { return model().time_ns(); }

void board_wait(uint64_t nanoseconds) { model().wait(nanoseconds); }

namespace {

// The hook's kinds, as the record names them.
ResultsRecord::Kind record_kind(results_kind_t kind) {
  switch (kind) {
    case RESULTS_CANDIDATES:
      return ResultsRecord::Kind::candidates;
    case RESULTS_BOXES:
      return ResultsRecord::Kind::boxes;
    case RESULTS_MOVING_PIXELS:
      break;
  }
  return ResultsRecord::Kind::moving_pixels;
}

}  // namespace

Fault active_fault() { return model().fault(); }

}  // namespace board

// The program's results hook (results_hook.h); nothing happens without a results file.
bool results_on(void) { return board::model().results_on(); }

void results_frame(results_kind_t kind, u32 found_in, u32 drawn_on) {
  if (results_on()) board::model().results().frame(board::record_kind(kind), found_in, drawn_on);
}

void results_candidate(unsigned x, unsigned y, int left, int top, int width, int height) {
  if (!results_on()) return;
  if (board::ResultsRecord::Finding *f = board::model().results().finding())
    *f = {static_cast<int32_t>(x), static_cast<int32_t>(y), left, top, width, height};
}

void results_box(int left, int top, int width, int height) {
  if (!results_on()) return;
  if (board::ResultsRecord::Finding *f = board::model().results().finding())
    *f = {0, 0, left, top, width, height};
}

void results_moving_pixels(unsigned count) {
  if (results_on()) board::model().results().moving_pixels(count);
}

void results_frame_done(void) {
  if (results_on()) board::model().results().frame_done();
}
