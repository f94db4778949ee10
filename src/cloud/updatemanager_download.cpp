/*
 * Fetches the release held in m_release into the updates folder and records it as pending.
 * startDownload refuses a release that fails its checks, reuses a matching file already on disk,
 * or opens a .part file and starts a network reply. Chunks from the reply go to both m_part and
 * m_hash, and onDownloadFinished checks error, size and checksum before the file gets its final
 * name. writePending then stores what installPendingAtExit later reads from the settings file.
 * Everything hangs on signals of the one reply in m_dl.
 */
#include "cloud/updatemanager.h"

#include "cloud/cloudmask.h"
#include "cloud/updatemanager_internal.h"

#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace {

const QString kTitle = QStringLiteral("Software update");

} // namespace

void UpdateManager::startDownload(bool silent)
{
    // One download at a time: m_part, m_hash and the flags reset below belong to the reply in
    // m_dl, so a second call must leave them alone.
    if (m_dl)
        return;

    const QUrl url(m_release.url);
    // A SHA-256 is 32 bytes, hence 64 hex characters. Insisting on that length also means the
    // empty string sha256Of returns for an unreadable file cannot match further down.
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0
        || m_release.sha256.size() != 64) {
        setState(Failed, QStringLiteral("the release is missing an https link or SHA-256 checksum"));
        if (!silent && m_ui)
            m_ui->showWarning(m_window, QStringLiteral("Update"), statusText());
        return;
    }
    // File names are built from the parsed version only, so that nothing in the record
    // can point outside the updates folder.
    const QString version = safeVersion(m_release.version);
    if (version.isEmpty()) {
        setState(Failed, QStringLiteral("the published release has an invalid version number"));
        if (!silent && m_ui)
            m_ui->showWarning(m_window, QStringLiteral("Update"), statusText());
        return;
    }
    // Nothing is fetched, let alone run, for a release the publisher did not sign.
    if (const QString problem = releaseProblem(m_release); !problem.isEmpty()) {
        setState(Failed, problem);
        if (!silent && m_ui)
            m_ui->showWarning(m_window, QStringLiteral("Update"), statusText());
        return;
    }

    // The record's fileType decides first; the URL is consulted only when that is empty. path()
    // leaves out the query, so an address ending in "app.zip?id=7" still counts as a zip.
    // Everything else is treated as an exe.
    QString ext = QStringLiteral("exe");
    if (m_release.fileType == QLatin1String("zip"))
        ext = QStringLiteral("zip");
    else if (m_release.fileType.isEmpty()
             && url.path(QUrl::FullyDecoded).endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
        ext = QStringLiteral("zip");

    const QString dir = updatesDir();
    // Version 2.1.0 as a zip becomes "Brantwell-2.1.0.zip". isOwnDownload and the clean-up in
    // finalizeAfterUpdate recognise files by this prefix, so it must change in all three places
    // together.
    const QString target = dir + QStringLiteral("/Brantwell-%1.%2").arg(version, ext);

    // A finished file from an earlier download is used again without touching the network, but
    // only after its whole content has been hashed. A stale or damaged file falls through and is
    // downloaded anew.
    if (QFileInfo::exists(target) && sha256Of(target) == m_release.sha256) {
        writePending(target, version, ext, m_release.sha256);
        setState(Ready);
        if (m_quitAfterDownload)
            restartToInstall();
        return;
    }

    // The data collects under a separate name, so the final name never stands for a half-written
    // file. Truncate discards what an interrupted attempt left; downloads do not resume.
    m_part.setFileName(target + QStringLiteral(".part"));
    if (!m_part.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        setState(Failed, QStringLiteral("cannot write to %1").arg(dir));
        return;
    }
    m_hash.reset();
    m_writeFailed = false;
    m_oversize = false;
    m_silentDownload = silent;

    QNetworkRequest request(url);
    // Redirects are followed, but never from https to anything less safe.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    m_dl = m_nam.get(request);
    QNetworkReply* reply = m_dl;
    connect(reply, &QNetworkReply::readyRead, this, &UpdateManager::onDownloadReadyRead);
    connect(reply, &QNetworkReply::downloadProgress, this, &UpdateManager::onDownloadProgress);
    // The lambda captures its own copy of the pointer because onDownloadFinished clears m_dl but
    // still needs the reply to read its error and status.
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onDownloadFinished(reply); });
    setState(Downloading, QStringLiteral("0%"));

    if (!silent && m_ui) {
        // Remembers that a progress window was opened, so that endProgress is called only to match
        // a beginProgress. Silent downloads leave it false.
        m_progressShown = true;
        m_ui->beginProgress(m_window, kTitle,
                            QStringLiteral("Downloading version %1\u2026").arg(m_release.version),
                            [this] { cancelDownload(); });
    }
}

