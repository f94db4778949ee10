#include "backup/zipstore.h"

#include "backup/sha256.h"
#include "backup/writebehindvfs.h"

#include <QBuffer>
#include <QSaveFile>
#include <QtEndian>

#include <zlib.h>

#include <limits>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#endif

namespace ZipStore {

namespace {

constexpr quint32 kLocalSig = 0x04034b50;
constexpr quint32 kCentralSig = 0x02014b50;
constexpr quint32 kEndSig = 0x06054b50;
constexpr qint64 kLocalHeaderSize = 30;
constexpr qint64 kCentralHeaderSize = 46;
constexpr qint64 kEndRecordSize = 22;
constexpr qint64 kMaxCommentSize = 65535;
constexpr quint32 kZip64Marker = 0xFFFFFFFF;
constexpr quint64 kMaxArchiveSize = 0xFFFFFFFFull;
constexpr qint64 kChunk = 256 * 1024;
// While a large member is written, each such stretch is sent to the disk once the one
// before has reached it (WriteBehind), so the flush at commit waits for the tail only.
constexpr qint64 kWriteBackStep = WriteBehind::kStretchBytes;
// Deflate output may run this far past the declared size before it is refused, so a
// hostile member cannot grow without bound.
constexpr quint64 kInflateSlack = 16;
// General purpose flags: traditional or strong encryption, or masked local headers.
constexpr quint16 kEncryptedFlags = 0x0001 | 0x0040 | 0x2000;
// Sizes and CRC follow the data instead of standing in the local header.
constexpr quint16 kDataDescriptorFlag = 0x0008;

// An unpacked member bound for a file (a backup's database: gigabytes) is written behind,
// as a package is: left to the system, its pages pile up as dirty memory and every small
// write of the window (a sale's commit) waits while the system drains them. The pages stay
// in the cache, clean: the unpacked database is read again at once.
class BehindFile : public QIODevice
{
public:
    explicit BehindFile(QFileDevice* file) : m_file(file)
    {
        m_progress.releases = false;
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        const qint64 n = m_file->write(data, size);
        if (n != size) {
            setErrorString(m_file->errorString());
            return n;
        }
        m_since += n;
        if (m_since >= kWriteBackStep) {
            m_since = 0;
            if (m_file->flush())
                WriteBehind::writeStretch(m_file->handle(), &m_progress, m_file->pos());
        }
        return n;
    }

private:
    QFileDevice* m_file;
    WriteBehind::Progress m_progress;
    qint64 m_since = 0;
};

quint16 rd16(const char* p)
{
    return qFromLittleEndian<quint16>(p);
}

quint32 rd32(const char* p)
{
    return qFromLittleEndian<quint32>(p);
}

void put16(QByteArray& out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void put32(QByteArray& out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

// Read buffers for streaming a member. A hash working in the background keeps a chunk
// until it is done with it; a buffer is reused only once it is back, so nothing it still
// reads is overwritten and the memory is not allocated afresh for every chunk.
class BufferRing
{
public:
    explicit BufferRing(qint64 size) : m_size(size) {}

    QByteArray& next()
    {
        QByteArray& b = m_buffers[m_next];
        m_next = (m_next + 1) % kCount;
        if (!b.isDetached() || b.capacity() < m_size)
            b = QByteArray(m_size, Qt::Uninitialized);
        else
            b.resize(m_size);
        return b;
    }

private:
    static constexpr int kCount = 24;
    QByteArray m_buffers[kCount];
    qint64 m_size;
    int m_next = 0;
};

QByteArray localHeader(const QByteArray& name, quint32 crc, quint32 size, quint16 time, quint16 date)
{
    QByteArray h;
    h.reserve(kLocalHeaderSize + name.size());
    put32(h, kLocalSig);
    put16(h, 20); // version needed
    put16(h, 0);  // flags: bit 11 stays clear even for UTF-8 names
    put16(h, 0);  // stored
    put16(h, time);
    put16(h, date);
    put32(h, crc);
    put32(h, size);
    put32(h, size);
    put16(h, quint16(name.size()));
    put16(h, 0);
    h.append(name);
    return h;
}

} // namespace

quint32 crc32Update(quint32 crc, const char* data, qint64 size)
{
    uLong c = crc;
    while (size > 0) {
        const uInt n = uInt(qMin<qint64>(size, std::numeric_limits<uInt>::max()));
        c = ::crc32(c, reinterpret_cast<const Bytef*>(data), n);
        data += n;
        size -= n;
    }
    return quint32(c);
}

quint32 crc32(const QByteArray& bytes)
{
    return crc32Update(0, bytes.constData(), bytes.size());
}

quint16 dosTime(const QTime& time)
{
    return quint16(time.hour() * 2048 + time.minute() * 32 + time.second() / 2);
}

quint16 dosDate(const QDate& date)
{
    return quint16((date.year() - 1980) * 512 + date.month() * 32 + date.day());
}

bool isUnsafeName(const QString& name)
{
    if (name.contains(QChar(0)))
        return true;
    if (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')))
        return true;
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':') && name.at(0).isLetter())
        return true;
    QString unified = name;
    unified.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QStringList parts = unified.split(QLatin1Char('/'));
    return parts.contains(QStringLiteral(".."));
}

// ---- Writer ----------------------------------------------------------------------------

Writer::Writer(const QDateTime& stamp)
    : m_time(dosTime(stamp.time()))
    , m_date(dosDate(stamp.date()))
{
}

Writer::~Writer()
{
    if (m_file)
        m_file->cancelWriting();
}

bool Writer::fail(const QString& message)
{
    m_error = message;
    if (m_file)
        m_file->cancelWriting();
    return false;
}

bool Writer::open(const QString& path)
{
    m_file = std::make_unique<QSaveFile>(path);
    m_central.clear();
    m_offset = 0;
    if (!m_file->open(QIODevice::WriteOnly)) {
        m_error = m_file->errorString();
        m_file.reset();
        return false;
    }
    // A package is a full copy of the books: the owner's alone, before a byte is in it
    // (the rename at the end keeps the mode).
    if (!m_file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        m_error = QStringLiteral("Cannot make the archive private: %1").arg(path);
        m_file->cancelWriting();
        m_file.reset();
        return false;
    }
    return true;
}

bool Writer::writeAll(const char* data, qint64 size)
{
    if (m_file->write(data, size) != size)
        return fail(m_file->errorString());
    return true;
}

bool Writer::beginMember(const QByteArray& name, quint64 size)
{
    if (!m_file || !m_file->isOpen())
        return fail(QStringLiteral("The archive is not open."));
    if (m_central.size() >= 65535)
        return fail(QStringLiteral("Too many members for a ZIP archive."));
    if (name.isEmpty() || name.size() > 65535)
        return fail(QStringLiteral("Invalid member name."));
    // No ZIP64: every offset, size and the central directory must stay below 4 GiB.
    const quint64 end = m_offset + kLocalHeaderSize + quint64(name.size()) + size;
    if (size >= kMaxArchiveSize || end >= kMaxArchiveSize)
        return fail(QStringLiteral("The backup is too large for a ZIP package (4 GiB limit)."));
    return true;
}

void Writer::startWriteBack(WriteBehind::Progress* progress)
{
    const qint64 to = m_file->pos();
    // Written behind: the stretch before is waited for, so the package's writes never queue
    // more than a stretch or two ahead of the window's reads.
    if (m_file->flush())
        WriteBehind::writeStretch(m_file->handle(), progress, to);
    else
        progress->sent = to;
}

bool Writer::addBytes(const QString& nameText, const QByteArray& bytes)
{
    const QByteArray name = nameText.toUtf8();
    if (!beginMember(name, quint64(bytes.size())))
        return false;
    Central c{name, crc32(bytes), quint32(bytes.size()), quint32(m_offset)};
    const QByteArray header = localHeader(name, c.crc, c.size, m_time, m_date);
    if (!writeAll(header.constData(), header.size()) || !writeAll(bytes.constData(), bytes.size()))
        return false;
    m_offset += quint64(header.size()) + quint64(bytes.size());
    m_central.append(c);
    return true;
}

bool Writer::addFile(const QString& nameText, const QString& filePath, Sha256* hash)
{
    QFile source(filePath);
    if (!source.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Cannot read %1: %2").arg(filePath, source.errorString()));
    const QByteArray name = nameText.toUtf8();
    const qint64 size = source.size();
    if (!beginMember(name, quint64(size)))
        return false;

    // The CRC is known only after the bytes went through, so the header is written with
    // a zero CRC and patched in place afterwards.
    const qint64 headerPos = m_file->pos();
    const QByteArray header = localHeader(name, 0, quint32(size), m_time, m_date);
    if (!writeAll(header.constData(), header.size()))
        return false;

    quint32 crc = 0;
    qint64 total = 0;
    WriteBehind::Progress writtenBack;
    writtenBack.sent = m_file->pos();
    BufferRing ring(kChunk);
    for (;;) {
        QByteArray& buffer = ring.next();
        const qint64 n = source.read(buffer.data(), buffer.size());
        if (n < 0)
            return fail(QStringLiteral("Cannot read %1: %2").arg(filePath, source.errorString()));
        if (n == 0)
            break;
        total += n;
        if (total > size)
            break;
        crc = crc32Update(crc, buffer.constData(), n);
        buffer.truncate(n);
        if (hash)
            hash->addData(buffer);
        if (!writeAll(buffer.constData(), n))
            return false;
        if (m_file->pos() - writtenBack.sent >= kWriteBackStep)
            startWriteBack(&writtenBack);
    }
    if (total != size)
        return fail(QStringLiteral("%1 changed while it was being packed.").arg(filePath));

    const qint64 endPos = m_file->pos();
    char crcBytes[4];
    qToLittleEndian(crc, crcBytes);
    if (!m_file->seek(headerPos + 14) || !writeAll(crcBytes, 4) || !m_file->seek(endPos))
        return fail(QStringLiteral("Cannot finish the archive header: %1").arg(m_file->errorString()));

    m_central.append(Central{name, crc, quint32(size), quint32(m_offset)});
    m_offset += quint64(header.size()) + quint64(size);
    return true;
}

QList<Entry> Writer::written() const
{
    QList<Entry> entries;
    entries.reserve(m_central.size());
    for (const Central& c : m_central) {
        Entry e;
        e.name = QString::fromUtf8(c.name);
        e.method = 0;
        e.crc = c.crc;
        e.compressedSize = c.size;
        e.size = c.size;
        // A local header is 30 bytes and the name; this writer adds no extra field.
        e.dataOffset = qint64(c.offset) + 30 + c.name.size();
        entries.append(e);
    }
    return entries;
}

bool Writer::finish()
{
    if (!m_file || !m_file->isOpen())
        return fail(QStringLiteral("The archive is not open."));
    QByteArray directory;
    for (const Central& c : std::as_const(m_central)) {
        put32(directory, kCentralSig);
        put16(directory, 20); // made by: version 2.0, high byte 0
        put16(directory, 20); // needed
        put16(directory, 0);  // flags
        put16(directory, 0);  // stored
        put16(directory, m_time);
        put16(directory, m_date);
        put32(directory, c.crc);
        put32(directory, c.size);
        put32(directory, c.size);
        put16(directory, quint16(c.name.size()));
        put16(directory, 0); // extra
        put16(directory, 0); // comment
        put16(directory, 0); // disk start
        put16(directory, 0); // internal attributes
        put32(directory, 0); // external attributes
        put32(directory, c.offset);
        directory.append(c.name);
    }
    if (m_offset + quint64(directory.size()) + kEndRecordSize >= kMaxArchiveSize)
        return fail(QStringLiteral("The backup is too large for a ZIP package (4 GiB limit)."));

    QByteArray end;
    put32(end, kEndSig);
    put16(end, 0);
    put16(end, 0);
    put16(end, quint16(m_central.size()));
    put16(end, quint16(m_central.size()));
    put32(end, quint32(directory.size()));
    put32(end, quint32(m_offset));
    put16(end, 0);
    if (!writeAll(directory.constData(), directory.size()) || !writeAll(end.constData(), end.size()))
        return false;
    // A failure while the last buffered bytes go out would not stop commit(), so they
    // are flushed, and the result measured, here.
    const qint64 expected = qint64(m_offset) + directory.size() + end.size();
    if (!m_file->flush() || m_file->size() != expected)
        return fail(m_file->errorString());
    if (!m_file->commit()) {
        m_error = m_file->errorString();
        m_file.reset();
        return false;
    }
    m_file.reset();
    return true;
}

bool writeZipStore(const QString& path, const QList<QPair<QString, QByteArray>>& members,
                   const QDateTime& stamp)
{
    Writer writer(stamp);
    if (!writer.open(path))
        return false;
    for (const auto& m : members) {
        if (!writer.addBytes(m.first, m.second))
            return false;
    }
    return writer.finish();
}

// ---- Reader ----------------------------------------------------------------------------

bool Reader::fail(const QString& message)
{
    m_error = message;
    return false;
}

bool Reader::readAt(qint64 pos, char* data, qint64 size)
{
    return pos >= 0 && pos + size <= m_size && m_file.seek(pos) && m_file.read(data, size) == size;
}

bool Reader::open(const QString& path)
{
    m_entries.clear();
    m_error.clear();
    if (m_file.isOpen())
        m_file.close();
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly))
        return fail(m_file.errorString());
    m_size = m_file.size();
    if (m_size < kEndRecordSize)
        return fail(QStringLiteral("The file is too short to be an archive."));

