// The live view in a browser as a user meets it: a real browser (headless Chromium)
// loads the page of the port and shows both streams side by side, each the raw sink's
// picture within JPEG's loss, fitted to a laptop's window below their labels and the
// status line; only the streams and the page are served; several viewers watch at once,
// one going away ends nothing, viewers that read nothing starve no other and never hold
// a lockstep board back; a still picture is sent once; ports and names stay the run's.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <httplib.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "displayed_picture.h"
#include "program_run.h"
#include "test_clock.h"

// Writing and reading the test pictures takes the image library's GDAL locks in an order
// that ThreadSanitizer flags inside that library; the programs under test run in their
// own processes and are checked in full.
extern "C" const char *__tsan_default_suppressions() { return "deadlock:libgdal.so\n"; }

// The library's own worker pool is not needed for the test's few pictures.
const bool kLibrarySequential = (cv::setNumThreads(0), true);

namespace {

using testsupport::displayed_picture;
using testsupport::still_picture;

const char kChromium[] = "/usr/bin/chromium";
// Long enough for every wait below on a loaded machine; a run never gets near it.
constexpr int kPatienceSeconds = 120;
constexpr double kJpegLossBound = 30;  // dB
// A picture the browser has shrunk, beside the vision library's own shrinking of it.
constexpr double kScaledLossBound = 25;  // dB
const char kStatus[] = "/?status";
// The page's status line (24 pixels) and a stream's label (20) above its picture.
constexpr int kPictureTop = 44;

using testsupport::now;
using testsupport::pause_briefly;

// Where a connection of the test's own comes from: loopback addresses other than the
// server's are other clients of it.
int connect_from(const char *source, int port, int receive_buffer = 0) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (receive_buffer) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  sockaddr_in from = {}, to = {};
  from.sin_family = to.sin_family = AF_INET;
  inet_pton(AF_INET, source, &from.sin_addr);
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0 ||
      connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// What the server sends on `fd` until it closes the connection (or the test's patience
// ends), at most `limit` bytes.
std::string received(int fd, std::size_t limit = 1 << 20) {
  std::string data;
  char buffer[4096];
  for (const double end = now() + kPatienceSeconds; now() < end && data.size() < limit;) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) continue;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  return data;
}

// The server's answer to `request`, sent whole on a connection of its own.
std::string answer_to(int port, const std::string &request) {
  const int fd = connect_from("127.0.0.1", port);
  if (fd < 0) return "cannot connect";
  (void)!send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string reply = received(fd);
  close(fd);
  return reply;
}

