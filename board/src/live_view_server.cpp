#include "live_view_server.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <thread>

namespace board {
namespace {

using Clock = std::chrono::steady_clock;

// A request is its line and a few headers; a longer one is not a browser's.
constexpr std::size_t kRequestLimit = 8192;
// A picture shows late by at most this (or the next picture's coming, when sooner):
// a tenth of a second, a clip frame's time at 10 fps.
constexpr auto kRepeatAfter = std::chrono::milliseconds(100);
// Status events at most this often: the display may change its frame thousands of times
// a second in lockstep, and no one reads faster than this.
constexpr auto kStatusInterval = std::chrono::milliseconds(100);

std::string peer_of(const sockaddr_storage &address, socklen_t length) {
  char host[NI_MAXHOST];
  if (getnameinfo(reinterpret_cast<const sockaddr *>(&address), length, host, sizeof host, nullptr, 0,
                  NI_NUMERICHOST) != 0)
    return "?";
  return host;
}

bool loopback_v4(const in_addr &a) { return (ntohl(a.s_addr) >> 24) == 127; }

// Whether the socket listens on this machine's loopback addresses alone.
bool listens_on_loopback(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) return false;
  if (address.ss_family == AF_INET)
    return loopback_v4(reinterpret_cast<const sockaddr_in &>(address).sin_addr);
  if (address.ss_family != AF_INET6) return false;
  const in6_addr &a = reinterpret_cast<const sockaddr_in6 &>(address).sin6_addr;
  if (IN6_IS_ADDR_LOOPBACK(&a)) return true;
  in_addr v4;
  std::memcpy(&v4, a.s6_addr + 12, sizeof v4);
  return IN6_IS_ADDR_V4MAPPED(&a) && loopback_v4(v4);
}

// The value of header `name` (any case) in a request's head, if it has one.
std::optional<std::string> header_value(const std::string &head, const std::string &name) {
  for (std::size_t at = head.find("\r\n"); at != std::string::npos && at + 2 < head.size();) {
    const std::size_t start = at + 2, end = head.find("\r\n", start);
    const std::string line = head.substr(start, end - start);
    at = end;
    const std::size_t colon = line.find(':');
    if (colon != name.size() || !std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
          return std::tolower((unsigned char)a) == std::tolower((unsigned char)b);
        }))
      continue;
    const std::size_t first = line.find_first_not_of(" \t", colon + 1);
    const std::size_t last = line.find_last_not_of(" \t");
    return first == std::string::npos ? "" : line.substr(first, last - first + 1);
  }
  return std::nullopt;
}

// Whether a Host header names this machine by its loopback: localhost, 127.x.x.x or
// [::1], with or without a port.
bool names_loopback(std::string host) {
  std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
  std::string name = host;
  if (host.rfind('[', 0) == 0) {
    const std::size_t close = host.find(']');
    if (close == std::string::npos) return false;
    name = host.substr(1, close - 1);
    const std::string rest = host.substr(close + 1);
    if (!rest.empty() && rest[0] != ':') return false;
    in6_addr a;
    return inet_pton(AF_INET6, name.c_str(), &a) == 1 && IN6_IS_ADDR_LOOPBACK(&a);
  }
  const std::size_t colon = host.rfind(':');
  if (colon != std::string::npos) name = host.substr(0, colon);
  if (name == "localhost" || name == "localhost.") return true;
  in_addr a;
  return inet_pton(AF_INET, name.c_str(), &a) == 1 && loopback_v4(a);
}

const char kHeadEnd[] = "Cache-Control: no-store\r\nConnection: close\r\n\r\n";

}  // namespace

void LiveStream::publish(std::vector<unsigned char> &&encoded) {
  auto picture = std::make_shared<const std::vector<unsigned char>>(std::move(encoded));
  {
    std::lock_guard<std::mutex> lock(mu_);
    latest_ = std::move(picture);
    number_++;
  }
  wake();
}

void LiveStream::forget() {
  std::lock_guard<std::mutex> lock(mu_);
  latest_.reset();
}

void LiveStream::end() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    ended_ = true;
  }
  wake();
}

bool LiveStream::watched() const {
  std::lock_guard<std::mutex> lock(mu_);
  return viewers_ > 0;
}

std::shared_ptr<const std::vector<unsigned char>> LiveStream::newer(uint64_t &seen, bool &ended) {
  std::lock_guard<std::mutex> lock(mu_);
  ended = ended_;
  if (ended_ || number_ == seen || !latest_) return nullptr;
  seen = number_;
  return latest_;
}

void LiveStream::wake() const {
  const uint64_t one = 1;
  (void)!write(wake_fd_, &one, sizeof one);
}

