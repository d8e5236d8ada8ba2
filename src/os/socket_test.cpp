/*
 * Tests for the socket helpers over real loopback TCP connections. SocketPair gives a connected
 * sender that does not block, with small buffers so a few megabytes fill them. TempFile writes
 * patterned content whose handle the send functions read. The tests cover partial sends against a
 * full buffer, resuming to the exact byte range, errors for a short file or a closed peer, the
 * head and body arriving in order, and the client-socket helpers.
 */
#include "os/socket.h"

#include <gtest/gtest.h>

#include "base/test_support.h"

#include <chrono>
#include <string>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>

namespace tevra::os {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// A connected pair on 127.0.0.1; the sending side does not block.
struct SocketPair {
  // Members are initialized in declaration order, so io exists before sender and receiver are
  // built on it.
  SocketPair() : sender(io), receiver(io) {
    // Small buffers, so that a few megabytes fill them.
    tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
    acceptor.set_option(asio::socket_base::receive_buffer_size(64 * 1024));
    sender.open(tcp::v4());
    sender.set_option(asio::socket_base::send_buffer_size(64 * 1024));
    sender.connect(acceptor.local_endpoint());
    acceptor.accept(receiver);
    // Only the sender is non-blocking. SendFileRange must return early when the buffer fills,
    // while the receiver's reads in the tests block.
    sender.non_blocking(true);
  }
  asio::io_context io;
  tcp::socket sender;
  tcp::socket receiver;
};

// A temporary file holding `content`, removed with the object.
class TempFile {
 public:
  explicit TempFile(const std::string& content) {
    // The path lands in path_, but the tests use only the open handle.
    Result<File> file = CreateUniqueFile(dir_.Join("f"), &path_);
    EXPECT_TRUE(file.ok()) << file.status().message();
    if (!file.ok()) return;
    file_ = std::move(*file);
    for (size_t done = 0; done < content.size();) {
      Result<size_t> n = Write(file_.get(), content.data() + done, content.size() - done, "f");
      EXPECT_TRUE(n.ok() && *n > 0) << n.status().message();
      // On a failed or empty write, the file stays shorter than content; the EXPECT above has
      // already marked the test failed.
      if (!n.ok() || *n == 0) return;
      done += *n;
    }
  }
  NativeFile fd() const { return file_.get(); }