class LiveView : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testsupport::make_temp_dir("http-sink"); }
  void TearDown() override {
    if (program_ > 0) {
      kill(program_, SIGKILL);
      waitpid(program_, nullptr, 0);
    }
    testsupport::remove_tree(dir_);
  }

  // emptycam in lockstep (a live view's own default is realtime) with both sinks on one
  // free port of this machine; returns the port, 0 when the program never said where it
  // serves.
  int start(const std::string &camera, const std::string &frames = "1000000000") {
    return start_with("emptycam", {{"BOARD_CAMERA", camera},
                                   {"BOARD_FRAMES", frames},
                                   {"BOARD_CLOCK", "lockstep"},
                                   {"BOARD_HDMI", "http://127.0.0.1:0/hdmi"},
                                   {"BOARD_VMEM", "http://127.0.0.1:0/vmem.mjpg"}});
  }

  // `program` with `env`; returns the port of its last stream, once it says where that is.
  int start_with(const std::string &program, const testsupport::EnvList &env) {
    program_ = testsupport::start_program(program, env, dir_ + "/stdout", dir_ + "/stderr");
    const bool vmem =
        std::any_of(env.begin(), env.end(), [](const auto &e) { return e.first == "BOARD_VMEM"; });
    const std::regex served(std::string(vmem ? "BOARD_VMEM" : "BOARD_HDMI") +
                            ": the [a-zA-Z ]+ at http://[^:]+:([0-9]+)/");
    for (const double end = now() + kPatienceSeconds; now() < end; pause_briefly()) {
      std::smatch m;
      const std::string err = stderr_text();
      if (std::regex_search(err, m, served)) return std::stoi(m[1]);
      if (waitpid(program_, nullptr, WNOHANG) == program_) {
        program_ = 0;
        ADD_FAILURE() << "the program ended: " << err;
        return 0;
      }
    }
    ADD_FAILURE() << "the program never said where it serves: " << stderr_text();
    return 0;
  }

  // What the program has written on stderr so far (nothing before it has started).
  std::string stderr_text() const {
    if (access((dir_ + "/stderr").c_str(), R_OK) != 0) return "";
    const std::vector<unsigned char> err = testsupport::read_file(dir_ + "/stderr");
    return std::string(err.begin(), err.end());
  }

  // The exit status once the program has ended by itself, -1 if it did not.
  int wait_for_exit() {
    int status = -1;
    for (const double end = now() + kPatienceSeconds; now() < end; pause_briefly())
      if (waitpid(program_, &status, WNOHANG) == program_) {
        program_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
    return -1;
  }

  // The browser on `url` in a window of `size`, given `ms` to load: `what` is
  // --screenshot (the picture is returned) or --dump-dom (the page is, in `dom`).
  cv::Mat browser(const std::string &url, cv::Size size, int ms, const std::string &what,
                  std::string *dom = nullptr) {
    const std::string profile = testsupport::make_temp_dir("chromium-profile");
    const std::string shot = dir_ + "/shot.png";
    unlink(shot.c_str());
    std::vector<std::string> args = {
        "--headless",
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--user-data-dir=" + profile,
        "--hide-scrollbars",
        "--force-device-scale-factor=1",
        "--window-size=" + std::to_string(size.width) + "," + std::to_string(size.height),
        "--timeout=" + std::to_string(ms),
        what == "--screenshot" ? "--screenshot=" + shot : what};
    // Its sandbox cannot start as root.
    if (geteuid() == 0) args.push_back("--no-sandbox");
    args.push_back(url);
    const auto r = testsupport::run_program(kChromium, {}, kPatienceSeconds, args);
    testsupport::remove_tree(profile);
    EXPECT_EQ(r.status, 0) << r.err;
    if (dom) *dom = r.out;
    return what == "--screenshot" ? cv::imread(shot) : cv::Mat();
  }
  cv::Mat browser_screenshot(const std::string &url, cv::Size size, int ms) {
    return browser(url, size, ms, "--screenshot");
  }

  std::string dir_;
  pid_t program_ = 0;
};

// The part of `shot` at `place` as the shown picture, when it is inside.
double psnr_at(const cv::Mat &shot, const cv::Rect &place, const cv::Mat &picture) {
  if (shot.empty() || (place & cv::Rect(0, 0, shot.cols, shot.rows)) != place) return 0;
  return cv::PSNR(shot(place), picture);
}

TEST_F(LiveView, ABrowserShowsBothStreamsOfThePortSideBySideAsTheRawSinkHasThem) {
  if (access(kChromium, X_OK) != 0)
    GTEST_SKIP() << kChromium << " is not installed (scripts/setup installs it)";
  const std::string camera = still_picture(dir_);
  const cv::Mat expected = displayed_picture(dir_, camera);
  ASSERT_FALSE(expected.empty());
  // emptycam leaves the video memory as the shell cleared it.
  const cv::Mat cleared(720, 1280, CV_8UC3, cv::Scalar(0, 0, 0));
  const int port = start(camera);
  ASSERT_GT(port, 0);

  // Wide and tall enough for both at their real size, 8 pixels apart, below the status
  // line and their labels; a browser that has not yet drawn a picture is given longer.
  const cv::Rect hdmi(0, kPictureTop, 1280, 1024), vmem(1288, kPictureTop, 1280, 720);
  cv::Mat shot;
  for (int ms = 2000; ms <= 32000; ms *= 2) {
    shot =
        browser_screenshot("http://127.0.0.1:" + std::to_string(port) + "/", {2568, kPictureTop + 1024}, ms);
    if (psnr_at(shot, hdmi, expected) >= kJpegLossBound) break;
  }
  ASSERT_FALSE(shot.empty()) << "no screenshot";
  EXPECT_GE(psnr_at(shot, hdmi, expected), kJpegLossBound)
      << "the HDMI picture is not where the page puts it";
  EXPECT_GE(psnr_at(shot, vmem, cleared), kJpegLossBound) << "the video memory window is not beside it";
  // The gap between them is the page's background, not a picture.
  EXPECT_EQ(cv::countNonZero(shot(cv::Rect(1281, kPictureTop, 6, 1024)).reshape(1)), 0);

  kill(program_, SIGINT);
  EXPECT_EQ(wait_for_exit(), 0) << stderr_text();
}