struct LiveViewServer::Connection {
  enum class Kind { request, reply, stream, status };
  int fd = -1;
  std::string client;
  Kind kind = Kind::request;
  std::string in;
  // What is being sent: `head`, then `body`, then `tail`, `sent` bytes of them so far,
  // by `deadline`; then the connection closes when `last`.
  bool sending = false, last = false;
  std::string head, tail;
  std::shared_ptr<const std::vector<unsigned char>> body;
  std::size_t sent = 0;
  Clock::time_point deadline;
  std::shared_ptr<LiveStream> stream;
  uint64_t seen = 0;
  std::shared_ptr<const std::vector<unsigned char>> shown;  // the stream's last picture sent
  bool repeated = false;                                    // sent twice
  Clock::time_point done;                                   // when the last part was sent
  uint64_t status_seen = ~uint64_t{0};
  Clock::time_point status_sent;

  void send(std::string h, std::shared_ptr<const std::vector<unsigned char>> b = nullptr,
            std::string t = "") {
    head = std::move(h);
    body = std::move(b);
    tail = std::move(t);
    sent = 0;
    sending = true;
    deadline = Clock::now() + kSendLimit;
  }
  void reply(const std::string &status, const std::string &type, const std::string &content,
             const std::string &extra = "") {
    kind = Kind::reply;
    last = true;
    send("HTTP/1.1 " + status + "\r\nContent-Type: " + type +
         "\r\nContent-Length: " + std::to_string(content.size()) + "\r\n" + extra + kHeadEnd + content);
  }
};

LiveViewServer::LiveViewServer(int listener, std::shared_ptr<LiveStatus> status)
    : listener_(listener),
      local_only_(listens_on_loopback(listener)),
      wake_fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      status_(std::move(status)) {}

std::shared_ptr<LiveStream> LiveViewServer::add_stream(const std::string &path, const std::string &label) {
  auto stream = std::make_shared<LiveStream>(wake_fd_);
  std::lock_guard<std::mutex> lock(mu_);
  order_.push_back({path, label});
  streams_[path] = stream;
  return stream;
}

void LiveViewServer::start() {
  std::thread([this] { run(); }).detach();
}

void LiveViewServer::run() {
  std::vector<std::unique_ptr<Connection>> connections;
  std::vector<pollfd> fds;
  for (;;) {
    for (auto &c : connections)
      if (!c->sending) refill(*c);
    fds.clear();
    fds.push_back({wake_fd_, POLLIN, 0});
    // Always accepted, so that one beyond the bounds is closed at once rather than left
    // waiting unanswered.
    fds.push_back({listener_, POLLIN, 0});
    for (auto &c : connections)
      fds.push_back({c->fd, static_cast<short>(POLLIN | (c->sending ? POLLOUT : 0)), 0});
    const int polled = poll(fds.data(), fds.size(), static_cast<int>(kStatusInterval.count()));
    if (polled < 0 && errno != EINTR) return;
    if (fds[0].revents & POLLIN) {
      uint64_t count;
      (void)!read(wake_fd_, &count, sizeof count);
    }
    const Clock::time_point now = Clock::now();
    for (std::size_t i = 0; i < connections.size(); i++) {
      Connection &c = *connections[i];
      const short events = fds[i + 2].revents;
      bool keep = !(events & (POLLERR | POLLNVAL));
      bool late = false;
      if (keep && (events & (POLLIN | POLLHUP))) {
        if (c.kind == Connection::Kind::request) {
          keep = read_request(c);
        } else {
          // Nothing more is asked of a connection once answered: what it sends is read
          // and dropped, and its end ends it.
          char discard[512];
          const ssize_t n = recv(c.fd, discard, sizeof discard, MSG_DONTWAIT);
          keep = n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR));
        }
      }
      if (keep && c.sending && (events & POLLOUT)) keep = send_some(c);
      if (keep && (c.sending || c.kind == Connection::Kind::request) && now > c.deadline)
        keep = false, late = true;
      if (keep) continue;
      if (late) {
        // A viewer that stopped taking its data gets no more of what is queued for it.
        const linger abort = {1, 0};
        setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
      }
      if (c.kind == Connection::Kind::stream) {
        std::lock_guard<std::mutex> lock(c.stream->mu_);
        c.stream->viewers_--;
      }
      if (--per_client_[c.client] == 0) per_client_.erase(c.client);
      close(c.fd);
      connections[i].reset();
    }
    connections.erase(std::remove(connections.begin(), connections.end(), nullptr), connections.end());
    if (fds[1].revents & POLLIN) accept_all(connections);
  }
}

