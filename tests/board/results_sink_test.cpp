// The results file's two forms, line by line, and reading them back: what results_diff
// and the demo see of a run.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "program_run.h"
#include "results_file.h"
#include "results_sink.h"
#include "temp_dir_test.h"

namespace {

using board::ResultsRecord;
using Kind = ResultsRecord::Kind;

// Builds a record the way the program would leave it, with the count taken from the findings
// given. They are copied into the record's own fixed array with no bound check, so pass at most
// kMaxFindings of them. A finding is x, y, then the rectangle as left, top, width, height.
ResultsRecord record(Kind kind, int64_t camera, int64_t clip, uint64_t display,
                     std::vector<ResultsRecord::Finding> found, uint32_t moving = 0) {
  ResultsRecord r;
  r.kind = kind;
  r.camera_frame = camera;
  r.clip_frame = clip;
  r.display_frame = display;
  r.moving_pixels = moving;
  r.count = static_cast<uint32_t>(found.size());
  for (size_t i = 0; i < found.size(); i++) r.findings[i] = found[i];
  return r;
}

// A record and the exact text that each form must give for it, newlines included. JSON takes one
// line per record; CSV takes one line per finding, so two candidates make two CSV lines with the
// same leading columns.
struct Row {
  ResultsRecord record;
  const char *json, *csv;
};

// The camera at a 10 fps clip's rate, as in lockstep on it.
constexpr board::FrameRate kClipRate{10, 1};

// The records that the format test and both round trips share, built once on first use. An
// expected text changed here changes what is written to the files in those tests too.
const std::vector<Row> &rows() {
  // The last CSV column packs a candidate's x and y into one number, x * 65536 + y: 26 * 65536 +
  // 23 = 1703959. Boxes leave it empty, and moving_pixels puts its total there. A record with no
  // findings still gets one CSV row, with the kind and the columns after it empty, so that its
  // frame is not lost on reading back.
  static const std::vector<Row> r = {
      {record(Kind::candidates, 3, 3, 9, {{26, 23, 373, 331, 287, 288}, {26, 24, 373, 346, 287, 288}}),
       "{\"camera_frame\": 3, \"clip_frame\": 3, \"time\": 0.3, \"display_frame\": 9, \"program\": "
       "\"facecam\", "
       "\"candidates\": [{\"x\": 26, \"y\": 23, \"rect\": [373, 331, 287, 288]}, {\"x\": 26, \"y\": 24, "
       "\"rect\": [373, 346, 287, 288]}]}\n",
       "3,3,0.3,9,facecam,candidate,373,331,287,288,1703959\n3,3,0.3,9,facecam,candidate,373,346,287,288,"
       "1703960\n"},
      {record(Kind::candidates, 0, 0, 6, {}),
       "{\"camera_frame\": 0, \"clip_frame\": 0, \"time\": 0.0, \"display_frame\": 6, \"program\": "
       "\"facecam\", "
       "\"candidates\": []}\n",
       "0,0,0.0,6,facecam,,,,,,\n"},
      // A first frame that the whole picture moves in, to a model with nothing learnt.
      {record(Kind::boxes, 0, 0, 5, {{0, 0, 0, 0, 1272, 1020}}),
       "{\"camera_frame\": 0, \"clip_frame\": 0, \"time\": 0.0, \"display_frame\": 5, \"program\": "
       "\"facecam\", "
       "\"boxes\": [[0, 0, 1272, 1020]]}\n",
       "0,0,0.0,5,facecam,box,0,0,1272,1020,\n"},
      // A box one sampled pixel wide is listed; it draws nothing.
      {record(Kind::boxes, 1, 1, 7, {{0, 0, 396, 372, 0, 192}, {0, 0, 1056, 408, 96, 174}}),
       "{\"camera_frame\": 1, \"clip_frame\": 1, \"time\": 0.1, \"display_frame\": 7, \"program\": "
       "\"facecam\", "
       "\"boxes\": [[396, 372, 0, 192], [1056, 408, 96, 174]]}\n",
       "1,1,0.1,7,facecam,box,396,372,0,192,\n1,1,0.1,7,facecam,box,1056,408,96,174,\n"},
      {record(Kind::moving_pixels, 0, 0, 3, {}, 65761),
       "{\"camera_frame\": 0, \"clip_frame\": 0, \"time\": 0.0, \"display_frame\": 3, \"program\": "
       "\"facecam\", "
       "\"moving_pixels\": 65761}\n",
       "0,0,0.0,3,facecam,moving_pixels,,,,,65761\n"},
      // A camera that films one clip frame in several of its own (realtime).
      {record(Kind::moving_pixels, 25, 4, 31, {}, 0),
       "{\"camera_frame\": 25, \"clip_frame\": 4, \"time\": 2.5, \"display_frame\": 31, \"program\": "
       "\"facecam\", "
       "\"moving_pixels\": 0}\n",
       "25,4,2.5,31,facecam,moving_pixels,,,,,0\n"},
  };
  return r;
}

TEST(ResultsFormat, WritesEachFormLineByLine) {
  const board::ResultsFormat json("facecam", false, kClipRate), csv("facecam", true, kClipRate);
  for (const Row &row : rows()) {
    SCOPED_TRACE(row.json);
    // Fresh strings for each row, because append() adds to what the string already holds.
    std::string j, c;
    json.append(row.record, j);
    csv.append(row.record, c);
    EXPECT_EQ(j, row.json);
    EXPECT_EQ(c, row.csv);
  }
}

// A record's time is its camera frame's at the camera's rate, to the microsecond, rounded.
TEST(ResultsFormat, TheTimeIsTheCameraFramesAtTheCameraRate) {
  // Trailing zeros are dropped but one decimal stays, so 7 frames at 25 fps is 0.28 and 60 s is
  // 60.0. A rate of 0/1 counts as 60 fps: frame 60 gives 1.0. Frame 2999999 at 3000000 fps is
  // 0.99999967 s, which rounds up and must carry into the seconds. In the last case
  // 30000000000000000 * 1001 is about 3.0e19, more than 64 bits hold, so multiplying before
  // dividing would overflow.
  const struct {
    board::FrameRate rate;
    int64_t camera_frame;
    const char *time;
  } cases[] = {
      {{60, 1}, 0, "0.0"},
      {{60, 1}, 1, "0.016667"},
      {{60, 1}, 2, "0.033333"},
      {{60, 1}, 3600, "60.0"},
      {{30000, 1001}, 1, "0.033367"},
      {{30000, 1001}, 30000, "1001.0"},
      {{25, 1}, 7, "0.28"},
      {{10, 1}, 795, "79.5"},
      {{0, 1}, 60, "1.0"},
      {{24000, 1001}, 2, "0.083417"},
      // Rounded up into the next second; a long run's time, with no product past 64 bits.
      {{3000000, 1}, 2999999, "1.0"},
      {{30000, 1001}, 30000000000000000, "1001000000000000.0"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.rate.num) + "/" + std::to_string(c.rate.den) + " frame " +
                 std::to_string(c.camera_frame));
    std::string line;
    board::ResultsFormat("m", true, c.rate)
        .append(record(Kind::moving_pixels, c.camera_frame, 0, 0, {}), line);
    EXPECT_EQ(line, std::to_string(c.camera_frame) + ",0," + c.time + ",0,m,moving_pixels,,,,,0\n");
  }
}