// A client of the test's own, reading `parts` pictures of a stream; false when the
// stream did not give them.
bool read_pictures(int port, const std::string &path, int parts, cv::Mat *last = nullptr) {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(kPatienceSeconds, 0);
  std::string data, type;
  int seen = 0;
  const auto result = client.Get(
      path.c_str(),
      [&](const httplib::Response &res) {
        type = res.get_header_value("Content-Type");
        return res.status == 200;
      },
      [&](const char *bytes, size_t n) {
        data.append(bytes, n);
        // Each part: its head, then as many bytes as it names.
        for (;;) {
          const size_t head_end = data.find("\r\n\r\n");
          const size_t length_at = data.find("Content-Length: ");
          if (head_end == std::string::npos || length_at == std::string::npos || length_at > head_end)
            return true;
          const size_t length = std::stoul(data.substr(length_at + 16));
          if (data.size() < head_end + 4 + length + 2) return true;
          if (last) {
            const std::vector<uchar> jpeg(data.begin() + head_end + 4, data.begin() + head_end + 4 + length);
            *last = cv::imdecode(jpeg, cv::IMREAD_COLOR);
          }
          data.erase(0, head_end + 4 + length + 2);
          if (++seen == parts) return false;  // goes away
        }
      });
  (void)result;
  return seen == parts && type == "multipart/x-mixed-replace; boundary=frame";
}

TEST_F(LiveView, OnlyTheStreamsAndThePageAreServedAndSeveralViewersWatchAtOnce) {
  const std::string camera = still_picture(dir_);
  const cv::Mat expected = displayed_picture(dir_, camera);
  ASSERT_FALSE(expected.empty());
  const int port = start(camera);
  ASSERT_GT(port, 0);

  httplib::Client client("127.0.0.1", port);
  const auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("<img src=\"/hdmi\""), std::string::npos) << page->body;
  EXPECT_NE(page->body.find("<img src=\"/vmem.mjpg\""), std::string::npos) << page->body;
  for (const char *path : {"/hdmi/", "/hdmix", "/HDMI", "/vmemXmjpg", "/index.html", "/favicon.ico",
                           "/../etc/passwd", "/etc/passwd", "//hdmi", "/hdmi?x", "/?statusx", "/."}) {
    SCOPED_TRACE(path);
    const auto r = client.Get(path);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404);
  }
  // Requests no browser makes: each answered in one line, and the connection closed.
  const std::pair<const char *, const char *> odd[] = {
      {"POST /hdmi HTTP/1.1\r\n\r\n", "HTTP/1.1 405 "},
      {"GET /hdmi\r\n\r\n", "HTTP/1.1 400 "},
      {"GET /hdmi HTTP/2.0\r\n\r\n", "HTTP/1.1 400 "},
      {"GET  HTTP/1.1\r\n\r\n", "HTTP/1.1 400 "},
      {"\r\n\r\n", "HTTP/1.1 400 "},
  };
  for (const auto &[request, status] : odd) {
    SCOPED_TRACE(request);
    EXPECT_EQ(answer_to(port, request).rfind(status, 0), 0u);
  }
  EXPECT_EQ(answer_to(port, "GET /" + std::string(9000, 'a')).rfind("HTTP/1.1 431 ", 0), 0u);

  // Three at once, each going away after two pictures (a still gives each viewer its
  // picture twice, as a browser needs); the board goes on serving.
  std::atomic<int> served{0};
  std::vector<std::thread> viewers;
  for (const char *path : {"/hdmi", "/hdmi", "/vmem.mjpg"})
    viewers.emplace_back([&, path] { served += read_pictures(port, path, 2); });
  for (std::thread &t : viewers) t.join();
  EXPECT_EQ(served.load(), 3);
  // A viewer after those that went away sees the picture (once the display has gone
  // past the cleared frame stores of the start).
  cv::Mat picture;
  const auto shows_it = [&] {
    return picture.size() == expected.size() && cv::PSNR(picture, expected) >= kJpegLossBound;
  };
  for (const double end = now() + kPatienceSeconds; now() < end && !shows_it();)
    ASSERT_TRUE(read_pictures(port, "/hdmi", 1, &picture));
  ASSERT_EQ(picture.size(), expected.size());
  EXPECT_GE(cv::PSNR(picture, expected), kJpegLossBound);

  kill(program_, SIGINT);
  EXPECT_EQ(wait_for_exit(), 0) << stderr_text();
  const std::string err = stderr_text();
  EXPECT_NE(err.find("HDMI: http://127.0.0.1:" + std::to_string(port) + "/hdmi ("), std::string::npos) << err;
  EXPECT_NE(err.find(" dropped)"), std::string::npos) << err;
}

