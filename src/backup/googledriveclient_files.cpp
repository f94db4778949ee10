#include "backup/googledriveclient.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QUrlQuery>

namespace {

constexpr int kSessionTimeoutMs = 60000;
constexpr int kChunkTimeoutMs = 300000;
constexpr int kDownloadTimeoutMs = 600000;
// A chunk that fails is resumed from what Drive confirms, this many times in a row.
constexpr int kChunkAttempts = 3;
constexpr qint64 kDownloadBuffer = 4 * 1024 * 1024;
// What is kept of a refused answer for its message.
constexpr qint64 kErrorBodyCap = 64 * 1024;
const QString kFolderMime = QStringLiteral("application/vnd.google-apps.folder");
const QString kPackageMime = QStringLiteral("application/zip");
const QByteArray kFilesUserAgent = "Brantwell/1.0";

QString driveErrorText(int status, const QByteArray& body)
{
    QString detail = QJsonDocument::fromJson(body)
                         .object()
                         .value(QStringLiteral("error"))
                         .toObject()
                         .value(QStringLiteral("message"))
                         .toString();
    if (detail.isEmpty())
        detail = QString::fromUtf8(body.left(200));
    if (status == 401 || status == 403)
        detail.prepend(QStringLiteral("Google Drive access denied - please Disconnect and Connect Google Drive again. "));
    else if (status == 404)
        detail.prepend(
            QStringLiteral("File not found on Google Drive (deleted, or it was not created by this app/account). "));
    return QStringLiteral("(%1) %2").arg(status).arg(detail);
}

int statusOf(QNetworkReply* reply)
{
    const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return code.isValid() ? code.toInt() : 0;
}

// The last byte Drive holds of a resumable upload, from its "Range: bytes=0-N" answer;
// -1 when it holds none.
qint64 confirmedEnd(QNetworkReply* reply)
{
    static const QRegularExpression range(QStringLiteral("^bytes=0-(\\d+)$"));
    const QRegularExpressionMatch m = range.match(QString::fromLatin1(reply->rawHeader("Range")).trimmed());
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

} // namespace

QUrl GoogleDriveClient::filesUrl(const QString& fileId) const
{
    QUrl url = apiBase();
    QString path = url.path() + QStringLiteral("/drive/v3/files");
    // A file id is one path segment, whatever it holds.
    if (!fileId.isEmpty())
        path += QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(fileId));
    url.setPath(path, QUrl::StrictMode);
    return url;
}

QUrl GoogleDriveClient::uploadUrl() const
{
    QUrl url = apiBase();
    url.setPath(url.path() + QStringLiteral("/upload/drive/v3/files"));
    return url;
}

// The session address authorises whoever holds it, so the package goes only to Google's
// own API host over https (or to the address a test configured).
bool GoogleDriveClient::isTrustedSessionUrl(const QUrl& url) const
{
    const QUrl base = apiBase();
    return url.isValid() && url.scheme() == base.scheme() && url.host().compare(base.host(), Qt::CaseInsensitive) == 0
           && url.port(base.scheme() == QLatin1String("https") ? 443 : 80)
                  == base.port(base.scheme() == QLatin1String("https") ? 443 : 80)
           && url.userInfo().isEmpty();
}

