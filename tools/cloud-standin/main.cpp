// orvane-cloud-standin: a loopback stand-in of the business cloud API, for development on
// one machine and for tests. See --help.

#include "standinauth.h"
#include "standinserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QJsonDocument>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

namespace {

// Sends one line of the protocol on stdout. The flush matters because stdout is usually fully
// buffered when it is a pipe: without it, the process waiting for the port line or a reply would
// see nothing until the buffer filled.
void writeLine(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The control channel: one JSON command per line on stdin, one reply line on stdout. Only the
// process that started the server holds the other end, so nothing on the network can arm a
// fault or read the journal. Closing stdin ends the server.
class ControlChannel : public QObject
{
public:
    // QSocketNotifier needs the application object, so this must be built after QCoreApplication.
    // Commands are handled from the event loop, hence not before app.exec() runs.
    explicit ControlChannel(Standin::Server& server)
        : m_server(server), m_notifier(STDIN_FILENO, QSocketNotifier::Read)
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, [this] { readInput(); });
    }

private:
    // Does a single read per activation, so it does not block the event loop. A chunk may end in
    // the middle of a line or hold several lines, which is why input goes through m_pending.
    void readInput()
    {
        char buf[65536];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        // Zero is end of input and a negative count a read error; both end the program. The
        // notifier is switched off first, because a closed pipe stays readable and would keep
        // firing until the loop ends.
        if (n <= 0) {
            m_notifier.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        m_pending.append(buf, int(n));
        int nl;
        // Takes out complete lines only. After a chunk of one full command, a newline and half of
        // a second command, the first is answered and the half waits for the next read.
        while ((nl = m_pending.indexOf('\n')) >= 0) {
            const QByteArray line = m_pending.left(nl).trimmed();
            m_pending.remove(0, nl + 1);
            // A blank line gets no reply, so a caller that counts replies must not count it.
            if (line.isEmpty())
                continue;
            QJsonParseError error{};
            const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
            // A parse error leaves a null document, so isObject() turns away broken JSON as well
            // as valid JSON of another kind, such as an array.
            const QJsonObject reply = doc.isObject()
                ? m_server.control(doc.object())
                : QJsonObject{{QStringLiteral("ok"), false},
                              {QStringLiteral("error"), QStringLiteral("not a JSON object")}};
            writeLine("ORVANE_STANDIN_REPLY=" + QJsonDocument(reply).toJson(QJsonDocument::Compact));
        }
    }

    // Held by reference: the server must outlive the channel. main() declares it earlier, so it is
    // destroyed later.
    Standin::Server& m_server;
    QSocketNotifier m_notifier;
    QByteArray m_pending;
};

} // namespace

// Returns 2 for a bad command line, 1 when the server cannot start, else the result of the event
// loop.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvane-cloud-standin"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Loopback stand-in of the ORVANE business cloud API.\n"
        "Prints ORVANE_STANDIN_PORT=<port> on stdout once it listens on 127.0.0.1."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
        QStringLiteral("TCP port on 127.0.0.1 (0 picks a free one)."), QStringLiteral("port"),
        QStringLiteral("0"));
    const QCommandLineOption dataOption(QStringLiteral("data"),
        QStringLiteral("SQLite file that keeps the server's state (default: memory only)."),
        QStringLiteral("file"));
    const QCommandLineOption controlOption(QStringLiteral("control"),
        QStringLiteral("Read test control commands (JSON lines) from stdin; switches on the "
                       "request journal and fault injection. Closing stdin ends the server."));
    const QCommandLineOption openSignUpOption(QStringLiteral("open-sign-up"),
        QStringLiteral("First-run mode of a developer's machine: a sign-in with an e-mail that has no "
                       "account creates it with the typed password and no business. Not with --control."));
    const QCommandLineOption lightHashingOption(QStringLiteral("light-password-hashing"),
        QStringLiteral("Test runs only (with --control): password hashes of a few PBKDF2 rounds, for runs "
                       "that make and sign in to accounts by the hundred."));
    const QCommandLineOption releaseKeyOption(QStringLiteral("release-key"),
        QStringLiteral("Secret key file of orvane-sign-release: the control command app_updates.publish "
                       "signs the release record with it."),
        QStringLiteral("file"));
    parser.addOption(releaseKeyOption);
    parser.addOption(lightHashingOption);
    parser.addOption(openSignUpOption);
    parser.addOption(portOption);
    parser.addOption(dataOption);
    parser.addOption(controlOption);
    // Ends the process itself for --help and for unknown options.
    parser.process(app);

    bool portOk = false;
    // The upper bound is checked before the cast to quint16, which would wrap: 65536 would turn
    // into 0 and quietly pick a free port.
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!portOk || port > 65535) {
        std::fprintf(stderr, "orvane-cloud-standin: invalid port\n");
        return 2;
    }

    const bool control = parser.isSet(controlOption);
    if (control && parser.isSet(openSignUpOption)) {
        // Tests drive the server through the control channel and must meet the real
        // service's rules: nobody gets an account just by signing in there.
        std::fprintf(stderr, "orvane-cloud-standin: --open-sign-up cannot be combined with --control\n");
        return 2;
    }

    if (parser.isSet(lightHashingOption) && !control) {
        // A developer's data file keeps its accounts at the full cost.
        std::fprintf(stderr, "orvane-cloud-standin: --light-password-hashing needs --control\n");
        return 2;
    }
    Standin::setLightPasswordHashing(parser.isSet(lightHashingOption));

    Standin::Store store;
    QString error;
    if (!store.open(parser.value(dataOption), &error)) {
        std::fprintf(stderr, "orvane-cloud-standin: cannot open the data file: %s\n", qPrintable(error));
        return 1;
    }
    Standin::Server server(store, control);
    server.setOpenSignUp(parser.isSet(openSignUpOption));
    // Options are set before the modules are registered, so they are in place when module code
    // first runs.
    server.setOption(QStringLiteral("release-key"), parser.value(releaseKeyOption));
    Standin::registerModules(server);
    if (!server.startError().isEmpty()) {
        std::fprintf(stderr, "orvane-cloud-standin: %s\n", qPrintable(server.startError()));
        return 1;
    }

    const quint16 bound = server.listen(QHostAddress::LocalHost, quint16(port));
    if (bound == 0) {
        std::fprintf(stderr, "orvane-cloud-standin: cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    // Printed after listen() succeeded, so a client can connect as soon as it reads the line. With
    // port 0 this is the only place the chosen port is told.
    writeLine("ORVANE_STANDIN_PORT=" + QByteArray::number(bound));

    // Stays null without --control; stdin is then not read, and closing it does not end the
    // server.
    std::unique_ptr<ControlChannel> channel;
    if (control)
        channel = std::make_unique<ControlChannel>(server);
    return app.exec();
}