// A viewer that asks for the stream and then reads nothing fills its connection; the
// lockstep board still shows every camera frame and switches off by itself.
TEST_F(LiveView, AViewerThatReadsNothingNeverHoldsALockstepBoardBack) {
  const int port = start("synthetic", "300");
  ASSERT_GT(port, 0);
  const int stalled = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(stalled, 0);
  const int small = 4096;
  setsockopt(stalled, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(stalled, reinterpret_cast<sockaddr *>(&to), sizeof to), 0);
  const std::string request = "GET /hdmi HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ASSERT_EQ(send(stalled, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  EXPECT_EQ(wait_for_exit(), 0) << stderr_text();
  close(stalled);
  EXPECT_NE(stderr_text().find("power off: 300 camera frames captured"), std::string::npos) << stderr_text();
}

// The page's status events, each line given to `enough` until it says so; the last line.
std::string status_until(int port, const std::function<bool(const std::string &)> &enough) {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(kPatienceSeconds, 0);
  std::string data, last;
  client.Get(kStatus, [&](const char *bytes, size_t n) {
    data.append(bytes, n);
    for (size_t end; (end = data.find("\n\n")) != std::string::npos;) {
      if (data.rfind("data: ", 0) == 0) last = data.substr(6, end - 6);
      data.erase(0, end + 2);
      if (enough(last)) return false;
    }
    return true;
  });
  return last;
}

// The display frame a status line names, -1 when it names none.
long display_frame_of(const std::string &line) {
  std::smatch m;
  return std::regex_search(line, m, std::regex("\\(display ([0-9]+)\\)")) ? std::stol(m[1]) : -1;
}