QString GoogleDriveClient::findOrCreateFolder(const QString& name, const QString& parentId)
{
    if (!ensureValidToken())
        return {};
    QString escaped = name;
    escaped.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    escaped.replace(QLatin1String("'"), QLatin1String("\\'"));
    QString search = QStringLiteral("mimeType='%1' and name='%2' and trashed=false").arg(kFolderMime, escaped);
    QString parent = parentId;
    parent.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    parent.replace(QLatin1String("'"), QLatin1String("\\'"));
    search += parentId.isEmpty() ? QStringLiteral(" and 'root' in parents")
                                 : QStringLiteral(" and '%1' in parents").arg(parent);
    QUrl url = filesUrl();
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("q"), search);
    query.addQueryItem(QStringLiteral("fields"), QStringLiteral("files(id,name)"));
    query.addQueryItem(QStringLiteral("spaces"), QStringLiteral("drive"));
    url.setQuery(query);
    int status = 0;
    QByteArray answer = httpRequest(QStringLiteral("GET"), url, {}, {}, &status);
    if (status == 200) {
        const QJsonArray files = QJsonDocument::fromJson(answer).object().value(QStringLiteral("files")).toArray();
        if (!files.isEmpty()) {
            const QString id = files.first().toObject().value(QStringLiteral("id")).toString();
            if (!id.isEmpty())
                return id;
        }
    }

    QJsonObject folder{{QStringLiteral("name"), name}, {QStringLiteral("mimeType"), kFolderMime}};
    if (!parentId.isEmpty())
        folder.insert(QStringLiteral("parents"), QJsonArray{parentId});
    status = 0;
    answer = httpRequest(QStringLiteral("POST"), filesUrl(), QJsonDocument(folder).toJson(QJsonDocument::Compact),
                         QStringLiteral("application/json"), &status);
    if (status == 200 || status == 201) {
        const QString id = QJsonDocument::fromJson(answer).object().value(QStringLiteral("id")).toString();
        if (!id.isEmpty())
            return id;
    }
    m_lastError = QStringLiteral("Cannot create folder '%1' (%2): %3")
                      .arg(name)
                      .arg(status)
                      .arg(QString::fromUtf8(answer.left(200)));
    return {};
}

bool GoogleDriveClient::ensureBackupFolder()
{
    const QString top = findOrCreateFolder(QStringLiteral("ORVANE"), QString());
    if (top.isEmpty())
        return false;
    const QString backups = findOrCreateFolder(QStringLiteral("Backups"), top);
    if (backups.isEmpty())
        return false;
    m_folderId = backups;
    saveTokens();
    return true;
}

