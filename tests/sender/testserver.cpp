#include "testserver.h"

#include "tlsserver.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A request head larger than this is taken as it is; no test needs more.
constexpr size_t kMaxRequest = 64 * 1024;

// OR-ing O_NONBLOCK into the current flags keeps the socket's other file status flags as they
// were.
void setNonBlocking(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

} // namespace

// One part, sent once with no delay, then closed like any default response.
TestResponse TestResponse::raw(std::string bytes) {
    TestResponse response;
    response.then(std::move(bytes));
    return response;
}

// With no parts and closeAfterSending false, serve still reads and records the request, sends
// nothing, and sits in waitForClientToLeave until the client closes or the server stops.
TestResponse TestResponse::silent() {
    TestResponse response;
    response.stayOpen();
    return response;
}

// Parts are sent in the order they were added, each after its own delay and repeat times over; a
// repeat of 0 makes the send loop skip that part's bytes.
TestResponse& TestResponse::then(std::string bytes, std::chrono::milliseconds delay,
                                 uint64_t repeat) {
    parts.push_back({std::move(bytes), repeat, delay});
    return *this;
}

TestResponse& TestResponse::stayOpen() {
    closeAfterSending = false;
    return *this;
}

// A null TLS context means url() gives http and serve uses makePlainStream.
TestServer::TestServer() : TestServer(std::unique_ptr<TlsContext>()) {}

TestServer::TestServer(const TestCertificates& certificates)
    : TestServer(std::make_unique<TlsContext>(certificates)) {}

TestServer::TestServer(std::unique_ptr<TlsContext> tls)
    : m_tls(std::move(tls)), m_default(TestResponse::raw("HTTP/1.1 200 OK\r\n"
                                                         "Content-Length: 0\r\n\r\n")) {
    // The pipe comes first because the failure path below closes it along with the socket.
    int wake[2];
    if (pipe(wake) != 0)
        throw std::runtime_error("test server: no pipe");
    m_wakeRead = wake[0];
    m_wakeWrite = wake[1];

    m_listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 asks the kernel for a free port, and getsockname reads it back into address; if the
    // kernel picks 40123, m_port becomes 40123 after ntohs.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    // Each failing step closes whatever was opened so far, pipe included, before throwing; no
    // thread is running yet, so nothing needs joining.
    if (m_listenFd < 0 ||
        bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listenFd, SOMAXCONN) != 0 ||
        getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (m_listenFd >= 0)
            close(m_listenFd);
        close(m_wakeRead);
        close(m_wakeWrite);
        throw std::runtime_error("test server: cannot listen on 127.0.0.1");
    }
    m_port = ntohs(address.sin_port);
    // If the connection is gone by the time accept4 runs after poll, accept4 returns an error
    // instead of blocking, and acceptLoop just goes round again.
    setNonBlocking(m_listenFd);
    // Started last, once m_port and every descriptor are set, because acceptLoop and serve read
    // them.
    m_acceptor = std::thread([this] { acceptLoop(); });
}

// The acceptor is joined before m_connections is walked, since only the acceptor touches that
// list. The descriptors are closed only after every thread that polls m_wakeRead has ended.
TestServer::~TestServer() {
    // One byte left unread in the pipe wakes every wait for good.
    const char stop = 1;
    while (write(m_wakeWrite, &stop, 1) < 0 && errno == EINTR) {
    }
    m_acceptor.join();
    for (auto& connection : m_connections)
        connection->thread.join();
    close(m_listenFd);
    close(m_wakeRead);
    close(m_wakeWrite);
}

std::string TestServer::url(std::string_view target) const {
    return std::string(m_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port) +
           std::string(target);
}

void TestServer::queueResponse(TestResponse response) {
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(response));
}

// Wraps the request-only handler in a PeerHandler that ignores the peer, replacing any earlier
// handler, so choose has one kind to call.
void TestServer::setHandler(Handler handler) {
    setHandler([handler = std::move(handler)](const std::string& request, const std::string&) {
        return handler(request);
    });
}

