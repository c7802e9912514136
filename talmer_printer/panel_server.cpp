#include "talmer_printer/panel_server.h"

#include "platform/socket.h"
#include "talmer_printer/panel_api.h"
#include "talmer_printer/panel_doors.h"

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <charconv>
#include <optional>
#include <sstream>
#include <thread>

namespace talmer::printer {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using SteadyClock = std::chrono::steady_clock;

/// How long an answer may take to leave, and an event stream's write.
constexpr std::chrono::seconds kWriteTime{30};
/// A comment on a quiet event stream, to notice a panel gone.
constexpr std::chrono::seconds kHeartbeat{15};
constexpr std::size_t kMaxHeaderBytes = 16 * 1024;

constexpr char kLineEnd[] = "\r\n";

/// The line before a chunk of a chunked body: its size in hex.
std::string chunkSize(std::size_t size) {
  char hex[20];
  const auto end = std::to_chars(hex, hex + sizeof hex, size, 16).ptr;
  return std::string(hex, end) + kLineEnd;
}

/// The text as one chunk of a chunked body.
std::string chunk(const std::string &text) {
  return chunkSize(text.size()) + text + kLineEnd;
}

ApiRequest apiRequestOf(http::request<http::string_body> &message) {
  ApiRequest request;
  request.method = std::string(message.method_string());
  const std::string_view target(message.target().data(), message.target().size());
  const std::size_t mark = target.find('?');
  request.path = std::string(target.substr(0, mark));
  if (mark != std::string_view::npos)
    request.query = std::string(target.substr(mark + 1));
  for (const auto &field : message)
    request.headers.emplace_back(std::string(field.name_string()),
                                 std::string(field.value()));
  request.body = std::move(message.body());
  return request;
}

/// The answer to a request taken whole; never throws.
ApiResponse answerOf(const PanelDoors &doors, PanelApi &api,
                     const ApiRequest &request) {
  try {
    return answerAtTheDoor(doors, api, request);
  } catch (const std::exception &e) {
    return refusal(500, std::string("the printer can't answer: ") + e.what());
  }
}

/// The answer to a request that couldn't be read; empty when the connection
/// just ends (closed, timed out).
std::optional<ApiResponse> answerToBadRequest(beast::error_code ec) {
  if (ec == http::error::body_limit)
    return refusal(413,
                   "a body of more than " + std::to_string(kMaxBodyBytes) + " bytes");
  if (ec.category() == http::make_error_code(http::error::bad_target).category() &&
      ec != http::error::end_of_stream && ec != http::error::partial_message)
    return refusal(400, "the request can't be taken");
  return std::nullopt;
}

std::shared_ptr<http::response<http::string_body>>
httpResponseOf(const ApiResponse &r, unsigned version, bool keepAlive) {
  auto res = std::make_shared<http::response<http::string_body>>();
  res->version(version);
  res->result(static_cast<unsigned>(r.status));
  if (!r.contentType.empty()) res->set(http::field::content_type, r.contentType);
  for (const auto &[name, value] : r.headers)
    res->insert(name, value);
  res->body() = r.body;
  res->keep_alive(keepAlive);
  res->prepare_payload();
  return res;
}

} // namespace

std::string answerToBytes(const PanelDoors &doors, PanelApi &api,
                          std::string_view bytes) {
  std::string answers;
  beast::error_code ec;
  while (!bytes.empty()) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(kMaxBodyBytes);
    parser.header_limit(kMaxHeaderBytes);
    parser.eager(true);
    std::size_t used = 0;
    while (!ec && !parser.is_done() && used < bytes.size()) {
      const std::size_t taken =
          parser.put(asio::buffer(bytes.data() + used, bytes.size() - used), ec);
      if (taken == 0 && !ec) break;
      used += taken;
    }
    // Half a request gets no answer: the server waits for the rest.
    if (ec == http::error::need_more || (!ec && !parser.is_done())) break;
    bytes.remove_prefix(used);
    ApiResponse response;
    bool keepAlive = false;
    if (ec) {
      const std::optional<ApiResponse> refused = answerToBadRequest(ec);
      if (!refused) break;
      response = *refused;
    } else {
      http::request<http::string_body> message = parser.release();
      keepAlive = message.keep_alive();
      response = answerOf(doors, api, apiRequestOf(message));
      if (response.eventStream) {
        response.body.clear();
        keepAlive = false;
      }
    }
    std::ostringstream out;
    out << *httpResponseOf(response, 11, keepAlive);
    answers += out.str();
    if (!keepAlive) break;
  }
  return answers;
}

