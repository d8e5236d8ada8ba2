// Interim implementation: answers every route with the framing-free router
// and never listens. Replaced by the full server.
#include "mockapi/server.h"

#include "base/json_output.h"

namespace tevra::mockapi {

struct Server::Impl {
  files::EnvMap env;
  Options options;
};

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Server::~Server() = default;

std::unique_ptr<Server> Server::New(files::EnvMap env, Options options) {
  auto impl = std::make_unique<Impl>();
  impl->env = std::move(env);
  impl->options = std::move(options);
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

Status Server::Listen(const std::string& host, int port) {
  return Status::Error("listen tcp " + host + ":" + std::to_string(port) + ": not available yet");
}
int Server::Port() const { return 0; }
void Server::Serve() {}
void Server::Close() {}
void Server::WaitForSaves() {}

Server::Answer Server::routeRequest(const std::string& method, const std::string&,
                                    const std::map<std::string, std::string>&, const std::string&) {
  if (method == "OPTIONS") return {204, ""};
  return {404, jsonErr("Not found")};
}

std::string jsonErr(std::string_view message) {
  return EncodeJSON(json{{"error", std::string(message)}});
}

}  // namespace tevra::mockapi
