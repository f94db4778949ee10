// Upload and download of a 256 MB package through the cloud stand-in's Drive routes,
// against reading the same file whole into memory (what one PUT of the whole package
// needs). Memory is the process's peak resident set (VmHWM), reset before each step, so
// the figures show whether the transfers stream; the ratios printed last are each
// transfer's peak growth over the file's size.
#include "auth/googleoauthconfig.h"
#include "backup/googledriveclient.h"
#include "support/cloudstandin.h"
#include "support/testenvironment.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <cstdio>

namespace {

// A whole number of the 1 MB blocks written below, so the fill loop ends at exactly this size
// after 256 rounds.
constexpr qint64 kFileBytes = 256ll * 1024 * 1024;

// Reads one kB figure of this process from the kernel's status text: the line starting with the
// field, without the field, up to the first space. Returns -1 if the file or the line is not
// there.
qint64 statusKb(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Drops the kernel's peak mark to the present resident set; without it each step would inherit the
// highest peak of the steps before it, and the whole-file read would hide what the transfers use.
void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

} // namespace

// Consents at once and follows the stand-in's redirect back to the loopback listener.
class BenchBrowser : public QObject
{
    Q_OBJECT
public slots:
    // QDesktopServices calls this by its name, so it has to stay a slot of a Q_OBJECT class. It
    // fetches the consent page, takes the redirect target from the answer and requests that
    // address itself, which delivers the sign-in result to the waiting listener.
    void openUrl(const QUrl& url)
    {
        QNetworkRequest page(url);
        // Qt 6 follows redirects by default; the manual policy stops at the first answer, so its
        // Location header can be read.
        page.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* reply = m_network.get(page);
        connect(reply, &QNetworkReply::finished, this, [this, reply] {
            // Deletion waits for the event loop, so the reply is still valid for the header read
            // that follows.
            reply->deleteLater();
            const QUrl back = reply->header(QNetworkRequest::LocationHeader).toUrl();
            // An answer without a Location header gives an invalid URL, and then no second request
            // is sent.
            if (back.isValid())
                connect(m_network.get(QNetworkRequest(back)), &QNetworkReply::finished, this, [] {});
        });
    }

private:
    // Owns the replies it hands out, so the second one, which nobody deletes, goes with it.
    QNetworkAccessManager m_network;
};

int main(int argc, char** argv)
{
    // Has to be set before the application object, which loads the platform plugin when
    // constructed. The offscreen plugin needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    TestEnvironment env;
    CloudStandin standin(cloudStandinProgram());
    if (!standin.start()) {
        std::fprintf(stderr, "stand-in: %s\n", qPrintable(standin.errorString()));
        return 1;
    }
    const QString id = QStringLiteral("bench-client.apps.example");
    const QString secret = QStringLiteral("bench-secret");
    standin.command(QStringLiteral("google.client"),
                    {{QStringLiteral("client_id"), id}, {QStringLiteral("client_secret"), secret}});
    GoogleOAuth::setConfiguredClient(id, secret);
    GoogleOAuth::setEndpointBase(standin.baseUrl());
    GoogleDriveClient::setApiBase(standin.baseUrl());
    BenchBrowser browser;
    // Registered before connecting, so the http address the sign-in opens goes to the object above
    // and not to the desktop's browser.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "openUrl");
    GoogleDriveClient& drive = GoogleDriveClient::instance();
    if (!drive.connectAccount(nullptr)) {
        std::fprintf(stderr, "connect: %s\n", qPrintable(drive.lastError()));
        return 1;
    }

    QTemporaryDir scratch;
    const QString source = scratch.filePath(QStringLiteral("package.zip"));
    {
        QFile f(source);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        // Left uninitialized because every byte is overwritten in each round: 1,048,576 / 4 =
        // 262,144 random 32-bit values. A block size that is not a multiple of 4 would leave its
        // tail unset.
        QByteArray block(1024 * 1024, Qt::Uninitialized);
        for (qint64 written = 0; written < kFileBytes; written += block.size()) {
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
            f.write(block);
        }
    }
    std::printf("package %lld MB, chunk %lld MB\n", static_cast<long long>(kFileBytes >> 20),
                static_cast<long long>(GoogleDriveClient::uploadChunkSize() >> 20));

    // Baseline: the whole file in memory once.
    resetPeak();
    qint64 before = statusKb("VmRSS:");
    QElapsedTimer t;
    t.start();
    // Kept outside the block that frees the buffer. VmHWM holds its mark after the memory is
    // released, so the peak can be read afterwards, while the upload does not start with 256 MB
    // still resident.
    qint64 wholeBytes = 0;
    {
        QFile f(source);
        f.open(QIODevice::ReadOnly);
        const QByteArray whole = f.readAll();
        wholeBytes = whole.size();
    }
    const qint64 wholeMs = t.elapsed();
    // Already the growth, not the absolute peak; about 262,144 kB is expected for the whole file.
    const qint64 wholePeak = statusKb("VmHWM:") - before;
    std::printf("read whole into memory:  %6lld ms  peak RSS +%lld kB (%lld bytes)\n", static_cast<long long>(wholeMs),
                static_cast<long long>(wholePeak), static_cast<long long>(wholeBytes));

    resetPeak();
    before = statusKb("VmRSS:");
    t.restart();
    QString fileId;
    // The id filled in here is what the download asks for, so the two steps cannot be swapped.
    if (!drive.uploadFile(source, QStringLiteral("package.zip"), &fileId)) {
        std::fprintf(stderr, "upload: %s\n", qPrintable(drive.lastError()));
        return 1;
    }
    const qint64 upMs = t.elapsed();
    const qint64 upPeak = statusKb("VmHWM:") - before;
    std::printf("uploadFile (chunked):    %6lld ms  peak RSS +%lld kB\n", static_cast<long long>(upMs),
                static_cast<long long>(upPeak));

    const QString target = scratch.filePath(QStringLiteral("copy.zip"));
    resetPeak();
    before = statusKb("VmRSS:");
    t.restart();
    if (!drive.downloadFile(fileId, target)) {
        std::fprintf(stderr, "download: %s\n", qPrintable(drive.lastError()));
        return 1;
    }
    const qint64 downMs = t.elapsed();
    const qint64 downPeak = statusKb("VmHWM:") - before;
    std::printf("downloadFile (streamed): %6lld ms  peak RSS +%lld kB  (%lld bytes)\n", static_cast<long long>(downMs),
                static_cast<long long>(downPeak), static_cast<long long>(QFileInfo(target).size()));
    // The peaks are in kB and the file size in bytes, hence the factor 1024. A growth of 8,192 kB
    // gives 8,388,608 / 268,435,456 = 0.031.
    std::printf("ratio peak growth / file size: upload %.3f, download %.3f (whole read 1.0)\n",
                double(upPeak * 1024) / double(kFileBytes), double(downPeak * 1024) / double(kFileBytes));
    // The handler refers to a local object, so it is removed before that object is destroyed at
    // the end of main.
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    return 0;
}

#include "bench_drive.moc"
