// The business API client's transport against the loopback stand-in: URL rules, the HTTPS
// rule, outcome classification, the fallback host and what reaches the log.

#include "apiclienttestutil.h"
#include "cloud/cloudendpoints.h"
#include "support/testenvironment.h"
#include "support/testmain.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpSocket>

#include <functional>
#include <memory>

using namespace ApiTest;

namespace {

// A Qt message handler is a plain function without a context argument, so the captured lines live
// at file scope. logNeverShowsTokenOrBody clears the list before it installs the handler and reads
// it after the old handler is back.
QStringList g_messages;

// Keeps the bare text and drops type and context, so a test compares whole lines without a
// severity or category prefix. While it is installed, nothing is passed on to the previous
// handler.
void captureMessages(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_messages.append(message);
}

// A loopback HTTP server in the test's own thread. It answers each request with its path,
// in order per connection, but holds the answer to /v1/held until a request for
// /v1/release has come in (on any connection), and calls `onHeld` when the held one arrives.
class HoldingHttpServer
{
public:
    // Port 0 lets the system pick a free port, so baseUrl() has a usable port only after this call
    // has returned true. The server itself is the context object of the connections, which
    // therefore end with it.
    bool listen()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            // One newConnection signal can stand for several pending sockets, so the queue is
            // emptied each time.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                // Counts accepted connections and is not lowered when one closes; a test can thus
                // tell a reused connection from a new one.
                ++m_connections;
                m_clients.append(Client{socket, {}, {}});
                // The lambda keeps the socket and not a pointer to its Client: a later append can
                // move the list's elements, so readFrom looks the entry up again on each call.
                QObject::connect(socket, &QIODevice::readyRead, &m_server, [this, socket] { readFrom(socket); });
            }
        });
        return m_server.listen(QHostAddress::LocalHost, 0);
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    int connections() const { return m_connections; }

    // May be left unset. It is started from the event loop, outside readFrom, and may itself send
    // a request to this server.
    std::function<void()> onHeld;

private:
    struct Client
    {
        // Owned by m_server, as every socket that nextPendingConnection() returns is a child of
        // its server.
        QTcpSocket* socket;
        // Bytes received but not yet taken as a complete request; a request may arrive in several
        // pieces, and one read may bring more than one request.
        QByteArray buffer;
        QStringList waiting; // paths of requests read, not answered yet
    };

    // Adds the new bytes to the connection's buffer, cuts off each complete request and queues its
    // path, then gives every connection the chance to answer. A request that is still incomplete
    // stays in the buffer for the next readyRead.
    void readFrom(QTcpSocket* socket)
    {
        Client* client = nullptr;
        // The entry is always found, because listen() appends it before it connects the socket's
        // readyRead.
        for (Client& c : m_clients)
            client = c.socket == socket ? &c : client;
        client->buffer += socket->readAll();
        for (;;) {
            const qsizetype headEnd = client->buffer.indexOf("\r\n\r\n");
            if (headEnd < 0)
                break;
            const QByteArray head = client->buffer.left(headEnd);
            // The flags make the header name case-insensitive and let ^ match at each line start.
            // Without the header the capture is empty and converts to 0, so a GET is complete at
            // its blank line.
            static const QRegularExpression lengthHeader(QStringLiteral("(?im)^content-length:\\s*(\\d+)"));
            const qsizetype length = lengthHeader.match(QString::fromLatin1(head)).captured(1).toLongLong();
            // The 4 is the blank line's CR LF CR LF. With a head of 60 bytes and the body {"n":1}
            // of 7, the request is complete at 71 bytes; until then the loop stops and waits for
            // more.
            if (client->buffer.size() < headEnd + 4 + length)
                break;
            client->buffer.remove(0, headEnd + 4 + length);
            // The second word of the request line: "POST /v1/held HTTP/1.1" gives "/v1/held".
            // value() gives an empty text where at() would go out of range.
            const QString path = QString::fromLatin1(head.split(' ').value(1));
            client->waiting.append(path);
            // Deferred to the event loop because the callback sends a request and waits for it.
            // Run from here, that wait could accept a new connection, whose append may move the
            // list that `client` points into.
            if (path == QLatin1String("/v1/held") && onHeld)
                QTimer::singleShot(0, &m_server, onHeld);
            // Stays set for the server's lifetime, so a /v1/held that comes after the first
            // release is answered at once.
            if (path == QLatin1String("/v1/release"))
                m_released = true;
        }
        // All connections are visited, not just the one that was read: the release usually arrives
        // on a different connection from the held request it frees.
        for (Client& c : m_clients)
            answerWaiting(c);
    }

    // Answers from the front of the queue and stops at a held request. What was queued behind it
    // on the same connection waits too, since HTTP/1.1 answers must keep the order of their
    // requests.
    void answerWaiting(Client& client)
    {
        while (!client.waiting.isEmpty()) {
            if (client.waiting.first() == QLatin1String("/v1/held") && !m_released)
                return;
            // takeFirst() both supplies the path for the body and shortens the queue, which is
            // what moves the loop forward.
            const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("path"), client.waiting.takeFirst()}})
                                        .toJson(QJsonDocument::Compact);
            // No Connection header is sent, so under HTTP/1.1 the connection stays open for
            // further requests. Content-Length is then what tells the client where the answer
            // ends.
            client.socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                                 + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        }
    }

    QTcpServer m_server;
    QList<Client> m_clients;
    int m_connections = 0;
    bool m_released = false;
};

} // namespace

class TestApiClientTransport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void configuredUrl_data();
    void configuredUrl();
    void httpsRule_data();
    void httpsRule();
    void headersAndUnsupportedMethod();
    void outcome_data();
    void outcome();
    void fallbackSwitchesOnce_data();
    void fallbackSwitchesOnce();
    void fallbackNeverForARefusal_data();
    void fallbackNeverForARefusal();
    void tokenGoesOnlyToTheHostThatIssuedIt();
    void namedServerIsNeverLeft();
    void fallbackEqualToBaseIsNeverUsed();
    void timedOutPostIsNotRepeated();
    void refusedPostGoesToFallback();
    void postSentWhileAnotherWaits();
    void switchMadeWhileAnotherWaitsStays();
    void logNeverShowsTokenOrBody();
    void snippet_data();
    void snippet();
    void deviceUuid();
    void startupEndpoints();

private:
    QString base() const { return m_primary.baseUrl(); }

    // m_primary usually plays the host the client is configured with and m_secondary the fallback.
    // Some tests first register an account on the second, so that it accepts the session after a
    // switch.
    CloudStandin m_primary{cloudStandinProgram()};
    CloudStandin m_secondary{cloudStandinProgram()};
    // Held by pointer so that each test, and each data row, gets a fresh environment.
    std::unique_ptr<TestEnvironment> m_env;
};