TEST(ResultsFormat, QuotesAProgramNameAsEachFormNeedsIt) {
  // Frame 0 is at 0.0 whatever the rate, so the formats below can leave the rate to its default.
  const ResultsRecord r = record(Kind::moving_pixels, 0, 0, 3, {}, 1);
  std::string j, c;
  board::ResultsFormat("my \"cam\",2", false).append(r, j);
  board::ResultsFormat("my \"cam\",2", true).append(r, c);
  // JSON puts a backslash before each quote in the name and leaves the comma alone.
  EXPECT_EQ(j,
            "{\"camera_frame\": 0, \"clip_frame\": 0, \"time\": 0.0, \"display_frame\": 3, \"program\": \"my "
            "\\\"cam\\\",2\", \"moving_pixels\": 1}\n");
  // CSV puts the whole field in quotes, since a bare comma would split it in two, and doubles the
  // quotes inside.
  EXPECT_EQ(c, "0,0,0.0,3,\"my \"\"cam\"\",2\",moving_pixels,,,,,1\n");
}

// The longest record fits the line the sink reserves once.
TEST(ResultsFormat, TheLongestRecordFitsTheLineReservedForIt) {
  for (const bool csv : {false, true}) {
    // A long name counts towards the line as well, so the limit is asked of this format object and
    // not taken as one constant for all programs.
    const board::ResultsFormat format(std::string(200, 'p'), csv);
    ResultsRecord r = record(Kind::candidates, INT64_MAX, INT64_MAX, UINT64_MAX >> 1, {});
    // record() set the count to 0 from its empty list. It is raised by hand here, and the whole
    // array is filled with INT32_MIN, whose 11 characters are the longest text an int32_t can
    // have.
    r.count = ResultsRecord::kMaxFindings;
    for (auto &f : r.findings) f = {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
    std::string line;
    format.append(r, line);
    // An upper bound is enough: the reserved length may be larger than the record, but a longer
    // record would make the string grow again.
    EXPECT_LE(line.size(), format.longest_record()) << (csv ? "csv" : "jsonl");
  }
}

class ResultsFiles : public testsupport::TempDirTest {
 protected:
  // Writes the text byte for byte, replacing a file of the same name, and returns its path. The
  // extension in `name` matters, because read_results() tells the two forms apart by it.
  std::string write(const std::string &name, const std::string &text) const {
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before a caller reads it.
    std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
    return dir_ + "/" + name;
  }
  // The rows' records written by `program` in each form, and read back: JSON Lines, CSV.
  std::pair<std::vector<results::Frame>, std::vector<results::Frame>> round_trip(
      const std::string &program) const {
    // The CSV text starts with its header, which the reader requires as the first line; JSON Lines
    // has none.
    std::string json, csv = board::kResultsCsvHeader;
    const board::ResultsFormat jf(program, false, kClipRate), cf(program, true, kClipRate);
    for (const Row &row : rows()) {
      jf.append(row.record, json);
      cf.append(row.record, csv);
    }
    auto both = std::make_pair(results::read_results(write("a.jsonl", json)),
                               results::read_results(write("b.csv", csv)));
    // The CSV lines of one record must come back as one frame: the six records make eight CSV
    // lines but six frames. These are EXPECTs because ASSERT cannot be used in a function that
    // returns a value, so callers check the sizes again before indexing.
    EXPECT_EQ(both.first.size(), rows().size());
    EXPECT_EQ(both.second.size(), rows().size());
    return both;
  }
};

// Both forms read back to the same frames, which are the records written.
TEST_F(ResultsFiles, BothFormsReadBackToTheRecords) {
  const auto [a, b] = round_trip("facecam");
  ASSERT_EQ(a.size(), rows().size());
  ASSERT_EQ(b.size(), rows().size());
  for (size_t i = 0; i < a.size(); i++) {
    SCOPED_TRACE(rows()[i].json);
    const ResultsRecord &r = rows()[i].record;
    EXPECT_EQ(a[i].camera_frame, r.camera_frame);
    EXPECT_EQ(a[i].clip_frame, r.clip_frame);
    // Exact equality holds because the written decimals, such as 0.3 and 2.5, read as the same
    // double that the division gives. Leaving out the rate's denominator is right only while it is
    // 1.
    EXPECT_EQ(a[i].time, static_cast<double>(r.camera_frame) / kClipRate.num);
    EXPECT_EQ(a[i].display_frame, static_cast<long long>(r.display_frame));
    // count() gives the pixel total for a moving_pixels frame and the number of findings for the
    // other kinds.
    EXPECT_EQ(a[i].count(), r.kind == Kind::moving_pixels ? r.moving_pixels : r.count);
    for (uint32_t k = 0; k < r.count; k++) {
      EXPECT_EQ(a[i].findings[k].rect[0], r.findings[k].left);
      EXPECT_EQ(a[i].findings[k].rect[3], r.findings[k].height);
      // For candidates this proves that x and y survive the trip. Boxes have neither in the files,
      // so the reader must leave them at 0, as the records have them.
      EXPECT_EQ(a[i].findings[k].x, r.findings[k].x);
      EXPECT_EQ(a[i].findings[k].y, r.findings[k].y);
    }
    // The checks above look at the JSON frame alone; an empty difference extends them to the CSV
    // one.
    EXPECT_EQ(results::frame_difference(a[i], b[i]), "");
  }
}

// A program's name is any bytes; each form holds it as UTF-8 text, a byte that is no part
// of a well-formed sequence as U+FFFD, and reads back through the libraries to the same.
TEST_F(ResultsFiles, OddProgramNamesReadBackFromBothForms) {
  const std::string replaced = "\xEF\xBF\xBD";
  // Each stray byte gets a replacement of its own, not one per broken sequence: the two bytes left
  // of a cut three-byte character give two, and F4 90 80 80, which would lie past U+10FFFF, gives
  // four. The names with a line break, quotes or a comma must also survive CSV, where an unquoted
  // one would end the row or the field.
  const struct {
    std::string name, read;
  } names[] = {
      {"caf\xC3\xA9 \xE4\xB8\xAD", "caf\xC3\xA9 \xE4\xB8\xAD"},
      {"cr\rcam", "cr\rcam"},
      {"back\\/slash", "back\\/slash"},
      {"my \"cam\",2", "my \"cam\",2"},
      {"two\nlines", "two\nlines"},
      {" spaced ", " spaced "},
      {"tab\tcam\x7F", "tab\tcam\x7F"},
      {"byte\xFF", "byte" + replaced},
      {"overlong\xC0\xAF", "overlong" + replaced + replaced},
      {"surrogate\xED\xA0\x80", "surrogate" + replaced + replaced + replaced},
      {"cut\xE4\xB8", "cut" + replaced + replaced},
      {"past\xF4\x90\x80\x80", "past" + replaced + replaced + replaced + replaced},
  };
  for (const auto &n : names) {
    SCOPED_TRACE(n.read);
    const auto [a, b] = round_trip(n.name);
    // Stops here if the sizes differ, since the loop indexes both lists by the first one's size.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); i++) {
      EXPECT_EQ(a[i].program, n.read);
      EXPECT_EQ(b[i].program, n.read);
      EXPECT_EQ(results::frame_difference(a[i], b[i]), "");
    }
  }
}

