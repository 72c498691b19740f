// varnel-serve-floor: what answering Modbus TCP clients costs with nothing of ours in the way, the
// floor the recorder's serving is measured against (bench/run-recorder-serve.sh). It listens on
// a free loopback port, says it on its standard output ("port N") and answers every whole
// request with one fixed answer of 23 registers under the request's own transaction id.
//   varnel-serve-floor          epoll and plain system calls: the kernel's socket work alone
//   varnel-serve-floor --qt     QTcpServer and QTcpSocket in Qt's event loop, as the recorder
//                               has them: what Qt adds to the kernel's work
//   varnel-serve-floor --notifier   Qt's event loop, each client's descriptor on a
//                               QSocketNotifier read and written with plain system calls: what
//                               the event loop alone adds
// It runs until SIGTERM.
#include <QCoreApplication>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t headerBytes = 7;
constexpr std::size_t answerBytes = headerBytes + 2 + 46;

// Registers 0 to 22 of unit 10 under transaction 0: the first two bytes are each request's.
std::array<char, answerBytes> FixedAnswer() {
    std::array<char, answerBytes> answer{};
    const std::array<char, 9> head{0, 0, 0, 0, 0, 49, 10, 3, 46};
    std::memcpy(answer.data(), head.data(), head.size());
    for (std::size_t at = head.size(); at < answer.size(); ++at) {
        answer[at] = static_cast<char>(at);
    }
    return answer;
}

// The whole requests at the front of `held` answered into `out`; what is left of them kept.
void AnswerWhole(std::vector<char>& held, std::vector<char>& out) {
    static const std::array<char, answerBytes> fixed = FixedAnswer();
    std::size_t from = 0;
    while (held.size() - from >= headerBytes) {
        const auto byte = [&](std::size_t at) {
            return static_cast<std::uint8_t>(held[from + at]);
        };
        const std::size_t whole = 6 + (std::size_t{byte(4)} << 8U | byte(5));
        if (held.size() - from < whole) {
            break;
        }
        const std::size_t at = out.size();
        out.insert(out.end(), fixed.begin(), fixed.end());
        out[at] = held[from];
        out[at + 1] = held[from + 1];
        from += whole;
    }
    held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(from));
}

volatile std::sig_atomic_t stopping = 0;

// A socket listening on a free loopback port, the port said on standard output; -1 when none.
int ListenOnLoopback() {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(listener, 16) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        std::perror("varnel-serve-floor");
        return -1;
    }
    std::printf("port %d\n", ntohs(address.sin_port));
    std::fflush(stdout);
    return listener;
}

void Watch(int poller, int fd) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    epoll_ctl(poller, EPOLL_CTL_ADD, fd, &event);
}

// Reads what the client sent and answers its whole requests; false once it has gone.
bool AnswerClient(int fd, std::vector<char>& held) {
    std::array<char, 4096> chunk{};
    const ssize_t got = read(fd, chunk.data(), chunk.size());
    if (got <= 0) {
        return got < 0 && (errno == EAGAIN || errno == EINTR);
    }
    held.insert(held.end(), chunk.begin(), chunk.begin() + got);
    std::vector<char> out;
    AnswerWhole(held, out);
    return out.empty() || write(fd, out.data(), out.size()) >= 0;
}

int ServeWithEpoll() {
    const int listener = ListenOnLoopback();
    if (listener < 0) {
        return 1;
    }
    const int poller = epoll_create1(EPOLL_CLOEXEC);
    Watch(poller, listener);
    std::map<int, std::vector<char>> held;
    std::array<epoll_event, 16> ready{};
    while (stopping == 0) {
        const int count = epoll_wait(poller, ready.data(), static_cast<int>(ready.size()), -1);
        for (int n = 0; n < count; ++n) {
            const int fd = ready[static_cast<std::size_t>(n)].data.fd;
            if (fd == listener) {
                const int client =
                    accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                const int one = 1;
                if (client >= 0 &&
                    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0) {
                    Watch(poller, client);
                }
            } else if (!AnswerClient(fd, held[fd])) {
                close(fd);
                held.erase(fd);
            }
        }
    }
    return 0;
}

// The signal only sets the flag; a timer looks at it, as seldom as the recorder's own poll.
void QuitOnStop(QCoreApplication& application) {
    auto* watch = new QTimer(&application);
    QObject::connect(watch, &QTimer::timeout, &application, [] {
        if (stopping != 0) {
            QCoreApplication::quit();
        }
    });
    watch->start(1000);
}

// Listens on a free loopback port and says it; false when it cannot.
bool ListenWithQt(QTcpServer& server) {
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        std::fprintf(stderr, "varnel-serve-floor: %s\n", qPrintable(server.errorString()));
        return false;
    }
    std::printf("port %d\n", server.serverPort());
    std::fflush(stdout);
    return true;
}

int ServeWithNotifiers(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QTcpServer server;
    if (!ListenWithQt(server)) {
        return 1;
    }
    QTcpServer* accepting = &server;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [accepting] {
        while (QTcpSocket* socket = accepting->nextPendingConnection()) {
            const int fd = dup(static_cast<int>(socket->socketDescriptor()));
            socket->abort();
            socket->deleteLater();
            const int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, accepting);
            auto held = std::make_shared<std::vector<char>>();
            QObject::connect(notifier, &QSocketNotifier::activated, notifier, [held, notifier, fd] {
                std::array<char, 4096> chunk{};
                const ssize_t got = recv(fd, chunk.data(), chunk.size(), MSG_DONTWAIT);
                if (got <= 0) {
                    if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                        notifier->setEnabled(false);
                        notifier->deleteLater();
                        close(fd);
                    }
                    return;
                }
                held->insert(held->end(), chunk.begin(), chunk.begin() + got);
                std::vector<char> out;
                AnswerWhole(*held, out);
                if (!out.empty()) {
                    send(fd, out.data(), out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
                }
            });
        }
    });
    QuitOnStop(application);
    return QCoreApplication::exec();
}

int ServeWithQt(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QTcpServer server;
    if (!ListenWithQt(server)) {
        return 1;
    }
    QTcpServer* accepting = &server;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [accepting] {
        while (QTcpSocket* socket = accepting->nextPendingConnection()) {
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            socket->setReadBufferSize(4096);
            auto held = std::make_shared<std::vector<char>>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [held, socket] {
                std::array<char, 4096> chunk{};
                const qint64 got = socket->read(chunk.data(), chunk.size());
                if (got <= 0) {
                    return;
                }
                held->insert(held->end(), chunk.begin(), chunk.begin() + got);
                std::vector<char> out;
                AnswerWhole(*held, out);
                socket->write(out.data(), static_cast<qint64>(out.size()));
                socket->flush();
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    QuitOnStop(application);
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char** argv) {
    // Qt's own event loop, as the recorder has it.
    qputenv("QT_NO_GLIB", "1");
    std::signal(SIGTERM, [](int) { stopping = 1; });
    std::signal(SIGPIPE, SIG_IGN);
    if (argc == 2 && std::strcmp(argv[1], "--qt") == 0) {
        return ServeWithQt(argc, argv);
    }
    if (argc == 2 && std::strcmp(argv[1], "--notifier") == 0) {
        return ServeWithNotifiers(argc, argv);
    }
    if (argc != 1) {
        std::fprintf(stderr, "usage: varnel-serve-floor [--qt | --notifier]\n");
        return 2;
    }
    return ServeWithEpoll();
}