bool GoogleDriveClient::uploadFile(const QString& localPath, const QString& remoteName, QString* fileIdOut)
{
    if (!ensureValidToken())
        return false;
    if (m_folderId.isEmpty() && !ensureBackupFolder())
        return false;
    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly)) {
        m_lastError = QStringLiteral("Cannot open local file for upload.");
        return false;
    }
    const qint64 total = file.size();
    if (total <= 0) {
        m_lastError = QStringLiteral("Cannot upload an empty file.");
        return false;
    }

    // Open the resumable session.
    QUrl initUrl = uploadUrl();
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("uploadType"), QStringLiteral("resumable"));
    query.addQueryItem(QStringLiteral("fields"), QStringLiteral("id,name,size"));
    initUrl.setQuery(query);
    QNetworkRequest init(initUrl);
    init.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    init.setRawHeader("User-Agent", kFilesUserAgent);
    init.setRawHeader("Authorization", "Bearer " + m_accessToken.toUtf8());
    init.setRawHeader("Content-Type", "application/json; charset=UTF-8");
    init.setRawHeader("X-Upload-Content-Type", kPackageMime.toLatin1());
    init.setRawHeader("X-Upload-Content-Length", QByteArray::number(total));
    const QJsonObject meta{{QStringLiteral("name"), remoteName}, {QStringLiteral("parents"), QJsonArray{m_folderId}}};
    QNetworkReply* initReply = m_nam.post(init, QJsonDocument(meta).toJson(QJsonDocument::Compact));
    const bool initDone = waitFor(initReply, kSessionTimeoutMs);
    const int initStatus = initDone ? statusOf(initReply) : 0;
    const QByteArray initAnswer = initDone ? initReply->readAll() : QByteArray();
    const QUrl session = QUrl(QString::fromLatin1(initReply->rawHeader("Location")));
    initReply->deleteLater();
    if ((initStatus != 200 && initStatus != 201) || session.isEmpty()) {
        m_lastError = QStringLiteral("Resumable upload init failed (%1): %2")
                          .arg(initStatus)
                          .arg(QString::fromUtf8(initAnswer.left(300)));
        return false;
    }
    if (!isTrustedSessionUrl(session)) {
        m_lastError = QStringLiteral("Resumable upload init failed (%1): the upload address is not on %2.")
                          .arg(initStatus)
                          .arg(apiBase().host());
        return false;
    }

    // Send the content chunk by chunk, so only one chunk is ever in memory. A chunk that
    // fails is resumed from the offset Drive confirms.
    const qint64 chunkSize = uploadChunkSize();
    qint64 offset = 0;
    int failures = 0;
    int lastStatus = 0;
    QByteArray lastAnswer;
    auto put = [&](const QByteArray& body, const QByteArray& range, QNetworkReply** out) {
        QNetworkRequest request(session);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setRawHeader("Content-Type", kPackageMime.toLatin1());
        request.setRawHeader("Content-Range", range);
        QNetworkReply* reply = m_nam.put(request, body);
        *out = reply;
        return reply;
    };
    while (true) {
        if (!file.seek(offset)) {
            m_lastError = QStringLiteral("Cannot open local file for upload.");
            return false;
        }
        const QByteArray chunk = file.read(qMin(chunkSize, total - offset));
        if (chunk.isEmpty()) {
            m_lastError = QStringLiteral("Cannot open local file for upload.");
            return false;
        }
        const qint64 last = offset + chunk.size() - 1;
        QNetworkReply* reply = nullptr;
        put(chunk, QByteArrayLiteral("bytes ") + QByteArray::number(offset) + '-' + QByteArray::number(last) + '/'
                       + QByteArray::number(total),
            &reply);
        const qint64 base = offset;
        connect(reply, &QNetworkReply::uploadProgress, this, [this, base, total](qint64 sent, qint64) {
            emit uploadProgress(base + sent, total);
        });
        const bool done = waitFor(reply, kChunkTimeoutMs);
        const int status = done ? statusOf(reply) : 0;
        const QByteArray answer = done ? reply->readAll() : QByteArray();
        const qint64 confirmed = done ? confirmedEnd(reply) : -1;
        reply->deleteLater();
        lastStatus = status;
        lastAnswer = answer;

        if (status == 200 || status == 201) {
            const QString id = QJsonDocument::fromJson(answer).object().value(QStringLiteral("id")).toString();
            if (id.isEmpty()) {
                m_lastError = QStringLiteral("Upload succeeded but no file id returned.");
                return false;
            }
            emit uploadProgress(total, total);
            if (fileIdOut)
                *fileIdOut = id;
            return true;
        }
        if (status == 308) {
            const qint64 next = confirmed + 1;
            if (next > last + 1) {
                m_lastError = QStringLiteral("Upload failed (308): Google Drive confirmed bytes it was never sent.");
                return false;
            }
            // Drive may keep less than it was sent; what it lacks goes again, a few times.
            if (next <= base && ++failures >= kChunkAttempts)
                break;
            if (next > base)
                failures = 0;
            offset = next;
            continue;
        }
        // 4xx other than a rate limit ends the session; the rest is worth a resume.
        const bool retryable = status == 0 || status == 429 || status >= 500;
        if (!retryable || ++failures >= kChunkAttempts)
            break;
        // Ask Drive how much it holds, and go on from there.
        QNetworkReply* probe = nullptr;
        put(QByteArray(), QByteArrayLiteral("bytes */") + QByteArray::number(total), &probe);
        const bool probed = waitFor(probe, kSessionTimeoutMs);
        const int probeStatus = probed ? statusOf(probe) : 0;
        const QByteArray probeAnswer = probed ? probe->readAll() : QByteArray();
        const qint64 held = probed ? confirmedEnd(probe) : -1;
        probe->deleteLater();
        if (probeStatus == 200 || probeStatus == 201) {
            const QString id = QJsonDocument::fromJson(probeAnswer).object().value(QStringLiteral("id")).toString();
            if (id.isEmpty()) {
                m_lastError = QStringLiteral("Upload succeeded but no file id returned.");
                return false;
            }
            if (fileIdOut)
                *fileIdOut = id;
            return true;
        }
        if (probeStatus != 308) {
            lastStatus = probeStatus ? probeStatus : status;
            lastAnswer = probeStatus ? probeAnswer : answer;
            break;
        }
        if (held + 1 > total)
            break;
        offset = held + 1;
    }
    m_lastError = QStringLiteral("Upload failed (%1): %2").arg(lastStatus).arg(QString::fromUtf8(lastAnswer.left(300)));
    return false;
}