// JSON written by another tool: every escape the format has reads as JSON does.
TEST_F(ResultsFiles, AStringReadsWithEveryJsonEscape) {
  const std::string line =
      "{\"camera_frame\": 1, \"clip_frame\": 1, \"time\": 0.1, \"display_frame\": 2, \"program\": "
      "\"\\u4e2d\\u00e9\\r\\n\\t\\b\\f\\/\\\\\\\"\\ud83d\\ude00\", \"moving_pixels\": 5}\n";
  const auto frames = results::read_results(write("escapes.jsonl", line));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].program, "\xE4\xB8\xAD\xC3\xA9\r\n\t\b\f/\\\"\xF0\x9F\x98\x80");
}

// The README's examples are what the writer writes, line for line, at a 10 fps clip's
// rate, and read back alike from both forms.
TEST_F(ResultsFiles, TheReadmesExamplesAreTheWritersLines) {
  std::ifstream readme(SOURCE_DIR "/README.md");
  ASSERT_TRUE(readme);
  std::string json, csv;
  bool in_csv = false;
  for (std::string line; std::getline(readme, line);) {
    // The examples are indented code blocks, so the four spaces are cut off and the newline that
    // getline removed is put back.
    if (line.rfind("    {\"camera_frame\": ", 0) == 0) json += line.substr(4) + "\n";
    // The header constant ends in a newline, and sizeof counts the terminating zero too, hence the
    // 2. This works only while the constant is an array; sizeof a pointer would give a wrong
    // length.
    if (line == "    " + std::string(board::kResultsCsvHeader, sizeof board::kResultsCsvHeader - 2))
      in_csv = true;
    // The order of these steps matters. The header line switches copying on and is then copied
    // itself, as the reader needs it. An empty line switches copying off first, since substr(4)
    // would throw on it.
    if (in_csv && line.empty()) in_csv = false;
    if (in_csv) csv += line.substr(4) + "\n";
  }
  const auto a = results::read_results(write("readme.jsonl", json));
  const auto b = results::read_results(write("readme.csv", csv));
  ASSERT_EQ(a.size(), 3u) << json;
  ASSERT_EQ(b.size(), 3u) << csv;
  EXPECT_EQ(results::frame_difference(a[0], b[0]), "");
  EXPECT_EQ(results::frame_difference(a[2], b[2]), "");
  // The frames read from the README are turned back into records and written again, so that the
  // examples are compared with the writer's output and not just found readable.
  std::string written;
  for (const results::Frame &f : a) {
    ResultsRecord r;
    // Any other kind falls through to moving_pixels; the reader has already refused a line that
    // has none of the three.
    r.kind = f.kind == "candidates" ? Kind::candidates
             : f.kind == "boxes"    ? Kind::boxes
                                    : Kind::moving_pixels;
    r.camera_frame = f.camera_frame;
    r.clip_frame = f.clip_frame;
    r.display_frame = static_cast<uint64_t>(f.display_frame);
    r.moving_pixels = static_cast<uint32_t>(f.moving_pixels);
    r.count = static_cast<uint32_t>(f.findings.size());
    for (size_t i = 0; i < f.findings.size(); i++) {
      const auto &fi = f.findings[i];
      r.findings[i] = {int32_t(fi.x),       int32_t(fi.y),       int32_t(fi.rect[0]),
                       int32_t(fi.rect[1]), int32_t(fi.rect[2]), int32_t(fi.rect[3])};
    }
    // The name comes from the example itself, so examples of different programs can stand side by
    // side.
    board::ResultsFormat(f.program, false, kClipRate).append(r, written);
  }
  EXPECT_EQ(written, json);
}