void TestApiClientTransport::initTestCase()
{
    QVERIFY2(m_primary.start(), qPrintable(m_primary.errorString()));
    QVERIFY2(m_secondary.start(), qPrintable(m_secondary.errorString()));
}

// Runs before every data row as well, so a fault that one row left unused cannot hit the next, and
// journal counts start at zero.
void TestApiClientTransport::init()
{
    m_env = std::make_unique<TestEnvironment>();
    for (CloudStandin* s : {&m_primary, &m_secondary}) {
        s->clearFaults();
        s->clearJournal();
    }
}

// Ends the old environment here rather than in init(), where make_unique would build the new one
// while the old one still existed.
void TestApiClientTransport::cleanup()
{
    m_env.reset();
}

void TestApiClientTransport::configuredUrl_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("fallback");
    QTest::addColumn<QString>("expectedPath"); // empty: not configured
    QTest::addColumn<QString>("expectedFallback");

    QTest::newRow("plain") << "" << "" << "" << "/v1/auth/me" << "";
    QTest::newRow("trailing /v1/") << "" << "/v1/" << "" << "/v1/auth/me" << "";
    QTest::newRow("double slash") << "" << "//" << "" << "/v1/auth/me" << "";
    QTest::newRow("capital /V1") << "" << "/V1" << "" << "/v1/auth/me" << "";
    // This works only if trailing slashes go before the version suffix is looked for: "/v1//"
    // becomes "/v1", which is then removed.
    QTest::newRow("/v1 then slashes") << "" << "/v1//" << "" << "/v1/auth/me" << "";
    QTest::newRow("surrounding blanks") << "  \t" << "/v1  " << "" << "/v1/auth/me" << "";
    // One "/v1" is taken off and the client adds its own, so "/v1/v1" leaves "/v1" and the request
    // goes to "/v1/v1/auth/me".
    QTest::newRow("/v1 removed once") << "" << "/v1/v1" << "" << "/v1/v1/auth/me" << "";
    QTest::newRow("path kept") << "" << "/api/v1" << "" << "/api/v1/auth/me" << "";
    // The fallback follows the same rules as the base: blanks, the trailing slash and "/V1" all
    // go, leaving scheme and host.
    QTest::newRow("fallback normalised") << "" << "" << " https://backup.example/V1/ "
                                         << "/v1/auth/me" << "https://backup.example";
    // With an empty expectedPath the test uses the prefix alone as the base, so the client gets
    // three blanks, which must count as no URL at all.
    QTest::newRow("blank base") << "   " << "" << "" << "" << "";
}

void TestApiClientTransport::configuredUrl()
{
    QFETCH(QString, prefix);
    QFETCH(QString, suffix);
    QFETCH(QString, fallback);
    QFETCH(QString, expectedPath);
    QFETCH(QString, expectedFallback);

    ApiClient& api = ApiClient::instance();
    const QString baseText = expectedPath.isEmpty() ? prefix : prefix + base() + suffix;
    api.configure(baseText, 5000, fallback);
    api.setToken(QStringLiteral("not-a-real-token"));
    QCOMPARE(TestApiClientAccess::fallbackUrl(), expectedFallback);

    QVariantMap out;
    const bool ok = TestApiClientAccess::request(QStringLiteral("GET"), QStringLiteral("/auth/me"), nullptr, &out);
    QVERIFY(!ok);
    if (expectedPath.isEmpty()) {
        QVERIFY(!api.isConfigured());
        QCOMPARE(api.lastError(), QStringLiteral("Cloud server URL is not configured"));
        QCOMPARE(api.lastHttpStatus(), 0);
        // An unconfigured client has to give up before it sends anything; status 0 says that no
        // HTTP answer was received.
        QVERIFY(m_primary.journal().isEmpty());
        return;
    }
    QCOMPARE(TestApiClientAccess::url(QStringLiteral("/auth/me")), base() + expectedPath);
    const QJsonArray journal = m_primary.journal();
    QCOMPARE(journal.size(), 1);
    QCOMPARE(journal.at(0)[QStringLiteral("path")].toString(), expectedPath);
}

void TestApiClientTransport::httpsRule_data()
{
    QTest::addColumn<QString>("baseText");
    QTest::addColumn<bool>("allowed");

    const QString port = QString::number(m_primary.port());
    QTest::newRow("http 127.0.0.1") << "http://127.0.0.1:" + port << true;
    QTest::newRow("http localhost") << "http://localhost:" + port << true;
    QTest::newRow("http LOCALHOST") << "HTTP://LOCALHOST:" + port << true;
    QTest::newRow("http 127.0.0.2") << "http://127.0.0.2:" + port << false;
    QTest::newRow("http LAN address") << "http://192.168.1.20:" + port << false;
    QTest::newRow("http host name") << "http://api.example.com" << false;
    QTest::newRow("ftp") << "ftp://127.0.0.2/" << false;
}

void TestApiClientTransport::httpsRule()
{
    QFETCH(QString, baseText);
    QFETCH(bool, allowed);

    ApiClient& api = ApiClient::instance();
    api.configure(baseText, 5000, QString());
    // The marker entry shows whether the output map was touched. A call refused by the HTTPS rule
    // leaves it as it was, while a call that is sent replaces the content, as outcome() checks.
    QVariantMap out{{QStringLiteral("untouched"), true}};
    // The result is not checked, because the call fails in both cases: allowed rows get a 401 and
    // the others an error before sending. Status and journal tell the two apart.
    TestApiClientAccess::request(QStringLiteral("GET"), QStringLiteral("/auth/me"), nullptr, &out);
    if (allowed) {
        QCOMPARE(api.lastHttpStatus(), 401); // the stand-in answered: no token was sent
        QCOMPARE(m_primary.journal().size(), 1);
        return;
    }
    QCOMPARE(api.lastError(), QStringLiteral("HTTPS is required for the cloud server"));
    QCOMPARE(api.lastHttpStatus(), 0);
    QCOMPARE(out.value(QStringLiteral("untouched")).toBool(), true);
    QVERIFY(m_primary.journal().isEmpty());
}

