// Google Drive API v3 as the backup's Drive copies use it: folder search and creation, the
// listing of one folder in pages, resumable uploads in chunks, downloads and deletion. Files
// live in memory and belong to the Google account whose access token created them.

#include "standingoogle.h"
#include "standinserver.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QRegularExpression>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <memory>

namespace Standin {
namespace {

// Keeps a small Drive in one DriveState that the routes and test controls share. Folders and files
// are the same kind of record, linked by the parent's id, and a folder is told apart by this MIME
// type. An upload passes through two handlers: startUpload records a session and returns its
// address, then putChunk collects the bytes and turns the session into a file when the last one
// arrives. Listing, reading and deleting work only on files of the calling account, while the
// controls see and change those of all accounts.
const QString kFolderMime = QStringLiteral("application/vnd.google-apps.folder");

// One entry of the drive, made by a finished upload, by createFolder or by the "drive.add"
// control. It has a single parent, even though the JSON shows a list.
struct DriveFile
{
    QString id;
    QString name;
    QString mimeType;
    QString parent; // "root" for the top level
    QString owner;
    QByteArray content;
    // -1 means that the size is taken from content. Any value from 0 up is reported in its place.
    qint64 declaredSize = -1; // planted files without content
    QDateTime modified;
    // A trashed file stays in the list and keeps its id. It drops out only of searches that ask
    // for trashed=false.
    bool trashed = false;
};

// What startUpload was told about the file, plus the bytes so far. received.size() is also the
// offset at which the next chunk must start, so no separate position is kept.
struct UploadSession
{
    QString owner;
    QString name;
    QString parent;
    QString mimeType;
    qint64 total = 0;
    QByteArray received;
};

struct DriveState
{
    QList<DriveFile> files;
    // Keyed by upload id, not by file id. An entry leaves the hash when its upload completes; an
    // abandoned one stays as long as the state does.
    QHash<QString, UploadSession> sessions;
    qint64 serial = 0;

