#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <memory>

namespace WriteBehind {
struct Progress;
}

class Sha256;
class QIODevice;
class QSaveFile;

// The ZIP archive of a backup package. This program writes stored members only, with a
// fixed, minimal layout (no extra fields, comments, data descriptors or ZIP64); it reads
// its own packages and also those repacked by common archivers (members in a folder,
// Deflate, a damaged or missing central directory). Members are streamed in chunks, so a
// large database never has to fit in memory. CRC-32 and raw inflate come from zlib.
namespace ZipStore {

quint32 crc32(const QByteArray& bytes);
quint32 crc32Update(quint32 crc, const char* data, qint64 size);

// DOS date and time fields of a header (2-second resolution).
quint16 dosTime(const QTime& time);
quint16 dosDate(const QDate& date);

// True for a name that points outside the folder it would be extracted to: a ".."
// component, an absolute path, a drive letter or an embedded NUL.
bool isUnsafeName(const QString& name);

struct Entry
{
    QString name;
    quint16 method = 0;          // 0 stored, 8 Deflate
    quint32 crc = 0;
    quint32 compressedSize = 0;
    quint32 size = 0;
    qint64 dataOffset = 0;
};

class Writer
{
public:
    // Every header of the archive carries the DOS date and time of `stamp`.
    explicit Writer(const QDateTime& stamp = QDateTime::currentDateTime());
    ~Writer();

    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // The archive is written to a temporary file that replaces `path` only at finish().
    bool open(const QString& path);
    bool addBytes(const QString& name, const QByteArray& bytes);
    // Streams the file into the archive; `hash`, when given, is fed the same bytes.
    bool addFile(const QString& name, const QString& filePath, Sha256* hash = nullptr);
    // Writes the central directory and the end record and commits the file.
    bool finish();
    // The members written so far as a reader lists them: name, CRC-32 and size as they
    // were computed from the bytes while they went in (stored, so both sizes agree).
    QList<Entry> written() const;

    QString errorString() const { return m_error; }

private:
    struct Central
    {
        QByteArray name;
        quint32 crc = 0;
        quint32 size = 0;
        quint32 offset = 0;
    };

    bool beginMember(const QByteArray& name, quint64 size);
    bool writeAll(const char* data, qint64 size);
    void startWriteBack(WriteBehind::Progress* progress);
    bool fail(const QString& message);

    std::unique_ptr<QSaveFile> m_file;
    QList<Central> m_central;
    quint64 m_offset = 0;
    quint16 m_time = 0;
    quint16 m_date = 0;
    QString m_error;
};

// The whole archive at once; false when it cannot be written.
bool writeZipStore(const QString& path, const QList<QPair<QString, QByteArray>>& members,
                   const QDateTime& stamp = QDateTime::currentDateTime());

// No member may inflate past this unless its caller allows more.
constexpr quint64 kNoCap = 0xFFFFFFFFull;

class Reader
{
public:
    // Lists the members: through the central directory when it is usable, otherwise by
    // walking the local headers from the start. False when the file is no readable
    // archive (a ZIP64 marker, an unsupported method, an encrypted member, a member out
    // of range, an unsafe name, or no member at all). Without the central directory only
    // stored members whose headers carry their sizes and CRC are taken, since nothing
    // else says where such a member ends or what it must hold.
    bool open(const QString& path);
    const QList<Entry>& entries() const { return m_entries; }

    // Streams one member into `out` (nullptr: only checked) and `hash`, inflating
    // Deflate members; every member must come out with its declared size and CRC-32.
    // A member that declares, or would produce, more than `cap` bytes is refused before
    // it is written past the cap.
    bool extract(const Entry& entry, QIODevice* out, Sha256* hash = nullptr,
                 quint64 cap = kNoCap);

    QString errorString() const { return m_error; }

private:
    enum class Pass { Done, Abandoned, Failed };
    Pass readCentralDirectory();
    bool scanLocalHeaders();
    bool readAt(qint64 pos, char* data, qint64 size);
    bool fail(const QString& message);
    bool copyStored(const Entry& entry, QIODevice* out, Sha256* hash, quint32* crc,
                    quint64* produced);
    bool inflateMember(const Entry& entry, QIODevice* out, Sha256* hash, quint64 limit,
                       quint32* crc, quint64* produced);

    QFile m_file;
    qint64 m_size = 0;
    QList<Entry> m_entries;
    QString m_error;
};

// Every member in memory, keyed by name (a later member of the same name wins).
bool readZipStore(const QString& path, QMap<QString, QByteArray>* out);

} // namespace ZipStore