void TestApiClientTransport::headersAndUnsupportedMethod()
{
    ApiClient& api = ApiClient::instance();
    api.configure(base(), 5000, QString());
    api.setToken(QStringLiteral("tok-123"));

    const QVariantMap body{{QStringLiteral("a"), 1}, {QStringLiteral("b"), QStringLiteral("x y")}};
    TestApiClientAccess::request(QStringLiteral("POST"), QStringLiteral("/auth/verify-password"), &body, nullptr);
    QJsonObject sent = lastRequest(m_primary);
    // The body is compact JSON with its keys in QVariantMap order, which is sorted, so the whole
    // text can be compared.
    QCOMPARE(sent[QStringLiteral("body")].toString(), QStringLiteral("{\"a\":1,\"b\":\"x y\"}"));
    const QJsonObject headers = sent[QStringLiteral("headers")].toObject();
    QCOMPARE(headers[QStringLiteral("authorization")].toString(), QStringLiteral("Bearer tok-123"));
    QCOMPARE(headers[QStringLiteral("content-type")].toString(), QStringLiteral("application/json"));
    QCOMPARE(headers[QStringLiteral("accept")].toString(), QStringLiteral("application/json"));

    // A GET carries the JSON content type too, and no body.
    TestApiClientAccess::request(QStringLiteral("GET"), QStringLiteral("/auth/me"), &body, nullptr);
    sent = lastRequest(m_primary);
    QCOMPARE(sent[QStringLiteral("body")].toString(), QString());
    QCOMPARE(sent[QStringLiteral("headers")][QStringLiteral("content-type")].toString(),
             QStringLiteral("application/json"));

    // The query argument replaces the one carried by the path.
    TestApiClientAccess::request(QStringLiteral("GET"), QStringLiteral("/auth/me?x=1"), nullptr, nullptr,
                                 QStringLiteral("y=2&z=3"));
    QCOMPARE(lastRequest(m_primary)[QStringLiteral("query")].toString(), QStringLiteral("y=2&z=3"));

    // No token, no Authorization header.
    api.setToken(QString());
    TestApiClientAccess::request(QStringLiteral("GET"), QStringLiteral("/auth/me"), nullptr, nullptr);
    QVERIFY(!lastRequest(m_primary)[QStringLiteral("headers")].toObject().contains(QStringLiteral("authorization")));

    // Emptied so that the final check covers the unsupported methods alone; the calls above have
    // left entries.
    m_primary.clearJournal();
    // Method names are matched with case, so "get" is as unknown as "PATCH". Status 0 also shows
    // that the status of the earlier, answered calls has not been left standing.
    for (const QString& method : {QStringLiteral("get"), QStringLiteral("PATCH"), QStringLiteral("HEAD")}) {
        QVERIFY(!TestApiClientAccess::request(method, QStringLiteral("/auth/me"), nullptr, nullptr));
        QCOMPARE(api.lastError(), QStringLiteral("Unsupported method"));
        QCOMPARE(api.lastHttpStatus(), 0);
    }
    QVERIFY(m_primary.journal().isEmpty());
}

// Each row pairs one server behaviour with everything the client reports afterwards. expectedOut
// is empty wherever no JSON object was received, but an error answer with a JSON object still
// hands that object to the caller.
void TestApiClientTransport::outcome_data()
{
    QTest::addColumn<QJsonObject>("fault");      // empty: see "target"
    QTest::addColumn<QString>("target");         // "", "refused" or "timeout"
    QTest::addColumn<bool>("expectedResult");
    QTest::addColumn<QString>("expectedError");  // a regular expression, whole match
    QTest::addColumn<int>("expectedStatus");
    QTest::addColumn<bool>("expectedNonJson");
    QTest::addColumn<QVariantMap>("expectedOut");
    QTest::addColumn<bool>("tokenKept");

    // The expected texts hold brackets, dots and question marks that a pattern would read as
    // operators. The dropped and refused rows pass a real pattern instead, since their wording
    // comes from the network layer.
    const auto exact = [](const QString& text) { return QRegularExpression::escape(text); };
    const QString html = QStringLiteral("<html><body><h1>Service unavailable</h1></body></html>");
    QJsonObject htmlRule = respond(200);
    htmlRule.insert(QStringLiteral("raw"), html);
    htmlRule.insert(QStringLiteral("content_type"), QStringLiteral("text/html; charset=UTF-8"));
    // A copy, so setting the status here leaves htmlRule at 200.
    QJsonObject html401 = htmlRule;
    html401.insert(QStringLiteral("status"), 401);
    QJsonObject redirect = respond(302);
    redirect.insert(QStringLiteral("raw"), QStringLiteral("Moved"));
    redirect.insert(QStringLiteral("content_type"), QStringLiteral("text/plain"));
    redirect.insert(QStringLiteral("headers"),
                    QJsonObject{{QStringLiteral("Location"), QStringLiteral("https://portal.example/login?a=%20b")}});
    QJsonObject invalid = respond(200);
    invalid.insert(QStringLiteral("raw"), QStringLiteral("ok then"));
    invalid.insert(QStringLiteral("content_type"), QStringLiteral("text/plain"));
    // The expected reason comes from Qt's own parser on the same text, so the row holds whatever
    // wording the Qt in use has.
    QJsonParseError parseError{};
    QJsonDocument::fromJson("ok then", &parseError);

    const QVariantMap none;
    // An empty body counts as success with 204, while the empty 500 and 401 rows below are errors
    // and flagged as non-JSON.
    QTest::newRow("204 empty") << respond(204) << "" << true << "" << 204 << false << none << true;
    QTest::newRow("200 object") << respond(200, QJsonObject{{QStringLiteral("x"), 1}}) << "" << true << ""
                                << 200 << false << QVariantMap{{QStringLiteral("x"), 1}} << true;
    QTest::newRow("200 HTML") << htmlRule << "" << false
        << exact("Server returned an HTML page instead of JSON (web server / firewall / PHP error page) (HTTP 200)")
        << 200 << true << none << true;
    // Valid JSON is not enough: a top-level array is reported as non-JSON too, because the
    // caller's map can take only an object.
    QTest::newRow("200 JSON array") << respond(200, QJsonArray{1, 2}) << "" << false
        << exact("Server returned JSON that is not an object (HTTP 200)") << 200 << true << none << true;
    QTest::newRow("200 not JSON") << invalid << "" << false
        << exact(QStringLiteral("Server returned a response that is not valid JSON (%1) (HTTP 200)")
                     .arg(parseError.errorString()))
        << 200 << true << none << true;
    // Answers this large are read on a thread of their own: the same outcome, the parser's
    // reason included.
    const QString long70k(70000, QLatin1Char('a'));
    QJsonObject largeInvalid = respond(200);
    // The string and the object are never closed, so the parser has to run through all 70000
    // characters before it fails.
    largeInvalid.insert(QStringLiteral("raw"), QStringLiteral("{\"x\": \"") + long70k);
    largeInvalid.insert(QStringLiteral("content_type"), QStringLiteral("application/json"));
    QJsonParseError largeError{};
    QJsonDocument::fromJson((QStringLiteral("{\"x\": \"") + long70k).toUtf8(), &largeError);
    QTest::newRow("200 large object") << respond(200, QJsonObject{{QStringLiteral("x"), long70k}}) << "" << true << ""
                                      << 200 << false << QVariantMap{{QStringLiteral("x"), long70k}} << true;
    QTest::newRow("200 large, not JSON") << largeInvalid << "" << false
        << exact(QStringLiteral("Server returned a response that is not valid JSON (%1) (HTTP 200)")
                     .arg(largeError.errorString()))
        << 200 << true << none << true;
    QTest::newRow("302 with Location") << redirect << "" << false
        << exact("Server returned a redirect to https://portal.example/login?a=%20b (HTTP 302)")
        << 302 << true << none << true;
    QTest::newRow("422 JSON message")
        << respond(422, QJsonObject{{QStringLiteral("message"), QStringLiteral("The name is required.")}})
        << "" << false << exact("The name is required.") << 422 << false
        << QVariantMap{{QStringLiteral("message"), QStringLiteral("The name is required.")}} << true;
    // With no "message" to show, the error falls back to a general text with the status, and the
    // object is still handed over.
    QTest::newRow("422 JSON without message")
        << respond(422, QJsonObject{{QStringLiteral("errors"), QJsonArray{}}}) << "" << false
        << exact("Server error (HTTP 422)") << 422 << false
        << QVariantMap{{QStringLiteral("errors"), QVariantList{}}} << true;
    QTest::newRow("500 empty") << respond(500) << "" << false << exact("Server error (HTTP 500, empty response)")
                               << 500 << true << none << true;
    // A 401 ends the session when it comes as JSON or with an empty body. The HTML 401 below keeps
    // it, as such a page may come from a web server or firewall in front of the API.
    QTest::newRow("401 JSON clears the token")
        << respond(401, QJsonObject{{QStringLiteral("message"), QStringLiteral("Unauthenticated.")}}) << ""
        << false << exact("Unauthenticated.") << 401 << false
        << QVariantMap{{QStringLiteral("message"), QStringLiteral("Unauthenticated.")}} << false;
    QTest::newRow("401 empty clears the token") << respond(401) << "" << false
        << exact("Server error (HTTP 401, empty response)") << 401 << true << none << false;
    QTest::newRow("401 HTML keeps the token") << html401 << "" << false
        << exact("Server returned an HTML page instead of JSON (web server / firewall / PHP error page) (HTTP 401)")
        << 401 << true << none << true;
    QTest::newRow("time-out") << QJsonObject{{QStringLiteral("kind"), QStringLiteral("stall")}} << "timeout"
                              << false << exact("Request timed out") << 0 << false << none << true;
    // With -1 the fault stays in force for every connection rather than being used up by the
    // first, so a repeated attempt is dropped as well.
    QTest::newRow("dropped connection") << QJsonObject{{QStringLiteral("kind"), QStringLiteral("drop")},
                                                       {QStringLiteral("times"), -1}}
                                        << "" << false << ".+" << 0 << false << none << true;
    QTest::newRow("refused connection") << QJsonObject() << "refused" << false << "(?i).*refused.*" << 0
                                        << false << none << true;
}

