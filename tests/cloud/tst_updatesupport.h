/*
 * Lets tests of the update manager run a whole update without a real publisher, a real dialog or
 * an outside server. A test signs a Release with TestPublisher, whose key the manager accepts
 * after install(), and serves the files from HttpsFileServer. TestCertificates must run create()
 * before trustCa() and before the server is built, since both read the files it writes.
 * RecordingUi answers prompts at once and keeps what it was told, while UpdateManagerTestAccess
 * sets or reads the manager's state directly. The manager is by default the shared instance, so
 * what one test sets there is still set for the next until something resets it.
 */
#pragma once

// Shared by the update manager tests: a reach into the manager's private steps, a UI that
// records what the user would have seen, and a local HTTPS file server whose certificate
// authority the test generates and trusts for the run.

#include "cloud/updatemanager.h"
#include "core/releasesignature.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QSettings>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

// Holds only a reference, so a temporary is enough for one call, as updaterIni() does. The setters
// assign the manager's fields directly, so no step the manager ties to such a change runs with
// them. UpdateManager has to grant this class access to its private members.
class UpdateManagerTestAccess
{
public:
    explicit UpdateManagerTestAccess(UpdateManager& m = UpdateManager::instance()) : m(m) {}

    void setRelease(const UpdateManager::Release& r) { m.m_release = r; }
    void setState(UpdateManager::State s) { m.m_state = s; }
    void setUserInitiated(bool v) { m.m_userInitiated = v; }
    void markPrompted(const QString& version) { m.m_prompted.insert(version); }
    // Replaces the function the manager holds for quitting, so a test can count or ignore the call
    // while its own process goes on.
    void setQuitHandler(std::function<void()> quit) { m.m_quit = std::move(quit); }
    bool installOnExit() const { return m.m_installOnExit; }
    void setInstallOnExit(bool v) { m.m_installOnExit = v; }
    bool quitAfterDownload() const { return m.m_quitAfterDownload; }
    bool justUpdated() const { return m.m_justUpdated; }
    bool retryActive() const { return m.m_retry.isActive(); }
    bool checking() const { return m.m_checking; }
    QString detail() const { return m.m_detail; }
    QString updatesDir() const { return m.updatesDir(); }
    void setProgramDir(const QString& dir) { m.m_programDir = dir; }
    QString programDir() const { return m.programDir(); }
    QString dataDir() const { return m.dataDir(); }

    void handleAvailable() { m.handleAvailable(); }
    void startDownload(bool silent) { m.startDownload(silent); }
    void finalizeAfterUpdate() { m.finalizeAfterUpdate(); }
    bool snapshotUserData() { return m.snapshotUserData(); }
    QString sha256Of(const QString& path) const { return m.sha256Of(path); }

private:
    UpdateManager& m;
};

// The publisher of the test releases: a key pair made for the run. The manager trusts its
// public half once install() ran (a test reset puts the built-in key back).
struct TestPublisher
{
    // The private half, needed for every signature. It stays in the test, and install() hands over
    // only the public half.
    QByteArray seed;
    QByteArray publicKey;

    TestPublisher() { ReleaseSignature::newKeyPair(&seed, &publicKey); }
    QString publicKeyText() const { return QString::fromLatin1(publicKey.toBase64()); }
    void install(UpdateManager& m = UpdateManager::instance()) const { m.setPublisherKey(publicKeyText()); }
    QString signatureOf(const UpdateManager::Release& r) const
    {
        // The signature covers version, url, size and sha256 together. A test that changes one of
        // them after signing therefore holds a release whose signature no longer matches, which is
        // how a tampered release can be made.
        return ReleaseSignature::sign({r.version, r.url, r.size, r.sha256}, seed);
    }
    UpdateManager::Release signedRelease(UpdateManager::Release r) const
    {
        // Works on the by-value copy and overwrites a signature already in it, so the caller's
        // release stays as it was.
        r.signature = signatureOf(r);
        return r;
    }
};

inline const TestPublisher& testPublisher()
{
    // Made on first use and then shared by the whole process, so a release signed in one helper
    // matches the key installed by another.
    static const TestPublisher publisher;
    return publisher;
}

// "updater.ini" of the manager, read and written the way the manager does.
inline std::unique_ptr<QSettings> updaterIni()
{
    // Each call makes a new object owned by the caller. Values written through it reach the file
    // at the latest when it is destroyed, so keep it no longer than needed if the file itself is
    // read next.
    return std::make_unique<QSettings>(UpdateManagerTestAccess().dataDir() + QStringLiteral("/updater.ini"),
                         QSettings::IniFormat);
}