void TestServer::setHandler(PeerHandler handler) {
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

void TestServer::setDefaultResponse(TestResponse response) {
    std::lock_guard lock(m_mutex);
    m_default = std::move(response);
}

int TestServer::connectionCount() const {
    std::lock_guard lock(m_mutex);
    return m_connectionCount;
}

std::vector<std::string> TestServer::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::vector<std::string> TestServer::peers() const {
    std::lock_guard lock(m_mutex);
    return m_peers;
}

// The predicate form rechecks the count under the lock after each notify from acceptLoop and after
// spurious wakeups. It returns whether the count was reached by the time limit ran out.
bool TestServer::waitForConnections(int count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_connectionCount >= count; });
}

// The wake pipe is slot 0 and is checked first, so stopping wins even when fd is ready at the same
// time. An fd of -1 polls the pipe alone, which serve uses as a sleep that can be interrupted. Any
// revents on fd counts as ready, and the following read or write reports the error. EINTR restarts
// with the full timeout.
int TestServer::waitReady(int fd, short events, int timeoutMs) const {
    pollfd fds[2] = {{m_wakeRead, POLLIN, 0}, {fd, events, 0}};
    const nfds_t count = fd >= 0 ? 2 : 1;
    for (;;) {
        const int rc = poll(fds, count, timeoutMs);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc < 0 || fds[0].revents != 0)
            return -1;
        return rc == 0 ? 0 : 1;
    }
}

void TestServer::acceptLoop() {
    // With no timeout, waitReady never returns 0, so the loop ends only when the server stops.
    while (waitReady(m_listenFd, POLLIN, -1) == 1) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const int fd = accept4(m_listenFd, reinterpret_cast<sockaddr*>(&from), &fromLength,
                               SOCK_CLOEXEC | SOCK_NONBLOCK);
        // A failed accept is skipped and is not counted.
        if (fd < 0)
            continue;
        char peerText[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &from.sin_addr, peerText, sizeof peerText);
        std::string peer = peerText;
        // The queued response is bound at accept time, so queued responses follow the accept order
        // of connections, not the order their requests arrive.
        std::optional<TestResponse> scripted;
        {
            std::lock_guard lock(m_mutex);
            ++m_connectionCount;
            if (!m_queue.empty()) {
                scripted = std::move(m_queue.front());
                m_queue.pop_front();
            }
        }
        // Notified after the lock is released; waiters recheck the count under m_mutex.
        m_changed.notify_all();

        // Threads of connections that have ended are joined here, so a long run of
        // connections does not pile them up.
        for (auto it = m_connections.begin(); it != m_connections.end();) {
            if ((*it)->done) {
                (*it)->thread.join();
                it = m_connections.erase(it);
            } else {
                ++it;
            }
        }
        auto connection = std::make_unique<Connection>();
        // The raw pointer stays valid because the list holds the Connection through a unique_ptr,
        // and an entry is erased only after its thread is joined.
        Connection* raw = connection.get();
        connection->thread =
            std::thread([this, fd, raw, peer = std::move(peer), scripted = std::move(scripted)] {
                serve(fd, peer, scripted);
                raw->done = true;
            });
        m_connections.push_back(std::move(connection));
    }
}

// Copies the handler under the lock and calls it outside, so a slow handler does not hold m_mutex
// and a concurrent setHandler cannot destroy it mid-call.
TestResponse TestServer::choose(const std::string& request, const std::string& peer) {
    PeerHandler handler;
    {
        std::lock_guard lock(m_mutex);
        if (!m_handler)
            return m_default;
        handler = m_handler;
    }
    return handler(request, peer);
}

// Retries accept until it reports progress; a step that names no event to wait for, or a wait
// ended by stopping, gives false.
bool TestServer::handshake(int fd, TestStream& stream) const {
    for (;;) {
        const TestStream::Step step = stream.accept();
        if (step.count > 0)
            return true;
        if (step.wait == 0 || waitReady(fd, step.wait, -1) != 1)
            return false;
    }
}