// Only asks the reply to stop; the clean-up happens in onDownloadFinished, which sees the
// cancellation as an error and puts the state back to Available. Clearing m_quitAfterDownload
// first keeps a cancelled download from leading to a restart.
void UpdateManager::cancelDownload()
{
    m_quitAfterDownload = false;
    if (m_dl)
        m_dl->abort();
}

void UpdateManager::onDownloadReadyRead()
{
    if (!m_dl)
        return;
    const QByteArray chunk = m_dl->readAll();
    if (chunk.isEmpty())
        return;
    // The signed size is all there is to fetch; a server that sends more is not serving
    // the release, and would only fill the disk.
    if (m_part.size() + chunk.size() > m_release.size) {
        // The flag has to be set before abort(), which can run onDownloadFinished before it
        // returns. That also clears m_dl, so nothing after the abort may use it.
        m_oversize = true;
        m_dl->abort();
        return;
    }
    // A short write is only noted here and reported once the reply has finished. The hash covers
    // the bytes as received, not as stored, so it cannot reveal a disk error by itself.
    if (m_part.write(chunk) != chunk.size())
        m_writeFailed = true;
    m_hash.addData(chunk);
}

void UpdateManager::onDownloadProgress(qint64 received, qint64 total)
{
    // A reply aborted from its own readyRead (more than the signed size) still reports its
    // progress after it finished: the failure's reason stays what the window shows.
    if (!m_dl || sender() != m_dl)
        return;
    // Without a length from the server, total is not positive and the size in the release record
    // stands in. With 30 of 120 bytes received the result is 25 percent.
    if (total <= 0)
        total = m_release.size;
    const qint64 percent = total > 0 ? received * 100 / total : 0;
    m_detail = QStringLiteral("%1%").arg(percent);
    if (m_progressShown && m_ui)
        m_ui->setProgress(int(qMin<qint64>(percent, 100)));
    emit stateChanged();
}