    switch (readCentralDirectory()) {
    case Pass::Done:
        return true;
    case Pass::Failed:
        m_entries.clear();
        return false;
    case Pass::Abandoned:
        m_entries.clear();
        if (scanLocalHeaders())
            return true;
        m_entries.clear();
        return false;
    }
    return false;
}

Reader::Pass Reader::readCentralDirectory()
{
    const qint64 tailSize = qMin(m_size, kEndRecordSize + kMaxCommentSize);
    const qint64 tailStart = m_size - tailSize;
    QByteArray tail(tailSize, Qt::Uninitialized);
    if (!readAt(tailStart, tail.data(), tailSize))
        return Pass::Abandoned;

    qint64 endAt = -1;
    for (qint64 i = tailSize - kEndRecordSize; i >= 0; --i) {
        if (rd32(tail.constData() + i) == kEndSig) {
            endAt = i;
            break;
        }
    }
    if (endAt < 0)
        return Pass::Abandoned;

    const quint16 total = rd16(tail.constData() + endAt + 10);
    const quint64 directoryOffset = rd32(tail.constData() + endAt + 16);
    if (directoryOffset >= quint64(m_size))
        return Pass::Abandoned;

    qint64 pos = qint64(directoryOffset);
    char h[kCentralHeaderSize];
    for (int i = 0; i < total; ++i) {
        if (!readAt(pos, h, kCentralHeaderSize) || rd32(h) != kCentralSig)
            return Pass::Abandoned;
        const quint16 flags = rd16(h + 8);
        const quint16 method = rd16(h + 10);
        const quint32 crc = rd32(h + 16);
        const quint32 compressed = rd32(h + 20);
        const quint32 size = rd32(h + 24);
        const quint16 nameLen = rd16(h + 28);
        const quint16 extraLen = rd16(h + 30);
        const quint16 commentLen = rd16(h + 32);
        const quint32 localOffset = rd32(h + 42);
        QByteArray rawName(nameLen, Qt::Uninitialized);
        if (!readAt(pos + kCentralHeaderSize, rawName.data(), nameLen))
            return Pass::Abandoned;
        pos += kCentralHeaderSize + nameLen + extraLen + commentLen;

        QString name = QString::fromUtf8(rawName);
        if (isUnsafeName(name)) {
            fail(QStringLiteral("Unsafe member name: %1").arg(name));
            return Pass::Failed;
        }
        name.replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (name.endsWith(QLatin1Char('/')))
            continue;
        if (compressed == kZip64Marker || size == kZip64Marker || localOffset == kZip64Marker) {
            fail(QStringLiteral("ZIP64 archives are not supported."));
            return Pass::Failed;
        }
        if (flags & kEncryptedFlags) {
            fail(QStringLiteral("%1 is encrypted.").arg(name));
            return Pass::Failed;
        }
        char local[kLocalHeaderSize];
        if (!readAt(localOffset, local, kLocalHeaderSize) || rd32(local) != kLocalSig) {
            fail(QStringLiteral("Missing local header of %1.").arg(name));
            return Pass::Failed;
        }
        const qint64 dataOffset = qint64(localOffset) + kLocalHeaderSize + rd16(local + 26) + rd16(local + 28);
        if (dataOffset + qint64(compressed) > m_size) {
            fail(QStringLiteral("Member %1 runs past the end of the file.").arg(name));
            return Pass::Failed;
        }
        if (method != 0 && method != 8) {
            fail(QStringLiteral("Unsupported compression method %1 in %2.").arg(method).arg(name));
            return Pass::Failed;
        }
        m_entries.append(Entry{name, method, crc, compressed, size, dataOffset});
    }
    return m_entries.isEmpty() ? Pass::Abandoned : Pass::Done;
}

// For archives whose central directory is missing or damaged, for example a download
// cut short: the stored members that lie wholly before the damage are still usable, and
// each is held to the size and CRC of its own header.
bool Reader::scanLocalHeaders()
{
    qint64 pos = 0;
    char h[kLocalHeaderSize];
    while (readAt(pos, h, kLocalHeaderSize) && rd32(h) == kLocalSig) {
        const quint16 flags = rd16(h + 6);
        const quint16 method = rd16(h + 8);
        const quint32 crc = rd32(h + 14);
        const quint32 compressed = rd32(h + 18);
        const quint32 size = rd32(h + 22);
        const quint16 nameLen = rd16(h + 26);
        const quint16 extraLen = rd16(h + 28);
        QByteArray rawName(nameLen, Qt::Uninitialized);
        if (!readAt(pos + kLocalHeaderSize, rawName.data(), nameLen))
            return fail(QStringLiteral("A member name runs past the end of the file."));
        QString name = QString::fromUtf8(rawName);
        if (isUnsafeName(name))
            return fail(QStringLiteral("Unsafe member name: %1").arg(name));
        if (flags & kEncryptedFlags)
            return fail(QStringLiteral("%1 is encrypted.").arg(name));
        if (method != 0)
            return fail(QStringLiteral("Unsupported compression method %1 without a central directory.")
                            .arg(method));
        // With a data descriptor the header's sizes are zero: the member's end is known
        // only from the central directory.
        if (flags & kDataDescriptorFlag)
            return fail(QStringLiteral("%1 cannot be read without the central directory.").arg(name));
        if (compressed == kZip64Marker || size == kZip64Marker)
            return fail(QStringLiteral("ZIP64 archives are not supported."));
        if (compressed != size)
            return fail(QStringLiteral("The sizes of stored member %1 disagree.").arg(name));
        const qint64 dataOffset = pos + kLocalHeaderSize + nameLen + extraLen;
        if (dataOffset + qint64(compressed) > m_size)
            return fail(QStringLiteral("A member runs past the end of the file."));
        name.replace(QLatin1Char('\\'), QLatin1Char('/'));
        m_entries.append(Entry{name, 0, crc, compressed, size, dataOffset});
        pos = dataOffset + qint64(compressed);
    }
    if (m_entries.isEmpty())
        return fail(QStringLiteral("No archive member found."));
    return true;
}

bool Reader::copyStored(const Entry& entry, QIODevice* out, Sha256* hash, quint32* crc,
                        quint64* produced)
{
    if (!m_file.seek(entry.dataOffset))
        return fail(m_file.errorString());
    const qint64 chunk = qMin<qint64>(kChunk, qMax<qint64>(1, entry.compressedSize));
    qint64 left = entry.compressedSize;
    BufferRing ring(chunk);
    while (left > 0) {
        QByteArray& buffer = ring.next();
        const qint64 n = m_file.read(buffer.data(), qMin<qint64>(left, buffer.size()));
        if (n <= 0)
            return fail(QStringLiteral("Cannot read %1.").arg(entry.name));
        left -= n;
        *crc = crc32Update(*crc, buffer.constData(), n);
        buffer.truncate(n);
        if (hash)
            hash->addData(buffer);
        if (out && out->write(buffer.constData(), n) != n)
            return fail(out->errorString());
        *produced += quint64(n);
    }
    return true;
}

bool Reader::inflateMember(const Entry& entry, QIODevice* out, Sha256* hash, quint64 limit,
                           quint32* crc, quint64* produced)
{
    if (!m_file.seek(entry.dataOffset))
        return fail(m_file.errorString());
    z_stream zs{};
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK)
        return fail(QStringLiteral("Cannot start the decompressor."));
    struct Cleanup
    {
        z_stream* s;
        ~Cleanup() { inflateEnd(s); }
    } cleanup{&zs};

