/*
 * Runs a loopback HTTP server on a port the kernel picks, for benchmarks to call. The constructor
 * builds one nonblocking listening socket and one eventfd, gives each thread its own epoll set
 * watching both, and only then starts one thread per set running loop. Each loop accepts
 * connections into its own set and map, gathers a request's bytes until the blank line that ends
 * its headers, and sends either the fixed reply or a page cut from m_filler. It counts each
 * complete send in m_served and closes the connection. The destructor signals the eventfd, joins
 * every thread and then closes the descriptors.
 */
#include "loopserver.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <unordered_map>

namespace {

// Its Content-Length of 2 matches the two-byte body, and the connection is closed once it is sent.
constexpr std::string_view kResponse = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
// A request larger than this is no request of ours; the connection is dropped.
constexpr size_t kMaxRequest = 64 * 1024;

// The descriptor itself is stored as the event's data, which is how loop tells the listening
// socket, the stop eventfd and connections apart.
void watch(int epollFd, int fd, uint32_t events) {
    epoll_event ev{};
    ev.events = events;
    ev.data.fd = fd;
    if (epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &ev) != 0)
        throw std::runtime_error("epoll_ctl failed");
}

// The page for a request: the filler, then a link to the site it names, the whole pageBytes.
std::string pageFor(const std::string& request, const std::string& filler, size_t pageBytes) {
    // The site runs from after "site=" to the next space, '&' or CR, so for "GET /s?site=a.cn&x
    // HTTP/1.1" it is "a.cn"; a request without "site=" links to "none".
    const size_t at = request.find("site=");
    const size_t end = request.find_first_of(" &\r", at);
    const std::string site =
        at == std::string::npos ? std::string("none") : request.substr(at + 5, end - at - 5);
    const std::string tail =
        "<p>查询结果：<a href=\"http://" + site + "/\">" + site + "</a></p></div></body></html>\n";
    // The filler is cut so the body is exactly pageBytes; when the tail alone is longer than that,
    // the body is just the tail and exceeds pageBytes.
    std::string body = filler.substr(0, pageBytes > tail.size() ? pageBytes - tail.size() : 0);
    body += tail;
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

} // namespace

LoopServer::LoopServer(int threads, size_t pageBytes) : m_pageBytes(pageBytes) {
    const std::string line = "<div class=\"row\"><span class=\"k\">备案号</span><a "
                             "href=\"/item/12345.html\">条目 12345</a> 数据 2024-01-01</div>\n";
    m_filler = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>查询</title></head>"
               "<body><div id=\"main\">\n";
    // The filler grows to at least pageBytes, so the cut in pageFor always finds enough of it.
    while (m_filler.size() < pageBytes)
        m_filler += line;
    // Nonblocking, so accept4 in loop fails instead of waiting once the queue is empty.
    m_listenFd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    m_stopFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_listenFd < 0 || m_stopFd < 0)
        throw std::runtime_error("cannot make the server's sockets");
    const int on = 1;
    setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // The port is left 0, so bind takes any free one and getsockname reads back which one it was.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(m_listenFd, SOMAXCONN) != 0 ||
        getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    m_port = ntohs(addr.sin_port);

    for (int i = 0; i < threads; ++i) {
        const int epollFd = epoll_create1(EPOLL_CLOEXEC);
        if (epollFd < 0)
            throw std::runtime_error("epoll_create1 failed");
        m_epollFds.push_back(epollFd);
        // Exclusive: one waiting thread wakes per new connection, not all of them.
        watch(epollFd, m_listenFd, EPOLLIN | EPOLLEXCLUSIVE);
        watch(epollFd, m_stopFd, EPOLLIN);
    }
    // A thread whose CPU clock cannot be had still runs but is left out of cpuSeconds.
    for (int epollFd : m_epollFds) {
        m_threads.emplace_back([this, epollFd] { loop(epollFd); });
        clockid_t clock{};
        if (pthread_getcpuclockid(m_threads.back().native_handle(), &clock) == 0)
            m_clocks.push_back(clock);
    }
}

