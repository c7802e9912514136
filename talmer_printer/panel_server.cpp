#include "talmer_printer/panel_server.h"

#include "engine/script.h"
#include "platform/socket.h"

#include <httplib.h>

namespace talmer::printer {
namespace {

ApiRequest requestOf(const httplib::Request &req) {
  ApiRequest request;
  request.method = req.method;
  request.path = req.path;
  const std::size_t mark = req.target.find('?');
  if (mark != std::string::npos) request.query = req.target.substr(mark + 1);
  for (const auto &[name, value] : req.headers)
    request.headers.emplace_back(name, value);
  request.body = req.body;
  return request;
}

} // namespace

PanelServer::PanelServer(PrinterHost &host, EventHub &events)
    : host_(host), events_(events), server_(std::make_unique<httplib::Server>()) {
  routes();
}

PanelServer::~PanelServer() {
  stop();
}

void PanelServer::routes() {
  httplib::Server &s = *server_;
  s.set_payload_max_length(kMaxBodyBytes);
  s.new_task_queue = [] { return new httplib::ThreadPool(16); };

  auto handle = [this](const httplib::Request &req, httplib::Response &res) {
    PanelApi api{host_, events_};
    const ApiResponse response = route(api, requestOf(req));
    res.status = response.status;
    for (const auto &[name, value] : response.headers)
      res.set_header(name, value);
    if (!response.eventStream) {
      res.set_content(response.body, response.contentType);
      return;
    }
    auto subscription = events_.subscribe();
    res.set_chunked_content_provider(
        response.contentType,
        [this, subscription](std::size_t, httplib::DataSink &sink) {
          // A first comment opens the stream at once; then the events as
          // they come, a comment now and then to notice a panel gone.
          static const std::string hello = ": talmer_printer\n\n";
          if (!sink.write(hello.data(), hello.size())) return false;
          while (!events_.closed()) {
            std::string chunk;
            for (const Event &event :
                 events_.next(subscription, std::chrono::milliseconds(15000)))
              chunk += serverSentEvent(event);
            if (chunk.empty()) chunk = ":\n\n";
            if (events_.closed() || !sink.write(chunk.data(), chunk.size()))
              return false;
          }
          return false;
        },
        [this, subscription](bool) { events_.unsubscribe(subscription); });
  };
  for (const char *any : {".*"}) {
    s.Get(any, handle);
    s.Post(any, handle);
    s.Put(any, handle);
    s.Delete(any, handle);
    s.Patch(any, handle);
  }

  s.set_error_handler([](const httplib::Request &, httplib::Response &res) {
    if (res.status == 413) {
      const ApiResponse r = refusal(413, "a body of more than " +
                                             std::to_string(kMaxBodyBytes) + " bytes");
      res.set_content(r.body, r.contentType);
    } else if (res.body.empty()) {
      const ApiResponse r = refusal(res.status, "the request can't be taken");
      res.set_content(r.body, r.contentType);
    }
  });
}

bool PanelServer::listen(const std::string &address, std::string *bound) {
  std::string host;
  std::uint16_t port = 0;
  if (!platform::splitAddress(address, &host, &port)) return false;
  int chosen = port;
  if (port == 0)
    chosen = server_->bind_to_any_port(host);
  else if (!server_->bind_to_port(host, port))
    chosen = -1;
  if (chosen <= 0) return false;
  *bound = host + ":" + std::to_string(chosen);
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  return true;
}

void PanelServer::stop() {
  events_.close();
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
}

} // namespace talmer::printer