// A laptop's screen: the page fits each stream into its share of the window, whole and
// at its own shape, below the status line and its label; the labels and the status line
// (the program, the camera, the frame, the rate) are text of the page.
TEST_F(LiveView, OnALaptopScreenEachStreamIsFittedWholeAndLabelledBelowTheStatusLine) {
  if (access(kChromium, X_OK) != 0)
    GTEST_SKIP() << kChromium << " is not installed (scripts/setup installs it)";
  const std::string camera = still_picture(dir_);
  const cv::Mat expected = displayed_picture(dir_, camera);
  ASSERT_FALSE(expected.empty());
  const int port = start(camera);
  ASSERT_GT(port, 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";

  // Two streams 8 pixels apart share 1366 pixels: 679 each, so the 1280x1024 picture is
  // shown at 679x543 (the 724 pixels below the labels would take more).
  const cv::Size screen(1366, 768);
  const cv::Size fitted(679, 543);
  cv::Mat shown;
  cv::resize(expected, shown, fitted, 0, 0, cv::INTER_AREA);
  // Inside by a pixel: where the browser rounds the edges is its own affair.
  const cv::Rect inner(1, 1, fitted.width - 2, fitted.height - 2);
  const auto fitted_psnr = [&](const cv::Mat &shot) {
    const cv::Rect place(0, kPictureTop, fitted.width, fitted.height);
    if (shot.empty() || (place & cv::Rect(0, 0, shot.cols, shot.rows)) != place) return 0.0;
    return cv::PSNR(shot(place)(inner), shown(inner));
  };
  cv::Mat shot;
  for (int ms = 2000; ms <= 32000; ms *= 2) {
    shot = browser_screenshot(url, screen, ms);
    if (fitted_psnr(shot) >= kScaledLossBound) break;
  }
  ASSERT_FALSE(shot.empty()) << "no screenshot";
  ASSERT_EQ(shot.size(), screen);
  EXPECT_GE(fitted_psnr(shot), kScaledLossBound) << "the HDMI picture is not fitted where the page puts it";
  // Below it, and between the two, the page's background: nothing runs out of the window.
  EXPECT_EQ(cv::countNonZero(shot(cv::Rect(0, kPictureTop + fitted.height + 1, fitted.width,
                                           screen.height - kPictureTop - fitted.height - 1))
                                 .reshape(1)),
            0);
  EXPECT_EQ(cv::countNonZero(shot(cv::Rect(fitted.width + 1, kPictureTop, 6, fitted.height)).reshape(1)), 0);
  // The status line and the labels are drawn: light text on the bar above the pictures.
  const auto lit = [&](const cv::Rect &r) {
    cv::Mat grey;
    cv::cvtColor(shot(r), grey, cv::COLOR_BGR2GRAY);
    return cv::countNonZero(grey > 160);
  };
  EXPECT_GT(lit(cv::Rect(0, 0, 400, 24)), 50) << "no status line";
  EXPECT_GT(lit(cv::Rect(0, 24, 300, 20)), 50) << "no label over the HDMI picture";
  EXPECT_GT(lit(cv::Rect(687, 24, 300, 20)), 50) << "no label over the video memory window";

  // The rate is known once the board has run for the status's rate window.
  std::string dom;
  for (int ms = 2000; ms <= 32000 && dom.find(" frames/s · ") == std::string::npos; ms *= 2)
    browser(url, screen, ms, "--dump-dom", &dom);
  EXPECT_NE(dom.find("emptycam: HDMI picture"), std::string::npos) << dom;
  EXPECT_NE(dom.find("emptycam: video memory window"), std::string::npos) << dom;
  EXPECT_NE(dom.find("<div id=\"status\">emptycam · camera " + camera + " · frame "), std::string::npos)
      << dom;
  EXPECT_NE(dom.find(" frames/s · nothing reported</div>"), std::string::npos) << dom;

  kill(program_, SIGINT);
  EXPECT_EQ(wait_for_exit(), 0) << stderr_text();
}

// What a program finds reaches the status line as the display shows it: movecam's moving
// pixels, counted in the frame named.
TEST_F(LiveView, TheStatusLineSaysWhatTheProgramFoundInTheFrameShown) {
  const int port =
      start_with("movecam", {{"BOARD_FRAMES", "1000000000"}, {"BOARD_HDMI", "http://127.0.0.1:0/hdmi"}});
  ASSERT_GT(port, 0);
  const std::regex found(
      "^movecam · camera synthetic · frame [0-9]+ \\(display [0-9]+\\) · [0-9.]+ frames/s · "
      "[0-9]+ moving pixels?$");
  const std::string line =
      status_until(port, [&](const std::string &l) { return std::regex_match(l, found); });
  EXPECT_TRUE(std::regex_match(line, found)) << line;
  kill(program_, SIGINT);
  EXPECT_EQ(wait_for_exit(), 0) << stderr_text();
}

// A still picture is sent once (and again at once, which a browser needs to show it),
// however many frames the display shows it in.
TEST_F(LiveView, AStreamSendsAPictureOnlyWhenItChanges) {
  const std::string camera = still_picture(dir_);
  const cv::Mat expected = displayed_picture(dir_, camera);
  ASSERT_FALSE(expected.empty());
  const int port = start_with("emptycam", {{"BOARD_CAMERA", camera},
                                           {"BOARD_FRAMES", "1000000000"},
                                           {"BOARD_CLOCK", "realtime"},
                                           {"BOARD_HDMI", "http://127.0.0.1:0/hdmi"}});
  ASSERT_GT(port, 0);
  std::mutex mu;
  std::vector<cv::Mat> pictures;
  std::thread viewer([&] {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(kPatienceSeconds, 0);
    std::string data;
    client.Get("/hdmi", [&](const char *bytes, size_t n) {
      data.append(bytes, n);
      for (;;) {
        const size_t head_end = data.find("\r\n\r\n"), length_at = data.find("Content-Length: ");
        if (head_end == std::string::npos || length_at == std::string::npos || length_at > head_end)
          return true;
        const size_t length = std::stoul(data.substr(length_at + 16));
        if (data.size() < head_end + 4 + length) return true;
        const std::vector<uchar> jpeg(data.begin() + head_end + 4, data.begin() + head_end + 4 + length);
        std::lock_guard<std::mutex> lock(mu);
        pictures.push_back(cv::imdecode(jpeg, cv::IMREAD_COLOR));
        data.erase(0, head_end + 4 + length);
      }
    });
  });
  // Once the viewer has the picture, 120 more display frames show it.
  size_t first = 0;
  const auto has_it = [&] {
    std::lock_guard<std::mutex> lock(mu);
    for (first = 0; first < pictures.size(); first++)
      if (cv::PSNR(pictures[first], expected) >= kJpegLossBound) return true;
    return false;
  };
  for (const double end = now() + kPatienceSeconds; now() < end && !has_it();) pause_briefly();
  const long from =
      display_frame_of(status_until(port, [](const std::string &l) { return display_frame_of(l) >= 0; }));
  const long to = display_frame_of(
      status_until(port, [&](const std::string &l) { return display_frame_of(l) >= from + 120; }));
  kill(program_, SIGINT);
  EXPECT_EQ(wait_for_exit(), 0) << stderr_text();
  viewer.join();
  ASSERT_GE(to, from + 120);
  std::lock_guard<std::mutex> lock(mu);
  ASSERT_LT(first, pictures.size()) << "the viewer never had the picture";
  EXPECT_LE(pictures.size() - first, 2u) << pictures.size() << " pictures, the still's from number " << first;
}

// A viewer who opens many connections and reads nothing, and one who only connects,
// take their own share of the server: another viewer gets the page and the pictures, a
// lockstep board goes on, and each stalled connection is dropped in the end.
TEST_F(LiveView, ViewersThatReadNothingStarveNoOtherViewer) {
  const int port = start("synthetic");
  ASSERT_GT(port, 0);
  const int kMany = 40;  // more than one client may hold
  const std::string request = "GET /hdmi HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  std::vector<int> readers_of_nothing, silent;
  for (int i = 0; i < kMany; i++) {
    const int fd = connect_from("127.0.0.2", port, 4096);
    ASSERT_GE(fd, 0);
    (void)!send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    readers_of_nothing.push_back(fd);
    silent.push_back(connect_from("127.0.0.3", port));
    ASSERT_GE(silent.back(), 0);
  }
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(kPatienceSeconds, 0);
  const auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_TRUE(read_pictures(port, "/hdmi", 3));
  const std::string line = status_until(port, [](const std::string &l) { return display_frame_of(l) >= 0; });
  EXPECT_GE(display_frame_of(line), 0) << line;

  // Of one client's connections, as many as it may hold are answered; the rest are
  // closed unanswered. Every one ends: an answered one once it has stopped taking its
  // pictures, an unanswered or silent one at once or when its request is overdue.
  int answered = 0;
  for (const int fd : readers_of_nothing) {
    // The head of the answer, if any: a few bytes, which leave the picture untaken.
    answered += received(fd, 12).rfind("HTTP/1.1 200", 0) == 0;
    // Its queue is dropped: a reset, which needs nothing read to be seen.
    pollfd p = {fd, POLLRDHUP, 0};
    for (const double end = now() + kPatienceSeconds; now() < end && !p.revents;) poll(&p, 1, 1000);
    EXPECT_TRUE(p.revents & (POLLHUP | POLLERR | POLLRDHUP)) << p.revents;
    close(fd);
  }
  EXPECT_GT(answered, 0);
  EXPECT_LT(answered, kMany);
  for (const int fd : silent) {
    EXPECT_EQ(received(fd), "");
    close(fd);
  }
  kill(program_, SIGINT);
  EXPECT_EQ(wait_for_exit(), 0) << stderr_text();
}

// Many clients together hold at most the server's bound of connections: one more is
// closed at once, unanswered, rather than left waiting.
TEST_F(LiveView, ConnectionsBeyondTheServersBoundAreClosedUnanswered) {
  // The video memory window of emptycam stays as the shell cleared it: each viewer takes
  // its one small picture (twice) and then waits, holding its connection.
  const int port = start_with("emptycam", {{"BOARD_FRAMES", "1000000000"},
                                           {"BOARD_CLOCK", "lockstep"},
                                           {"BOARD_VMEM", "http://127.0.0.1:0/vmem"}});
  ASSERT_GT(port, 0);
  const int kBound = 256, kPerClient = 32;
  const std::string request = "GET /vmem HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  std::vector<int> held;
  int answered = 0, refused = 0;
  for (int client = 0; answered + refused < kBound + 8; client++) {
    const std::string from = "127.0.1." + std::to_string(client + 1);
    for (int i = 0; i < kPerClient && answered + refused < kBound + 8; i++) {
      const int fd = connect_from(from.c_str(), port);
      ASSERT_GE(fd, 0);
      (void)!send(fd, request.data(), request.size(), MSG_NOSIGNAL);
      if (received(fd, 12).rfind("HTTP/1.1 200", 0) == 0) {
        answered++;
        held.push_back(fd);
      } else {
        refused++;
        close(fd);
      }
    }
  }
  EXPECT_EQ(answered, kBound);
  EXPECT_EQ(refused, 8);
  for (const int fd : held) close(fd);
  kill(program_, SIGINT);
  EXPECT_EQ(wait_for_exit(), 0) << stderr_text();
}

// A port another run listens on is refused, whatever host names it; the first run's
// viewers are its own.
TEST_F(LiveView, APortInUseByAnotherRunIsRefused) {
  const int port = start("synthetic");
  ASSERT_GT(port, 0);
  for (const char *host : {"127.0.0.1", "0.0.0.0", "[::]", "localhost"}) {
    SCOPED_TRACE(host);
    const std::string url = "http://" + std::string(host) + ":" + std::to_string(port) + "/b";
    const auto r =
        testsupport::run_program("emptycam", {{"BOARD_FRAMES", "5"}, {"BOARD_HDMI", url}}, kPatienceSeconds);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("board: BOARD_HDMI=" + url + ": cannot listen on "), std::string::npos) << r.err;
  }
  httplib::Client client("127.0.0.1", port);
  for (int i = 0; i < 4; i++) {
    const auto r = client.Get("/hdmi/");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404);
    EXPECT_TRUE(read_pictures(port, "/hdmi", 1));
  }
  kill(program_, SIGINT);
  EXPECT_EQ(wait_for_exit(), 0) << stderr_text();
}