void TestApiClientTransport::outcome()
{
    QFETCH(QJsonObject, fault);
    QFETCH(QString, target);
    QFETCH(bool, expectedResult);
    QFETCH(QString, expectedError);
    QFETCH(int, expectedStatus);
    QFETCH(bool, expectedNonJson);
    QFETCH(QVariantMap, expectedOut);
    QFETCH(bool, tokenKept);

    ApiClient& api = ApiClient::instance();
    const QString url = target == QLatin1String("refused")
        ? QStringLiteral("http://127.0.0.1:%1").arg(closedPort())
        : base();
    // 300 ms keeps the time-out row short, and 10 seconds keeps the other rows from timing out on
    // a slow machine. No fallback is given, so the outcome is that of this one host.
    api.configure(url, target == QLatin1String("timeout") ? 300 : 10000, QString());
    // A token has to be set before the call, or tokenKept could not tell a cleared session from
    // one that was never there.
    api.setToken(QStringLiteral("session-token"));
    if (!fault.isEmpty())
        m_primary.addFault(fault);

    // A leftover entry from the caller. No row expects it back, so even a failed request must
    // empty the map.
    QVariantMap out{{QStringLiteral("stale"), true}};
    const bool ok = TestApiClientAccess::request(QStringLiteral("GET"), QStringLiteral("/auth/me"), nullptr, &out);
    QCOMPARE(ok, expectedResult);
    // The pattern has to match the whole text; an empty one therefore demands an empty error after
    // a success.
    QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(expectedError)).match(api.lastError()).hasMatch(),
             qPrintable(api.lastError()));
    QCOMPARE(api.lastHttpStatus(), expectedStatus);
    QCOMPARE(TestApiClientAccess::lastNonJson(), expectedNonJson);
    QCOMPARE(out, expectedOut);
    QCOMPARE(api.isLoggedIn(), tokenKept);
}

// These failures make the client ask the other host: a 404 even with a JSON message, an empty 500,
// no answer in time, a refused connection, and an HTML page under status 200.
void TestApiClientTransport::fallbackSwitchesOnce_data()
{
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<bool>("primaryDown");

    QTest::newRow("404") << respond(404, QJsonObject{{QStringLiteral("message"), QStringLiteral("No route")}}) << false;
    QTest::newRow("500 empty") << respond(500) << false;
    QTest::newRow("0 time-out") << QJsonObject{{QStringLiteral("kind"), QStringLiteral("stall")}} << false;
    QTest::newRow("0 refused") << QJsonObject() << true;
    QJsonObject html = respond(200);
    html.insert(QStringLiteral("raw"), QStringLiteral("<html>portal</html>"));
    html.insert(QStringLiteral("content_type"), QStringLiteral("text/html"));
    QTest::newRow("200 HTML") << html << false;
}

void TestApiClientTransport::fallbackSwitchesOnce()
{
    QFETCH(QJsonObject, fault);
    QFETCH(bool, primaryDown);

    ApiClient& api = ApiClient::instance();
    // An account on the second host; the first host fails before it looks at the token.
    api.configure(m_secondary.baseUrl(), 5000, QString());
    const Owner owner = registerOwner(QStringLiteral("fallback-%1@example.com").arg(QTest::currentDataTag()).remove(QLatin1Char(' ')));
    QVERIFY(owner.businessId > 0);
    m_secondary.clearJournal();

    const QString primary = primaryDown ? QStringLiteral("http://127.0.0.1:%1").arg(closedPort()) : base();
    // configure() keeps the session that registerOwner opened. The second host issued its token,
    // so the call may carry it there after the switch and get a 200.
    api.configure(primary, 500, m_secondary.baseUrl());
    if (!fault.isEmpty())
        m_primary.addFault(fault);

    QVERIFY2(api.currentSession(), qPrintable(api.lastError()));
    QCOMPARE(api.lastHttpStatus(), 200);
    QCOMPARE(requests(m_secondary, QStringLiteral("GET"), QStringLiteral("/v1/auth/me")).size(), 1);
    QCOMPARE(TestApiClientAccess::baseUrl(), m_secondary.baseUrl());
    // The switch swaps the two URLs instead of dropping one, which is what makes the later way
    // back possible.
    QCOMPARE(TestApiClientAccess::fallbackUrl(), primary);

    // Later calls start at the former fallback.
    m_primary.clearJournal();
    QVERIFY(api.currentSession());
    QCOMPARE(requests(m_secondary, QStringLiteral("GET"), QStringLiteral("/v1/auth/me")).size(), 2);
    QVERIFY(m_primary.journal().isEmpty());

    // A later failure of that host switches back, once.
    m_secondary.addFault(respond(404));
    // The result is ignored: the call ends at the first host, where this account was not
    // registered. Only the second swap matters here.
    api.currentSession();
    QCOMPARE(TestApiClientAccess::baseUrl(), primary);
    QCOMPARE(TestApiClientAccess::fallbackUrl(), m_secondary.baseUrl());
    if (!primaryDown)
        QCOMPARE(requests(m_primary, QStringLiteral("GET"), QStringLiteral("/v1/auth/me")).size(), 1);
}

