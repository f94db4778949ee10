#pragma once

#include <QByteArray>
#include <QString>
#include <QTcpServer>

// The browser half of Google's installed-application sign-in: a listener on the IPv4
// loopback address that Google redirects the browser to. Any program on the machine can
// reach that port, so only a request that carries the state of this flow counts; every
// other request is answered with the same page and otherwise ignored, and the wait goes on
// until the right one arrives or the time is up.
class GoogleLoopbackRedirect
{
public:
    struct Result
    {
        bool arrived = false;     // a request carrying the state came
        bool strayRequest = false; // some request without that state came
        QString code;
        QString error;
    };

    GoogleLoopbackRedirect() = default;
    GoogleLoopbackRedirect(const GoogleLoopbackRedirect&) = delete;
    GoogleLoopbackRedirect& operator=(const GoogleLoopbackRedirect&) = delete;

    // Listens on 127.0.0.1 with a port the system chooses; false with the listener's error.
    bool listen(QString* error);
    // "http://127.0.0.1:<port>": the literal address, so a browser that prefers IPv6 for
    // "localhost" still reaches the IPv4 listener.
    QString redirectUri() const;

    // A fresh random state for the authorization request.
    static QString newState();
    // The proof key of the flow: a fresh 64-character verifier from the system's secure
    // random source, and its S256 challenge for the authorization request.
    static QString newCodeVerifier();
    static QString codeChallenge(const QString& verifier);
    // The whole HTTP answer the browser gets: a page with `heading` and `text`.
    static QByteArray answerPage(const QByteArray& heading, const QByteArray& text);

    // Waits in a nested event loop for a request carrying `state` (compared exactly), at
    // most `timeoutMs`. Each request is answered with `page` (a complete HTTP answer). The
    // listener is closed when the wait ends.
    Result wait(const QString& state, int timeoutMs, const QByteArray& page);

private:
    QTcpServer m_listener;
};
