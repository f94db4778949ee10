#include "cloud/directhttp.h"

#include <QEventLoop>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

namespace {

QNetworkReply::NetworkError networkError(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::RemoteHostClosedError: return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::HostNotFoundError: return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError: return QNetworkReply::TimeoutError;
    case QAbstractSocket::SslHandshakeFailedError: return QNetworkReply::SslHandshakeFailedError;
    case QAbstractSocket::ProxyConnectionRefusedError: return QNetworkReply::ProxyConnectionRefusedError;
    case QAbstractSocket::ProxyNotFoundError: return QNetworkReply::ProxyNotFoundError;
    case QAbstractSocket::ProxyAuthenticationRequiredError: return QNetworkReply::ProxyAuthenticationRequiredError;
    case QAbstractSocket::ProxyConnectionClosedError: return QNetworkReply::ProxyConnectionClosedError;
    case QAbstractSocket::ProxyConnectionTimeoutError: return QNetworkReply::ProxyTimeoutError;
    case QAbstractSocket::NetworkError: return QNetworkReply::TemporaryNetworkFailureError;
    default: return QNetworkReply::UnknownNetworkError;
    }
}

// Reads one HTTP/1.1 answer as its bytes arrive: the head, then a body delimited by its
// length, by chunks, or by the end of the connection. Interim (1xx) answers are passed over.
class ResponseReader
{
public:
    explicit ResponseReader(bool headRequest)
        : m_headRequest(headRequest)
    {
    }

    void feed(const QByteArray& bytes)
    {
        m_buffer += bytes;
        while (!m_done && !m_bad && step()) {
        }
    }

    // The connection ended: a body that runs to the end is complete now.
    void closed()
    {
        if (m_headDone && m_kind == Kind::UntilClose) {
            m_body += m_buffer;
            m_buffer.clear();
            m_done = true;
        }
    }

    bool done() const { return m_done; }
    bool bad() const { return m_bad; }
    bool keepAlive() const { return m_keepAlive && m_kind != Kind::UntilClose; }
    bool receivedAny() const { return m_receivedAny || !m_buffer.isEmpty(); }
    int status() const { return m_status; }
    const DirectHttp::Headers& headers() const { return m_headers; }
    QByteArray takeBody() { return std::move(m_body); }

private:
    enum class Kind { None, Length, Chunked, UntilClose };

    bool step()
    {
        if (!m_headDone)
            return readHead();
        switch (m_kind) {
        case Kind::None:
            m_done = true;
            return false;
        case Kind::Length: {
            const qint64 take = qMin<qint64>(m_remaining, m_buffer.size());
            m_body += m_buffer.left(take);
            m_buffer.remove(0, take);
            m_remaining -= take;
            m_done = m_remaining == 0;
            return false;
        }
        case Kind::Chunked:
            return readChunk();
        case Kind::UntilClose:
            m_body += m_buffer;
            m_buffer.clear();
            return false;
        }
        return false;
    }

