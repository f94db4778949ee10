/*
 * Carries one browser sign-in round trip over a local listener. The calls go in order: listen,
 * then redirectUri, which reads the port that listen obtained, then wait, which answers requests
 * until one counts and closes the listener. The state and verifier helpers keep nothing, so the
 * caller holds both values between the authorization request and the result.
 */
#include "auth/googleloopback.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QHostAddress>
#include <QPointer>
#include <QRandomGenerator>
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
    // For "GET /?state=a&code=b HTTP/1.1" the question mark is at 5 and the next blank at 20, so
    // 14 characters are taken. Without a blank, -1 takes the rest of the line.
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
    // Two ids of 32 hex digits each give 64 characters that need no escaping in a URL.
    return QUuid::createUuid().toString(QUuid::Id128) + QUuid::createUuid().toString(QUuid::Id128);
}

namespace {

QByteArray loopbackBase64Url(const QByteArray& data)
{
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

} // namespace

QString GoogleLoopbackRedirect::newCodeVerifier()
{
    // 48 bytes give a 64-character verifier.
    QByteArray bytes(48, Qt::Uninitialized);
    // Twelve draws of four bytes fill the 48, the low byte of each draw first.
    for (int i = 0; i < bytes.size(); i += 4) {
        const quint32 draw = QRandomGenerator::system()->generate();
        for (int b = 0; b < 4 && i + b < bytes.size(); ++b)
            bytes[i + b] = char((draw >> (8 * b)) & 0xff);
    }
    return QString::fromLatin1(loopbackBase64Url(bytes));
}

QString GoogleLoopbackRedirect::codeChallenge(const QString& verifier)
{
    // The hash covers the verifier's text, not the bytes it was made from; 32 hash bytes become 43
    // characters.
    return QString::fromLatin1(
        loopbackBase64Url(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)));
}

QByteArray GoogleLoopbackRedirect::answerPage(const QByteArray& heading, const QByteArray& text)
{
    return "HTTP/1.1 200 OK\r\n"
           "Content-Type: text/html; charset=utf-8\r\n"
           "Connection: close\r\n"
           "\r\n"
           "<!DOCTYPE html><html><body style='font-family:sans-serif;text-align:center;padding:40px'>"
           "<h2>"
        + heading + "</h2><p>" + text + "</p></body></html>";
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
        // Once the right request has come, later ones still get the page but cannot change the
        // result.
        if (result.arrived)
            return;
        const QString sent = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
        // An empty expected state matches nothing, so a request without a state cannot pass for
        // the right one.
        if (state.isEmpty() || sent != state) {
            result.strayRequest = true;
            return;
        }
        // Arrival is not success: a refused sign-in also carries the state, with the error filled
        // instead of the code.
        result.arrived = true;
        result.code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
        result.error = query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded);
        loop.quit();
    };
    // The loop is the context object, so these connections end with it and no later signal reaches
    // the locals captured by reference.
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
    // A pending request may already have been answered above, before the loop ran; its quit would
    // not stop a loop started afterwards.
    if (!result.arrived) {
        deadline.start(timeoutMs);
        loop.exec();
    }
    m_listener.close();
    return result;
}
