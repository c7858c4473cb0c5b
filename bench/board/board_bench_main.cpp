// The board benchmark's table: each of ours beside its peer, then the recording rows
// as frames per second, only those that ran.
#include <cstdio>
#include <cstring>
#include <string>

#include "board_bench.h"
#include "peer_table.h"

namespace {

using boardbench::kDisplayed;

// A figure, or "-" for a row that did not run (a filter left it out).
std::string cell(double value, const char *format, int width) {
  char text[32];
  if (value > 0)
    snprintf(text, sizeof text, format, width, value);
  else
    snprintf(text, sizeof text, "%*s", width, "-");
  return text;
}

// Prints `header` before the first line of a table, so a table none of whose rows ran
// prints nothing.
struct Table {
  const char *header;
  bool started = false;
  void line(const std::string &text) {
    if (!started) fputs(header, stdout);
    started = true;
    fputs(text.c_str(), stdout);
  }
};

// The whole-run rows, only those that ran: the start-up beside a program of the
// library's core alone, each program beside its floor, the vision library's video writer and FFmpeg's tool
// as frames per second, and a realtime minute beside lockstep.
void print_recording(const bench::PeerTableReporter &r) {
  char text[256];
  Table start_up{"\nstart-up, one frame       ms   core only      ratio\n"};
  for (const char *program : {"hellocam", "movecam"}) {
    const std::string run = std::string("start_up/") + program + "/iterations:31/manual_time";
    if (!r.has(run)) continue;
    snprintf(text, sizeof text, "%-18s %10.1f %11.1f %10.2f\n", program, r.ms(run),
             r.counter(run, "core_only_ms"), r.counter(run, "ratio"));
    start_up.line(text);
  }

  struct Row {
    const char *program, *run, *floor, *writer, *alone;
  };
  const Row rows[] = {
      {"movecam, both sinks", "clip_to_mp4/movecam", "clip_floor/two_sinks", "clip_library_writer/two_sinks",
       "clip_to_mp4/movecam_no_sinks"},
      {"blobcam, both sinks", "clip_to_mp4/blobcam", "clip_floor/two_sinks", "clip_library_writer/two_sinks",
       "clip_to_mp4/blobcam_no_sinks"},
      {"facecam, HDMI sink", "clip_to_mp4/facecam", "clip_floor/hdmi_sink", "clip_library_writer/hdmi_sink",
       "clip_to_mp4/facecam_no_sinks"},
  };
  const auto fps = [&](const char *name) {
    const std::string manual = std::string(name) +
                               "/iterations:" + (std::strstr(name, "library_writer") ? "1" : "2") +
                               "/manual_time";
    return r.has(manual) ? kDisplayed / (r.ms(manual) / 1e3) : 0.0;
  };
  Table recording{
      "\nlockstep clip to .mp4    frames/s      floor lib writer   no sinks   floor/ours     ours/lib\n"};
  for (const Row &row : rows) {
    const double ours = fps(row.run), floor = fps(row.floor), writer = fps(row.writer),
                 alone = fps(row.alone);
    if (ours == 0) continue;
    recording.line(std::string(row.program) + std::string(22 - std::strlen(row.program), ' ') +
                   cell(ours, " %*.1f", 10) + cell(floor, " %*.1f", 10) + cell(writer, " %*.1f", 10) +
                   cell(alone, " %*.1f", 10) + cell(floor / ours, " %*.2f", 12) +
                   cell(writer > 0 ? ours / writer : 0, " %*.2f", 12) + "\n");
  }

  // Beside FFmpeg's own tool: the time of the whole run over its time for the same clip
  // (ours shows six frames more, the last one again while the ring drains).
  struct ToolRow {
    const char *program, *run, *tool;
  };
  const ToolRow tool_rows[] = {
      {"movecam, HDMI", "clip_to_mp4/movecam_hdmi", "ffmpeg_floor/hdmi_output"},
      {"blobcam, HDMI", "clip_to_mp4/blobcam_hdmi", "ffmpeg_floor/hdmi_output"},
      {"facecam, HDMI", "clip_to_mp4/facecam", "ffmpeg_floor/hdmi_output"},
      {"movecam, both sinks", "clip_to_mp4/movecam", "ffmpeg_floor/two_outputs"},
      {"blobcam, both sinks", "clip_to_mp4/blobcam", "ffmpeg_floor/two_outputs"},
  };
  const auto manual = [](const char *name) { return std::string(name) + "/iterations:2/manual_time"; };
  Table tool{"\nlockstep clip to .mp4    frames/s     ffmpeg  ours/ffmpeg   CPU ms/frame  ffmpeg CPU ms\n"};
  for (const ToolRow &row : tool_rows) {
    if (!r.has(manual(row.run)) || !r.has(manual(row.tool))) continue;
    const double ours = fps(row.run), theirs = r.counter(manual(row.tool), "fps");
    snprintf(text, sizeof text, "%-22s %10.1f %10.1f %12.2f %14.2f %14.2f\n", row.program, ours, theirs,
             r.ms(manual(row.run)) / r.ms(manual(row.tool)), r.counter(manual(row.run), "cpu_ms_per_frame"),
             r.counter(manual(row.tool), "cpu_ms_per_frame"));
    tool.line(text);
  }

  Table minute{
      "\nrealtime minute        median fps    dropped CPU ms/displayed       lockstep's      ratio\n"};
  for (const char *program : {"movecam", "blobcam", "facecam"}) {
    const std::string realtime =
                          std::string("camera_minute/") + program + "_realtime/iterations:1/manual_time",
                      lockstep =
                          std::string("camera_minute/") + program + "_lockstep/iterations:1/manual_time";
    if (!r.has(realtime)) continue;
    const double rt = r.counter(realtime, "cpu_ms_per_displayed"),
                 ls = r.has(lockstep) ? r.counter(lockstep, "cpu_ms_per_displayed") : 0;
    snprintf(text, sizeof text, "%-22s %10.2f %10.0f %16.2f", program,
             r.counter(realtime, "median_total_fps"),
             r.counter(realtime, "hdmi_dropped") + r.counter(realtime, "vmem_dropped"), rt);
    minute.line(text + cell(ls, " %*.2f", 16) + cell(ls > 0 ? rt / ls : 0, " %*.2f", 10) + "\n");
  }
}

}  // namespace

int main(int argc, char **argv) {
  // The vision library's own threads, and the camera's, would hide the per-core cost.
  sched_getaffinity(0, sizeof boardbench::g_given_cores, &boardbench::g_given_cores);
  bench::run_on_one_core();
  const std::vector<bench::PeerRow> rows = {
      {"camera conversion", "camera_conversion", "", "camera_conversion_peer"},
      {"video camera frame", "video_camera_frame", "", "video_camera_frame_peer"},
      {"video frame via BGR", "video_camera_frame_bgr", "", "video_camera_frame_peer"},
      {"clip scaling", "clip_scaling", "", "clip_scaling_peer"},
      {"  beside FFmpeg's", "clip_scaling", "", "clip_scaling_general"},
      {"display conversion", "display_conversion", "", "display_conversion_peer"},
      {"bring-up (ms per run)", "bring_up/lockstep/iterations:5/manual_time", "",
       "bring_up/realtime/iterations:3/manual_time"},
  };
  bench::PeerTableReporter reporter(rows, print_recording);
  return bench::run_benchmarks(argc, argv, reporter);
}