LoopServer::~LoopServer() {
    const uint64_t one = 1;
    // The eventfd is never read, so it stays readable and every thread's epoll_wait returns with
    // it, not just one; the joins then wait for each loop to close its connections.
    [[maybe_unused]] const ssize_t written = write(m_stopFd, &one, sizeof one);
    for (std::thread& thread : m_threads)
        thread.join();
    for (int epollFd : m_epollFds)
        close(epollFd);
    close(m_stopFd);
    close(m_listenFd);
}

double LoopServer::cpuSeconds() const {
    double total = 0;
    for (clockid_t clock : m_clocks) {
        timespec ts{};
        if (clock_gettime(clock, &ts) == 0)
            total += static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
    }
    return total;
}

void LoopServer::loop(int epollFd) {
    // Open connections and the request bytes each has sent so far.
    std::unordered_map<int, std::string> open;
    epoll_event events[64];
    char buffer[4096];
    for (;;) {
        // Waits without a timeout. An interrupted wait gives -1 with EINTR and is repeated; any
        // other failure ends the loop.
        const int ready = epoll_wait(epollFd, events, 64, -1);
        if (ready < 0 && errno != EINTR)
            break;
        for (int i = 0; i < ready; ++i) {
            const int fd = events[i].data.fd;
            if (fd == m_stopFd) {
                for (const auto& [connection, request] : open)
                    close(connection);
                return;
            }
            if (fd == m_listenFd) {
                // A bounded batch, so one thread does not take every queued connection.
                for (int n = 0; n < 16; ++n) {
                    const int connection =
                        accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                    // A failed accept, as when the queue is empty, ends the batch; connections
                    // still queued keep the listening socket readable, so a later wait takes them.
                    if (connection < 0)
                        break;
                    // A connection is registered only in the set of the thread that accepted it,
                    // so only this thread's map is ever asked for it.
                    open.emplace(connection, std::string());
                    watch(epollFd, connection, EPOLLIN | EPOLLRDHUP);
                }
                continue;
            }
            // 0 means the peer closed; an error other than EAGAIN or EINTR also closes the
            // connection.
            const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
            if (got < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            auto it = open.find(fd);
            bool done = got <= 0;
            if (!done) {
                std::string& request = it->second;
                request.append(buffer, static_cast<size_t>(got));
                // The blank line ending the headers completes a request; anything after it is
                // ignored, and one request is answered per connection.
                if (request.find("\r\n\r\n") != std::string::npos) {
                    if (m_pageBytes == 0) {
                        // One send only; a short write is not counted as served.
                        if (send(fd, kResponse.data(), kResponse.size(), MSG_NOSIGNAL) ==
                            static_cast<ssize_t>(kResponse.size()))
                            ++m_served;
                    } else {
                        // A page larger than the socket's buffer goes out whole: the
                        // connection waits for its reader.
                        const std::string page = pageFor(request, m_filler, m_pageBytes);
                        // From here the send loop blocks this thread, which serves none of its
                        // other connections until the page is out or send fails.
                        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
                        size_t sent = 0;
                        while (sent < page.size()) {
                            const ssize_t n =
                                send(fd, page.data() + sent, page.size() - sent, MSG_NOSIGNAL);
                            if (n <= 0)
                                break;
                            sent += static_cast<size_t>(n);
                        }
                        if (sent == page.size())
                            ++m_served;
                    }
                    done = true;
                } else if (request.size() > kMaxRequest) {
                    done = true;
                }
            }
            if (done) {
                // Closing drops it from the epoll set as well.
                close(fd);
                open.erase(it);
            }
        }
    }
    // Reached only when epoll_wait fails with something other than EINTR.
    for (const auto& [connection, request] : open)
        close(connection);
}