void LiveViewServer::accept_all(std::vector<std::unique_ptr<Connection>> &connections) {
  for (;;) {
    sockaddr_storage address;
    socklen_t length = sizeof address;
    const int fd =
        accept4(listener_, reinterpret_cast<sockaddr *>(&address), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    const std::string client = peer_of(address, length);
    if (connections.size() >= static_cast<std::size_t>(kConnections) ||
        per_client_[client] >= kConnectionsPerClient) {
      if (per_client_[client] == 0) per_client_.erase(client);
      close(fd);
      continue;
    }
    per_client_[client]++;
    auto c = std::make_unique<Connection>();
    c->fd = fd;
    c->client = client;
    c->deadline = Clock::now() + kSendLimit;
    connections.push_back(std::move(c));
  }
}

bool LiveViewServer::read_request(Connection &c) {
  char buffer[4096];
  const ssize_t n = recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
  if (n == 0) return false;
  if (n < 0) return errno == EAGAIN || errno == EINTR;
  c.in.append(buffer, static_cast<std::size_t>(n));
  const std::size_t end = c.in.find("\r\n\r\n");
  if (end == std::string::npos) {
    if (c.in.size() > kRequestLimit)
      c.reply("431 Request Header Fields Too Large", "text/plain", "request too long\n");
    return true;
  }
  const std::string line = c.in.substr(0, c.in.find("\r\n"));
  const std::size_t space = line.find(' '), second = line.find(' ', space + 1);
  const std::string method = line.substr(0, space);
  const std::string target = space == std::string::npos || second == std::string::npos
                                 ? ""
                                 : line.substr(space + 1, second - space - 1);
  const std::string version = second == std::string::npos ? "" : line.substr(second + 1);
  // A page elsewhere may point a name of its own at this machine's loopback (DNS
  // rebinding); a browser then sends that name, so a view on the loopback answers only
  // to the loopback's names.
  const auto host = header_value(c.in.substr(0, end), "Host");
  if (target.empty() || (version != "HTTP/1.1" && version != "HTTP/1.0"))
    c.reply("400 Bad Request", "text/plain", "bad request\n");
  else if (local_only_ && host && !names_loopback(*host))
    c.reply("403 Forbidden", "text/plain", "this view answers only to localhost, 127.0.0.1 or [::1]\n");
  else if (method != "GET")
    c.reply("405 Method Not Allowed", "text/plain", "only GET\n", "Allow: GET\r\n");
  else
    answer(c, target);
  return true;
}

void LiveViewServer::answer(Connection &c, const std::string &target) {
  std::unique_lock<std::mutex> lock(mu_);
  if (target == "/") {
    c.reply("200 OK", "text/html; charset=utf-8",
            live_page(program_invocation_short_name, order_, status_->line()));
    return;
  }
  if (target == kStatusTarget) {
    c.kind = Connection::Kind::status;
    c.send(std::string("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream; charset=utf-8\r\n") + kHeadEnd);
    return;
  }
  const auto found = streams_.find(target);
  if (found == streams_.end()) {
    c.reply("404 Not Found", "text/plain", "not found\n");
    return;
  }
  c.kind = Connection::Kind::stream;
  c.stream = found->second;
  lock.unlock();
  {
    std::lock_guard<std::mutex> viewers(c.stream->mu_);
    c.stream->viewers_++;
  }
  // Each picture is followed by the next one's boundary at once: a browser shows a part
  // only once it has seen where the part ends.
  c.send(std::string("HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\n") +
         kHeadEnd + "--frame\r\n");
}

void LiveViewServer::refill(Connection &c) {
  if (c.kind == Connection::Kind::stream) {
    bool ended = false;
    auto picture = c.stream->newer(c.seen, ended);
    if (ended) {
      c.last = true;
      c.send("");
      return;
    }
    // A browser shows a part only once the next one has come: a picture that no newer
    // one follows within kRepeatAfter is sent a second time.
    const bool again = !picture && c.shown && !c.repeated && Clock::now() - c.done >= kRepeatAfter;
    if (!picture && !again) return;
    if (picture) c.shown = picture;
    c.repeated = again;
    const std::string head =
        "Content-Type: image/jpeg\r\nContent-Length: " + std::to_string(c.shown->size()) + "\r\n\r\n";
    c.send(head, c.shown, "\r\n--frame\r\n");
  } else if (c.kind == Connection::Kind::status) {
    const uint64_t version = status_->version();
    const Clock::time_point now = Clock::now();
    if (version == c.status_seen || now - c.status_sent < kStatusInterval) return;
    c.status_seen = version;
    c.status_sent = now;
    c.send("data: " + event_line(status_->line()) + "\n\n");
  }
}

bool LiveViewServer::send_some(Connection &c) {
  const std::size_t body = c.body ? c.body->size() : 0;
  const std::size_t total = c.head.size() + body + c.tail.size();
  while (c.sent < total) {
    iovec parts[3];
    int n = 0;
    std::size_t at = c.sent;
    const auto add = [&](const void *data, std::size_t size) {
      if (at >= size) {
        at -= size;
        return;
      }
      parts[n++] = {const_cast<char *>(static_cast<const char *>(data)) + at, size - at};
      at = 0;
    };
    add(c.head.data(), c.head.size());
    if (c.body) add(c.body->data(), body);
    add(c.tail.data(), c.tail.size());
    msghdr message = {};
    message.msg_iov = parts;
    message.msg_iovlen = static_cast<std::size_t>(n);
    const ssize_t written = sendmsg(c.fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    c.sent += static_cast<std::size_t>(written);
  }
  c.sending = false;
  c.done = Clock::now();
  c.head.clear();
  c.tail.clear();
  c.body.reset();
  return !c.last;
}

}  // namespace board
