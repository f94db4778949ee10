#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QPair>
#include <QString>
#include <QUrl>

#include <memory>

class QTcpSocket;

// A plain HTTP/1.1 exchange on one kept-alive connection, for requests that carry a body.
// The network library writes a request's head and its body separately, and with small
// writes held back until the first is acknowledged each request waited about 40 ms on the
// server's delayed acknowledgement. Here the whole request leaves in one write on a socket
// with that hold-back switched off. The caller waits in a nested event loop, as for any
// other request of the cloud client; TLS (with the system's certificate checks) and the
// application proxy are those of Qt's sockets.
//
// While a caller waits, timers and other work run, and they may send requests of their own
// through the same object. A connection therefore belongs to one exchange at a time: the
// kept one is taken out while a request is on it, and a request sent meanwhile opens a
// connection of its own. Answers are matched to requests by their connection alone, so two
// requests never share one in flight.
class DirectHttp
{
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    struct Result
    {
        int status = 0;
        QByteArray body;
        Headers headers;
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        QString errorString;
        bool timedOut = false;

        // The first header of that name, compared without regard to case; null when absent.
        QByteArray header(const QByteArray& name) const;
    };

    DirectHttp();
    ~DirectHttp();
    DirectHttp(const DirectHttp&) = delete;
    DirectHttp& operator=(const DirectHttp&) = delete;

    // Sends `method` to `url` with the headers and body given (Host, Content-Length and
    // Connection are added) and waits at most `timeoutMs` for the whole answer.
    Result send(const QByteArray& method, const QUrl& url, const Headers& headers, const QByteArray& body,
                int timeoutMs);

    // Closes the kept connection (a new base URL, a reset between tests); one that a request
    // is on now is closed when that request ends.
    void close();

private:
    // `*reusable` tells whether the connection may carry the next request.
    static Result exchange(QTcpSocket& socket, const QByteArray& request, const QByteArray& method, int timeoutMs,
                           bool* failedBeforeAnswer, bool* reusable);
    static std::unique_ptr<QTcpSocket> connectTo(const QUrl& url, int timeoutMs, Result* result);
    void dropIdle();

    std::unique_ptr<QTcpSocket> m_socket; // the kept connection while no request is on it
    QString m_peer;                       // scheme://host:port m_socket is connected to
    quint64 m_closes = 0;                 // close() calls: a connection taken out before one is not kept
};
