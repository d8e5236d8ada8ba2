// The machine's addresses on Windows.
#ifdef _WIN32

#include <winsock2.h>
#include <ws2tcpip.h>
// winsock2.h before windows.h (which iphlpapi.h includes): the other order
// declares the old winsock.
#include <iphlpapi.h>

#include <vector>

#include "os/interfaces_internal.h"

namespace tevra::os {

namespace {

// getnameinfo needs Winsock started; the count is the process's, so this
// neither depends on nor disturbs the servers' own start.
class WinsockStarted {
 public:
  WinsockStarted() {
    WSADATA data;
    ok_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~WinsockStarted() {
    if (ok_) WSACleanup();
  }
  WinsockStarted(const WinsockStarted&) = delete;
  WinsockStarted& operator=(const WinsockStarted&) = delete;

 private:
  bool ok_ = false;
};

}  // namespace

Result<std::vector<InterfaceAddress>> InterfaceAddresses() {
  WinsockStarted winsock;
  const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  // The list's size is known only once asked; it may grow between two calls.
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buffer;
  ULONG result = ERROR_BUFFER_OVERFLOW;
  for (int tries = 0; tries < 4 && result == ERROR_BUFFER_OVERFLOW; ++tries) {
    buffer.resize(size);
    result = GetAdaptersAddresses(AF_UNSPEC, flags, nullptr,
                                  reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  std::vector<InterfaceAddress> out;
  if (result == ERROR_NO_DATA) return out;
  if (result != NO_ERROR) {
    return Status::Error("GetAdaptersAddresses: error " + std::to_string(result));
  }
  for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter != nullptr;
       adapter = adapter->Next) {
    if (adapter->OperStatus != IfOperStatusUp) continue;
    for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr;
         unicast = unicast->Next) {
      const SOCKADDR* addr = unicast->Address.lpSockaddr;
      if (addr == nullptr || (addr->sa_family != AF_INET && addr->sa_family != AF_INET6)) continue;
      char host[NI_MAXHOST];
      if (getnameinfo(addr, unicast->Address.iSockaddrLength, host, sizeof host, nullptr, 0,
                      NI_NUMERICHOST) != 0) {
        continue;
      }
      internal::AddInterfaceAddress(out, host, addr->sa_family == AF_INET6);
    }
  }
  return out;
}

}  // namespace tevra::os

#endif  // _WIN32