    bool readHead()
    {
        const int end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            m_bad = m_buffer.size() > 64 * 1024;
            return false;
        }
        m_receivedAny = true;
        const QList<QByteArray> lines = m_buffer.left(end).split('\n');
        m_buffer.remove(0, end + 4);
        const QByteArray statusLine = lines.value(0).trimmed();
        const QList<QByteArray> parts = statusLine.split(' ');
        bool numeric = false;
        const int status = parts.value(1).toInt(&numeric);
        if (!statusLine.startsWith("HTTP/1.") || !numeric) {
            m_bad = true;
            return false;
        }
        if (status >= 100 && status < 200)
            return true; // interim answer; the real one follows
        m_status = status;
        m_headers.clear();
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const int colon = line.indexOf(':');
            if (colon > 0)
                m_headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        const QByteArray connection = header("Connection").toLower();
        m_keepAlive = statusLine.startsWith("HTTP/1.1") ? !connection.contains("close") : connection.contains("keep-alive");
        m_headDone = true;
        if (m_headRequest || status == 204 || status == 304) {
            m_kind = Kind::None;
        } else if (header("Transfer-Encoding").toLower().contains("chunked")) {
            m_kind = Kind::Chunked;
        } else if (!header("Content-Length").isNull()) {
            bool ok = false;
            m_remaining = header("Content-Length").toLongLong(&ok);
            if (!ok || m_remaining < 0) {
                m_bad = true;
                return false;
            }
            m_kind = Kind::Length;
        } else {
            m_kind = Kind::UntilClose;
        }
        return true;
    }

    bool readChunk()
    {
        if (m_chunkLeft > 0) {
            const qint64 take = qMin<qint64>(m_chunkLeft, m_buffer.size());
            m_body += m_buffer.left(take);
            m_buffer.remove(0, take);
            m_chunkLeft -= take;
            if (m_chunkLeft > 0)
                return false;
            m_afterChunk = true;
        }
        if (m_afterChunk) {
            if (m_buffer.size() < 2)
                return false;
            m_buffer.remove(0, 2); // the chunk's closing line end
            m_afterChunk = false;
        }
        const int lineEnd = m_buffer.indexOf("\r\n");
        if (lineEnd < 0)
            return false;
        if (m_inTrailer) {
            m_buffer.remove(0, lineEnd + 2);
            if (lineEnd == 0)
                m_done = true;
            return !m_done;
        }
        QByteArray size = m_buffer.left(lineEnd);
        m_buffer.remove(0, lineEnd + 2);
        const int extension = size.indexOf(';');
        if (extension >= 0)
            size.truncate(extension);
        bool ok = false;
        m_chunkLeft = size.trimmed().toLongLong(&ok, 16);
        if (!ok || m_chunkLeft < 0) {
            m_bad = true;
            return false;
        }
        if (m_chunkLeft == 0)
            m_inTrailer = true;
        return true;
    }

    QByteArray header(const QByteArray& name) const
    {
        for (const auto& h : m_headers) {
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        }
        return {};
    }

    bool m_headRequest = false;
    QByteArray m_buffer;
    bool m_headDone = false;
    bool m_done = false;
    bool m_bad = false;
    bool m_keepAlive = true;
    bool m_receivedAny = false;
    int m_status = 0;
    DirectHttp::Headers m_headers;
    Kind m_kind = Kind::None;
    qint64 m_remaining = 0;
    qint64 m_chunkLeft = 0;
    bool m_afterChunk = false;
    bool m_inTrailer = false;
    QByteArray m_body;
};

QString peerOf(const QUrl& url)
{
    const bool tls = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    return QStringLiteral("%1://%2:%3").arg(tls ? QStringLiteral("https") : QStringLiteral("http"), url.host().toLower())
        .arg(url.port(tls ? 443 : 80));
}

} // namespace

QByteArray DirectHttp::Result::header(const QByteArray& name) const
{
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

DirectHttp::DirectHttp() = default;

DirectHttp::~DirectHttp() = default;

void DirectHttp::dropIdle()
{
    if (m_socket) {
        m_socket->disconnect();
        m_socket->abort();
    }
    m_socket.reset();
    m_peer.clear();
}

void DirectHttp::close()
{
    ++m_closes;
    dropIdle();
}

std::unique_ptr<QTcpSocket> DirectHttp::connectTo(const QUrl& url, int timeoutMs, Result* result)
{
    const bool tls = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    std::unique_ptr<QTcpSocket> socket;
    if (tls) {
        auto* ssl = new QSslSocket;
        socket.reset(ssl);
    } else {
        socket = std::make_unique<QTcpSocket>();
    }
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool failed = false;
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        result->timedOut = true;
        loop.quit();
    });
    QObject::connect(socket.get(), &QAbstractSocket::errorOccurred, &loop, [&](QAbstractSocket::SocketError error) {
        failed = true;
        result->error = networkError(error);
        result->errorString = socket->errorString();
        loop.quit();
    });
    if (tls) {
        auto* ssl = static_cast<QSslSocket*>(socket.get());
        QObject::connect(ssl, &QSslSocket::encrypted, &loop, &QEventLoop::quit);
        ssl->connectToHostEncrypted(url.host(), quint16(url.port(443)));
    } else {
        QObject::connect(socket.get(), &QAbstractSocket::connected, &loop, &QEventLoop::quit);
        socket->connectToHost(url.host(), quint16(url.port(80)));
    }
    timer.start(timeoutMs);
    const auto ready = [&] {
        return tls ? static_cast<QSslSocket*>(socket.get())->isEncrypted()
                   : socket->state() == QAbstractSocket::ConnectedState;
    };
    if (!ready() && !failed)
        loop.exec();
    timer.stop();
    QObject::disconnect(socket.get(), nullptr, &loop, nullptr);
    if (failed || result->timedOut || !ready()) {
        if (!failed && !result->timedOut) {
            result->error = QNetworkReply::UnknownNetworkError;
            result->errorString = socket->errorString();
        }
        socket->abort();
        return nullptr;
    }
    // Every request leaves in one write; nothing is held back waiting for an acknowledgement.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    return socket;
}