struct PanelServer::Inside {
  Inside(PrinterHost &h, EventHub &e, std::string t)
      : host(h), events(e), token(std::move(t)) {}

  void accept();
  void run();

  PrinterHost &host;
  EventHub &events;
  const std::string token;
  PanelDoors doors;
  std::atomic<std::size_t> connections{0};
  bool acceptFailed = false;
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  asio::steady_timer acceptPause{io};
  std::thread thread;
  asio::thread_pool workers{2}; ///< where the API's handlers run
};

namespace {

/// One connection: requests and answers in turn, until it turns into an
/// event stream or ends.
class Connection : public std::enable_shared_from_this<Connection> {
public:
  Connection(PanelServer::Inside &server, tcp::socket socket)
      : server_(server), stream_(std::move(socket)), timer_(server.io) {
    ++server_.connections;
  }
  ~Connection() {
    --server_.connections;
    if (subscription_) server_.events.unsubscribe(subscription_);
  }

  void start() { readRequest(); }

private:
  void readRequest() {
    parser_.emplace();
    parser_->body_limit(kMaxBodyBytes);
    parser_->header_limit(kMaxHeaderBytes);
    // The whole request, its body too, within the time: half a request
    // holds nothing for long.
    stream_.expires_after(PanelServer::kRequestTime);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       self->onRequest(ec);
                     });
  }

  void onRequest(beast::error_code ec) {
    if (ec) {
      if (const std::optional<ApiResponse> refused = answerToBadRequest(ec))
        return reply(*refused, false);
      return close();
    }
    http::request<http::string_body> &message = parser_->get();
    version_ = message.version();
    // Answered beside the server's thread: a request that waits for the
    // printer (its memory being written) holds up no other connection.
    asio::post(server_.workers, [self = shared_from_this(),
                                 request = apiRequestOf(message),
                                 keepAlive = message.keep_alive()] {
      PanelApi api{self->server_.host, self->server_.events};
      ApiResponse response = answerOf(self->server_.doors, api, request);
      asio::post(self->server_.io, [self, response = std::move(response), keepAlive] {
        if (response.eventStream) return self->startStream(response);
        self->reply(response, keepAlive);
      });
    });
  }

  void reply(const ApiResponse &r, bool keepAlive) {
    auto res = httpResponseOf(r, version_, keepAlive);
    stream_.expires_after(kWriteTime);
    http::async_write(
        stream_, *res,
        [self = shared_from_this(), res, keepAlive](beast::error_code ec, std::size_t) {
          if (ec) return self->close();
          if (!keepAlive) return self->finish();
          self->readRequest();
        });
  }

  /// Sends no more, and reads what the peer still sends (a body refused
  /// unread) until it closes, so that the answer isn't lost to a reset.
  void finish() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(std::chrono::seconds(2));
    stream_.async_read_some(
        asio::buffer(discard_),
        [self = shared_from_this()](beast::error_code ec, std::size_t) {
          if (ec) return self->close();
          self->finish();
        });
  }

  void close() {
    if (closed_) return;
    closed_ = true;
    beast::error_code ignored;
    timer_.cancel();
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.socket().close(ignored);
  }

  // ---- The event stream: the headers, a first comment that opens it at
  // once, then the events as they come and a comment now and then.

  void startStream(const ApiResponse &r) {
    stream_.expires_never();
    chunked_ = version_ >= 11;
    std::string head = std::string(chunked_ ? "HTTP/1.1" : "HTTP/1.0") +
                       " 200 OK\r\nContent-Type: " + r.contentType + "\r\n";
    for (const auto &[name, value] : r.headers)
      head += name + ": " + value + "\r\n";
    head +=
        chunked_ ? "Transfer-Encoding: chunked\r\n\r\n" : "Connection: close\r\n\r\n";
    outgoing_ = head + framed(": talmer_printer\n\n");
    subscription_ = server_.events.subscribe(
        [weak = weak_from_this(), executor = server_.io.get_executor()] {
          asio::post(executor, [weak] {
            if (auto self = weak.lock()) self->pump();
          });
        });
    pump();
    watchPeer();
    beat();
  }

  std::string framed(const std::string &text) const {
    return chunked_ ? chunk(text) : text;
  }

  // What waits is sent in one write: the texts of the events as the hub
  // made them, shared with every stream, between their chunks' framing.
  void pump() {
    if (writing_ || closed_) return;
    std::vector<Event> events = server_.events.take(subscription_);
    if (outgoing_.empty() && events.empty()) return;
    writing_ = true;
    writeStarted_ = SteadyClock::now();
    sending_ = std::move(outgoing_);
    outgoing_.clear();
    sendingEvents_ = std::move(events);
    sizes_.clear();
    sizes_.reserve(sendingEvents_.size()); // the buffers point into them
    buffers_.clear();
    if (!sending_.empty()) buffers_.push_back(asio::buffer(sending_));
    for (const Event &event : sendingEvents_) {
      if (chunked_) {
        sizes_.push_back(chunkSize(event.text->size()));
        buffers_.push_back(asio::buffer(sizes_.back()));
      }
      buffers_.push_back(asio::buffer(*event.text));
      if (chunked_) buffers_.push_back(asio::buffer(kLineEnd, 2));
    }
    asio::async_write(stream_.socket(), buffers_,
                      [self = shared_from_this()](beast::error_code ec, std::size_t) {
                        self->writing_ = false;
                        self->sendingEvents_.clear();
                        if (ec) return self->close();
                        self->pump();
                      });
  }

  /// A panel sends nothing on its stream; its end is noticed at once.
  void watchPeer() {
    stream_.socket().async_read_some(
        asio::buffer(discard_),
        [self = shared_from_this()](beast::error_code ec, std::size_t) {
          if (ec) return self->close();
          self->watchPeer();
        });
  }

  void beat() {
    timer_.expires_after(kHeartbeat);
    timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec || self->closed_) return;
      if (self->writing_) {
        // A panel that doesn't read: its stream ends.
        if (SteadyClock::now() - self->writeStarted_ > kWriteTime) return self->close();
      } else {
        self->outgoing_ += self->framed(":\n\n");
        self->pump();
      }
      self->beat();
    });
  }

  PanelServer::Inside &server_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  unsigned version_ = 11;
  std::array<char, 512> discard_{};
  bool closed_ = false;

  EventHub::Subscription subscription_;
  asio::steady_timer timer_;
  bool chunked_ = true;
  bool writing_ = false;
  SteadyClock::time_point writeStarted_;
  std::string outgoing_, sending_;
  std::vector<Event> sendingEvents_;
  std::vector<std::string> sizes_;
  std::vector<asio::const_buffer> buffers_;
};

} // namespace

