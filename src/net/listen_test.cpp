/*
 * Tests ListenTCP's address errors in both message forms, its choice of IPv4 for "localhost", that
 * its listeners accept connections, and how the two accept-error functions sort codes. The
 * fixture's io_context supplies the executor. Every call here is synchronous, so the context never
 * runs.
 */
#include "net/listen.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>

namespace tevra {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

class ListenTest : public ::testing::Test {
 protected:
  // Defaults to the website server's form, because most cases only check success or the bound
  // address.
  Result<tcp::acceptor> Listen(const std::string& host, int64_t port,
                               ListenErrors form = ListenErrors::kBoundAddress) {
    return ListenTCP(io_.get_executor(), host, port, form);
  }
  asio::io_context io_;
};

TEST_F(ListenTest, AddressErrorsInBothForms) {
  struct Case {
    const char* host;
    int64_t port;
    const char* bound_form;
    const char* given_form;
  };
  // Each bad address must fail in both forms. The forms differ only in their prefix, except for
  // the invalid port, where the given form names the bare number.
  const Case cases[] = {
      {"::1", 8080, "listen tcp: address ::1:8080: too many colons in address",
       "listen tcp ::1:8080: address ::1:8080: too many colons in address"},
      {"127.0.0.1", 70000, "listen tcp: address 127.0.0.1:70000: invalid port",
       "listen tcp 127.0.0.1:70000: address 70000: invalid port"},
      {"127.0.0.1", -1, "listen tcp: address 127.0.0.1:-1: invalid port",
       "listen tcp 127.0.0.1:-1: address -1: invalid port"},
      {"[::1", 80, "listen tcp: address [::1:80: missing ']' in address",
       "listen tcp [::1:80: address [::1:80: missing ']' in address"},
      {"[::1]x", 80, "listen tcp: address [::1]x:80: missing port in address",
       "listen tcp [::1]x:80: address [::1]x:80: missing port in address"},
      {"a]b", 80, "listen tcp: address a]b:80: unexpected bracket in address",
       "listen tcp a]b:80: address a]b:80: unexpected bracket in address"},
      {"[localhost]", 80, "listen tcp: address [localhost]:80: invalid IPv6 address",
       "listen tcp [localhost]:80: address [localhost]:80: invalid IPv6 address"},
  };
  for (const Case& c : cases) {
    auto bound = Listen(c.host, c.port, ListenErrors::kBoundAddress);
    ASSERT_FALSE(bound.ok()) << c.host;
    EXPECT_EQ(bound.status().message(), c.bound_form);
    auto given = Listen(c.host, c.port, ListenErrors::kGivenAddress);
    ASSERT_FALSE(given.ok()) << c.host;
    EXPECT_EQ(given.status().message(), c.given_form);
  }
}

TEST_F(ListenTest, TakenPortNamesTheBoundOrTheGivenAddress) {
  // Port 0 lets the system choose a free port. The check below confirms a real one was assigned.
  auto first = Listen("localhost", 0);
  ASSERT_TRUE(first.ok()) << first.status().message();
  // "localhost" is bound on its IPv4 address.
  tcp::endpoint bound = first->local_endpoint();
  EXPECT_EQ(bound.address().to_string(), "127.0.0.1");
  ASSERT_NE(bound.port(), 0);
  const std::string port = std::to_string(bound.port());

  // The first listener is still open, so binding the same port again must fail at bind.
  auto taken = Listen("localhost", bound.port(), ListenErrors::kBoundAddress);
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.status().message(),
            "listen tcp 127.0.0.1:" + port + ": bind: address already in use");
  taken = Listen("localhost", bound.port(), ListenErrors::kGivenAddress);
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.status().message(),
            "listen tcp localhost:" + port + ": bind: address already in use");
}

TEST_F(ListenTest, ListenerAcceptsConnections) {
  for (const char* host : {"127.0.0.1", ""}) {
    auto listener = Listen(host, 0);
    ASSERT_TRUE(listener.ok()) << host << ": " << listener.status().message();
    // An empty host listens on every address, IPv4 ones included.
    tcp::socket client(io_);
    client.connect(
        tcp::endpoint(asio::ip::make_address("127.0.0.1"), listener->local_endpoint().port()));
    // connect has already finished, because the system queues the connection on the listening
    // socket, so this blocking accept returns at once.
    tcp::socket accepted = listener->accept();
    // Matching ports show that the accepted socket is this client's connection.
    EXPECT_EQ(accepted.remote_endpoint().port(), client.local_endpoint().port()) << host;
  }
}

TEST(AcceptFailures, ShortagesPauseAndClientFailuresRetry) {
  namespace error = boost::asio::error;
  struct Case {
    boost::system::error_code ec;
    bool shortage;
    bool client_gone;
  };
#ifndef _WIN32
  // Builds system-category codes from raw POSIX numbers, the form a failed accept returns on
  // POSIX.
  auto system = [](int value) {
    return boost::system::error_code(value, boost::system::system_category());
  };
#endif
  const Case cases[] = {
      {error::no_descriptors, true, false},
      {error::no_buffer_space, true, false},
      {error::no_memory, true, false},
      {error::connection_aborted, false, true},
      {error::interrupted, false, true},
      {error::try_again, false, true},
      {error::would_block, false, true},
      {error::no_permission, false, true},
      {error::bad_descriptor, false, false},
      {error::invalid_argument, false, false},
      {error::connection_reset, false, false},
#ifndef _WIN32
      // The same errors by their POSIX numbers, and two that only POSIX has.
      {system(EMFILE), true, false},
      {system(ENFILE), true, false},
      {system(ENOBUFS), true, false},
      {system(ENOMEM), true, false},
      {system(ECONNABORTED), false, true},
      {system(EPROTO), false, true},
      {system(EINTR), false, true},
      {system(EAGAIN), false, true},
      {system(EPERM), false, true},
      {system(EBADF), false, false},
      {system(EINVAL), false, false},
#endif
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsResourceShortage(c.ec), c.shortage) << c.ec.message();
    EXPECT_EQ(IsClientGoneBeforeAccept(c.ec), c.client_gone) << c.ec.message();
  }
  // The same number in another category is not a system failure.
  boost::system::error_code other(error::no_descriptors, boost::system::generic_category());
  EXPECT_FALSE(IsResourceShortage(other));
}

}  // namespace
}  // namespace tevra