// A view on every address of the machine says so, once.
TEST_F(LiveView, AViewOpenToTheNetworkSaysSo) {
  const std::string open = "the live view is open to the network";
  const struct {
    const char *host;
    bool open;
  } rows[] = {{"0.0.0.0", true}, {"[::]", true}, {"127.0.0.1", false}, {"[::1]", false}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.host);
    const std::string at = "http://" + std::string(row.host) + ":0/";
    const auto r = testsupport::run_program(
        "emptycam", {{"BOARD_FRAMES", "5"}, {"BOARD_HDMI", at + "hdmi"}, {"BOARD_VMEM", at + "vmem"}},
        kPatienceSeconds);
    EXPECT_EQ(r.status, 0) << r.err;
    const size_t said = r.err.find(open);
    EXPECT_EQ(said != std::string::npos, row.open) << r.err;
    if (row.open) {
      EXPECT_EQ(r.err.find(open, said + 1), std::string::npos) << r.err;
      EXPECT_NE(
          r.err.find("board: BOARD_HDMI=" + at + "hdmi: " + open + ": anyone who can reach this machine"),
          std::string::npos)
          << r.err;
    }
  }
}

// A page elsewhere may point a name of its own at the loopback (DNS rebinding): a view
// on the loopback answers only to the loopback's names, one open to the network to any.
TEST_F(LiveView, AViewOnTheLoopbackAnswersOnlyToTheLoopbacksNames) {
  const struct {
    const char *host;
    bool loopback;
  } names[] = {{"localhost", true},
               {"LocalHost:8080", true},
               {"localhost.", true},
               {"127.0.0.1", true},
               {"127.1.2.3:80", true},
               {"[::1]", true},
               {"[::1]:8080", true},
               {"rebound.example", false},
               {"rebound.example:8080", false},
               {"localhost.example", false},
               {"127.0.0.1.example", false},
               {"10.0.0.1", false},
               {"[::2]", false},
               {"[::1", false},
               {"[::1]x", false},
               {"", false}};
  for (const char *bind : {"127.0.0.1", "0.0.0.0"}) {
    SCOPED_TRACE(bind);
    const bool local = std::string(bind) == "127.0.0.1";
    unlink((dir_ + "/stderr").c_str());  // the run before said where it served
    const int port = start_with("emptycam", {{"BOARD_FRAMES", "1000000000"},
                                             {"BOARD_HDMI", "http://" + std::string(bind) + ":0/hdmi"}});
    ASSERT_GT(port, 0);
    for (const auto &row : names) {
      SCOPED_TRACE(row.host);
      const std::string answer =
          answer_to(port, "GET / HTTP/1.1\r\nAccept: */*\r\nHost: " + std::string(row.host) + "\r\n\r\n");
      EXPECT_EQ(answer.rfind(!local || row.loopback ? "HTTP/1.1 200 " : "HTTP/1.1 403 ", 0), 0u)
          << answer.substr(0, 80);
    }
    // A request without a Host is no browser's.
    EXPECT_EQ(answer_to(port, "GET / HTTP/1.0\r\n\r\n").rfind("HTTP/1.1 200 ", 0), 0u);
    kill(program_, SIGINT);
    EXPECT_EQ(wait_for_exit(), 0) << stderr_text();
  }
}