    QByteArray input(kChunk, Qt::Uninitialized);
    QByteArray output(kChunk, Qt::Uninitialized);
    qint64 left = entry.compressedSize;
    bool ended = false;
    while (!ended) {
        if (zs.avail_in == 0 && left > 0) {
            const qint64 n = m_file.read(input.data(), qMin<qint64>(left, input.size()));
            if (n <= 0)
                return fail(QStringLiteral("Cannot read %1.").arg(entry.name));
            left -= n;
            zs.next_in = reinterpret_cast<Bytef*>(input.data());
            zs.avail_in = uInt(n);
        }
        zs.next_out = reinterpret_cast<Bytef*>(output.data());
        zs.avail_out = uInt(output.size());
        const int rc = inflate(&zs, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
            ended = true;
        } else if (rc == Z_BUF_ERROR) {
            // No progress: only possible here when the input is used up before the
            // final block.
            if (zs.avail_in == 0 && left == 0)
                return fail(QStringLiteral("Compressed data of %1 ends early.").arg(entry.name));
        } else if (rc != Z_OK) {
            return fail(QStringLiteral("Compressed data of %1 is damaged.").arg(entry.name));
        }
        const qint64 n = output.size() - qint64(zs.avail_out);
        *produced += quint64(n);
        if (*produced > limit)
            return fail(QStringLiteral("%1 inflates past its declared size.").arg(entry.name));
        *crc = crc32Update(*crc, output.constData(), n);
        if (hash)
            hash->addData(output.constData(), n);
        if (out && n > 0 && out->write(output.constData(), n) != n)
            return fail(out->errorString());
    }
    return true;
}