    // The serial alone makes ids distinct, whatever the random part turns out to be. The third id
    // is "drv3" followed by eight hex digits.
    QString newId() { return QStringLiteral("drv%1%2").arg(++serial).arg(QUuid::createUuid().toString(QUuid::Id128).left(8)); }
    // Looks through the files of all accounts, trashed ones included, so a route must compare the
    // owner itself. The pointer leads into the list and must not be used after a file is added or
    // removed.
    DriveFile* find(const QString& id)
    {
        for (DriveFile& f : files) {
            if (f.id == id)
                return &f;
        }
        return nullptr;
    }
};

// Puts the status in the body as well as in the HTTP reply, in the nested "error" object that
// Google's APIs use.
Reply driveError(int status, const QString& message)
{
    return Reply::json({{QStringLiteral("error"),
                         QJsonObject{{QStringLiteral("code"), status}, {QStringLiteral("message"), message}}}},
                       status);
}

QString isoTime(const QDateTime& t)
{
    return t.toUTC().toString(Qt::ISODateWithMs);
}

QJsonObject fileJson(const DriveFile& f)
{
    QJsonObject o{{QStringLiteral("id"), f.id},
                  {QStringLiteral("name"), f.name},
                  {QStringLiteral("mimeType"), f.mimeType},
                  {QStringLiteral("modifiedTime"), isoTime(f.modified)},
                  {QStringLiteral("parents"), QJsonArray{f.parent}}};
    // Folders carry no size. For files it is a string, as Drive sends 64-bit numbers: a planted
    // file declared as 5000 gives "5000" though its content is empty, an uploaded one gives its
    // byte count.
    if (f.mimeType != kFolderMime)
        o.insert(QStringLiteral("size"), QString::number(f.declaredSize >= 0 ? f.declaredSize : f.content.size()));
    return o;
}

QString unescape(const QString& quoted)
{
    QString out;
    for (int i = 0; i < quoted.size(); ++i) {
        if (quoted.at(i) == QLatin1Char('\\') && i + 1 < quoted.size())
            ++i;
        out += quoted.at(i);
    }
    return out;
}

// Only the query forms the backup sends: name, MIME type, parent and trashed=false.
struct Search
{
    // Separates name='' from a query without a name clause. The parent needs no such flag, since
    // an empty one stands for any parent.
    bool hasName = false;
    QString name;
    bool hasMime = false;
    QString mime;
    QString parent;
    bool notTrashed = false;
};

// Looks for each clause on its own, so their order in the query does not matter. Text that fits
// none of the patterns is ignored and does not narrow the search.
Search parseSearch(const QString& q)
{
    // The group takes either a plain character or a backslash with the character after it, so an
    // escaped quote does not end the value: name='Bob\'s' is captured as Bob\'s and then
    // unescaped.
    static const QRegularExpression name(QStringLiteral("name='((?:[^'\\\\]|\\\\.)*)'"));
    static const QRegularExpression mime(QStringLiteral("mimeType='([^']*)'"));
    // Here the value stands before the keyword. The match must run up to "in parents", so the
    // quoted value of a name clause earlier in the query is passed over.
    static const QRegularExpression parent(QStringLiteral("'((?:[^'\\\\]|\\\\.)*)' in parents"));
    Search s;
    if (const auto m = name.match(q); m.hasMatch()) {
        s.hasName = true;
        s.name = unescape(m.captured(1));
    }
    if (const auto m = mime.match(q); m.hasMatch()) {
        s.hasMime = true;
        s.mime = m.captured(1);
    }
    if (const auto m = parent.match(q); m.hasMatch())
        s.parent = unescape(m.captured(1));
    s.notTrashed = q.contains(QLatin1String("trashed=false"));
    return s;
}

// The Google account of the request's bearer token, or empty (the route answers 401).
QString caller(const Request& r)
{
    return googleAccountOf(r.bearer);
}

// Filters, sorts and then cuts out one page. Each request repeats the whole search, as nothing is
// remembered between pages.
Reply listFiles(DriveState& drive, Request& r)
{
    const QString owner = caller(r);
    if (owner.isEmpty())
        return driveError(401, QStringLiteral("Invalid Credentials"));
    const Search search = parseSearch(r.query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded));
    // Pointers spare copying the files; they hold because nothing in this function changes
    // drive.files.
    QList<const DriveFile*> matches;
    for (const DriveFile& f : drive.files) {
        if (f.owner != owner || (search.notTrashed && f.trashed))
            continue;
        // The clauses are joined as AND, and one that the query lacks excludes nothing.
        if ((search.hasName && f.name != search.name) || (search.hasMime && f.mimeType != search.mime)
            || (!search.parent.isEmpty() && f.parent != search.parent))
            continue;
        matches.append(&f);
    }
    // The stable sort keeps files with equal times in the order they were added, so pages fetched
    // one after another agree. With another orderBy the files simply stay in that order.
    if (r.query.queryItemValue(QStringLiteral("orderBy")) == QLatin1String("modifiedTime desc"))
        std::stable_sort(matches.begin(), matches.end(),
                         [](const DriveFile* a, const DriveFile* b) { return a->modified > b->modified; });
    bool ok = true;
    // Clamped and not refused: 0 becomes 1 and 5000 becomes 1000. With at least one file to a
    // page, following the tokens comes to an end.
    const qint64 pageSize = std::clamp<qint64>(queryInt(r, QStringLiteral("pageSize"), 100, &ok), 1, 1000);
    // The page token is just the position of the next file, written as a number. One past the end
    // gives an empty page and no further token.
    const qint64 offset = queryInt(r, QStringLiteral("pageToken"), 0, &ok);
    if (!ok || offset < 0)
        return driveError(400, QStringLiteral("Invalid page token."));
    QJsonArray page;
    for (qint64 i = offset; i < matches.size() && i < offset + pageSize; ++i)
        page.append(fileJson(*matches.at(i)));
    QJsonObject answer{{QStringLiteral("files"), page}};
    // Left out on the last page, which is how the client knows to stop. With 250 matches and pages
    // of 100, the replies carry "100", then "200", then no token.
    if (offset + pageSize < matches.size())
        answer.insert(QStringLiteral("nextPageToken"), QString::number(offset + pageSize));
    return Reply::json(answer);
}

// Stores an entry without content. Names need not be unique, as in Drive: asking twice for the
// same name makes two folders with different ids.
Reply createFolder(DriveState& drive, Request& r)
{
    const QString owner = caller(r);
    if (owner.isEmpty())
        return driveError(401, QStringLiteral("Invalid Credentials"));
    DriveFile f;
    f.id = drive.newId();
    f.name = r.text(QStringLiteral("name"));
    // Taken from the request as it stands; the entry counts as a folder only if this is
    // kFolderMime.
    f.mimeType = r.text(QStringLiteral("mimeType"));
    // A missing, empty or malformed list all come out as an empty array and mean the top level. Of
    // several parents the first is kept.
    const QJsonArray parents = r.json.value(QStringLiteral("parents")).toArray();
    f.parent = parents.isEmpty() ? QStringLiteral("root") : parents.first().toString();
    f.owner = owner;
    f.modified = QDateTime::currentDateTimeUtc();
    if (f.name.isEmpty())
        return driveError(400, QStringLiteral("A name is required."));
    drive.files.append(f);
    return Reply::json(fileJson(f));
}

// Notes what is to come and hands back the address for the chunks. No file can be listed until
// putChunk has received the last byte.
Reply startUpload(DriveState& drive, Request& r)
{
    const QString owner = caller(r);
    if (owner.isEmpty())
        return driveError(401, QStringLiteral("Invalid Credentials"));
    if (r.query.queryItemValue(QStringLiteral("uploadType")) != QLatin1String("resumable"))
        return driveError(400, QStringLiteral("Only resumable uploads are supported."));
    UploadSession session;
    session.owner = owner;
    session.name = r.text(QStringLiteral("name"));
    const QJsonArray parents = r.json.value(QStringLiteral("parents")).toArray();
    session.parent = parents.isEmpty() ? QStringLiteral("root") : parents.first().toString();
    session.mimeType = QString::fromLatin1(r.header(QByteArrayLiteral("x-upload-content-type")));
    bool ok = false;
    // The full size has to be announced here, because putChunk compares each Content-Range with it
    // and ends the upload by it. A missing header fails the conversion and gets the same 400 as a
    // size of 0.
    session.total = r.header(QByteArrayLiteral("x-upload-content-length")).toLongLong(&ok);
    if (!ok || session.total <= 0)
        return driveError(400, QStringLiteral("X-Upload-Content-Length is required."));
    const QString id = QUuid::createUuid().toString(QUuid::Id128);
    drive.sessions.insert(id, session);
    Reply reply = Reply::json({});
    // Built from the request's own Host header, so the client returns to the host and port by
    // which it reached the server.
    reply.headers.append({QByteArrayLiteral("Location"),
                          "http://" + r.header(QByteArrayLiteral("host"))
                              + "/upload/drive/v3/files?uploadType=resumable&upload_id=" + id.toLatin1()});
    return reply;
}

// Drive's "go on" answer. Range names the last byte held, counted from 0: after 262144 bytes it
// reads bytes=0-262143. With nothing received the header is left out, as there is no last byte to
// name.
Reply resumeIncomplete(const UploadSession& session)
{
    Reply reply;
    reply.status = 308;
    reply.contentType.clear();
    if (!session.received.isEmpty())
        reply.headers.append({QByteArrayLiteral("Range"), "bytes=0-" + QByteArray::number(session.received.size() - 1)});
    return reply;
}

// Takes one chunk or a question about progress. For a total of 10, "bytes 0-5/10" with six bytes
// gives a 308 with bytes=0-5, and "bytes 6-9/10" then completes the file.
Reply putChunk(DriveState& drive, Request& r)
{
    const QString id = r.query.queryItemValue(QStringLiteral("upload_id"));
    auto it = drive.sessions.find(id);
    if (it == drive.sessions.end())
        return driveError(404, QStringLiteral("No such upload session."));
    UploadSession& session = it.value();
    static const QRegularExpression span(QStringLiteral("^bytes (\\d+)-(\\d+)/(\\d+)$"));
    static const QRegularExpression status(QStringLiteral("^bytes \\*/(\\d+)$"));
    const QString range = QString::fromLatin1(r.header(QByteArrayLiteral("content-range"))).trimmed();
    if (status.match(range).hasMatch())
        return resumeIncomplete(session);
    const QRegularExpressionMatch m = span.match(range);
    // Both ends of the span are inclusive, hence the + 1: bytes 0-5 must come with a body of
    // exactly 6. The total must be the one announced at the start.
    if (!m.hasMatch() || m.captured(3).toLongLong() != session.total
        || m.captured(2).toLongLong() - m.captured(1).toLongLong() + 1 != r.body.size())
        return driveError(400, QStringLiteral("Invalid Content-Range."));
    // A chunk that starts elsewhere than where the session stands is not taken.
    if (m.captured(1).toLongLong() != session.received.size())
        return resumeIncomplete(session);
    session.received += r.body;
    if (session.received.size() < session.total)
        return resumeIncomplete(session);
    DriveFile f;
    f.id = drive.newId();
    f.name = session.name;
    f.mimeType = session.mimeType;
    f.parent = session.parent;
    f.owner = session.owner;
    f.content = session.received;
    f.modified = QDateTime::currentDateTimeUtc();
    // Must come after the fields are copied, since `session` refers to the entry that is erased
    // here.
    drive.sessions.erase(it);
    drive.files.append(f);
    return Reply::json({{QStringLiteral("id"), f.id},
                        {QStringLiteral("name"), f.name},
                        {QStringLiteral("size"), QString::number(f.content.size())}});
}

// Gives the metadata, or with alt=media the bytes. A file of another account gets the same 404 as
// one that does not exist.
Reply getFile(DriveState& drive, Request& r)
{
    const QString owner = caller(r);
    if (owner.isEmpty())
        return driveError(401, QStringLiteral("Invalid Credentials"));
    const DriveFile* f = drive.find(r.param(QStringLiteral("id")));
    if (!f || f->owner != owner)
        return driveError(404, QStringLiteral("File not found: %1.").arg(r.param(QStringLiteral("id"))));
    if (r.query.queryItemValue(QStringLiteral("alt")) != QLatin1String("media"))
        return Reply::json(fileJson(*f));
    // A planted file has only a declared size, so its download has an empty body.
    Reply reply;
    reply.contentType = f->mimeType.toLatin1();
    reply.body = f->content;
    return reply;
}

// Removes the entry for good; it does not pass through the trash.
Reply deleteFile(DriveState& drive, Request& r)
{
    const QString owner = caller(r);
    if (owner.isEmpty())
        return driveError(401, QStringLiteral("Invalid Credentials"));
    const QString id = r.param(QStringLiteral("id"));
    for (int i = 0; i < drive.files.size(); ++i) {
        if (drive.files.at(i).id == id && drive.files.at(i).owner == owner) {
            // Moves the later entries down by one, which does no harm because the loop is left at
            // once.
            drive.files.removeAt(i);
            Reply reply;
            reply.status = 204;
            reply.contentType.clear();
            return reply;
        }
    }
    return driveError(404, QStringLiteral("File not found: %1.").arg(id));
}

void registerDriveRoutes(Server& server)
{
    auto drive = std::make_shared<DriveState>();
    // Public towards the server's own sign-in: the caller is identified by a Google token inside
    // the handlers, which can then refuse in Drive's error format.
    server.addRoute(QStringLiteral("GET"), QStringLiteral("/drive/v3/files"), Access::Public,
                    [drive](Request& r) { return listFiles(*drive, r); });
    server.addRoute(QStringLiteral("POST"), QStringLiteral("/drive/v3/files"), Access::Public,
                    [drive](Request& r) { return createFolder(*drive, r); });
    server.addRoute(QStringLiteral("GET"), QStringLiteral("/drive/v3/files/{id}"), Access::Public,
                    [drive](Request& r) { return getFile(*drive, r); });
    server.addRoute(QStringLiteral("DELETE"), QStringLiteral("/drive/v3/files/{id}"), Access::Public,
                    [drive](Request& r) { return deleteFile(*drive, r); });
    server.addRoute(QStringLiteral("POST"), QStringLiteral("/upload/drive/v3/files"), Access::Public,
                    [drive](Request& r) { return startUpload(*drive, r); });
    server.addRoute(QStringLiteral("PUT"), QStringLiteral("/upload/drive/v3/files"), Access::Public,
                    [drive](Request& r) { return putChunk(*drive, r); });

    // Every file with its parent, owner, size and whether it is in the trash.
    server.addControl(QStringLiteral("drive.files"), [drive](const QJsonObject&) {
        QJsonArray files;
        for (const DriveFile& f : drive->files) {
            QJsonObject o = fileJson(f);
            o.insert(QStringLiteral("parent"), f.parent);
            o.insert(QStringLiteral("owner"), f.owner);
            o.insert(QStringLiteral("trashed"), f.trashed);
            files.append(o);
        }
        return QJsonObject{{QStringLiteral("files"), files}};
    });
    // Plants files for an account: `owner`, `parent`, `name` (with `count`, "<name>_<n>"),
    // `mime_type`, `size` (declared; no content), `modified` (ISO, the n-th minus n minutes).
    server.addControl(QStringLiteral("drive.add"), [drive](const QJsonObject& c) {
        const int count = c.value(QStringLiteral("count")).toInt(1);
        // Without a readable time the files are dated one day back, so they are older than
        // anything uploaded during the run.
        const QDateTime modified =
            QDateTime::fromString(c.value(QStringLiteral("modified")).toString(), Qt::ISODate).isValid()
                ? QDateTime::fromString(c.value(QStringLiteral("modified")).toString(), Qt::ISODate)
                : QDateTime::currentDateTimeUtc().addDays(-1);
        QJsonArray ids;
        for (int n = 0; n < count; ++n) {
            DriveFile f;
            f.id = drive->newId();
            // Numbering starts at 0: the name "b" with a count of 3 gives b_0, b_1 and b_2. A
            // single file keeps the plain name.
            f.name = count == 1 ? c.value(QStringLiteral("name")).toString()
                                : QStringLiteral("%1_%2").arg(c.value(QStringLiteral("name")).toString()).arg(n);
            f.mimeType = c.value(QStringLiteral("mime_type")).toString(QStringLiteral("application/zip"));
            f.parent = c.value(QStringLiteral("parent")).toString(QStringLiteral("root"));
            f.owner = c.value(QStringLiteral("owner")).toString();
            f.declaredSize = c.value(QStringLiteral("size")).toInteger(-1);
            // The first file has the given time and each further one is a minute older, so a
            // newest-first listing returns them in the order planted.
            f.modified = modified.addSecs(-60 * n);
            f.trashed = c.value(QStringLiteral("trashed")).toBool(false);
            drive->files.append(f);
            ids.append(f.id);
        }
        return QJsonObject{{QStringLiteral("ids"), ids}};
    });
    // Sets a state that no route here produces: a file that still exists and can be fetched by id,
    // but is hidden from searches with trashed=false.
    server.addControl(QStringLiteral("drive.trash"), [drive](const QJsonObject& c) {
        DriveFile* f = drive->find(c.value(QStringLiteral("id")).toString());
        if (!f)
            return QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("no such file")}};
        f->trashed = true;
        return QJsonObject{};
    });
}

} // namespace
} // namespace Standin

ORVANE_STANDIN_MODULE(drive, Standin::registerDriveRoutes);
