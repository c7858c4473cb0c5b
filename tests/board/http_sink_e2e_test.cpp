// The live view in a browser as a user meets it: a real browser (headless Chromium)
// loads the page of the port and shows both streams side by side, each the raw sink's
// picture within JPEG's loss; only the streams and the page are served; several viewers
// watch at once, one going away ends nothing, and a viewer that reads nothing never
// holds a lockstep board back.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <httplib.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <atomic>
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

  // emptycam with both sinks on one free port of this machine; returns the port, 0 when
  // the program never said where it serves.
  int start(const std::string &camera, const std::string &frames = "1000000000") {
    return start_with("emptycam", {{"BOARD_CAMERA", camera},
                                   {"BOARD_FRAMES", frames},
                                   {"BOARD_HDMI", "http://127.0.0.1:0/hdmi"},
                                   {"BOARD_VMEM", "http://127.0.0.1:0/vmem.mjpg"}});
  }

  // `program` with `env`; returns the port of its last stream, once it says where that is.
  int start_with(const std::string &program, const testsupport::EnvList &env) {
    program_ = testsupport::start_program(program, env, dir_ + "/stdout", dir_ + "/stderr");
    const bool vmem = std::any_of(env.begin(), env.end(), [](const auto &e) { return e.first == "BOARD_VMEM"; });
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
    shot = browser_screenshot("http://127.0.0.1:" + std::to_string(port) + "/", {2568, kPictureTop + 1024}, ms);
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

}  // namespace
