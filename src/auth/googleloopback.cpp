#include "auth/googleloopback.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <QUuid>

namespace {

// The request line's query: after the first "?" up to the next blank.
QUrlQuery callbackQuery(const QString& requestLine)
{
    const int question = requestLine.indexOf(QLatin1Char('?'), 1);
    if (question < 0)
        return QUrlQuery();
    const int blank = requestLine.indexOf(QLatin1Char(' '), question + 1);
    return QUrlQuery(requestLine.mid(question + 1, blank < 0 ? -1 : blank - question - 1));
}

} // namespace

bool GoogleLoopbackRedirect::listen(QString* error)
{
    if (m_listener.listen(QHostAddress::LocalHost, 0))
        return true;
    if (error)
        *error = m_listener.errorString();
    return false;
}

QString GoogleLoopbackRedirect::redirectUri() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_listener.serverPort());
}

QString GoogleLoopbackRedirect::newState()
{
    return QUuid::createUuid().toString(QUuid::Id128) + QUuid::createUuid().toString(QUuid::Id128);
}

GoogleLoopbackRedirect::Result GoogleLoopbackRedirect::wait(const QString& state, int timeoutMs,
                                                            const QByteArray& page)
{
    Result result;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);

    const auto answer = [&](QTcpSocket* socket) {
        const QByteArray data = socket->readAll();
        const int lineEnd = data.indexOf('\n');
        const QString line = QString::fromUtf8(lineEnd < 0 ? data : data.left(lineEnd)).trimmed();
        const QUrlQuery query = callbackQuery(line);
        socket->write(page);
        socket->flush();
        socket->disconnectFromHost();
        if (result.arrived)
            return;
        const QString sent = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
        if (state.isEmpty() || sent != state) {
            result.strayRequest = true;
            return;
        }
        result.arrived = true;
        result.code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
        result.error = query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded);
        loop.quit();
    };
    QObject::connect(&m_listener, &QTcpServer::newConnection, &loop, [&] {
        while (QTcpSocket* socket = m_listener.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, &loop, [answer, socket] { answer(socket); });
            if (socket->bytesAvailable() > 0)
                answer(socket);
        }
    });
    // A browser that came back before the wait started left its connection pending.
    if (m_listener.hasPendingConnections())
        emit m_listener.newConnection();
    if (!result.arrived) {
        deadline.start(timeoutMs);
        loop.exec();
    }
    m_listener.close();
    return result;
}