inline QString sha256Hex(const QByteArray& data)
{
    // Gives 64 lower-case hex digits.
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// The lists grow for the object's lifetime and nothing here clears them, so a test that reuses one
// object must compare with earlier counts. No call waits for input: askToUpdate() returns whatever
// `choice` holds at that moment, so set it before the step that prompts.
class RecordingUi : public UpdateManagerUi
{
public:
    PromptChoice choice = PromptChoice::Later;
    QList<Prompt> prompts;
    QList<QPair<QString, QString>> warnings;
    QList<QPair<QString, QString>> informations;
    QList<QPair<QString, QString>> readyNotices;
    // Filled by showReadyNotice(). A test calls it to act as the user pressing restart; it is
    // empty until a notice was shown.
    std::function<void()> restartNow;
    std::function<void()> cancel;
    QString progressLabel;
    int progressBegun = 0;
    int progressEnded = 0;
    // -1 means no progress was reported yet, which keeps it apart from a reported 0. A new
    // beginProgress() does not reset it.
    int lastProgress = -1;

    PromptChoice askToUpdate(QObject*, const Prompt& prompt) override
    {
        prompts.append(prompt);
        return choice;
    }
    void showInformation(QObject*, const QString& title, const QString& text) override
    {
        informations.append({title, text});
    }
    void showWarning(QObject*, const QString& title, const QString& text) override
    {
        warnings.append({title, text});
    }
    void showReadyNotice(QObject*, const QString& title, const QString& text,
                         std::function<void()> restart) override
    {
        readyNotices.append({title, text});
        restartNow = std::move(restart);
    }
    void beginProgress(QObject*, const QString&, const QString& label, std::function<void()> c) override
    {
        ++progressBegun;
        progressLabel = label;
        cancel = std::move(c);
    }
    void setProgress(int percent) override { lastProgress = percent; }
    void endProgress() override
    {
        ++progressEnded;
        // Dropped with the progress display, so a test can call `cancel` only between begin and
        // end and must check it first.
        cancel = nullptr;
    }
};

// A CA and a server certificate for 127.0.0.1, made with openssl for this run only.
class TestCertificates
{
public:
    bool create(QString* error)
    {
        if (!m_dir.isValid()) {
            *error = QStringLiteral("no temporary folder");
            return false;
        }
        const QString ext = m_dir.filePath(QStringLiteral("server.ext"));
        QFile f(ext);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                "keyUsage=critical,digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n");
        f.close();
        const QStringList ec = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                                QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
        // The order matters: the CA comes first because its key signs the server's request, and &&
        // stops at the first failing step. The last certificate names the right address but is
        // signed by itself, so a client refuses it for lack of trust and not for a wrong name.
        return run(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec
                       + QStringList{QStringLiteral("-keyout"), path("ca.key"), QStringLiteral("-out"), path("ca.pem"),
                                     QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                                     QStringLiteral("/CN=ORVANE test CA"), QStringLiteral("-addext"),
                                     QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                                     QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")},
                   error)
            && run(QStringList{QStringLiteral("req")} + ec
                       + QStringList{QStringLiteral("-keyout"), path("server.key"), QStringLiteral("-out"),
                                     path("server.csr"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")},
                   error)
            && run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), path("server.csr"),
                    QStringLiteral("-CA"), path("ca.pem"), QStringLiteral("-CAkey"), path("ca.key"),
                    QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), path("server.pem"),
                    QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"), ext},
                   error)
            // A second, self-signed server certificate that nobody trusts.
            && run(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec
                       + QStringList{QStringLiteral("-keyout"), path("rogue.key"), QStringLiteral("-out"),
                                     path("rogue.pem"), QStringLiteral("-days"), QStringLiteral("2"),
                                     QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                                     QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")},
                   error);
    }

    // Makes the CA trusted by every request created from now on in this process.
    void trustCa() const
    {
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        // Adds to the default list instead of replacing it, so the usual authorities stay trusted.
        // The change holds for the whole process, and nothing here takes it back.
        conf.addCaCertificates(QSslCertificate::fromPath(path("ca.pem")));
        QSslConfiguration::setDefaultConfiguration(conf);
    }

    QString path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

private:
    bool run(const QStringList& args, QString* error)
    {
        QProcess p;
        // openssl reports its errors on stderr; merging the channels puts that text into the
        // message built from readAll().
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("openssl"), args);
        // Waits up to 60 seconds. A program that cannot be started also ends here, with the reason
        // in errorString().
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            *error = QStringLiteral("openssl %1 failed: %2 %3")
                         .arg(args.first(), p.errorString(), QString::fromLocal8Bit(p.readAll()));
            return false;
        }
        return true;
    }

    // The folder and its keys are deleted with this object, so it must outlive every read of
    // path().
    QTemporaryDir m_dir;
};

