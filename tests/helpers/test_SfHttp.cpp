// Requests through libcurl to servers on this computer: whatever proxy the
// environment names, nothing for a loopback address goes through it.
#include "salesforce/SfHttp.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// A listening socket on address with a free port; -1 when none could be had.
int Listen(const char* address, int& port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, address, &a.sin_addr);
    // The address was zeroed with port 0, so bind takes any free port; getsockname reads back the
    // one chosen.
    socklen_t length = sizeof(a);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(fd, 4) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    // The port comes back in network byte order.
    port = ntohs(a.sin_port);
    return fd;
}

// True when fd becomes readable within the timeout; for a listening socket that means a connection
// is waiting. A timeout of 0 only looks without waiting.
bool Pending(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, timeoutMs) == 1;
}

// Answers one request on fd with "ok", if one comes within 5 seconds.
void AnswerOnce(int fd) {
    if (!Pending(fd, 5000))
        return;
    const int c = accept(fd, nullptr, nullptr);
    if (c < 0)
        return;
    std::string request;
    char buf[4096];
    // Reads only up to the blank line ending the headers: a GET carries no body, so the request is
    // whole by then.
    while (request.find("\r\n\r\n") == std::string::npos && Pending(c, 5000)) {
        const ssize_t n = read(c, buf, sizeof(buf));
        if (n <= 0)
            break;
        request.append(buf, static_cast<size_t>(n));
    }
    // Content-Length and Connection: close let the client know where the answer ends without
    // waiting for more.
    const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
    (void)!write(c, answer, sizeof(answer) - 1);
    close(c);
}

// Sets or removes one environment variable for its scope and puts back the earlier value, or
// removes the variable again, when it ends. Only the name pointer is kept, so the name must
// outlive the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

} // namespace

TEST(SfHttpTest, PlainHttpToThisComputerNeverGoesThroughAProxy) {
    int proxyPort = 0;
    // This listener never accepts: a connection left waiting on it is the sign that a request went
    // through the proxy.
    const int proxy = Listen("127.0.0.1", proxyPort);
    ASSERT_GE(proxy, 0);
    const std::string proxyUrl = "http://127.0.0.1:" + std::to_string(proxyPort);
    ScopedEnv httpProxy("http_proxy", proxyUrl.c_str());
    ScopedEnv allProxy("ALL_PROXY", proxyUrl.c_str());
    // Both spellings of no_proxy are cleared, so no exclusion list can be what keeps loopback away
    // from the proxy.
    ScopedEnv noProxy("no_proxy", nullptr);
    ScopedEnv noProxyUpper("NO_PROXY", nullptr);

    // Linux routes all of 127.0.0.0/8 to the loopback device.
    for (const char* host : {"127.0.0.2", "127.1.2.3", "127.0.0.1"}) {
        SCOPED_TRACE(host);
        int port = 0;
        const int server = Listen(host, port);
        ASSERT_GE(server, 0);
        // The server answers on its own thread while Send blocks.
        std::thread answering(AnswerOnce, server);
        SfHttp http({5, 5});
        SfHttpResponse response;
        std::string error;
        const bool answered =
            http.Send("GET", "http://" + std::string(host) + ":" + std::to_string(port) + "/x",
                      {"Authorization: Bearer secret"}, std::string(), response, error);
        // Joined before closing, so the listening socket is not closed under the thread.
        answering.join();
        close(server);
        EXPECT_TRUE(answered) << error;
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body, "ok");
        // A timeout of 0 checks whether the proxy ever got a connection.
        EXPECT_FALSE(Pending(proxy, 0)) << "the request went to the proxy";
    }
    close(proxy);
}