// A refusal in the API's own words is an answer, not an outage: the other host is never
// asked instead.
void TestApiClientTransport::fallbackNeverForARefusal_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("422 refused data") << 422 << "Bad data";
    QTest::newRow("403 refused right") << 403 << "Your role does not allow this change.";
    QTest::newRow("401 refused session") << 401 << "Sign in again.";
}

// The same request and hosts as a switch would need, but the fault is a JSON refusal. The client
// must pass on its message and status, leave both URLs in place and send the second host nothing.
void TestApiClientTransport::fallbackNeverForARefusal()
{
    QFETCH(int, status);
    QFETCH(QString, message);
    ApiClient& api = ApiClient::instance();
    api.configure(base(), 5000, m_secondary.baseUrl());
    m_primary.addFault(respond(status, QJsonObject{{QStringLiteral("message"), message}}));
    QVERIFY(!TestApiClientAccess::request(QStringLiteral("GET"), QStringLiteral("/auth/me"), nullptr, nullptr));
    QCOMPARE(api.lastError(), message);
    QCOMPARE(api.lastHttpStatus(), status);
    QVERIFY(m_secondary.journal().isEmpty());
    QCOMPARE(TestApiClientAccess::baseUrl(), base());
    QCOMPARE(TestApiClientAccess::fallbackUrl(), m_secondary.baseUrl());
}

// A session's token is the issuing host's: a call that moves to the other host during an
// outage goes there without it, and that host's refusal of the call does not sign the
// session out.
void TestApiClientTransport::tokenGoesOnlyToTheHostThatIssuedIt()
{
    ApiClient& api = ApiClient::instance();
    api.configure(base(), 500, m_secondary.baseUrl());
    const Owner owner = registerOwner(QStringLiteral("token-host@example.com"));
    QVERIFY(owner.businessId > 0);
    m_primary.clearJournal();
    m_secondary.clearJournal();

    // A 503 without a body counts as an outage. The read moves to the second host without the
    // token, and the 401 checked below is that host's answer.
    m_primary.addFault(respond(503));
    QVERIFY(!api.currentSession());
    const QJsonArray moved = requests(m_secondary, QStringLiteral("GET"), QStringLiteral("/v1/auth/me"));
    QCOMPARE(moved.size(), 1);
    QVERIFY2(!moved.at(0).toObject().value(QStringLiteral("headers")).toObject().contains(QStringLiteral("authorization")),
             "the token went to a host that did not issue it");
    QCOMPARE(api.lastHttpStatus(), 401);
    // The 401 came from a host that did not issue the token, so it says nothing about the session.
    // Clearing it here would sign the user out because of an outage.
    QVERIFY(api.isLoggedIn());

    // Back on the issuing host, the session goes on with it.
    m_secondary.addFault(respond(503));
    QVERIFY2(api.currentSession(), qPrintable(api.lastError()));
    QCOMPARE(TestApiClientAccess::baseUrl(), base());
    const QJsonArray back = requests(m_primary, QStringLiteral("GET"), QStringLiteral("/v1/auth/me"));
    // The journal also holds the call that met the first 503, so the last entry is the one made
    // after the return.
    QCOMPARE(back.last().toObject().value(QStringLiteral("headers")).toObject().value(QStringLiteral("authorization")).toString(),
             QStringLiteral("Bearer ") + owner.token);
}

// ORVANE_API_BASE_URL names the shop's server: start-up gives the client no other host, so
// neither a refused push nor the server being down sends a call anywhere else; once the
// server is back, calls go to it again.
void TestApiClientTransport::namedServerIsNeverLeft()
{
    const QByteArray saved = qgetenv("ORVANE_API_BASE_URL");
    // qgetenv() gives an empty result both for an unset and for an empty variable; this flag is
    // needed to restore the right one.
    const bool wasSet = qEnvironmentVariableIsSet("ORVANE_API_BASE_URL");
    qputenv("ORVANE_API_BASE_URL", base().toUtf8());
    ApiClient& api = ApiClient::instance();
    api.configure(CloudEndpoints::apiBaseUrlFromEnvironment(), 500, CloudEndpoints::fallbackApiBaseUrlFromEnvironment());
    // Restored straight after configure() has taken the values and before the first check, because
    // a failed check leaves the function at once.
    if (wasSet)
        qputenv("ORVANE_API_BASE_URL", saved);
    else
        qunsetenv("ORVANE_API_BASE_URL");
    QVERIFY(TestApiClientAccess::fallbackUrl().isEmpty());
    const Owner owner = registerOwner(QStringLiteral("named-server@example.com"));
    QVERIFY(owner.businessId > 0);
    // The same record is pushed three times: refused, dropped, then accepted. A push that failed
    // must not stop a later one from going through.
    const QVariantMap record{{QStringLiteral("outbox_id"), QStringLiteral("0123456789abcdef0123456789abcdef")},
                             {QStringLiteral("record_type"), QStringLiteral("customers")},
                             {QStringLiteral("record_id"), QStringLiteral("CUS-9")},
                             {QStringLiteral("operation"), QStringLiteral("upsert")},
                             {QStringLiteral("payload"), QVariantMap{{QStringLiteral("name"), QStringLiteral("Karim")}}}};
    QList<QVariantMap> acked;
    QList<QVariantMap> conflicts;

    m_primary.addFault(respond(403, QJsonObject{{QStringLiteral("message"), QStringLiteral("Forbidden")}}));
    QVERIFY(!api.pushRecords(owner.businessId, {record}, &acked, &conflicts));
    QCOMPARE(api.lastHttpStatus(), 403);
    QCOMPARE(TestApiClientAccess::baseUrl(), base());

    // Down: every connection is dropped.
    m_primary.addFault({{QStringLiteral("kind"), QStringLiteral("drop")}, {QStringLiteral("times"), -1}});
    QVERIFY(!api.pushRecords(owner.businessId, {record}, &acked, &conflicts));
    QCOMPARE(api.lastHttpStatus(), 0);
    QVERIFY(!api.currentSession());
    QCOMPARE(TestApiClientAccess::baseUrl(), base());
    QVERIFY(TestApiClientAccess::fallbackUrl().isEmpty());
    QVERIFY(m_secondary.journal().isEmpty());
    // The drop fault does not run out by itself, so it has to be removed for the server to be
    // back.
    m_primary.clearFaults();

    QVERIFY2(api.pushRecords(owner.businessId, {record}, &acked, &conflicts), qPrintable(api.lastError()));
    // All three pushes got the same list, and it ends with one entry: the failed ones left no
    // acknowledgement behind.
    QCOMPARE(acked.size(), 1);
    QVERIFY(api.isLoggedIn());
}