bool GoogleDriveClient::listFolder(const QString& folderId, QList<FileInfo>* files)
{
    QString pageToken;
    QString folder = folderId;
    folder.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    folder.replace(QLatin1String("'"), QLatin1String("\\'"));
    QSet<QString> seenTokens;
    do {
        QUrl url = filesUrl();
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("q"), QStringLiteral("'%1' in parents and trashed=false").arg(folder));
        query.addQueryItem(QStringLiteral("fields"),
                           QStringLiteral("nextPageToken,files(id,name,size,modifiedTime,mimeType)"));
        query.addQueryItem(QStringLiteral("orderBy"), QStringLiteral("modifiedTime desc"));
        query.addQueryItem(QStringLiteral("pageSize"), QStringLiteral("100"));
        if (!pageToken.isEmpty())
            query.addQueryItem(QStringLiteral("pageToken"), pageToken);
        url.setQuery(query);
        int status = 0;
        QByteArray answer = httpRequest(QStringLiteral("GET"), url, {}, {}, &status);
        if (status == 401 && refreshAccessToken()) {
            status = 0;
            answer = httpRequest(QStringLiteral("GET"), url, {}, {}, &status);
        }
        if (status != 200) {
            if (m_lastError.isEmpty())
                m_lastError = QStringLiteral("Cannot list Google Drive backups ") + driveErrorText(status, answer);
            return false;
        }
        const QJsonObject page = QJsonDocument::fromJson(answer).object();
        pageToken = page.value(QStringLiteral("nextPageToken")).toString();
        // A token that comes round again would page for ever.
        if (!pageToken.isEmpty() && seenTokens.contains(pageToken)) {
            m_lastError = QStringLiteral("Cannot list Google Drive backups: Google Drive repeated a page.");
            return false;
        }
        seenTokens.insert(pageToken);
        for (const QJsonValue& v : page.value(QStringLiteral("files")).toArray()) {
            const QJsonObject f = v.toObject();
            const QString mime = f.value(QStringLiteral("mimeType")).toString();
            if (mime == kFolderMime)
                continue;
            FileInfo info;
            info.id = f.value(QStringLiteral("id")).toString();
            info.name = f.value(QStringLiteral("name")).toString();
            info.size = f.value(QStringLiteral("size")).toString().toLongLong();
            info.modifiedTime = QDateTime::fromString(f.value(QStringLiteral("modifiedTime")).toString(), Qt::ISODateWithMs);
            info.mimeType = mime;
            files->append(info);
        }
    } while (!pageToken.isEmpty());
    return true;
}

QList<GoogleDriveClient::FileInfo> GoogleDriveClient::listBackupFiles()
{
    m_lastError.clear();
    if (!ensureValidToken())
        return {};
    if (m_folderId.isEmpty() && !ensureBackupFolder())
        return {};
    QList<FileInfo> files;
    if (!listFolder(m_folderId, &files))
        return {};
    if (!files.isEmpty())
        return files;
    // An empty folder may be a "Backups" folder moved to the trash on Drive: look it up
    // again, and list the new one when it differs.
    const QString previous = m_folderId;
    m_folderId.clear();
    if (ensureBackupFolder() && m_folderId != previous) {
        QList<FileInfo> fresh;
        if (!listFolder(m_folderId, &fresh))
            return {};
        return fresh;
    }
    if (m_folderId.isEmpty())
        m_folderId = previous;
    return {};
}