 private:
  testing::TempDir dir_;
  std::string path_;
  File file_;
};

std::string Pattern(size_t size) {
  std::string text(size, '\0');
  // The i / 251 term shifts the letters every 251 bytes. Without it, 7*i alone repeats every 26
  // bytes, and a range read from a wrong offset could still match. For example, i = 0 gives 'a'
  // and i = 251 gives 'q'.
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return text;
}

TEST(SendFileRange, SendsExactlyTheRangeAcrossAFullSocketBuffer) {
  const std::string content = Pattern(5 * 1024 * 1024);
  TempFile file(content);
  SocketPair pair;
  // Neither the odd offset nor the length 4 MiB + 17 is a multiple of the 64 KiB read buffer, so
  // the range starts and ends inside a chunk.
  const uint64_t offset = 1001, length = 4 * 1024 * 1024 + 17;

  // Nobody reads yet: the socket's buffer fills and the call says how far
  // it got, without an error.
  Result<uint64_t> first = SendFileRange(pair.sender.native_handle(), file.fd(), offset, length);
  ASSERT_TRUE(first.ok()) << first.status().message();
  // With nobody reading, 4 MiB cannot fit in the 64 KiB buffers, so the first call must stop short
  // without an error.
  ASSERT_LT(*first, length);
  Result<uint64_t> none =
      SendFileRange(pair.sender.native_handle(), file.fd(), offset + *first, length - *first);
  ASSERT_TRUE(none.ok()) << none.status().message();
  // A second call on the still-full socket must return 0, not an error.
  EXPECT_EQ(*none, 0u);

  std::string received;
  // The reader runs on its own thread because the loop below makes progress only as the receiver
  // drains.
  std::thread reader([&] {
    boost::system::error_code ec;
    received.resize(length);
    // The error code is ignored. A short read leaves zero bytes in received, and the final
    // comparison catches them.
    asio::read(pair.receiver, asio::buffer(received), ec);
  });
  uint64_t sent = *first;
  while (sent < length) {
    Result<uint64_t> more =
        SendFileRange(pair.sender.native_handle(), file.fd(), offset + sent, length - sent);
    if (!more.ok()) {
      ADD_FAILURE() << more.status().message();
      // Closing the sender ends the reader's blocking read, so join below does not hang.
      pair.sender.close();
      break;
    }
    sent += *more;
    // A count of 0 means the buffer is still full; sleep briefly before trying again.
    if (*more == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  reader.join();
  EXPECT_EQ(sent, length);
  EXPECT_TRUE(received == content.substr(offset, length)) << "the bytes differ";
}

TEST(SendFileRange, AFileShorterThanTheRangeIsAnError) {
  TempFile file(Pattern(1000));
  SocketPair pair;
  Result<uint64_t> sent = SendFileRange(pair.sender.native_handle(), file.fd(), 500, 1000);
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.status().message(), "file ended early");
}

TEST(SendFileRange, APeerThatWentAwayIsAnErrorNotTheEndOfTheProcess) {
  TempFile file(Pattern(256 * 1024));
  SocketPair pair;
  pair.receiver.close();
  // The guard is created before any send, so a write to the closed peer cannot end the test
  // process on systems without MSG_NOSIGNAL.
  BrokenPipeGuard guard;
  // The first send may still be taken before the peer's reset arrives.
  Status failed;
  // Up to 50 rounds 10 ms apart, about half a second, give the reset time to arrive so that some
  // send fails.
  for (int i = 0; i < 50 && failed.ok(); ++i) {
    Result<uint64_t> sent = SendFileRange(pair.sender.native_handle(), file.fd(), 0, 256 * 1024);
    if (!sent.ok()) failed = sent.status();
    Result<size_t> head = SendHeadBeforeFile(pair.sender.native_handle(), "HTTP/1.1 200 OK\r\n");
    if (!head.ok()) failed = head.status();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(failed.ok());
}

TEST(SendHeadBeforeFile, SendsTheHeadWhenTheSocketHasRoom) {
  TempFile file("body");
  SocketPair pair;
  Result<size_t> head = SendHeadBeforeFile(pair.sender.native_handle(), "head:");
  ASSERT_TRUE(head.ok()) << head.status().message();
  EXPECT_EQ(*head, 5u);
  Result<uint64_t> body = SendFileRange(pair.sender.native_handle(), file.fd(), 0, 4);
  ASSERT_TRUE(body.ok()) << body.status().message();
  EXPECT_EQ(*body, 4u);
  std::string received(9, '\0');
  // The 9 bytes must arrive as "head:body", with the head first and the file's bytes right after
  // it.
  asio::read(pair.receiver, asio::buffer(received));
  EXPECT_EQ(received, "head:body");
}

TEST(ClientSocket, HasAPeerOnceConnected) {
  asio::io_context io;
  tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
  // The socket comes from the helper under test and is not yet connected, so it must report no
  // peer.
  NativeSocket s = OpenClientSocket(tcp::v4().family(), tcp::v4().type(), tcp::v4().protocol());
  ASSERT_NE(s, kNoSocket);
  EXPECT_FALSE(SocketHasPeer(s));
  {
    // Asio keeps it and closes it: taking it back (release) needs a call
    // Windows has had since 8.1 and Wine lacks.
    tcp::socket wrapped(io, tcp::v4(), s);
    wrapped.connect(acceptor.local_endpoint());
    EXPECT_TRUE(SocketHasPeer(s));
  }
  // A separate socket checks that CloseClientSocket returns 0 for a socket the helper opened.
  NativeSocket other = OpenClientSocket(tcp::v4().family(), tcp::v4().type(), tcp::v4().protocol());
  ASSERT_NE(other, kNoSocket);
  EXPECT_EQ(CloseClientSocket(other), 0);
}

}  // namespace
}  // namespace tevra::os
