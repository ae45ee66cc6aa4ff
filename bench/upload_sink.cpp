// A storage stand-in for the upload benchmark: answers every PUT with 200 and
// an ETag after reading its body into a scratch buffer and dropping it. One
// thread per connection, keep-alive, no parsing beyond Content-Length. Prints
// its port, then serves until standard input closes.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Scratch space per connection; body bytes are read into it and dropped.
constexpr std::size_t kBuffer = 1 << 20;

// Matches the header name in any case; the leading CRLF keeps the request line from matching, and
// 17 is the length of the searched text. No header means an empty body.
std::size_t content_length(const std::string& head) {
  std::string lower(head);
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto at = lower.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  return std::strtoull(head.c_str() + at + 17, nullptr, 10);
}

bool send_all(int fd, const char* data, std::size_t len) {
  while (len > 0) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
    const ssize_t n = ::send(fd, data, len, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    len -= static_cast<std::size_t>(n);
  }
  return true;
}

void serve(int fd) {
  std::vector<char> buffer(kBuffer);
  std::string pending;
  static const char kAnswer[] = "HTTP/1.1 200 OK\r\nETag: \"sink\"\r\nContent-Length: 0\r\n\r\n";
  for (;;) {
    std::size_t end;
    // pending may already hold the next request's head, read along with the previous body.
    while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t n = ::recv(fd, buffer.data(), 64 * 1024, 0);
      if (n <= 0) return;
      pending.append(buffer.data(), static_cast<std::size_t>(n));
    }
    const std::string head = pending.substr(0, end + 4);
    std::size_t left = content_length(head);
    pending.erase(0, end + 4);
    // Body bytes that came with the head are dropped first and the rest read from the socket: for
    // Content-Length 100000 with 20000 already buffered, 80000 more are read, never past the body.
    const std::size_t buffered = std::min(left, pending.size());
    pending.erase(0, buffered);
    left -= buffered;
    while (left > 0) {
      const ssize_t n = ::recv(fd, buffer.data(), std::min(left, kBuffer), 0);
      if (n <= 0) return;
      left -= static_cast<std::size_t>(n);
    }
    if (!send_all(fd, kAnswer, sizeof kAnswer - 1)) return;
  }
}

}  // namespace

int main() {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener, 128) != 0) {
    std::perror("upload_sink");
    return 1;
  }
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  // Port 0 was bound, so the kernel chose it; the caller reads it from this line.
  std::printf("%d\n", ntohs(addr.sin_port));
  std::fflush(stdout);
  std::thread([] {
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    // Ends without unwinding, so the detached connection threads need no joining.
    std::_Exit(0);
  }).detach();
  for (;;) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::thread([fd] {
      serve(fd);
      ::close(fd);
    }).detach();
  }
}
