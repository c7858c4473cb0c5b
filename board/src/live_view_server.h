// The live view's server on one listening socket. One thread polls every connection
// without blocking, so a viewer never holds a thread: one that reads slowly skips
// pictures for itself only, and one that has not taken a picture (or its request) in
// kSendLimit loses its connection. Connections are bounded per client address and in
// all, so no client can take the others' share. Only GET of the page, its status events
// and the streams is served, each once per connection; nothing is read from disk. A
// server on the loopback refuses a request that names another host.
#ifndef BOARD_SRC_LIVE_VIEW_SERVER_H
#define BOARD_SRC_LIVE_VIEW_SERVER_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "live_page.h"
#include "live_status.h"

namespace board {

// The newest picture of one stream: the sink publishes it, the server's connections
// send it, each at most once.
class LiveStream {
 public:
  explicit LiveStream(int wake_fd) : wake_fd_(wake_fd) {}
  // Takes the picture's bytes; each picture has a buffer of its own, let go by the last
  // connection that sends it.
  void publish(std::vector<unsigned char> &&encoded);
  // The newest picture no longer shows the display (the sink skipped frames no one
  // watched): a viewer waits for the next.
  void forget();
  void end();
  // Connections that show the stream: with none, no picture is worth encoding.
  bool watched() const;

 private:
  friend class LiveViewServer;
  // A picture newer than number `seen` (which it updates), null when there is none.
  std::shared_ptr<const std::vector<unsigned char>> newer(uint64_t &seen, bool &ended);
  void wake() const;

  const int wake_fd_;
  mutable std::mutex mu_;
  std::shared_ptr<const std::vector<unsigned char>> latest_;
  uint64_t number_ = 0;
  bool ended_ = false;
  int viewers_ = 0;
};

class LiveViewServer {
 public:
  // How long a connection has to send its request, and a viewer to take each picture.
  static constexpr auto kSendLimit = std::chrono::seconds(10);
  static constexpr int kConnectionsPerClient = 32;
  static constexpr int kConnections = 256;

  // Serves on `listener`, a bound and listening socket it takes; `status` is the line
  // the page shows.
  LiveViewServer(int listener, std::shared_ptr<LiveStatus> status);
  LiveViewServer(const LiveViewServer &) = delete;

  // A stream at `path` (not taken yet), served from now on.
  std::shared_ptr<LiveStream> add_stream(const std::string &path, const std::string &label);
  // Starts the server's thread, which runs as long as the process.
  void start();

 private:
  struct Connection;
  void run();
  void accept_all(std::vector<std::unique_ptr<Connection>> &connections);
  bool read_request(Connection &c);
  void answer(Connection &c, const std::string &target);
  void refill(Connection &c);
  bool send_some(Connection &c);

  const int listener_;
  const bool local_only_;
  const int wake_fd_;
  std::shared_ptr<LiveStatus> status_;
  std::mutex mu_;
  std::vector<PageStream> order_;
  std::map<std::string, std::shared_ptr<LiveStream>> streams_;
  std::map<std::string, int> per_client_;
};

}  // namespace board

#endif