// The two texts differ, but "/v1" and "/" are both stripped, so they name the same host. A failed
// call must not be repeated there: the journal shows one request, where a retry would make it two.
void TestApiClientTransport::fallbackEqualToBaseIsNeverUsed()
{
    ApiClient& api = ApiClient::instance();
    api.configure(base() + QStringLiteral("/v1"), 5000, base() + QStringLiteral("/"));
    m_primary.addFault(respond(500));
    QVERIFY(!TestApiClientAccess::request(QStringLiteral("GET"), QStringLiteral("/auth/me"), nullptr, nullptr));
    QCOMPARE(api.lastError(), QStringLiteral("Server error (HTTP 500, empty response)"));
    QCOMPARE(m_primary.journal().size(), 1);
    QCOMPARE(TestApiClientAccess::baseUrl(), base());
}

// After a time-out the client cannot know whether the first host has carried out the POST, so
// repeating it elsewhere could send a message twice. The error goes to the caller, yet the client
// still moves to the other host for later calls.
void TestApiClientTransport::timedOutPostIsNotRepeated()
{
    ApiClient& api = ApiClient::instance();
    api.configure(m_secondary.baseUrl(), 5000, QString());
    const Owner owner = registerOwner(QStringLiteral("sms-timeout@example.com"));
    // Turned on at the second host, where the last sendSms of this test has to succeed.
    QVERIFY(api.setSmsSettings(owner.businessId, true, QString()));
    m_secondary.clearJournal();

    api.configure(base(), 400, m_secondary.baseUrl());
    // The path pattern limits the stall to calls below /v1/businesses/.
    m_primary.addFault({{QStringLiteral("kind"), QStringLiteral("stall")},
                        {QStringLiteral("path"), QStringLiteral("/v1/businesses/*")}});
    // A value no answer would give: still -1 after the failed call, so the output was not written.
    int balance = -1;
    QVERIFY(!api.sendSms(owner.businessId, QStringLiteral("01700000000"), QStringLiteral("Hello"), QString(),
                         QString(), &balance));
    QCOMPARE(api.lastError(), QStringLiteral("Request timed out"));
    QCOMPARE(balance, -1);
    QCOMPARE(requests(m_primary, QStringLiteral("POST"),
                      QStringLiteral("/v1/businesses/%1/sms/send").arg(owner.businessId)).size(), 1);
    QVERIFY(m_secondary.journal().isEmpty());
    const QJsonObject sent = m_secondary.command(QStringLiteral("sms.messages"),
                                                 {{QStringLiteral("business_id"), owner.businessId}});
    QCOMPARE(sent[QStringLiteral("messages")].toArray().size(), 0);

    // The host that could not answer is not tried first again.
    QCOMPARE(TestApiClientAccess::baseUrl(), m_secondary.baseUrl());
    QVERIFY(api.sendSms(owner.businessId, QStringLiteral("01700000000"), QStringLiteral("Hello"), QString(),
                        QString(), &balance));
    // The repeated call was the caller's own decision; the second host's answer now replaces the
    // -1.
    QCOMPARE(balance, 99);
}

// A refused connection means that the first host has not received the request, so unlike a
// timed-out POST it can be sent to the fallback without acting twice.
void TestApiClientTransport::refusedPostGoesToFallback()
{
    ApiClient& api = ApiClient::instance();
    api.configure(m_secondary.baseUrl(), 5000, QString());
    // The returned owner is not needed; what counts is the session it leaves in the client for the
    // next call.
    registerOwner(QStringLiteral("refused-post@example.com"));
    m_secondary.clearJournal();

    api.configure(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()), 5000, m_secondary.baseUrl());
    qint64 id = 0;
    QVERIFY2(api.createBusiness(QStringLiteral("Second Shop"), QString(), QString(), QString(), {}, &id),
             qPrintable(api.lastError()));
    QVERIFY(id > 0);
    QCOMPARE(requests(m_secondary, QStringLiteral("POST"), QStringLiteral("/v1/businesses")).size(), 1);
}

void TestApiClientTransport::postSentWhileAnotherWaits()
{
    // A timer that fires while a push waits sends a request of its own (the pharmacy sync
    // during a long sync push). Each must get its own answer, and the first must survive the
    // second's end.
    HoldingHttpServer server;
    QVERIFY(server.listen());
    ApiClient& api = ApiClient::instance();
    // If the client could not send while it waits, nothing would release /held and the outer
    // request would fail after these 3 seconds.
    api.configure(server.baseUrl(), 3000, QString());

    bool nestedOk = false;
    QVariantMap nestedAnswer;
    QString nestedError;
    // Runs inside the outer request's wait. /held occupies the first connection, so /release opens
    // a second; its arrival lets the server answer both.
    server.onHeld = [&] {
        const QVariantMap body{{QStringLiteral("n"), 2}};
        nestedOk = TestApiClientAccess::request(QStringLiteral("POST"), QStringLiteral("/release"), &body,
                                                &nestedAnswer);
        // Saved here because the outer request finishes later and sets lastError() anew.
        nestedError = api.lastError();
    };
    const QVariantMap body{{QStringLiteral("n"), 1}};
    QVariantMap answer;
    QVERIFY2(TestApiClientAccess::request(QStringLiteral("POST"), QStringLiteral("/held"), &body, &answer),
             qPrintable(api.lastError()));
    QVERIFY2(nestedOk, qPrintable(nestedError));
    QCOMPARE(answer.value(QStringLiteral("path")).toString(), QStringLiteral("/v1/held"));
    QCOMPARE(nestedAnswer.value(QStringLiteral("path")).toString(), QStringLiteral("/v1/release"));
    QCOMPARE(server.connections(), 2);

    // A kept connection carries the next request.
    QVERIFY(TestApiClientAccess::request(QStringLiteral("POST"), QStringLiteral("/release"), &body, &answer));
    QCOMPARE(answer.value(QStringLiteral("path")).toString(), QStringLiteral("/v1/release"));
    // Still two, so the last request went over one of the open connections and did not make a
    // third.
    QCOMPARE(server.connections(), 2);
}