TEST_F(ResultsFiles, TheFirstDifferenceIsNamed) {
  // Reads one line back as a frame. The same file is overwritten on each call, which does not
  // disturb `base`, since the frame is returned by value.
  const auto frame = [&](const std::string &line) {
    return results::read_results(write("f.jsonl", line + "\n")).at(0);
  };
  const std::string frames = "{\"camera_frame\": 3, \"clip_frame\": 3, \"time\": 0.3, ";
  const std::string head = frames + "\"display_frame\": 9, \"program\": \"blobcam\", ";
  const auto base = frame(head + "\"boxes\": [[1, 2, 3, 4], [5, 6, 7, 8]]}");
  // Findings are numbered from 1 in the messages. The cases with an empty box list differ from
  // `base` in their boxes too, yet the camera frame, clip frame, time or display frame is what
  // must be named: those are compared before the findings.
  struct Case {
    std::string line, difference;
  } cases[] = {
      {head + "\"boxes\": [[1, 2, 3, 4], [5, 6, 7, 8]]}", ""},
      {head + "\"boxes\": [[1, 2, 3, 4], [5, 6, 7, 9]]}", "box 2: [5, 6, 7, 8] in A, [5, 6, 7, 9] in B"},
      {head + "\"boxes\": [[1, 2, 3, 4]]}", "A has 2 boxes, B has 1 box"},
      {"{\"camera_frame\": 4, \"clip_frame\": 3, \"time\": 0.3, \"display_frame\": 9, \"program\": "
       "\"blobcam\", "
       "\"boxes\": []}",
       "camera frame 3 in A, 4 in B"},
      {"{\"camera_frame\": 3, \"clip_frame\": 0, \"time\": 0.3, \"display_frame\": 9, \"program\": "
       "\"blobcam\", "
       "\"boxes\": []}",
       "clip frame 3 in A, 0 in B"},
      {"{\"camera_frame\": 3, \"clip_frame\": 3, \"time\": 0.05, \"display_frame\": 9, \"program\": "
       "\"blobcam\", "
       "\"boxes\": []}",
       "time 0.3 s in A, 0.05 s in B"},
      {frames + "\"display_frame\": 10, \"program\": \"blobcam\", \"boxes\": []}",
       "display frame 9 in A, 10 in B"},
      {head + "\"moving_pixels\": 4}", "boxes in A, moving_pixels in B"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    // `base` is A and the case's line is B, which fixes the order of the values in the message.
    EXPECT_EQ(results::frame_difference(base, frame(c.line)), c.difference);
  }
}

TEST_F(ResultsFiles, ABadFileIsOneMessageNamingItsLine) {
  const std::string frames = "{\"camera_frame\": 1, \"clip_frame\": 1, \"time\": 0.1, \"display_frame\": 2, ";
  const std::string ok = frames + "\"program\": \"movecam\", \"moving_pixels\": 5}\n";
  // A message is the part of the error text that must appear, so the directory before the file
  // name is free, as is the column number in utf8.jsonl. In float.jsonl the other fields are
  // missing as well, but the bad camera_frame is reported first. In results.txt the content is
  // good and the name alone is refused.
  struct Case {
    std::string name, text, message;
  } cases[] = {
      {"cut.jsonl", ok + "{\"camera_frame\": 2, \"disp", "cut.jsonl:2: the last line is cut short"},
      {"nokind.jsonl", frames + "\"program\": \"movecam\"}\n",
       "nokind.jsonl:1: no candidates, boxes or moving_pixels"},
      {"notime.jsonl",
       "{\"camera_frame\": 1, \"clip_frame\": 1, \"display_frame\": 2, \"program\": \"m\", "
       "\"moving_pixels\": 5}\n",
       "notime.jsonl:1: time: a number expected"},
      {"null.jsonl",
       "{\"camera_frame\": null, \"clip_frame\": 1, \"time\": 0.1, \"display_frame\": 2, \"program\": \"m\", "
       "\"moving_pixels\": 5}\n",
       "null.jsonl:1: camera_frame: a whole number expected"},
      {"text.jsonl", ok + "hello\n", "text.jsonl:2: not JSON at column 1"},
      {"float.jsonl", "{\"camera_frame\": 1.5}\n", "float.jsonl:1: camera_frame: a whole number expected"},
      {"utf8.jsonl", frames + "\"program\": \"m\xFF\", \"moving_pixels\": 5}\n",
       "utf8.jsonl:1: not JSON at column"},
      {"quote.csv", std::string(board::kResultsCsvHeader) + "1,1,0.1,2,\"movecam,moving_pixels,,,,,1\n",
       "quote.csv:2: a quoted field is not closed"},
      {"header.csv", "frame,kind\n", "header.csv:1: not the results header"},
      {"kind.csv", std::string(board::kResultsCsvHeader) + "1,1,0.1,2,movecam,blob,,,,,\n",
       "kind.csv:2: unknown kind 'blob'"},
      {"time.csv", std::string(board::kResultsCsvHeader) + "1,1,soon,2,movecam,moving_pixels,,,,,1\n",
       "time.csv:2: time: a number expected, not 'soon'"},
      {"fields.csv", std::string(board::kResultsCsvHeader) + "1,2,movecam\n",
       "fields.csv:2: 11 fields expected"},
      {"results.txt", ok, "results.txt: not a results file (.jsonl or .csv)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    try {
      results::read_results(write(c.name, c.text));
      // Reached only when nothing was thrown. An exception of another type is not caught below and
      // fails the test by itself.
      ADD_FAILURE() << "read without complaint";
    } catch (const results::FileError &e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // A file that cannot be opened gives the same exception type as a malformed one, so a caller
  // needs a single handler.
  EXPECT_THROW(results::read_results(dir_ + "/missing.jsonl"), results::FileError);
}

}  // namespace