// Loops until the blank line ends the head or kMaxRequest bytes are held. Bytes the stream has
// buffered are read without polling, since poll sees only the socket. The next wait uses the event
// the last step asked for. Anything after the blank line is dropped: "GET / HTTP/1.1\r\n\r\nXYZ"
// keeps its first 18 bytes.
bool TestServer::readRequest(int fd, TestStream& stream, std::string& request) const {
    char buffer[4096];
    short wait = POLLIN;
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < kMaxRequest) {
        if (!stream.buffered() && waitReady(fd, wait, -1) != 1)
            return false;
        const TestStream::Step step = stream.read(buffer, sizeof buffer);
        if (step.count <= 0 && step.wait == 0)
            return false;
        wait = step.count > 0 ? POLLIN : step.wait;
        request.append(buffer, static_cast<size_t>(step.count));
    }
    const size_t end = request.find("\r\n\r\n");
    if (end != std::string::npos)
        request.resize(end + 4);
    return true;
}

// A wait the write asks for is honoured before count is looked at. A partial write drops only the
// counted bytes, so 10 bytes with a count of 4 leave 6 to send.
bool TestServer::sendAll(int fd, TestStream& stream, std::string_view bytes) const {
    while (!bytes.empty()) {
        const TestStream::Step step = stream.write(bytes);
        if (step.wait != 0) {
            if (waitReady(fd, step.wait, -1) != 1)
                return false;
            continue;
        }
        if (step.count <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(step.count));
    }
    return true;
}

bool TestServer::endSending(int fd, TestStream& stream) const {
    for (;;) {
        const TestStream::Step step = stream.endSending();
        if (step.count > 0)
            return true;
        if (step.wait == 0 || waitReady(fd, step.wait, -1) != 1)
            return false;
    }
}

// Reads and discards whatever the client still sends until it closes, an error occurs, or the
// server stops.
void TestServer::waitForClientToLeave(int fd, TestStream& stream) const {
    char buffer[4096];
    short wait = POLLIN;
    while (stream.buffered() || waitReady(fd, wait, -1) == 1) {
        const TestStream::Step step = stream.read(buffer, sizeof buffer);
        if (step.count <= 0 && step.wait == 0)
            return;
        wait = step.count > 0 ? POLLIN : step.wait;
    }
}

void TestServer::serve(int fd, std::string peer, std::optional<TestResponse> scripted) {
    std::string request;
    // The stream owns fd and closes it last.
    const std::unique_ptr<TestStream> stream = m_tls ? m_tls->makeStream(fd) : makePlainStream(fd);
    // A failed handshake or a cut-short request skips the recording, so the connection counts in
    // connectionCount but adds nothing to requests().
    if (handshake(fd, *stream) && readRequest(fd, *stream, request)) {
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(request);
            m_peers.push_back(peer);
        }
        m_changed.notify_all();
        // A response queued for this connection wins; choose runs only when there is none.
        const TestResponse response = scripted ? std::move(*scripted) : choose(request, peer);
        bool sending = true;
        for (const TestResponse::Part& part : response.parts) {
            // The delay is a wait on the wake pipe alone, so stopping the server ends a pending
            // delay at once and abandons the rest of the response.
            if (part.delay.count() > 0 &&
                waitReady(-1, 0, static_cast<int>(part.delay.count())) < 0) {
                sending = false;
                break;
            }
            // Resending the same string streams repeat × bytes.size() bytes without building them;
            // a 1 MiB part repeated 1024 times sends 1 GiB.
            for (uint64_t i = 0; sending && i < part.repeat; ++i)
                sending = sendAll(fd, *stream, part.bytes);
            if (!sending)
                break;
        }
        // A half close ends the response for the client while we wait for it to hang up, so
        // nothing it still sends turns our close into a reset that could cut the response.
        if (sending && response.closeAfterSending)
            sending = endSending(fd, *stream);
        // After a failed send or half close the stream is dropped at once; a stayOpen response
        // skips the half close and only waits.
        if (sending)
            waitForClientToLeave(fd, *stream);
    }
}
