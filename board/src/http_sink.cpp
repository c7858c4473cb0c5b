// The live view in a browser: each HTTP sink serves its picture as a Motion JPEG stream
// (multipart/x-mixed-replace, which a browser shows in an <img>) at its own path, and
// the root of its port is a page with a status line and every stream of that port,
// labelled. The server (live_view_server.h) serves nothing else.
//
// The sink's worker encodes a frame once, and only when it differs from the last one
// encoded, and publishes it as the stream's newest picture; no viewer ever holds the
// display back, and the queue in front of the worker drops frames in lockstep too
// (FrameSink::live), so neither does the encoder.
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "display_observer.h"
#include "frame_sink.h"
#include "sink_kinds.h"
#include "live_status.h"
#include "live_view_server.h"
#include "media_module.h"
#include "progress_line.h"

namespace board {
namespace {

constexpr int kJpegQuality = 90;

// One listening socket and the streams served there, with the host it was given by.
struct Listener {
  std::string given;    // the first sink's setting that named the port
  std::string address;  // the numeric address it listens on
  int port = 0;
  std::unique_ptr<LiveViewServer> server;
  bool open_to_all = false;  // every address of the machine
  bool started = false;
};

// Every listener of the process, by the port as given (0 too: every sink that asks for
// a free port shares one). Made while the settings are checked (before any thread
// starts) and kept until the process ends.
std::map<int, Listener> &listeners() {
  static auto *all = new std::map<int, Listener>;
  return *all;
}

std::shared_ptr<LiveStatus> &status() {
  static auto *line = new std::shared_ptr<LiveStatus>;
  return *line;
}

std::string url_of(const std::string &host, int port, const std::string &path) {
  const std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return "http://" + shown + ":" + std::to_string(port) + path;
}

// The address `host` names, numeric, as the socket would be bound to it; empty when it
// names none.
struct Resolved {
  sockaddr_storage address = {};
  socklen_t length = 0;
  std::string numeric;
};

Resolved resolve(const std::string &host, int port) {
  Resolved r;
  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo *found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) return r;
  memcpy(&r.address, found->ai_addr, found->ai_addrlen);
  r.length = found->ai_addrlen;
  freeaddrinfo(found);
  char numeric[NI_MAXHOST];
  if (getnameinfo(reinterpret_cast<sockaddr *>(&r.address), r.length, numeric, sizeof numeric, nullptr, 0,
                  NI_NUMERICHOST) == 0)
    r.numeric = numeric;
  return r;
}

bool every_address(const Resolved &r) {
  if (r.address.ss_family == AF_INET)
    return reinterpret_cast<const sockaddr_in &>(r.address).sin_addr.s_addr == htonl(INADDR_ANY);
  return r.address.ss_family == AF_INET6 &&
         IN6_IS_ADDR_UNSPECIFIED(&reinterpret_cast<const sockaddr_in6 &>(r.address).sin6_addr);
}

// A socket listening at `r` alone: without SO_REUSEPORT, which would let another
// process listen on the same port and take a share of the viewers. -1 and errno when it
// cannot.
int listen_at(const Resolved &r, int &port) {
  const int fd = socket(r.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int yes = 1, no = 0;
  // A port just left by an earlier run (its connections waiting out their close) can
  // be taken again; one listened on cannot.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  if (r.address.ss_family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
  sockaddr_storage bound;
  socklen_t length = sizeof bound;
  if (bind(fd, reinterpret_cast<const sockaddr *>(&r.address), r.length) != 0 || listen(fd, 64) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &length) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  port = ntohs(bound.ss_family == AF_INET ? reinterpret_cast<sockaddr_in &>(bound).sin_port
                                          : reinterpret_cast<sockaddr_in6 &>(bound).sin6_port);
  return fd;
}

class HttpSink : public FrameSink {
 public:
  HttpSink(Media &encoder, const std::string &url, SinkContent content, std::shared_ptr<LiveStream> stream)
      : FrameSink(url), encoder_(encoder), content_(content), stream_(std::move(stream)) {}
  ~HttpSink() override { finish(); }

  void write(const cv::Mat &frame) override {
    frames_++;
    if (!stream_->watched()) {
      // What is published then would be stale when someone watches again.
      if (!last_.empty()) stream_->forget();
      last_.release();
      return;
    }
    // A picture that has not changed is not sent again: viewers keep the one they have.
    if (!last_.empty() && same_picture(frame)) return;
    frame.copyTo(last_);
    if (!encoder_.encode_jpeg(viewable(frame, content_, false, bgr_), kJpegQuality, jpeg_))
      throw std::runtime_error(path() + ": cannot encode the picture");
    stream_->publish(std::move(jpeg_));
  }
  void finish() override { stream_->end(); }
  bool live() const override { return true; }

 private:
  bool same_picture(const cv::Mat &frame) const {
    if (frame.size() != last_.size() || frame.type() != last_.type()) return false;
    const std::size_t row = frame.cols * frame.elemSize();
    for (int y = 0; y < frame.rows; y++)
      if (memcmp(frame.ptr(y), last_.ptr(y), row) != 0) return false;
    return true;
  }

  Media &encoder_;
  SinkContent content_;
  std::shared_ptr<LiveStream> stream_;
  cv::Mat bgr_, last_;
  std::vector<uchar> jpeg_;
};

}  // namespace

void check_http_sink(const char *variable, const SinkSetting &setting) {
  const std::string where = std::string(variable) + "=" + setting.path;
  const HttpAddress address = http_address(where, setting.path);
  media(where);
  const Resolved r = resolve(address.host, address.port);
  if (r.numeric.empty())
    throw ConfigError(where + ": " + address.host + " is not an address of this machine");
  auto found = listeners().find(address.port);
  if (found != listeners().end()) {
    // One port, one listener: streams that name it by two addresses would split it.
    if (found->second.address != r.numeric)
      throw ConfigError(where + ": port " + std::to_string(address.port) + " listens on " +
                        found->second.address + " for " + found->second.given +
                        ": give every stream of a port the same host");
    return;
  }
  Listener l;
  const int fd = listen_at(r, l.port);
  if (fd < 0)
    throw ConfigError(where + ": cannot listen on " + address.host + ":" + std::to_string(address.port) +
                      " (in use, or not an address of this machine)");
  if (!status()) status() = std::make_shared<LiveStatus>(program_invocation_short_name);
  l.given = where;
  l.address = r.numeric;
  l.server = std::make_unique<LiveViewServer>(fd, status());
  l.open_to_all = every_address(r);
  listeners()[address.port] = std::move(l);
}

std::unique_ptr<FrameSink> open_http_sink(const char *variable, const SinkSetting &setting,
                                          SinkContent content) {
  check_http_sink(variable, setting);
  const HttpAddress address = http_address(variable, setting.path);
  Listener &l = listeners()[address.port];
  const std::string shows = content == SinkContent::picture ? "HDMI picture" : "video memory window";
  auto stream = l.server->add_stream(address.path, std::string(program_invocation_short_name) + ": " + shows);
  if (!l.started) {
    l.server->start();
    if (l.open_to_all)
      stderr_line("board: " + l.given + ": the live view is open to the network: anyone who can reach this " +
                  "machine sees the camera (127.0.0.1 keeps it to this machine)\n");
  }
  l.started = true;
  const std::string url = url_of(address.host, l.port, address.path);
  stderr_line("board: " + std::string(variable) + ": the " + shows + " at " + url +
              ", every stream of the port at " + url_of(address.host, l.port, "/") + "\n");
  return std::make_unique<HttpSink>(media(variable), url, content, std::move(stream));
}

DisplayObserver *display_observer() { return status().get(); }

}  // namespace board