bool Reader::extract(const Entry& entry, QIODevice* out, Sha256* hash, quint64 cap)
{
    // The declared size is only a claim: it is tested before anything is read, and the
    // output itself is held to it (and to the cap) while it is produced.
    if (entry.size > cap || (entry.method == 0 && entry.compressedSize > cap))
        return fail(QStringLiteral("%1 is larger than such a member may be.").arg(entry.name));
    quint32 crc = 0;
    quint64 produced = 0;
    const quint64 limit = qMin(quint64(entry.size) + kInflateSlack, cap);
    std::unique_ptr<BehindFile> behind;
    if (auto* file = qobject_cast<QFileDevice*>(out); file && entry.size >= quint64(kWriteBackStep)) {
        behind = std::make_unique<BehindFile>(file);
        out = behind.get();
    }
    const bool ok = entry.method == 8 ? inflateMember(entry, out, hash, limit, &crc, &produced)
                                      : copyStored(entry, out, hash, &crc, &produced);
    if (!ok)
        return false;
    if (produced != entry.size || crc != entry.crc)
        return fail(QStringLiteral("%1 fails its size or CRC check.").arg(entry.name));
    return true;
}

bool readZipStore(const QString& path, QMap<QString, QByteArray>* out)
{
    out->clear();
    Reader reader;
    if (!reader.open(path))
        return false;
    for (const Entry& e : reader.entries()) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!reader.extract(e, &buffer)) {
            out->clear();
            return false;
        }
        out->insert(e.name, bytes);
    }
    return true;
}

} // namespace ZipStore
