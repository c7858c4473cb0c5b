// The live view in a browser: each HTTP sink serves its picture as a Motion JPEG stream
// (multipart/x-mixed-replace, which a browser shows in an <img>) at its own path, and
// the root of its port is a page showing every stream of that port side by side. Nothing
// else is served: any other path is 404, and nothing is read from disk.
//
// The sink's worker encodes each frame once and publishes it as the stream's newest
// picture; every viewer's connection, on a thread of the server's own, sends the newest
// picture it has not sent yet. A slow viewer so skips pictures for itself only, and no
// viewer ever holds the display back; the queue in front of the worker drops frames in
// lockstep too (FrameSink::live), so neither does the encoder.
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "frame_sink.h"
#include "media_module.h"
#include "progress_line.h"

namespace board {
namespace {

constexpr int kJpegQuality = 90;
// Each viewer's stream takes a thread while it is watched; the page and the browser's
// other requests take one each for a moment.
constexpr int kServerThreads = 16;
// How long a connection waits for a new picture before it looks whether the server
// stops; a standing clock makes none.
constexpr auto kPictureWait = std::chrono::milliseconds(250);

// The newest picture of one stream.
class Stream {
 public:
  // Takes the picture's bytes. Each picture has a buffer of its own, let go by the last
  // connection that sends it.
  void publish(std::vector<uchar> &&encoded) {
    auto picture = std::make_shared<const std::vector<uchar>>(std::move(encoded));
    std::lock_guard<std::mutex> lock(mu_);
    latest_ = std::move(picture);
    number_++;
    fresh_.notify_all();
  }

  // Connections that show the stream: with none, no picture is worth encoding.
  void watch() { viewers_++; }
  void leave() { viewers_--; }
  bool watched() const { return viewers_ > 0; }

  void end() {
    std::lock_guard<std::mutex> lock(mu_);
    ended_ = true;
    fresh_.notify_all();
  }

  // A picture newer than number `seen` (which it updates), null when none came in a
  // while; `ended` once the stream has ended.
  std::shared_ptr<const std::vector<uchar>> newer(uint64_t &seen, bool &ended) {
    std::unique_lock<std::mutex> lock(mu_);
    fresh_.wait_for(lock, kPictureWait, [&] { return number_ != seen || ended_; });
    ended = ended_;
    if (ended_ || number_ == seen) return nullptr;
    seen = number_;
    return latest_;
  }

