#include "support/cloudstandin.h"
#include "support/firestorestandin.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {
// Caps on waits for the stand-in's own answer, which come back as soon as it answers; a
// machine busy with a second build can take far longer than an idle one.
constexpr int kStartTimeoutMs = 120000;
constexpr int kCommandTimeoutMs = 120000;
}

CloudStandin::CloudStandin(const QString& program)
    : m_program(program.isEmpty() ? qEnvironmentVariable("ORVANE_STANDIN_PATH") : program)
{
    // The server's own warnings belong in the test's output.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

CloudStandin::~CloudStandin()
{
    if (FirestoreTest::tokenSigner() == this)
        FirestoreTest::tokenSigner() = nullptr;
    stop();
}

bool CloudStandin::start(const QStringList& extraArguments)
{
    // Passwords hashed at a few rounds: a run makes and signs in to accounts by the dozen, and
    // what a sign-in checks is the same.
    return launch(QStringList{QStringLiteral("--control"), QStringLiteral("--light-password-hashing"),
                              QStringLiteral("--port"), QStringLiteral("0")}
                  + extraArguments);
}

bool CloudStandin::startAsScriptsRun(const QString& dataFile)
{
    // The arguments scripts/run gives it (start_standin adds "--port 0").
    return launch({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), dataFile,
                   QStringLiteral("--open-sign-up")});
}

bool CloudStandin::launch(const QStringList& arguments)
{
    // A second launch first ends the running server. Emptying the buffer matters too: a port line
    // left from the earlier run would be taken for the new one.
    stop();
    m_error.clear();
    m_buffer.clear();
    if (m_program.isEmpty()) {
        m_error = QStringLiteral("The stand-in's path is not known (ORVANE_STANDIN_PATH).");
        return false;
    }
    // Remembered for stop(), which ends a server with a control channel by closing its stdin and
    // one without by terminate().
    m_control = arguments.contains(QStringLiteral("--control"));
    m_process.start(m_program, arguments);
    if (!m_process.waitForStarted(kStartTimeoutMs)) {
        m_error = m_process.errorString();
        return false;
    }
    QByteArray port;
    if (!readLine("ORVANE_STANDIN_PORT=", &port, kStartTimeoutMs)) {
        stop();
        return false;
    }
    // Text that is not a number converts to 0, which counts as a failed start.
    m_port = quint16(port.toUInt());
    return m_port != 0;
}

void CloudStandin::stop()
{
    if (m_process.state() == QProcess::NotRunning) {
        m_port = 0;
        return;
    }
    // Closing its stdin ends the server cleanly (without the control channel it is told to
    // end); a kill is the last resort.
    if (m_control)
        m_process.closeWriteChannel();
    else
        m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    m_port = 0;
}

bool CloudStandin::isRunning() const
{
    // The process already runs while launch() waits for the port line, so the port is checked as
    // well.
    return m_process.state() == QProcess::Running && m_port != 0;
}

QString CloudStandin::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

// Takes lines off the buffer until one starts with `prefix`, dropping those before it and keeping
// what follows. With "note\nORVANE_STANDIN_PORT=4000\nrest" buffered, "note" is dropped, `value`
// becomes "4000" and "rest" stays for the next call.
bool CloudStandin::readLine(const QByteArray& prefix, QByteArray* value, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        int nl;
        while ((nl = m_buffer.indexOf('\n')) >= 0) {
            const QByteArray line = m_buffer.left(nl).trimmed();
            m_buffer.remove(0, nl + 1);
            if (line.startsWith(prefix)) {
                *value = line.mid(prefix.size());
                return true;
            }
        }
        if (m_process.state() != QProcess::Running) {
            m_error = QStringLiteral("The stand-in ended: %1").arg(m_process.errorString());
            return false;
        }
        if (deadline.hasExpired() || !m_process.waitForReadyRead(int(deadline.remainingTime()))) {
            // Output may have arrived although the wait failed, so it is collected once more and
            // searched if it holds a full line.
            m_buffer += m_process.readAllStandardOutput();
            if (m_buffer.contains('\n'))
                continue;
            m_error = QStringLiteral("No answer from the stand-in.");
            return false;
        }
        m_buffer += m_process.readAllStandardOutput();
    }
}

QJsonObject CloudStandin::command(const QString& name, const QJsonObject& arguments)
{
    QJsonObject cmd = arguments;
    // Inserted last, so `name` wins over a "cmd" key in the arguments.
    cmd.insert(QStringLiteral("cmd"), name);
    // Compact JSON has no line breaks of its own, so the newline marks the end of the command.
    m_process.write(QJsonDocument(cmd).toJson(QJsonDocument::Compact) + '\n');
    m_process.waitForBytesWritten(kCommandTimeoutMs);
    QByteArray reply;
    if (!readLine("ORVANE_STANDIN_REPLY=", &reply, kCommandTimeoutMs))
        return {};
    const QJsonObject answer = QJsonDocument::fromJson(reply).object();
    // A refused command still returns its reply. A later success does not clear m_error; the next
    // launch does.
    if (!answer.value(QStringLiteral("ok")).toBool())
        m_error = answer.value(QStringLiteral("error")).toString();
    return answer;
}

QJsonArray CloudStandin::journal()
{
    // A failed command also gives an empty array, so only errorString() can tell it from an empty
    // journal.
    return command(QStringLiteral("journal")).value(QStringLiteral("entries")).toArray();
}

void CloudStandin::clearJournal()
{
    command(QStringLiteral("journal.clear"));
}

void CloudStandin::addFault(const QJsonObject& rule)
{
    command(QStringLiteral("faults.add"), {{QStringLiteral("rule"), rule}});
}

void CloudStandin::clearFaults()
{
    command(QStringLiteral("faults.clear"));
}

CloudStandin::Answer CloudStandin::request(const QString& method, const QString& path, const QString& token,
                                           const QJsonObject& body, bool sendBody)
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(baseUrl() + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    // An empty `body` sends no bytes by default, but "{}" when sendBody is set.
    const QByteArray payload = sendBody || !body.isEmpty() ? QJsonDocument(body).toJson(QJsonDocument::Compact)
                                                           : QByteArray();
    QNetworkReply* reply = network.sendCustomRequest(request, method.toLatin1(), payload);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    Answer answer;
    // Without an HTTP response the attribute is invalid and converts to 0.
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.json = QJsonDocument::fromJson(reply->readAll()).object();
    delete reply;
    return answer;
}