bool GoogleDriveClient::downloadFile(const QString& fileId, const QString& localPath)
{
    m_lastError.clear();
    if (!ensureValidToken())
        return false;
    QUrl url = filesUrl(fileId);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("alt"), QStringLiteral("media"));
    query.addQueryItem(QStringLiteral("supportsAllDrives"), QStringLiteral("true"));
    url.setQuery(query);

    for (int attempt = 1; attempt <= 2; ++attempt) {
        QNetworkRequest request(url);
        request.setRawHeader("User-Agent", kFilesUserAgent);
        request.setRawHeader("Authorization", "Bearer " + m_accessToken.toUtf8());
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        QNetworkReply* reply = m_nam.get(request);
        // Without a bound the network thread reads ahead of the disk into memory.
        reply->setReadBufferSize(kDownloadBuffer);

        // The content goes straight into a save file as it arrives: memory stays flat and
        // the target is replaced only by a complete download.
        QSaveFile target(localPath);
        bool targetOpen = false;
        bool targetFailed = false;
        qint64 received = 0;
        QByteArray errorBody;
        connect(reply, &QNetworkReply::readyRead, this, [&] {
            const QByteArray data = reply->readAll();
            if (statusOf(reply) != 200) {
                if (errorBody.size() < kErrorBodyCap)
                    errorBody += data.left(kErrorBodyCap - errorBody.size());
                return;
            }
            if (targetFailed)
                return;
            if (!targetOpen) {
                if (!target.open(QIODevice::WriteOnly)) {
                    targetFailed = true;
                    return;
                }
                target.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
                targetOpen = true;
            }
            if (target.write(data) != data.size())
                targetFailed = true;
            received += data.size();
        });
        const bool done = waitFor(reply, kDownloadTimeoutMs);
        if (done && reply->bytesAvailable() > 0)
            emit reply->readyRead();
        const int status = done ? statusOf(reply) : 0;
        const QString networkError = reply->errorString();
        const bool networkFailed = reply->error() != QNetworkReply::NoError;
        reply->disconnect(this);
        reply->deleteLater();
        if (targetOpen && (!done || status != 200 || networkFailed || targetFailed || received == 0))
            target.cancelWriting();

        if (!done) {
            m_lastError = QStringLiteral("Download timed out. Check the internet connection and try again.");
            return false;
        }
        if (status == 401 && attempt == 1 && refreshAccessToken())
            continue;
        if (status == 200) {
            if (targetFailed) {
                if (!targetOpen) {
                    m_lastError = QStringLiteral("Cannot write download target: ") + localPath;
                } else {
                    m_lastError = QStringLiteral("Cannot save the downloaded file.");
                }
                return false;
            }
            if (networkFailed || received == 0) {
                m_lastError = QStringLiteral("Download was interrupted: ") + networkError;
                return false;
            }
            if (!target.commit()) {
                m_lastError = QStringLiteral("Cannot save the downloaded file.");
                return false;
            }
            return true;
        }
        if (status != 0) {
            m_lastError = QStringLiteral("Download failed ") + driveErrorText(status, errorBody);
            return false;
        }
        m_lastError = QStringLiteral("Download failed: ") + networkError;
        return false;
    }
    return false;
}

bool GoogleDriveClient::deleteFile(const QString& fileId)
{
    m_lastError.clear();
    if (fileId.isEmpty() || !ensureValidToken())
        return false;
    int status = 0;
    QByteArray answer = httpRequest(QStringLiteral("DELETE"), filesUrl(fileId), {}, {}, &status);
    if (status == 401 && refreshAccessToken()) {
        status = 0;
        answer = httpRequest(QStringLiteral("DELETE"), filesUrl(fileId), {}, {}, &status);
    }
    if (status == 200 || status == 204)
        return true;
    if (m_lastError.isEmpty() || status != 0)
        m_lastError = QStringLiteral("Cannot delete the Google Drive copy ") + driveErrorText(status, answer);
    return false;
}