// A program renamed into markup: the page shows its name as text, in the title and the
// labels alike.
TEST_F(LiveView, AProgramNamedLikeMarkupIsShownAsText) {
  const std::string name = "<img src=x onerror=alert(1)>\"'";
  const std::string link = dir_ + "/" + name;
  ASSERT_EQ(symlink(testsupport::program_path("emptycam").c_str(), link.c_str()), 0);
  const int port =
      start_with(link, {{"BOARD_FRAMES", "1000000000"}, {"BOARD_HDMI", "http://127.0.0.1:0/hdmi"}});
  ASSERT_GT(port, 0);
  httplib::Client client("127.0.0.1", port);
  const auto page = client.Get("/");
  ASSERT_TRUE(page);
  const std::string escaped = "&lt;img src=x onerror=alert(1)&gt;&quot;&#39;";
  EXPECT_EQ(page->body.find("<img src=x"), std::string::npos) << page->body;
  EXPECT_NE(page->body.find("<title>" + escaped + ": live view</title>"), std::string::npos) << page->body;
  EXPECT_NE(page->body.find("alt=\"" + escaped + ": HDMI picture\""), std::string::npos) << page->body;
  EXPECT_NE(page->body.find("title=\"" + escaped + ": HDMI picture\""), std::string::npos) << page->body;
  EXPECT_NE(page->body.find("<figcaption>" + escaped + ": HDMI picture "), std::string::npos) << page->body;
  EXPECT_NE(page->body.find("<div id=\"status\">" + escaped + " · "), std::string::npos) << page->body;
  const auto named = [&](const std::string &l) { return l.rfind(name + " · camera synthetic · ", 0) == 0; };
  const std::string line = status_until(port, named);
  EXPECT_TRUE(named(line)) << line;
  kill(program_, SIGINT);
  EXPECT_EQ(wait_for_exit(), 0) << stderr_text();
}

}  // namespace
