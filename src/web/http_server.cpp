// The website server's listener: accepts connections within the
// descriptor budget and hands each to a session (http_session.cpp).
#include "web/http_server.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/post.hpp>

#include "net/listen.h"
#include "net/local_origin.h"
#include "os/descriptors.h"
#include "os/listen_port.h"
#include "os/socket.h"
#include "web/http_server_internal.h"
#include "web/url_path.h"

namespace tevra::web {

namespace {

// Other failures to accept (a client gone before it was accepted) are
// retried after this short pause rather than at once, so that a failure that
// repeats cannot spin a thread the connections need.
constexpr auto kAcceptRetry = std::chrono::milliseconds(10);

}  // namespace

std::optional<Response> CheckRequest(const Request& req, const std::string& bound_host) {
  std::vector<std::string> names;
  for (const auto& field : req) names.emplace_back(field.name_string());
  std::string_view repeated = RepeatedOriginHeader(names);
  auto host = req.find(http::field::host);
  if (repeated == "host" ||
      !IsAllowedHost(host == req.end() ? std::string_view() : std::string_view(host->value()),
                     bound_host)) {
    return ErrorResponse(http::status::forbidden, "403 Forbidden: unexpected Host header");
  }
  if (!repeated.empty()) return ErrorResponse(http::status::forbidden, "403 Forbidden");
  auto target = ParseTarget(req.target());
  if (!target) return ErrorResponse(http::status::bad_request, "400 Bad Request");
  std::string canonical = CanonicalRequestPath(target->path);
  if (canonical != target->path) {
    std::string location = EscapePath(canonical);
    if (!target->raw_query.empty()) location += "?" + target->raw_query;
    return RedirectResponse(req, http::status::moved_permanently, location);
  }
  return std::nullopt;
}

bool HttpServer::Impl::AtConnectionLimit() { return roster.Size() >= max_connections; }

void HttpServer::Impl::PauseAccepting(std::chrono::steady_clock::duration pause) {
  retry_timer.expires_after(pause);
  retry_timer.async_wait([self = shared_from_this()](beast::error_code) {
    if (self->acceptor.is_open()) self->Accept();
  });
}

void HttpServer::Impl::AcceptAfter(std::chrono::steady_clock::duration pause) {
  if (pause <= std::chrono::steady_clock::duration::zero()) return Accept();
  PauseAccepting(pause);
}

// At the connection limit: once a client waits to be accepted, the
// connection that has waited longest for a request makes room for it.
void HttpServer::Impl::AwaitRoom() {
  os::AsyncWaitForClient(acceptor, [self = shared_from_this()](beast::error_code ec) {
    if (ec || !self->acceptor.is_open()) return;
    if (!self->AtConnectionLimit()) return self->Accept();
    self->AcceptAfter(
        self->roster.MakeRoom(ConnectionRoster::Need::kBelowLimit, self->options.accept_pause));
  });
}

void HttpServer::Impl::Accept() {
  // Connections beyond the limit wait in the listen queue, so that the
  // descriptors left keep serving files to the connections already open;
  // waiting connections make room for them.
  if (AtConnectionLimit()) return AwaitRoom();
  acceptor.async_accept(iocs[next_context++ % iocs.size()]->get_executor(),
                        [self = shared_from_this()](beast::error_code ec, tcp::socket sock) {
                          if (!self->acceptor.is_open()) return;
                          if (IsResourceShortage(ec)) {
                            // Out of descriptors: waiting connections close, rather than
                            // the requests of busy ones failing; accepting pauses meanwhile.
                            return self->AcceptAfter(self->roster.MakeRoom(
                                ConnectionRoster::Need::kDescriptors, self->options.accept_pause));
                          }
                          if (ec) return self->PauseAccepting(kAcceptRetry);
                          beast::error_code opt_ec;
                          sock.set_option(tcp::no_delay(true), opt_ec);
                          StartSession(std::move(sock), self);
                          self->Accept();
                        });
}

HttpServer::HttpServer(Handler handler, std::string bound_host, unsigned threads,
                       ServerOptions options)
    : impl_(std::make_shared<Impl>(std::move(handler), std::move(bound_host), threads, options)) {}

HttpServer::~HttpServer() {
  os::BrokenPipeGuard no_sigpipe;
  Close();
  // Let the closing handlers run, so that no handler is left holding the
  // server's state.
  for (auto& ioc : impl_->iocs) {
    ioc->restart();
    ioc->run();
  }
}

Status HttpServer::Listen(const std::string& host, int64_t port) {
  auto acceptor =
      ListenTCP(impl_->iocs[0]->get_executor(), host, port, ListenErrors::kBoundAddress);
  if (!acceptor.ok()) return acceptor.status();
  beast::error_code ec;
  if (impl_->acceptor.is_open()) impl_->acceptor.close(ec);
  impl_->acceptor = std::move(*acceptor);
  impl_->port = impl_->acceptor.local_endpoint(ec).port();
  return Status::OK();
}

int HttpServer::Port() const { return impl_->port; }

void HttpServer::Serve() {
  os::BrokenPipeGuard no_sigpipe;
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    if (impl_->closed || !impl_->acceptor.is_open()) return;
    for (size_t i = 1; i < impl_->iocs.size(); ++i) {
      impl_->keep_running.push_back(asio::make_work_guard(*impl_->iocs[i]));
    }
    impl_->max_connections = impl_->options.max_connections;
    if (impl_->max_connections == 0) {
      const os::DescriptorUse use = os::CurrentDescriptorUse();
      impl_->max_connections = ConnectionBudget(ConnectionShare::kWebsite, use.limit, use.open);
    }
  }
  asio::post(*impl_->iocs[0], [impl = impl_] { impl->Accept(); });
  std::vector<std::thread> workers;
  for (size_t i = 1; i < impl_->iocs.size(); ++i) {
    workers.emplace_back([impl = impl_, i] { impl->iocs[i]->run(); });
  }
  impl_->iocs[0]->run();
  for (auto& t : workers) t.join();
}

void HttpServer::Close() {
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    if (impl_->closed) return;
    impl_->closed = true;
  }
  asio::post(*impl_->iocs[0], [impl = impl_] {
    beast::error_code ec;
    impl->acceptor.close(ec);
    impl->retry_timer.cancel();
  });
  impl_->roster.CloseAll();
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->keep_running.clear();
}

}  // namespace tevra::web