 private:
  std::mutex mu_;
  std::condition_variable fresh_;
  std::shared_ptr<const std::vector<uchar>> latest_;
  uint64_t number_ = 0;
  bool ended_ = false;
  std::atomic<int> viewers_{0};
};

// One listening address and the streams served there. Its one route takes every path
// and looks it up among the streams, which sinks opened after it started may add to.
struct Server {
  httplib::Server http;
  int port = 0;
  std::mutex mu;
  std::vector<std::pair<std::string, std::string>> order;  // path and title, as opened
  std::map<std::string, std::shared_ptr<Stream>> streams;
  bool listening = false;
};

// Every server of the process, by "HOST:PORT" as given. Made while the settings are
// checked (before any thread starts) and kept until the process ends.
std::map<std::string, Server *> &servers() {
  static auto *all = new std::map<std::string, Server *>;
  return *all;
}

std::string key_of(const HttpAddress &a) { return a.host + ":" + std::to_string(a.port); }

std::string url_of(const HttpAddress &a, int port, const std::string &path) {
  const std::string host = a.host.find(':') != std::string::npos ? "[" + a.host + "]" : a.host;
  return "http://" + host + ":" + std::to_string(port) + path;
}

// The page: every stream of the port side by side, each at most its share of the width.
// Paths and titles hold no character that HTML would take for markup.
std::string page_of(const std::vector<std::pair<std::string, std::string>> &order) {
  std::string images;
  for (const auto &[path, title] : order)
    images += "<img src=\"" + path + "\" alt=\"" + title + "\" title=\"" + title + "\">";
  const std::string n = std::to_string(order.size());
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" +
         std::string(program_invocation_short_name) +
         ": live "
         "view</title><style>body{margin:0;background:#000;display:flex;gap:8px;align-items:flex-start}"
         "img{display:block;min-width:0;max-width:calc((100vw - 8px * (" +
         n + " - 1)) / " + n + ");height:auto}</style></head><body>" + images + "</body></html>\n";
}

// A viewer's connection: the stream's pictures as they come, each once at most.
void send_stream(httplib::Response &res, const std::shared_ptr<Stream> &stream) {
  stream->watch();
  res.set_chunked_content_provider(
      "multipart/x-mixed-replace; boundary=frame",
      [stream, seen = uint64_t{0}](size_t, httplib::DataSink &sink) mutable {
        bool ended = false;
        const auto jpeg = stream->newer(seen, ended);
        if (ended) {
          sink.done();
          return true;
        }
        if (!jpeg) return true;
        const std::string head =
            "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(jpeg->size()) +
            "\r\n\r\n";
        // A viewer that has gone away fails the write, which ends its connection only.
        return sink.write(head.data(), head.size()) &&
               sink.write(reinterpret_cast<const char *>(jpeg->data()), jpeg->size()) &&
               sink.write("\r\n", 2);
      },
      [stream](bool) { stream->leave(); });
}

void start_listening(Server &s) {
  s.listening = true;
  s.http.Get(".*", [&s](const httplib::Request &req, httplib::Response &res) {
    res.set_header("Cache-Control", "no-store");
    std::unique_lock<std::mutex> lock(s.mu);
    if (req.path == "/") {
      res.set_content(page_of(s.order), "text/html; charset=utf-8");
      return;
    }
    const auto found = s.streams.find(req.path);
    if (found == s.streams.end()) {
      res.status = 404;
      res.set_content("not found\n", "text/plain");
      return;
    }
    const std::shared_ptr<Stream> stream = found->second;
    lock.unlock();
    send_stream(res, stream);
  });
  s.http.new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
  // A viewer that closes its connection makes the next write raise SIGPIPE in the
  // thread that writes; the server's threads (made by this one) keep it blocked, so the
  // write fails instead and the program is not ended.
  sigset_t pipe, old;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, &old);
  std::thread([&s] { s.http.listen_after_bind(); }).detach();
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

class HttpSink : public FrameSink {
 public:
  HttpSink(Media &encoder, const std::string &url, SinkContent content, std::shared_ptr<Stream> stream)
      : FrameSink(url), encoder_(encoder), content_(content), stream_(std::move(stream)) {}
  ~HttpSink() override { finish(); }

  void write(const cv::Mat &frame) override {
    frames_++;
    if (!stream_->watched()) return;
    if (!encoder_.encode_jpeg(viewable(frame, content_, false, bgr_), kJpegQuality, jpeg_))
      throw std::runtime_error(path() + ": cannot encode the picture");
    stream_->publish(std::move(jpeg_));
  }
  void finish() override { stream_->end(); }
  bool live() const override { return true; }

 private:
  Media &encoder_;
  SinkContent content_;
  std::shared_ptr<Stream> stream_;
  cv::Mat bgr_;
  std::vector<uchar> jpeg_;
};

}  // namespace

void check_http_sink(const char *variable, const SinkSetting &setting) {
  const HttpAddress address = http_address(std::string(variable) + "=" + setting.path, setting.path);
  media(std::string(variable) + "=" + setting.path);
  const std::string key = key_of(address);
  if (servers().count(key)) return;
  auto *s = new Server;
  const bool bound = address.port == 0 ? (s->port = s->http.bind_to_any_port(address.host)) > 0
                                       : s->http.bind_to_port(address.host, s->port = address.port);
  if (!bound) {
    delete s;
    throw ConfigError(std::string(variable) + "=" + setting.path + ": cannot listen on " + address.host +
                      ":" + std::to_string(address.port) + " (in use, or not an address of this machine)");
  }
  servers()[key] = s;
}

std::unique_ptr<FrameSink> open_http_sink(const char *variable, const SinkSetting &setting,
                                          SinkContent content) {
  check_http_sink(variable, setting);
  const HttpAddress address = http_address(variable, setting.path);
  Server &s = *servers()[key_of(address)];
  auto stream = std::make_shared<Stream>();
  const std::string shows = content == SinkContent::picture ? "HDMI picture" : "video memory window";
  {
    std::lock_guard<std::mutex> lock(s.mu);
    s.order.emplace_back(address.path, std::string(program_invocation_short_name) + ": " + shows);
    s.streams[address.path] = stream;
  }
  if (!s.listening) start_listening(s);
  const std::string url = url_of(address, s.port, address.path);
  stderr_line("board: " + std::string(variable) + ": the " + shows + " at " + url +
              ", every stream of the port at " + url_of(address, s.port, "/") + "\n");
  return std::make_unique<HttpSink>(media(variable), url, content, std::move(stream));
}

}  // namespace board