void TestApiClientTransport::switchMadeWhileAnotherWaitsStays()
{
    ApiClient& api = ApiClient::instance();
    api.configure(m_secondary.baseUrl(), 5000, QString());
    const Owner owner = registerOwner(QStringLiteral("nested-switch@example.com"));
    QVERIFY(owner.businessId > 0);
    m_secondary.clearJournal();

    api.configure(base(), 800, m_secondary.baseUrl());
    // The two faults are kept apart by method: the POST stalls, while the read of /v1/auth/me gets
    // a 503 at once.
    m_primary.addFault({{QStringLiteral("kind"), QStringLiteral("stall")}, {QStringLiteral("method"), QStringLiteral("POST")}});
    m_primary.addFault(respond(503, QJsonValue(), QStringLiteral("/v1/auth/me"), QStringLiteral("GET")));
    // While the POST waits for the first host, a read finds that host unavailable and moves
    // the client to the second.
    bool nestedOk = false;
    // The order in time is the point: the POST starts at 0 ms, the read at about 50 ms moves the
    // client to the second host, and the POST times out at about 800 ms.
    QTimer::singleShot(50, [&] { nestedOk = api.currentSession(); });
    int balance = -1;
    QVERIFY(!api.sendSms(owner.businessId, QStringLiteral("01700000000"), QStringLiteral("Hello"), QString(),
                         QString(), &balance));
    QCOMPARE(api.lastError(), QStringLiteral("Request timed out"));
    QVERIFY(nestedOk);
    // The POST's own time-out is news about the host already left: later calls stay on the
    // second host.
    QCOMPARE(TestApiClientAccess::baseUrl(), m_secondary.baseUrl());
    QCOMPARE(TestApiClientAccess::fallbackUrl(), base());
    QCOMPARE(requests(m_secondary, QStringLiteral("GET"), QStringLiteral("/v1/auth/me")).size(), 1);
    // The nested switch does not change the rule for a timed-out POST: it is not repeated on the
    // second host.
    QCOMPARE(requests(m_secondary, QStringLiteral("POST"),
                      QStringLiteral("/v1/businesses/%1/sms/send").arg(owner.businessId)).size(), 0);
}

// Lets the server echo token, password and request text in several forms, then checks the log both
// ways: the expected lines must be there in full, and none of the secrets may appear anywhere.
void TestApiClientTransport::logNeverShowsTokenOrBody()
{
    const QString token = QStringLiteral("tok-Zq81-secret");
    // The angle brackets make the escaped form differ from the plain one, so both need masking.
    // They also look like a tag: if tags were blanked before masking, "<word>" would vanish and
    // the rest of the password would no longer match.
    const QString password = QStringLiteral("Pa55 <word>!");
    const QString marker = QStringLiteral("body-marker-7731");
    const auto htmlPage = [](const QString& text) {
        QJsonObject rule = respond(200);
        rule.insert(QStringLiteral("raw"), QStringLiteral("<html><p>") + text + QStringLiteral("</p></html>"));
        rule.insert(QStringLiteral("content_type"), QStringLiteral("text/html"));
        return rule;
    };

    ApiClient& api = ApiClient::instance();
    // Emptied before the handler goes in, so the list holds the lines of this test alone.
    g_messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureMessages);

    // A refusal whose message quotes the request, an empty 500, an error page that echoes the
    // token and the password, an HTTP authentication challenge, a PUT retried as POST, and a
    // switch to the fallback host.
    api.configure(base(), 2000, QString());
    api.setToken(token);
    m_primary.addFault(respond(422, QJsonObject{{QStringLiteral("message"),
                                                 QStringLiteral("Refused ") + marker + QLatin1Char(' ') + password}}));
    api.login(marker, password);
    // The message is the person's to read, but never with the password the server repeated.
    QCOMPARE(api.lastError(), QStringLiteral("Refused ") + marker + QStringLiteral(" [masked]"));
    // Set again before each further call, so that every request has a token that could leak,
    // whatever the previous answer did to the session.
    api.setToken(token);
    m_primary.addFault(respond(500));
    api.registerAccount(marker, QStringLiteral("x@example.com"), password, marker, {});
    api.setToken(token);
    m_primary.addFault(htmlPage(QStringLiteral("token=") + token + QStringLiteral(" password=")
                                + password.toHtmlEscaped() + QStringLiteral(" raw=") + password));
    api.verifyPassword(password);
    api.setToken(token);
    QJsonObject challenge = respond(401, QJsonObject{{QStringLiteral("message"), QStringLiteral("Sign in")}});
    challenge.insert(QStringLiteral("headers"),
                     QJsonObject{{QStringLiteral("WWW-Authenticate"), QStringLiteral("Basic realm=\"api\"")}});
    m_primary.addFault(challenge);
    api.verifyPassword(password);
    api.setToken(token);
    m_primary.addFault(respond(405, QJsonObject{{QStringLiteral("message"), QStringLiteral("No PUT")}},
                               QString(), QStringLiteral("PUT")));
    api.setOwnerCredentials(1, marker, password);
    // The fallback is named only now. Had it been there from the start, the empty 500 and the HTML
    // page above would already have moved the client to the other host.
    api.configure(base(), 2000, m_secondary.baseUrl());
    m_primary.addFault(htmlPage(QStringLiteral("portal")));
    api.setToken(token);
    api.currentSession();

    // The normal handler returns before the checks, so their failure messages are printed and not
    // captured.
    qInstallMessageHandler(previous);
    const QString all = g_messages.join(QLatin1Char('\n'));
    // Whole lines, compared exactly. The login line masks the account name as well as the
    // password, although lastError() above shows the name: the log is stricter than the message
    // for the user.
    const QStringList expected{
        // The last item is the WWW-Authenticate header, empty when the answer had none.
        QStringLiteral("API POST /v1/auth/login -> 422 Refused [masked] [masked] "),
        QStringLiteral("API POST /v1/auth/register -> HTTP 500 empty response body"),
        QStringLiteral("API POST /v1/auth/verify-password -> HTTP 200 Content-Type: text/html non-JSON body: "
                       "token=[masked] password=[masked] raw=[masked]"),
        QStringLiteral("Cloud server requested HTTP authentication for 127.0.0.1/v1/auth/verify-password realm: api"),
        QStringLiteral("API POST /v1/auth/verify-password -> 401 Sign in WWW-Authenticate: Basic realm=\"api\""),
        QStringLiteral("PUT owner-credentials rejected (HTTP 405 ) - retrying with POST"),
        QStringLiteral("API endpoint unavailable; retrying via fallback host: 127.0.0.1"),
    };
    for (const QString& line : expected)
        QVERIFY2(g_messages.contains(line), qPrintable(line + QStringLiteral("\nnot in:\n") + all));
    // Compared without case, and over all captured lines, not just the expected ones. The header
    // name and "Bearer" are included to catch a dumped request header even if its token were
    // masked.
    for (const QString& secret : {token, password, password.toHtmlEscaped(), marker,
                                  QStringLiteral("Authorization"), QStringLiteral("Bearer")})
        QVERIFY2(!all.contains(secret, Qt::CaseInsensitive), qPrintable(secret + QStringLiteral(" in:\n") + all));
}