void PanelServer::Inside::accept() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
    if (ec) {
      // Out of descriptors, say: told once, tried again shortly.
      if (!acceptFailed) say("the panel can't take a connection: " + ec.message());
      acceptFailed = true;
      acceptPause.expires_after(std::chrono::milliseconds(100));
      acceptPause.async_wait([this](beast::error_code e) {
        if (!e) accept();
      });
      return;
    }
    acceptFailed = false;
    if (connections >= kMaxConnections) {
      beast::error_code ignored;
      socket.close(ignored); // refused at once, not queued
    } else {
      beast::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      std::make_shared<Connection>(*this, std::move(socket))->start();
    }
    accept();
  });
}

void PanelServer::Inside::run() {
  for (;;) {
    try {
      io.run();
      return;
    } catch (const std::exception &e) {
      say(std::string("the panel: ") + e.what());
    }
  }
}

PanelServer::PanelServer(PrinterHost &host, EventHub &events, std::string token)
    : inside_(std::make_unique<Inside>(host, events, std::move(token))) {}

PanelServer::~PanelServer() {
  stop();
}

bool PanelServer::listen(const std::string &address, std::string *bound) {
  std::string host;
  std::uint16_t port = 0;
  if (!platform::splitAddress(address, &host, &port)) return false;
  Inside &in = *inside_;
  beast::error_code ec;
  tcp::resolver resolver(in.io);
  const auto endpoints =
      resolver.resolve(host, std::to_string(port), tcp::resolver::passive, ec);
  if (ec || endpoints.empty()) return false;
  const tcp::endpoint endpoint = endpoints.begin()->endpoint();
  in.acceptor.open(endpoint.protocol(), ec);
#ifndef _WIN32
  // Windows' own option of that name lets another take the port.
  if (!ec) in.acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
#endif
  if (!ec) in.acceptor.bind(endpoint, ec);
  if (!ec) in.acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return false;
  *bound = host + ":" + std::to_string(in.acceptor.local_endpoint().port());
  in.doors = panelDoors(*bound, in.token);
  in.accept();
  in.thread = std::thread([&in] { in.run(); });
  return true;
}

void PanelServer::stop() {
  if (!inside_) return;
  inside_->events.close(); // no more wake-ups into the server
  inside_->io.stop();
  if (inside_->thread.joinable()) inside_->thread.join();
  inside_->workers.stop();
  inside_->workers.join();
}

} // namespace talmer::printer