void UpdateManager::onDownloadFinished(QNetworkReply* reply)
{
    // Cleared first, so that late progress signals are ignored and a new download can start. The
    // reply is deleted later because this runs inside its own signal.
    m_dl = nullptr;
    reply->deleteLater();
    const QByteArray rest = reply->isOpen() ? reply->readAll() : QByteArray(); // closed when aborted
    // Bytes that arrived after the last readyRead are still in the reply and must reach both file
    // and hash before the checks below. Any excess here is caught by the size check.
    if (!rest.isEmpty()) {
        if (m_part.write(rest) != rest.size())
            m_writeFailed = true;
        m_hash.addData(rest);
    }
    m_part.close();

    if (m_progressShown) {
        m_progressShown = false;
        if (m_ui)
            m_ui->endProgress();
    }

    const bool oversize = m_oversize;
    m_oversize = false;
    // A user's cancel and the oversize abort both end in OperationCanceledError; only the flag
    // tells them apart. Oversize must count as a failure, not as a cancel.
    const bool cancelled = reply->error() == QNetworkReply::OperationCanceledError && !oversize;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString partPath = m_part.fileName();

    // Common exit for failures: deletes the partial file, then sets the state. A cancel returns
    // early, without a warning.
    auto failWith = [&](const QString& text) {
        QFile::remove(partPath);
        if (cancelled) {
            setState(Available);
            return;
        }
        // An error with no HTTP status means no server answered, so the state is Offline and the
        // retry timer starts. A 404 has a status and a failed checksum has no network error, so
        // both end as Failed.
        const bool offline = !oversize && reply->error() != QNetworkReply::NoError && status == 0;
        setState(offline ? Offline : Failed, text);
        m_quitAfterDownload = false;
        if (offline)
            m_retry.start();
        if (!m_silentDownload && m_ui) {
            m_ui->showWarning(m_window, kTitle,
                              QStringLiteral("The update could not be installed.\n\n%1\n\nYour "
                                             "current version keeps working.")
                                  .arg(text));
        }
    };

    if (oversize) {
        failWith(QStringLiteral("the downloaded file has the wrong size"));
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        // The network text names the download URL, whose query may carry an access token.
        failWith(CloudMask::masked(reply->errorString()));
        return;
    }
    if (m_writeFailed) {
        failWith(QStringLiteral("cannot save the downloaded file"));
        return;
    }
    // Measured on disk after close() has flushed the file, so it catches a cut-off transfer as
    // well as data that never reached the disk.
    if (QFileInfo(partPath).size() != m_release.size) {
        failWith(QStringLiteral("the downloaded file has the wrong size"));
        return;
    }
    // toHex() gives lowercase digits and the comparison is case-sensitive, so the record's
    // checksum must be lowercase to match.
    if (QString::fromLatin1(m_hash.result().toHex()) != m_release.sha256) {
        failWith(QStringLiteral("the checksum does not match \u2014 the file is corrupted or was "
                                "changed. Update cancelled."));
        return;
    }
    // Cuts off the five characters of ".part". QFile::rename does not replace an existing file, so
    // an old one of that name has to go first.
    const QString finalPath = partPath.chopped(5);
    QFile::remove(finalPath);
    if (!QFile::rename(partPath, finalPath)) {
        failWith(QStringLiteral("cannot save the downloaded file"));
        return;
    }

    const QString version = safeVersion(m_release.version);
    writePending(finalPath, version,
                 finalPath.endsWith(QLatin1String(".zip")) ? QStringLiteral("zip")
                                                           : QStringLiteral("installer"),
                 m_release.sha256);
    setState(Ready);

    if (m_quitAfterDownload) {
        restartToInstall();
        return;
    }
    // The prefix keeps this entry in m_prompted apart from other entries for the same version. The
    // notice therefore appears once per version and run, and only for silent downloads.
    const QString marker = QStringLiteral("ready:") + m_release.version;
    if (m_silentDownload && !m_prompted.contains(marker)) {
        m_prompted.insert(marker);
        if (m_ui) {
            m_ui->showReadyNotice(
                m_window, QStringLiteral("Update ready"),
                QStringLiteral("Version %1 has been downloaded.\n\nIt will be installed "
                               "automatically when you close the app. Your data stays untouched.")
                    .arg(m_release.version),
                [this] {
                    // Set before the restart so that installPendingAtExit goes ahead even when the
                    // mode is not Auto or earlier attempts have used up the limit.
                    m_installOnExit = true;
                    restartToInstall();
                });
        }
    }
}

// Returns lowercase hex, or an empty string when the file cannot be opened. Reading in pieces of 1
// MiB keeps memory use flat for large packages.
QString UpdateManager::sha256Of(const QString& path) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    while (!file.atEnd()) {
        const QByteArray piece = file.read(1048576);
        if (piece.isEmpty())
            break;
        hash.addData(piece);
    }
    return QString::fromLatin1(hash.result().toHex());
}

// Replaces the single pending record. For the type, launchInstaller only tells "zip" from the
// rest, so "exe" and "installer" lead to the same path.
void UpdateManager::writePending(const QString& path, const QString& version,
                                 const QString& type, const QString& sha256)
{
    const auto ini = UpdateFiles::iniFile(dataDir());
    ini->setValue(QStringLiteral("pending/path"), path);
    ini->setValue(QStringLiteral("pending/version"), version);
    ini->setValue(QStringLiteral("pending/type"), type);
    ini->setValue(QStringLiteral("pending/sha256"), sha256);
}