// Serves fixed files over HTTPS on 127.0.0.1 (Qt 6.4 has no QSslServer: QTcpServer hands
// each connection to a QSslSocket).
class HttpsFileServer : public QTcpServer
{
public:
    // incomingConnection() fills a Route by position for its 404 answer, so a change in the order
    // of these fields must be carried over there.
    struct Route
    {
        int status = 200;
        QByteArray body;
        QByteArray location;     // a redirect target
        bool sendLength = true;  // false: no Content-Length, the end of the body closes
        bool stall = false;      // send half the body and keep the connection open
    };

    HttpsFileServer(const QString& certPath, const QString& keyPath)
    {
        m_certificate = QSslCertificate::fromPath(certPath).value(0);
        QFile keyFile(keyPath);
        // The key type must match the EC keys TestCertificates makes, or QSslKey comes out null
        // and no handshake succeeds.
        if (keyFile.open(QIODevice::ReadOnly))
            m_key = QSslKey(keyFile.readAll(), QSsl::Ec);
        // Port 0 lets the system pick a free one, so parallel runs do not collide; url() reads the
        // chosen port back.
        listen(QHostAddress::LocalHost, 0);
    }

    // The path must equal the one in the request line, leading slash and query included. Setting
    // it again replaces the route.
    void setRoute(const QByteArray& path, const Route& route) { m_routes.insert(path, route); }
    QString url(const QByteArray& path) const
    {
        return QStringLiteral("https://127.0.0.1:%1").arg(serverPort()) + QString::fromLatin1(path);
    }
    // Paths in order of arrival, with those answered 404 among them.
    QList<QByteArray> requests() const { return m_requests; }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            socket->deleteLater();
            return;
        }
        socket->setLocalCertificate(m_certificate);
        socket->setPrivateKey(m_key);
        auto* buffer = new QByteArray;
        // A request may arrive in pieces, so bytes gather until the blank line that ends the
        // headers. From "GET /a.bin HTTP/1.1" the second word, "/a.bin", is the route key.
        connect(socket, &QSslSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const int end = int(buffer->indexOf("\r\n\r\n"));
            if (end < 0)
                return;
            const QByteArray path = buffer->left(buffer->indexOf("\r\n")).split(' ').value(1);
            buffer->clear();
            m_requests.append(path);
            respond(socket, m_routes.value(path, Route{404, "not found", {}, true, false}));
        });
        // The buffer has no parent, so it is freed here, once the connection has ended.
        connect(socket, &QSslSocket::disconnected, socket, [socket, buffer] {
            delete buffer;
            socket->deleteLater();
        });
        // Comes last: certificate, key and handlers must be in place before the handshake starts.
        socket->startServerEncryption();
    }

private:
    void respond(QSslSocket* socket, const Route& route)
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(route.status)
                          + (route.status == 200 ? " OK" : route.status == 302 ? " Found" : " Error") + "\r\n";
        if (!route.location.isEmpty())
            head += "Location: " + route.location + "\r\n";
        // A stalled route announces its full length even with sendLength false, so the client
        // knows more is due: of a 10-byte body it gets 5 and waits for the rest.
        if (route.sendLength || route.stall)
            head += "Content-Length: " + QByteArray::number(route.body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        socket->write(head);
        if (route.stall) {
            socket->write(route.body.left(route.body.size() / 2));
            return; // the client gives up or cancels
        }
        socket->write(route.body);
        // Closes only after the waiting bytes are written, so the body is not cut short. Without a
        // Content-Length this close is what tells the client the body is complete.
        socket->disconnectFromHost();
    }

    QSslCertificate m_certificate;
    QSslKey m_key;
    QHash<QByteArray, Route> m_routes;
    QList<QByteArray> m_requests;
};