DirectHttp::Result DirectHttp::send(const QByteArray& method, const QUrl& url, const Headers& headers,
                                    const QByteArray& body, int timeoutMs)
{
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    const bool tls = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (url.port() != -1 && url.port() != (tls ? 443 : 80))
        host += ':' + QByteArray::number(url.port());

    QByteArray request;
    request.reserve(body.size() + 512);
    request += method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const auto& h : headers)
        request += h.first + ": " + h.second + "\r\n";
    request += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: keep-alive\r\n\r\n";
    request += body;

    // A kept connection the server has meanwhile closed fails before any answer: the request
    // then goes out once more on a new connection, as any HTTP client does.
    const QString peer = peerOf(url);
    for (int attempt = 0; attempt < 2; ++attempt) {
        Result result;
        std::unique_ptr<QTcpSocket> socket;
        const bool reuse = m_socket && m_peer == peer && m_socket->state() == QAbstractSocket::ConnectedState;
        if (reuse) {
            socket = std::move(m_socket);
            m_peer.clear();
        } else {
            dropIdle();
            socket = connectTo(url, timeoutMs, &result);
            if (!socket)
                return result;
        }
        const quint64 closesBefore = m_closes;
        bool sentOnReused = false;
        bool reusable = false;
        result = exchange(*socket, request, method, timeoutMs, &sentOnReused, &reusable);
        // A request sent while this one waited may have left a connection of its own here.
        if (reusable && !m_socket && m_closes == closesBefore) {
            m_socket = std::move(socket);
            m_peer = peer;
        } else {
            socket->abort();
        }
        if (reuse && sentOnReused && attempt == 0)
            continue;
        return result;
    }
    return {};
}

DirectHttp::Result DirectHttp::exchange(QTcpSocket& connection, const QByteArray& request, const QByteArray& method,
                                        int timeoutMs, bool* failedBeforeAnswer, bool* reusable)
{
    Result result;
    *reusable = false;
    ResponseReader reader(method == "HEAD");
    QTcpSocket* socket = &connection;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool socketError = false;
    bool closed = false;
    const auto drain = [&] {
        reader.feed(socket->readAll());
        if (reader.done() || reader.bad())
            loop.quit();
    };
    QObject::connect(socket, &QIODevice::readyRead, &loop, drain);
    QObject::connect(socket, &QAbstractSocket::disconnected, &loop, [&] {
        closed = true;
        reader.feed(socket->readAll());
        reader.closed();
        loop.quit();
    });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, &loop, [&](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError) {
            closed = true;
            reader.feed(socket->readAll());
            reader.closed();
        } else {
            socketError = true;
            result.error = networkError(error);
            result.errorString = socket->errorString();
        }
        loop.quit();
    });
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        result.timedOut = true;
        loop.quit();
    });
    timer.start(timeoutMs);
    socket->write(request);
    if (!reader.done())
        loop.exec();
    timer.stop();
    QObject::disconnect(socket, nullptr, &loop, nullptr);

    if (reader.done() && !reader.bad()) {
        result.status = reader.status();
        result.headers = reader.headers();
        result.body = reader.takeBody();
        result.error = QNetworkReply::NoError;
        result.errorString.clear();
        *reusable = reader.keepAlive() && !closed;
        return result;
    }
    *failedBeforeAnswer = !reader.receivedAny() && !result.timedOut && (closed || socketError);
    if (!socketError && !result.timedOut) {
        result.error = reader.bad() ? QNetworkReply::ProtocolFailure : QNetworkReply::RemoteHostClosedError;
        result.errorString = reader.bad() ? QStringLiteral("The server's answer could not be read")
                                          : QStringLiteral("Connection closed");
    }
    return result;
}
