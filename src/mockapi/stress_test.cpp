// Many clients writing and reading the same tables over real sockets while
// storage saves run. Meant for the ThreadSanitizer build as well:
//
//   cmake --preset tsan && cmake --build --preset tsan --target mockapi_test
//   ctest --preset tsan -R MockStress
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <numeric>

#include "base/connection_flood.h"
#include "base/json_codec.h"
#include "base/test_support.h"
#include "mockapi/server.h"
#include "mockapi/test_support.h"

namespace tevra::mockapi {
namespace {

using testing::Request;

TEST(MockStressTest, ConcurrentClientsAndSavesKeepEveryLastWrite) {
  tevra::testing::TempDir tmp;
  const std::string storage = tmp.Join("storage.json");
  testing::SyncStream console;
  Options options;
  options.storage_path = storage;
  options.out = &console;
  auto server = Server::New({}, options);
  ASSERT_TRUE(server->Listen("127.0.0.1", 0).ok());
  int port = server->Port();
  std::thread serve([&] { server->Serve(); });

  constexpr int kClients = 12;
  constexpr int kRounds = 40;
  const std::string base = "/api/v1/websites/s/tables/";
  std::vector<std::future<int>> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.push_back(std::async(std::launch::async, [&, c] {
      int failures = 0;
      for (int i = 0; i < kRounds; ++i) {
        // Own keys (last value known), a shared key everybody overwrites, and
        // reads of the shared table while it changes.
        std::string own = base + "own/data/c" + std::to_string(c) + "_" + std::to_string(i % 5);
        if (Request(port, "POST", own, "{\"value\":" + std::to_string(i) + "}").status != 201)
          ++failures;
        if (Request(port, "POST", base + "shared/data/k",
                    "{\"value\":{\"from\":" + std::to_string(c) + "}}")
                .status != 201)
          ++failures;
        if (Request(port, "GET", base + "shared/data").status != 200) ++failures;
        if (Request(port, "GET", own).status != 200) ++failures;
        std::string temp = base + "temp/data/c" + std::to_string(c);
        Request(port, "POST", temp, "{\"value\":1}");
        if (Request(port, "DELETE", temp).status != 200) ++failures;
      }
      return failures;
    }));
  }
  for (auto& f : clients) EXPECT_EQ(f.get(), 0);
  server->WaitForSaves();

  std::ifstream in(storage);
  std::stringstream text;
  text << in.rdbuf();
  auto doc = DecodeJSON(text.str());
  ASSERT_TRUE(doc) << text.str().substr(0, 200);
  const json& own = (*doc)["tables"]["own"];
  for (int c = 0; c < kClients; ++c) {
    for (int k = 0; k < 5; ++k) {
      int last = kRounds - 5 + k;
      EXPECT_EQ(own["c" + std::to_string(c) + "_" + std::to_string(k)], last);
    }
  }
  EXPECT_EQ((*doc)["tables"]["temp"], json::object());
  EXPECT_TRUE((*doc)["tables"]["shared"]["k"].contains("from"));

  server->Close();
  serve.join();
  server.reset();
}

// Few connections allowed, silent and half-sent connections coming and
// going, and clients sending whole requests, asking again when theirs was
// closed to make room. Every request gets through, and none closed to make
// room had been routed: each stored value is the last one sent, and the
// console shows one line per request answered.
TEST(MockStressTest, RoomMadeUnderFloodNeverDropsARequestThatWasRouted) {
  tevra::testing::TempDir tmp;
  testing::SyncStream console;
  Options options;
  options.storage_path = tmp.Join("storage.json");
  options.out = &console;
  options.max_connections = 4;
  auto server = Server::New({}, options);
  ASSERT_TRUE(server->Listen("127.0.0.1", 0).ok());
  int port = server->Port();
  std::thread serve([&] { server->Serve(); });

  // Each flood connection is held until the server closes it.
  tevra::testing::ConnectionFlood flood(port, std::string("GET /api/v1/us", 14));

  constexpr int kClients = 4;
  constexpr int kRounds = 20;
  const std::string base = "/api/v1/websites/s/tables/t/data/c";
  // Each client's requests: the values it sent are 0 to sent[c] - 1.
  std::vector<int> sent(kClients);
  std::vector<std::future<int>> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.push_back(std::async(std::launch::async, [&, c] {
      int lost = 0;
      // Sending goes on until room has been made at least once.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      int i = 0;
      for (; i < kRounds || (flood.made_room() == 0 && std::chrono::steady_clock::now() < deadline);
           ++i) {
        int tries = 0;
        while (
            Request(port, "POST", base + std::to_string(c), "{\"value\":" + std::to_string(i) + "}")
                .status != 201) {
          if (++tries == 100) {
            ++lost;
            break;
          }
        }
      }
      sent[c] = i;
      return lost;
    }));
  }
  for (auto& f : clients) EXPECT_EQ(f.get(), 0);
  flood.Stop();
  EXPECT_GT(flood.made_room(), 0);

  for (int c = 0; c < kClients; ++c) {
    auto answer = Request(port, "GET", base + std::to_string(c));
    EXPECT_EQ(answer.status, 200);
    EXPECT_THAT(answer.body, ::testing::HasSubstr("\"value\":" + std::to_string(sent[c] - 1)));
  }
  std::string lines = console.str();
  size_t routed = 0;
  for (size_t at = 0; (at = lines.find("  [mock] POST ", at)) != std::string::npos; ++at) ++routed;
  EXPECT_EQ(routed, static_cast<size_t>(std::accumulate(sent.begin(), sent.end(), 0)));

  server->Close();
  serve.join();
  server.reset();
}

}  // namespace
}  // namespace tevra::mockapi
