/*
 * Checks listening_pids against sockets the test opens itself. A port is listed only while a
 * socket listens on it, once per listening socket. An IPv4 and an IPv6 listener on the same port
 * therefore give the test's own pid twice. The sockets of a connection to that port add nothing.
 */
#include "platform/listening_pids.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sorelvian {
namespace {

// Closes its descriptor at scope end, so a failed assertion does not leave the socket open.
class Socket {
 public:
  explicit Socket(int family) : fd_(::socket(family, SOCK_STREAM, 0)) {}
  ~Socket() { ::close(fd_); }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Binds to the loopback address of the family on the port (0: a free one) and returns the port.
std::uint16_t bind_loopback(const Socket& socket, int family, std::uint16_t port) {
  if (family == AF_INET) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(socket.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  } else {
    // V6ONLY keeps the IPv6 socket off IPv4 addresses, so it can bind the port the IPv4 socket
    // already holds.
    int only = 1;
    ::setsockopt(socket.fd(), IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(port);
    address.sin6_addr = in6addr_loopback;
    EXPECT_EQ(::bind(socket.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  // getsockname gives the port the kernel chose when 0 was passed.
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  ::getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&bound), &length);
  return ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&bound)->sin_port
                                 : reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
}

TEST(ListeningPids, OneEntryPerListeningSocketOfTheProcessesThatHoldThem) {
  Socket v4(AF_INET);
  std::uint16_t port = bind_loopback(v4, AF_INET, 0);
  // Bound but not listening: not listed.
  EXPECT_TRUE(listening_pids(port).empty());

  ASSERT_EQ(::listen(v4.fd(), 1), 0);
  EXPECT_EQ(listening_pids(port), std::vector<pid_t>{::getpid()});

  Socket v6(AF_INET6);
  // This binds the same port as the IPv4 listener.
  bind_loopback(v6, AF_INET6, port);
  ASSERT_EQ(::listen(v6.fd(), 1), 0);
  EXPECT_EQ(listening_pids(port), (std::vector<pid_t>{::getpid(), ::getpid()}));

  // The connection's own sockets on the port are no listeners.
  Socket client(AF_INET);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(client.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Still two: the client's socket and the connection waiting in the backlog are not listening
  // sockets.
  EXPECT_EQ(listening_pids(port).size(), 2u);
}

}  // namespace
}  // namespace sorelvian