void TestApiClientTransport::snippet_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("maxChars");
    QTest::addColumn<QString>("expected");

    // Long enough to be taken for a token; the row with 31 characters shows a run that is still
    // kept.
    const QByteArray run40(40, 'a');
    QTest::newRow("tags become blanks") << QByteArray("<html><body><h1>Bad</h1>gateway</body></html>") << 300
                                        << "Bad gateway";
    QTest::newRow("token-like run masked") << QByteArray("key: " + run40 + " end") << 300 << "key: [masked] end";
    // "=" counts as part of the run, so the "t=" in front is masked with it. In the row above, the
    // colon and blank end the run and "key:" stays.
    QTest::newRow("run takes = and /") << QByteArray("t=" + run40) << 300 << "[masked]";
    QTest::newRow("31 characters kept") << QByteArray(31, 'b') << 300 << QString(31, QLatin1Char('b'));
    QTest::newRow("white space collapsed") << QByteArray("  a \n\t b  ") << 300 << "a b";
    QTest::newRow("cut with dots") << QByteArray("abcd efgh") << 4 << "abcd...";
    // With a limit of 2 at most 6 bytes are looked at: "ab cd " becomes "ab cd" and is then cut to
    // "ab" plus the dots.
    QTest::newRow("at most 3x bytes read") << QByteArray("ab cd ef gh") << 2 << "ab...";
    QTest::newRow("empty") << QByteArray() << 300 << "";
}

void TestApiClientTransport::snippet()
{
    QFETCH(QByteArray, data);
    QFETCH(int, maxChars);
    QFETCH(QString, expected);
    QCOMPARE(ApiClient::safeResponseSnippet(data, maxChars), expected);
}

void TestApiClientTransport::deviceUuid()
{
    ApiClient& api = ApiClient::instance();
    // Nothing has set a device name in this test, so the first call makes one and stores it; the
    // calls after it must return the same text.
    const QString generated = api.deviceUuid();
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"))
                .match(generated).hasMatch());
    QCOMPARE(QSettings().value(QStringLiteral("cloud/deviceUuid")).toString(), generated);
    QCOMPARE(api.deviceUuid(), generated);

    api.setDeviceUuid(QStringLiteral("  dev_1234  "));
    QCOMPARE(api.deviceUuid(), QStringLiteral("dev_1234"));
    QCOMPARE(QSettings().value(QStringLiteral("cloud/deviceUuid")).toString(), QStringLiteral("dev_1234"));

    // Every push and pull names the device again: the same name leaves the settings file
    // alone (rewriting it syncs the disk), a new one is stored.
    const QString file = QSettings().fileName();
    // Far enough in the past that any write to the file would give it a visibly newer time.
    const QDateTime longAgo(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    {
        // The block closes the file before the client is called again; setFileTime() needs it
        // open.
        QFile settingsFile(file);
        QVERIFY(settingsFile.open(QIODevice::ReadWrite));
        QVERIFY(settingsFile.setFileTime(longAgo, QFileDevice::FileModificationTime));
    }
    api.setDeviceUuid(QStringLiteral("dev_1234"));
    // An unchanged time proves that no write took place, which comparing the stored value could
    // not show.
    QCOMPARE(QFileInfo(file).lastModified().toUTC(), longAgo);
    api.setDeviceUuid(QStringLiteral("dev_5678"));
    QVERIFY(QFileInfo(file).lastModified().toUTC() > longAgo);
    QCOMPARE(QSettings().value(QStringLiteral("cloud/deviceUuid")).toString(), QStringLiteral("dev_5678"));
    // Puts the first name back, which the checks below expect to find in the settings.
    api.setDeviceUuid(QStringLiteral("dev_1234"));

    // An empty text forgets the kept value; the stored one serves again.
    api.setDeviceUuid(QString());
    QCOMPARE(QSettings().value(QStringLiteral("cloud/deviceUuid")).toString(), QStringLiteral("dev_1234"));
    QCOMPARE(api.deviceUuid(), QStringLiteral("dev_1234"));
}

// Changes the process environment, so the variable's old state is read first and put back once the
// last value that depends on it has been checked.
void TestApiClientTransport::startupEndpoints()
{
    // What start-up hands to configure(): the environment's URL, trimmed, else the default.
    const QByteArray saved = qgetenv("ORVANE_API_BASE_URL");
    const bool wasSet = qEnvironmentVariableIsSet("ORVANE_API_BASE_URL");
    // A value of nothing but blanks counts as not set and gives the default.
    qputenv("ORVANE_API_BASE_URL", " \t ");
    QCOMPARE(CloudEndpoints::apiBaseUrlFromEnvironment(), CloudEndpoints::defaultApiBaseUrl());
    qputenv("ORVANE_API_BASE_URL", "  http://127.0.0.1:8080/v1/ ");
    // Only the surrounding blanks go here; the "/v1/" stays, since removing it is the work of
    // configure().
    QCOMPARE(CloudEndpoints::apiBaseUrlFromEnvironment(), QStringLiteral("http://127.0.0.1:8080/v1/"));
    qunsetenv("ORVANE_API_BASE_URL");
    QCOMPARE(CloudEndpoints::apiBaseUrlFromEnvironment(), CloudEndpoints::defaultApiBaseUrl());

    // The deployment's second host serves only the program's own default host.
    qputenv("ORVANE_API_BASE_URL", "http://127.0.0.1:8080");
    QVERIFY(CloudEndpoints::fallbackApiBaseUrlFromEnvironment().isEmpty());
    qunsetenv("ORVANE_API_BASE_URL");
    QCOMPARE(CloudEndpoints::fallbackApiBaseUrlFromEnvironment(), CloudEndpoints::fallbackApiBaseUrl());
    // No else branch is needed: the variable is already unset at this point.
    if (wasSet)
        qputenv("ORVANE_API_BASE_URL", saved);

    QVERIFY(CloudEndpoints::defaultApiBaseUrl().startsWith(QLatin1String("https://")));
    QVERIFY(CloudEndpoints::fallbackApiBaseUrl().startsWith(QLatin1String("https://")));
    // They have to differ, because a fallback equal to the base is not used.
    QVERIFY(CloudEndpoints::fallbackApiBaseUrl() != CloudEndpoints::defaultApiBaseUrl());
    QCOMPARE(CloudEndpoints::kApiTimeoutMs, 30000);
}

// The test class is declared in this source file, so the moc output has to be included after it;
// without that its meta-object is missing at link time.
ORVANE_TEST_GUILESS_MAIN(TestApiClientTransport)
#include "tst_apiclienttransport.moc"
