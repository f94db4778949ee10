/*
 * Checks the backup archive code from both sides. What ZipStore writes is held against fixed
 * bytes, its own reader and python's zipfile; what BackupManager reads, extracts or verifies comes
 * from archives as other tools write them or altered on purpose. The archives have two sources:
 * initTestCase() runs a python script once to fill m_fixtures, and rawZip() packs RawMember
 * records by hand, without python. The fixture tests find their archives in m_fixtures by the
 * names in their data rows and skip while m_haveFixtures is false. Outputs go to m_env, which
 * init() and cleanup() replace around every test row, while the fixtures and the sample database
 * last for the whole run.
 */
#include "backup/backupmanager.h"
#include "backup/sha256.h"
#include "backup/writebehindvfs.h"
#include "backup/zipstore.h"
#include "support/testenvironment.h"
#include "support/testmain.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QtTest>

#include <zlib.h>

#include <optional>

namespace {

// The exact text lastError() must give when a package is refused as unreadable. A checksum
// mismatch, a missing database and a missing checksum have texts of their own, so comparing with
// this one also tells which kind of refusal took place.
const QString kNotValid =
    QStringLiteral("This is not a valid backup. The file is damaged, incomplete (for example an "
                   "interrupted download) or not a backup ZIP / database file.");

// Builds the reader fixtures the way other tools would: archives written by python's
// zipfile (folders, Deflate, macOS resource entries, cut downloads) and raw archives
// assembled field by field for what no archiver writes on purpose.
const char* kFixtureScript = R"PY(
import sys, os, json, zlib, struct, hashlib, zipfile, random, warnings
warnings.filterwarnings("ignore")
out, dbpath = sys.argv[1], sys.argv[2]
db = open(dbpath, "rb").read()
sha = hashlib.sha256(db).hexdigest()
def path(n): return os.path.join(out, n)
def checksum(h): return json.dumps({"created_at": "2024-05-01T14:30:05", "database_sha256": h}).encode()
manifest = b'{"format_version": 1}'
info = b'{"software_name": "ORVANE"}'

def z(name, members, method=zipfile.ZIP_STORED, expected=None):
    with zipfile.ZipFile(path(name), "w", method) as f:
        for n, b in members:
            f.writestr(n, b)
    if expected is not None:
        open(path(name + ".expected"), "wb").write(expected)

def raw(name, members):
    data = b""; cd = b""
    for m in members:
        n = m["name"].encode(); body = m["data"]; plain = m.get("plain", body)
        method = m.get("method", 0); crc = m.get("crc", zlib.crc32(plain))
        cs = m.get("csize", len(body)); us = m.get("usize", len(plain))
        off = len(data)
        data += struct.pack("<IHHHHHIIIHH", 0x04034b50, 20, 0, method, 0, 0x21, crc, cs, us, len(n), 0) + n + body
        cd += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014b50, 20, 20, 0, method, 0, 0x21, crc, cs, us,
                          len(n), 0, 0, 0, 0, 0, off) + n
    data += cd + struct.pack("<IHHHHIIH", 0x06054b50, 0, 0, len(members), len(members), len(cd),
                             len(data), 0)
    open(path(name), "wb").write(data)

std = [("database.db", db), ("backup-info.json", info), ("manifest.json", manifest),
       ("checksum.json", checksum(sha))]
z("standard.zip", std, expected=db)
z("folder.zip", [("MyBackup/", b""), ("MyBackup/database.db", db), ("MyBackup/manifest.json", manifest),
                 ("MyBackup/checksum.json", checksum(sha)), ("MyBackup/notes.txt", b"dropped")], expected=db)
z("macosx.zip", [("__MACOSX/._database.db", b"resource fork"), ("__MACOSX/MyBackup/database.db", b"x"),
                 ("MyBackup/database.db", db), ("__MACOSX/MyBackup/._manifest.json", b"{}")], expected=db)
z("deflate.zip", std, zipfile.ZIP_DEFLATED, expected=db)

# One Deflate member large enough to span many read chunks, mixing incompressible data
# (stored blocks), a short run (fixed codes) and text (dynamic codes).
rnd = random.Random(7)
big = bytes(rnd.getrandbits(8) for _ in range(700000))
text = b"".join(b"line %d of the ledger: %s\n" % (i, b"abc" * (i % 13)) for i in range(30000))
comp = zlib.compressobj(9, zlib.DEFLATED, -15)
stream = comp.compress(big) + comp.flush(zlib.Z_FULL_FLUSH) + comp.compress(b"aaaa") \
    + comp.flush(zlib.Z_FULL_FLUSH) + comp.compress(text) + comp.flush()
plain = big + b"aaaa" + text
raw("mixed_deflate.zip", [{"name": "database.db", "method": 8, "data": stream, "plain": plain}])
open(path("mixed_deflate.zip.expected"), "wb").write(plain)

z("checksum_upper.zip", std[:3] + [("checksum.json", checksum(sha.upper()))], expected=db)
z("checksum_empty.zip", std[:3] + [("checksum.json", checksum(""))], expected=db)
z("checksum_bad.zip", std[:3] + [("checksum.json", checksum("0" * 64))])
z("sqlite3_name.zip", [("Export/Shop.SQLITE3", db)], expected=db)
z("two_db.zip", [("b.db", b"second"), ("a.db", b"first")], expected=b"first")
z("duplicate.zip", [("database.db", b"older copy"), ("database.db", db)], expected=db)
z("no_db.zip", [("manifest.json", manifest)])
open(path("bare.db"), "wb").write(db); open(path("bare.db.expected"), "wb").write(db)
open(path("empty.bin"), "wb").write(b"")
open(path("short.bin"), "wb").write(b"PK\x05\x06short")

whole = open(path("standard.zip"), "rb").read()
with zipfile.ZipFile(path("standard.zip")) as f:
    infos = f.infolist()
    cdoff = f.start_dir
open(path("cut_after_third.zip"), "wb").write(whole[:infos[3].header_offset])
open(path("cut_after_third.zip.expected"), "wb").write(db)
open(path("cut_in_directory.zip"), "wb").write(whole[:cdoff + 10])
open(path("cut_in_directory.zip.expected"), "wb").write(db)
open(path("cut_in_member.zip"), "wb").write(whole[:infos[0].header_offset + 30 + 11 + len(db) // 2])

raw("crc_bad.zip", [{"name": "database.db", "data": db, "crc": zlib.crc32(db) ^ 1}])
raw("zip64.zip", [{"name": "database.db", "data": db, "csize": 0xFFFFFFFF, "usize": 0xFFFFFFFF}])
raw("method12.zip", [{"name": "database.db", "data": db, "method": 12}])
raw("far_distance.zip", [{"name": "database.db", "method": 8, "data": bytes([3, 2, 0]),
                          "plain": b"xxx"}])
raw("inflate_bomb.zip", [{"name": "database.db", "method": 8, "data": zlib.compress(b"\0" * 100000)[2:-4],
                          "plain": b"\0" * 10, "crc": 0}])
for tag, name in [("dotdot", "../database.db"), ("backslash", "..\\checksum.json"),
                  ("absolute", "/tmp/database.db"), ("drive", "C:/Backups/database.db"),
                  ("nested", "MyBackup/../../evil.json")]:
    raw("traversal_%s.zip" % tag, [{"name": "database.db", "data": db}, {"name": name, "data": b"{}"}])
)PY";

// Makes a two-row SQLite database at `path`. The path is returned whether or not the database
// opened, so a failure shows when the caller reads the file.
QString makeDatabase(const QString& path)
{
    {
        // A connection name of its own leaves the default connection alone. The handle and the
        // query live in this inner block because removeDatabase() must find nothing still using
        // the connection; with `db` alive at that point Qt would warn that it is still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            q.exec(QStringLiteral("CREATE TABLE items(id INTEGER PRIMARY KEY, name TEXT)"));
            q.exec(QStringLiteral("INSERT INTO items(name) VALUES ('Cable'), ('Charger')"));
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fixture"));
    return path;
}

// An unopenable file and an empty one both give an empty array, so a caller that needs content has
// to check for that before comparing.
QByteArray readPackedFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Low byte first, as ZIP stores its numbers, whatever the byte order of the machine.
void put16(QByteArray& out, quint16 v)
{
    out.append(char(v & 0xFF)).append(char(v >> 8));
}

// Low half first, so the signature 0x04034b50 splits into 0x4b50 and 0x0403 and lands in the
// archive as 50 4b 03 04, which is "PK" followed by 3 and 4.
void put32(QByteArray& out, quint32 v)
{
    put16(out, quint16(v & 0xFFFF));
    put16(out, quint16(v >> 16));
}

// One member of a hand-made archive: `data` is what the archive holds, `plain` what it
// stands for (the same for stored members); the header fields can be set to lie.
struct RawMember
{
    QByteArray name;
    QByteArray data;
    QByteArray plain;
    // The ZIP method number: 0 for stored, 8 for Deflate. It is written as given and does not
    // transform `data`, so a member with method 8 must already hold a raw Deflate stream.
    quint16 method = 0;
    // The general purpose flags. The tests set bit 0 (encrypted) and bit 3 (data descriptor);
    // rawZip() acts on bit 3 and merely copies the others.
    quint16 flags = 0;
    // Unset, the CRC is computed from `plain`. A test that alters the bytes but wants the old CRC
    // has to set it here, or the archive would come out consistent again.
    std::optional<quint32> crc;
    // Overrides the uncompressed size alone; the compressed size is taken from `data` in every
    // case.
    std::optional<quint32> size;
};

// A member whose packed and plain bytes are the same. Method, flags and the two overrides keep
// their defaults, so it is honest until a test changes a field.
RawMember stored(const char* name, const QByteArray& bytes)
{
    return RawMember{name, bytes, bytes};
}

// Local headers (with a data descriptor after the data when flag 3 is set, the header's
// own CRC and sizes then zero, as streaming archivers write them), and, when asked, the
// central directory and end record.
QByteArray rawZip(const QList<RawMember>& members, bool withDirectory)
{
    // Local records and directory records are built in one pass but kept apart, since the
    // directory has to follow the last member. Without it the archive ends like a download cut
    // short, and a reader has to find the members from their local headers.
    QByteArray out;
    QByteArray directory;
    for (const RawMember& m : members) {
        // An override goes into the local header or its descriptor and into the directory alike,
        // so a reader cannot notice the lie by comparing headers; it has to check the data.
        const quint32 crc = m.crc.value_or(ZipStore::crc32(m.plain));
        const quint32 size = m.size.value_or(quint32(m.plain.size()));
        const quint32 compressed = quint32(m.data.size());
        const bool descriptor = m.flags & 0x0008;
        // Taken before the header is appended, because the directory must point at the start of
        // the local header. It is 0 for the first member; after a stored "database.db" of n bytes
        // the next one starts at 30 + 11 + n.
        const quint32 offset = quint32(out.size());
        // The 24 bytes both headers have in common, from the flags to the length of the extra
        // field. With the signature and one version field before them they make the 30-byte local
        // header. `local` matters for the CRC and the sizes, which stay real in the directory even
        // when a descriptor is used.
        auto fields = [&](QByteArray& h, bool local) {
            put16(h, m.flags);
            put16(h, m.method);
            put16(h, 0);
            // The DOS date: year offset 0, month 1, day 1, thus 1 << 5 | 1 = 0x21, or 1980-01-01.
            // A plain zero would mean month 0 and day 0, which is no date.
            put16(h, 0x21);
            put32(h, local && descriptor ? 0 : crc);
            put32(h, local && descriptor ? 0 : compressed);
            put32(h, local && descriptor ? 0 : size);
            put16(h, quint16(m.name.size()));
            put16(h, 0);
        };
        put32(out, 0x04034b50);
        put16(out, 20);
        fields(out, true);
        out.append(m.name).append(m.data);
        // The descriptor repeats CRC, compressed size and size in the order of the header, behind
        // a signature of its own, and so adds 16 bytes before the next member's offset is taken.
        if (descriptor) {
            put32(out, 0x08074b50);
            put32(out, crc);
            put32(out, compressed);
            put32(out, size);
        }
        put32(directory, 0x02014b50);
        put16(directory, 20);
        put16(directory, 20);
        fields(directory, false);
        // Comment length, disk number, internal and external attributes are zero. The offset after
        // them ties the record to its local header, and with the name the record takes 46 bytes
        // plus the name's length.
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, 0);
        put32(directory, offset);
        directory.append(m.name);
    }
    if (withDirectory) {
        // Noted before the directory is appended; taken afterwards, it would point at the end
        // record instead of the first directory record.
        const quint32 at = quint32(out.size());
        out.append(directory);
        put32(out, 0x06054b50);
        // Two 16-bit disk numbers written as one zero. The member count follows twice, for this
        // disk and for the whole archive, which are equal in a one-piece archive.
        put32(out, 0);
        put16(out, quint16(members.size()));
        put16(out, quint16(members.size()));
        put32(out, quint32(directory.size()));
        put32(out, at);
        put16(out, 0);
    }
    return out;
}

// Packs `plain` into the bare Deflate stream a ZIP member holds, in a single call. Any failure
// gives an empty array.
QByteArray rawDeflate(const QByteArray& plain)
{
    z_stream zs{};
    // Negative window bits leave out the zlib header and trailer, which have no place in a ZIP
    // member; ZIP keeps its own CRC in the headers.
    if (deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // deflateBound() gives the worst-case output size for these settings, which is why one
    // deflate() call with Z_FINISH can reach the end of the stream without a loop. The array is
    // cut to the bytes really written afterwards.
    QByteArray out(int(deflateBound(&zs, uLong(plain.size()))), Qt::Uninitialized);
    // zlib may declare its input pointer as non-const, hence the cast; deflate() reads these bytes
    // and does not change them.
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.constData()));
    zs.avail_in = uInt(plain.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    out.resize(qsizetype(zs.total_out));
    deflateEnd(&zs);
    return rc == Z_STREAM_END ? out : QByteArray();
}

// A checksum record with the one key these tests need. The hash is that of the unpacked database,
// in lowercase hex, so it stays the same whether the member is stored or deflated.
QByteArray checksumJson(const QByteArray& db)
{
    return "{\"database_sha256\": \"" + QCryptographicHash::hash(db, QCryptographicHash::Sha256).toHex() + "\"}";
}

} // namespace

// Holds the test slots and what they share. A slot ending in _data fills the table over which Qt
// Test runs the slot of the same name, with init() and cleanup() around every row, so rows cannot
// see each other's output files.
class TstZipStore : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init() { m_env = std::make_unique<TestEnvironment>(); }
    void cleanup() { m_env.reset(); }

    void crc32MatchesStandardCheckValue();
    void sha256MatchesQt_data();
    void sha256MatchesQt();
    void writerLayoutIsByteExact();
    void writerPackageReadsBackEverywhere();
    void writerRecordsWhatAReaderLists();
    void readerFixtures_data();
    void readerFixtures();
    void unsafeNamesAreRecognised_data();
    void unsafeNamesAreRecognised();
    void extractionStaysInsideTheFolder();
    void craftedArchivesAreRefused_data();
    void craftedArchivesAreRefused();
    void implausibleDatabaseIsRefusedUnread_data();
    void implausibleDatabaseIsRefusedUnread();
    void largeMemberUnpackedToAFileIsWrittenBehind();

private:
    // The database the hand-made archives are built from, created on first use and then kept, so a
    // data row and the test that checks it compare the very same bytes.
    QByteArray sampleDatabase();

    // Filled by initTestCase() and sampleDatabase(), and removed with the test object. It is
    // outside m_env because that one is replaced before every row.
    QTemporaryDir m_fixtures;
    QByteArray m_sampleDatabase;
    // Set once the script has finished with exit code 0; the tests that open script-made archives
    // check it first.
    bool m_haveFixtures = false;
    std::unique_ptr<TestEnvironment> m_env;
};

void TstZipStore::initTestCase()
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    // No python is not a failure: the run goes on and the tests built on the script's archives
    // skip themselves.
    if (python.isEmpty())
        return;
    const QString db = makeDatabase(m_fixtures.filePath(QStringLiteral("source.db")));
    QProcess p;
    // With -c, python puts its own marker in argv[0], so the folder arrives as argv[1] and the
    // database as argv[2], the order the script reads them in.
    p.start(python, {QStringLiteral("-c"), QString::fromUtf8(kFixtureScript), m_fixtures.path(), db});
    // False on a timeout as well as when python could not be started. A failed check here makes Qt
    // Test leave out the test functions, so none of them meets a half-filled folder.
    QVERIFY(p.waitForFinished(120000));
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
    m_haveFixtures = true;
}

void TstZipStore::crc32MatchesStandardCheckValue()
{
    // The published CRC-32 check value, which does not depend on any code here. The empty input
    // must give 0, since chained updates start from that value.
    QCOMPARE(ZipStore::crc32(QByteArrayLiteral("123456789")), 0xCBF43926u);
    QCOMPARE(ZipStore::crc32(QByteArray()), 0u);
    // Chained updates give the CRC of the whole.
    const quint32 part = ZipStore::crc32Update(0, "12345", 5);
    // The value passed on is a finished CRC, so there is no closing step to forget: "12345" and
    // then "6789" must equal "123456789" in one go.
    QCOMPARE(ZipStore::crc32Update(part, "6789", 4), 0xCBF43926u);
}

void TstZipStore::sha256MatchesQt_data()
{
    QTest::addColumn<bool>("portable");
    QTest::addColumn<bool>("background");
    QTest::newRow("processor extensions, where present") << false << false;
    QTest::newRow("portable rounds") << true << false;
    // The worker thread is tried with the engine the processor allows; `background` changes how
    // the data is fed, not the hash that is expected.
    QTest::newRow("on a worker thread") << false << true;
}

void TstZipStore::sha256MatchesQt()
{
    QFETCH(bool, portable);
    QFETCH(bool, background);
    const Sha256::Engine engine = portable ? Sha256::Engine::Portable : Sha256::Engine::Fastest;
    // A published test vector, so the engine is held to one value that Qt did not compute.
    QCOMPARE(Sha256::hash("abc", engine).toHex(),
             QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    // Every length around the one- and two-block padding edges, whole and in odd pieces.
    QByteArray bytes;
    // A fixed pattern, so a failure repeats. The product alone would repeat every 256 bytes; the
    // XOR with i >> 3 changes bit 5 at that distance, so swapped or re-read blocks show up in the
    // hash.
    for (int i = 0; i < 300; ++i)
        bytes.append(char((i * 131 + 7) ^ (i >> 3)));
    // SHA-256 appends one marker byte and an 8-byte length, so 55 bytes still fit a 64-byte block
    // (55 + 1 + 8) and 56 need a second one; 119 and 120 are the same edge one block on. Lengths 0
    // to 300 cross them all.
    for (int length = 0; length <= bytes.size(); ++length) {
        const QByteArray part = bytes.left(length);
        const QByteArray expected = QCryptographicHash::hash(part, QCryptographicHash::Sha256);
        QCOMPARE(Sha256::hash(part, engine), expected);
        Sha256 pieces(engine);
        if (background)
            pieces.runInBackground();
        // 7 does not divide 64, so pieces straddle block borders: the tenth covers bytes 63 to 69.
        // qMin shortens the last piece; for 300 bytes it starts at 294 and holds 6.
        for (int at = 0; at < length; at += 7)
            pieces.addData(part.constData() + at, qMin(7, length - at));
        QCOMPARE(pieces.result(), expected);
    }
    // Large blocks straight through, and reset() starts over.
    const QByteArray big = bytes.repeated(2000);
    Sha256 sha(engine);
    sha.addData("x", 1);
    // The result is thrown away on purpose: the object is now finished and has an "x" behind it,
    // and reset() must clear both or the next hash comes out wrong.
    sha.result();
    sha.reset();
    if (background)
        sha.runInBackground();
    // 600,000 bytes in steps of 4096 make 146 full pieces and a last one of 1984 bytes.
    for (qsizetype at = 0; at < big.size(); at += 4096)
        sha.addData(big.constData() + at, qMin<qsizetype>(4096, big.size() - at));
    QCOMPARE(sha.result(), QCryptographicHash::hash(big, QCryptographicHash::Sha256));
    sha.reset();
    // After a second reset() the same bytes go in as one call, so the hash may not depend on how
    // the data was cut.
    sha.addData(big);
    QCOMPARE(sha.result(), QCryptographicHash::hash(big, QCryptographicHash::Sha256));
}

void TstZipStore::writerLayoutIsByteExact()
{
    const QString path = m_env->path(QStringLiteral("golden.zip"));
    // The odd second shows the rounding of DOS time, which stores seconds / 2: 7 becomes 3 and
    // reads back as 6. The time word is 14 << 11 | 30 << 5 | 3 = 0x73c3, the date word 44 << 9 | 5
    // << 5 | 1 = 0x58a1; low byte first they are the c3 73 a1 58 in the bytes below.
    const QDateTime stamp(QDate(2024, 5, 1), QTime(14, 30, 7));
    QVERIFY(ZipStore::writeZipStore(path, {{QStringLiteral("a.txt"), QByteArrayLiteral("hi")},
                                           {QStringLiteral("b.json"), QByteArrayLiteral("{}\n")}},
                                    stamp));
    // Local headers, central directory, end record; DOS time 14:30:06 (2-second steps),
    // date 2024-05-01; no extras, comments or descriptors.
    const QByteArray golden = QByteArray::fromHex(
        "504b0304140000000000c373a158ac2a93d8020000000200000005000000612e"
        "7478746869504b0304140000000000c373a15806b0a1dd030000000300000006"
        "000000622e6a736f6e7b7d0a504b01021400140000000000c373a158ac2a93d8"
        "0200000002000000050000000000000000000000000000000000612e74787450"
        "4b01021400140000000000c373a15806b0a1dd03000000030000000600000000"
        "00000000000000000025000000622e6a736f6e504b0506000000000200020067"
        "0000004c0000000000");
    // The numbers in the end record can be checked by hand. The local records take 30 + 5 + 2 = 37
    // and 30 + 6 + 3 = 39 bytes, so the second starts at 0x25 and the directory at 76 = 0x4c; the
    // directory is 51 + 52 = 103 = 0x67 bytes long. Hex on both sides keeps a failure readable.
    QCOMPARE(readPackedFile(path).toHex(), golden.toHex());

    // The streamed file member lays out exactly like the in-memory one.
    const QString source = m_env->path(QStringLiteral("a.txt"));
    {
        QFile f(source);
        // The file closes with this block, which flushes it before the writer opens it by path.
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("hi");
    }
    const QString streamed = m_env->path(QStringLiteral("streamed.zip"));
    ZipStore::Writer writer(stamp);
    Sha256 sha;
    QVERIFY(writer.open(streamed));
    // The hash is fed while the file is packed, so the caller gets the SHA-256 of the content
    // without a second read.
    QVERIFY(writer.addFile(QStringLiteral("a.txt"), source, &sha));
    QVERIFY(writer.addBytes(QStringLiteral("b.json"), QByteArrayLiteral("{}\n")));
    QVERIFY(writer.finish());
    // Equal bytes also mean that the streamed member has its real CRC and sizes in the local
    // header, as the golden archive has no descriptors.
    QCOMPARE(readPackedFile(streamed).toHex(), golden.toHex());
    QCOMPARE(sha.result(), QCryptographicHash::hash("hi", QCryptographicHash::Sha256));

    // A target that cannot be opened is the one failure of the whole-archive call.
    QVERIFY(!ZipStore::writeZipStore(m_env->path(QStringLiteral("missing/dir/x.zip")),
                                     {{QStringLiteral("a"), QByteArrayLiteral("b")}}));
}

void TstZipStore::writerPackageReadsBackEverywhere()
{
    const QByteArray db = readPackedFile(m_fixtures.filePath(QStringLiteral("source.db")));
    QVERIFY(!db.isEmpty());
    const QList<QPair<QString, QByteArray>> members{
        {QStringLiteral("database.db"), db},
        {QStringLiteral("backup-info.json"), QByteArrayLiteral("{\"a\": 1}")},
        {QStringLiteral("manifest.json"), QByteArrayLiteral("{\"format_version\": 1}")},
        {QStringLiteral("checksum.json"), QByteArrayLiteral("{}")},
    };
    const QString path = m_env->path(QStringLiteral("four.zip"));
    QVERIFY(ZipStore::writeZipStore(path, members));

    QMap<QString, QByteArray> read;
    QVERIFY(ZipStore::readZipStore(path, &read));
    // The count is checked along with the values, because looking up the four names would not
    // reveal an extra member.
    QCOMPARE(read.size(), 4);
    for (const auto& m : members)
        QCOMPARE(read.value(m.first), m.second);

    // Another implementation agrees that the archive and its CRCs are sound.
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    // ZipStore's own reader has already passed at this point; what is skipped is the second
    // opinion.
    if (python.isEmpty())
        QSKIP("python3 is not installed");
    QProcess p;
    // testzip() reads every member and returns the first whose CRC fails, or None; the assert
    // turns a bad one into a non-zero exit code. The printed names also check the order in the
    // archive, which the sorted QMap above cannot show.
    p.start(python, {QStringLiteral("-c"),
                     QStringLiteral("import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); "
                                    "assert z.testzip() is None; print(','.join(z.namelist()))"),
                     path});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(p.readAllStandardOutput().trimmed(),
             QByteArrayLiteral("database.db,backup-info.json,manifest.json,checksum.json"));
}

// The record the writer keeps while packing (CRC-32, sizes, where each member's data
// starts) is what a backup's read-back compares instead of reading the database again, so
// it must be exactly what a reader finds in the archive, the streamed file included.
void TstZipStore::writerRecordsWhatAReaderLists()
{
    const QString source = m_fixtures.filePath(QStringLiteral("source.db"));
    const QByteArray db = readPackedFile(source);
    QVERIFY(!db.isEmpty());
    const QString dbFile = m_env->path(QStringLiteral("plain.db"));
    {
        QFile out(dbFile);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(db), qint64(db.size()));
    }
    const QString path = m_env->path(QStringLiteral("recorded.zip"));
    ZipStore::Writer writer;
    QVERIFY(writer.open(path));
    QVERIFY(writer.addFile(QStringLiteral("database.db"), dbFile));
    QVERIFY(writer.addBytes(QStringLiteral("backup-info.json"), QByteArrayLiteral("{\"a\": 1}")));
    QVERIFY(writer.finish());
    // Taken after finish(), when the members and the directory have been written.
    const QList<ZipStore::Entry> recorded = writer.written();

    ZipStore::Reader reader;
    QVERIFY(reader.open(path));
    const QList<ZipStore::Entry> listed = reader.entries();
    // Both counts are checked before the loop, since it indexes the two lists with one counter.
    QCOMPARE(listed.size(), 2);
    QCOMPARE(recorded.size(), 2);
    for (int i = 0; i < listed.size(); ++i) {
        QCOMPARE(recorded.at(i).name, listed.at(i).name);
        QCOMPARE(recorded.at(i).method, listed.at(i).method);
        QCOMPARE(recorded.at(i).crc, listed.at(i).crc);
        QCOMPARE(recorded.at(i).size, listed.at(i).size);
        QCOMPARE(recorded.at(i).compressedSize, listed.at(i).compressedSize);
        // Where the content begins, behind the local header and the name: 30 + 11 = 41 for
        // "database.db" as the first member.
        QCOMPARE(recorded.at(i).dataOffset, listed.at(i).dataOffset);
    }
    // Writer and reader could agree on the same wrong value, so the first entry is also compared
    // with the database itself.
    QCOMPARE(recorded.first().crc, ZipStore::crc32(db));
    QCOMPARE(qint64(recorded.first().size), qint64(db.size()));
    // Packages are the owner's alone.
    QCOMPARE(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
}

void TstZipStore::readerFixtures_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("error");      // empty: the read succeeds
    QTest::addColumn<QStringList>("members"); // what comes out, besides database.db

    // In alphabetical order, because the lists are compared with QMap::keys(), which is sorted.
    const QStringList standard{QStringLiteral("checksum.json"), QStringLiteral("manifest.json")};
    const QStringList everything{QStringLiteral("backup-info.json"), QStringLiteral("checksum.json"),
                                 QStringLiteral("manifest.json")};
    const QStringList none;
    const QString mismatch = QStringLiteral("Backup checksum mismatch - the file is corrupted or incomplete.");

    QTest::newRow("this program's layout") << "standard.zip" << QString() << everything;
    // The folder is stripped from the names, and notes.txt, which is not among the known members,
    // does not come out.
    QTest::newRow("members in a folder") << "folder.zip" << QString() << standard;
    // The archive also holds a database.db and a ._manifest.json below __MACOSX; neither may be
    // taken for the real member, so the database comes from MyBackup and no manifest is reported.
    QTest::newRow("__MACOSX entries") << "macosx.zip" << QString() << none;
    QTest::newRow("Deflate members") << "deflate.zip" << QString() << everything;
    QTest::newRow("stored, fixed and dynamic blocks") << "mixed_deflate.zip" << QString() << none;
    // The recorded hash is hex text, so its letter case must not decide the match.
    QTest::newRow("uppercase checksum") << "checksum_upper.zip" << QString() << everything;
    // An empty hash counts as nothing to compare with when reading, so the package still opens.
    QTest::newRow("empty checksum") << "checksum_empty.zip" << QString() << everything;
    // The CRCs are right in this archive and the recorded SHA-256 alone disagrees, hence the error
    // of its own.
    QTest::newRow("checksum mismatch") << "checksum_bad.zip" << mismatch << none;
    // The database is found by its extension, in any letter case and below a folder; it does not
    // have to be called database.db.
    QTest::newRow(".SQLITE3 member") << "sqlite3_name.zip" << QString() << none;
    // First by name, not by position: b.db comes earlier in the archive, yet the content of a.db
    // is expected.
    QTest::newRow("first of two .db") << "two_db.zip" << QString() << none;
    QTest::newRow("later duplicate wins") << "duplicate.zip" << QString() << none;
    QTest::newRow("no database") << "no_db.zip" << QStringLiteral("Missing database.db in backup.") << none;
    // A plain database file without any archive around it is accepted as a backup too.
    QTest::newRow("bare SQLite file") << "bare.db" << QString() << none;
    QTest::newRow("empty file") << "empty.bin" << kNotValid << none;
    QTest::newRow("shorter than an end record") << "short.bin" << kNotValid << none;
    // The cut falls where the fourth member begins, so three are whole and checksum.json is lost.
    // With no directory they are found from their local headers, and the read succeeds without a
    // hash to compare.
    QTest::newRow("cut after the third member") << "cut_after_third.zip" << QString()
                                                << QStringList{QStringLiteral("backup-info.json"),
                                                               QStringLiteral("manifest.json")};
    // Ten bytes of the directory remain and no end record, but the four members before it are
    // whole, so everything is still recovered.
    QTest::newRow("truncated central directory") << "cut_in_directory.zip" << QString() << everything;
    // Here the cut goes through the middle of the database itself, so there is no complete member
    // to recover.
    QTest::newRow("cut inside a member") << "cut_in_member.zip" << kNotValid << none;
    QTest::newRow("bad CRC") << "crc_bad.zip" << kNotValid << none;
    QTest::newRow("ZIP64 marker") << "zip64.zip" << kNotValid << none;
    QTest::newRow("unknown method") << "method12.zip" << kNotValid << none;
    QTest::newRow("distance before the output") << "far_distance.zip" << kNotValid << none;
    QTest::newRow("inflates past its size") << "inflate_bomb.zip" << kNotValid << none;
    // In this row and the four after it a sound database.db comes first and the bad name second.
    // One such name refuses the whole package; the member is not just left out.
    QTest::newRow("traversal ../") << "traversal_dotdot.zip" << kNotValid << none;
    QTest::newRow("traversal ..\\") << "traversal_backslash.zip" << kNotValid << none;
    QTest::newRow("absolute path") << "traversal_absolute.zip" << kNotValid << none;
    QTest::newRow("drive letter") << "traversal_drive.zip" << kNotValid << none;
    QTest::newRow("traversal inside a folder") << "traversal_nested.zip" << kNotValid << none;
}

void TstZipStore::readerFixtures()
{
    if (!m_haveFixtures)
        QSKIP("python3 is not installed");
    QFETCH(QString, file);
    QFETCH(QString, error);
    QFETCH(QStringList, members);

    BackupManager& bm = BackupManager::instance();
    QMap<QString, QByteArray> files;
    QByteArray database;
    QBuffer databaseDevice(&database);
    QVERIFY(databaseDevice.open(QIODevice::WriteOnly));
    const bool ok = bm.readBackupPackage(m_fixtures.filePath(file), &files, &databaseDevice);
    if (!error.isEmpty()) {
        QVERIFY(!ok);
        QCOMPARE(bm.lastError(), error);
        // A refused package must leave the caller's map empty, even if members were read before
        // the fault was found.
        QVERIFY(files.isEmpty());
        return;
    }
    QVERIFY2(ok, qPrintable(bm.lastError()));
    // The database goes to its device only, never into the map of members.
    QCOMPARE(files.keys(), members);
    // The script wrote the right database next to each archive that should read, under the
    // archive's name plus ".expected".
    QCOMPARE(database, readPackedFile(m_fixtures.filePath(file + QStringLiteral(".expected"))));

    // Streaming extraction gives the same bytes as the in-memory read.
    const QString dest = m_env->path(QStringLiteral("out"));
    // The extracted database is called database.db whatever the member was named, so the
    // Shop.SQLITE3 and bare.db rows expect that name as well.
    QVERIFY2(bm.extractZipPackage(m_fixtures.filePath(file), dest), qPrintable(bm.lastError()));
    QStringList written = QDir(dest).entryList(QDir::Files);
    written.sort();
    QStringList expectedFiles = members;
    expectedFiles << QStringLiteral("database.db");
    expectedFiles.sort();
    QCOMPARE(written, expectedFiles);
    QCOMPARE(readPackedFile(dest + QStringLiteral("/database.db")), database);
}

void TstZipStore::unsafeNamesAreRecognised_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("unsafe");
    QTest::newRow("plain") << "database.db" << false;
    QTest::newRow("folder") << "MyBackup/database.db" << false;
    // Two dots count when they are a whole path component, not inside a longer name.
    QTest::newRow("dots in a name") << "my..backup/database.db" << false;
    QTest::newRow("parent") << "../database.db" << true;
    // A backslash has to be treated as a separator on every platform, since the archive may have
    // been written on another one.
    QTest::newRow("parent, backslash") << "..\\database.db" << true;
    // Two folders down and three up, so the path ends one level above where it started.
    QTest::newRow("inner parent") << "a/b/../../../database.db" << true;
    QTest::newRow("absolute") << "/etc/passwd" << true;
    QTest::newRow("absolute, backslash") << "\\Windows\\database.db" << true;
    // A drive letter is enough, even with no slash after the colon.
    QTest::newRow("drive") << "C:database.db" << true;
    // The NUL is put in through arg(), because a plain C string would end there and the row would
    // test "data" instead.
    QTest::newRow("NUL") << QStringLiteral("data%1base.db").arg(QChar(0)) << true;
}

void TstZipStore::unsafeNamesAreRecognised()
{
    QFETCH(QString, name);
    QFETCH(bool, unsafe);
    QCOMPARE(ZipStore::isUnsafeName(name), unsafe);
}

void TstZipStore::extractionStaysInsideTheFolder()
{
    if (!m_haveFixtures)
        QSKIP("python3 is not installed");
    BackupManager& bm = BackupManager::instance();
    const QString root = m_env->path(QStringLiteral("jail"));
    // Two levels below the root that is searched afterwards, so a name that climbed out would
    // still be seen: from inner/out, "../database.db" leads to jail/inner, and so does
    // "MyBackup/../../evil.json".
    const QString dest = root + QStringLiteral("/inner/out");
    for (const char* tag : {"dotdot", "backslash", "nested"}) {
        const QString zip = m_fixtures.filePath(QStringLiteral("traversal_%1.zip").arg(QLatin1String(tag)));
        QVERIFY(!bm.extractZipPackage(zip, dest));
        QCOMPARE(bm.lastError(), kNotValid);
    }
    // Nothing at all was written, inside or outside the target folder.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    // Hidden files are included, so a leftover with a leading dot would be noticed too. A root
    // folder that was never created counts as empty.
    QVERIFY2(!it.hasNext(), qPrintable(it.hasNext() ? it.next() : QString()));
}

QByteArray TstZipStore::sampleDatabase()
{
    if (m_sampleDatabase.isEmpty())
        m_sampleDatabase = readPackedFile(makeDatabase(m_fixtures.filePath(QStringLiteral("sample.db"))));
    return m_sampleDatabase;
}

void TstZipStore::craftedArchivesAreRefused_data()
{
    QTest::addColumn<QByteArray>("zip");
    QTest::addColumn<QString>("readError"); // empty: the package reads
    QTest::addColumn<QString>("verifyError");

    const QByteArray db = sampleDatabase();
    // Stops the table here if the database could not be made; the row below indexes 100 bytes back
    // from its end.
    QVERIFY(db.startsWith("SQLite format 3"));
    const QByteArray sum = checksumJson(db);
    const QByteArray info("{\"software_name\": \"ORVANE\"}");
    const QString missing = QStringLiteral("Backup checksum is missing - the package cannot be verified.");

    QByteArray flipped = db;
    // One bit changes and the length does not, so sizes and offsets remain right and the content
    // alone is wrong. The SHA-256 no longer matches either, but the expected error is the one for
    // a damaged archive, not the checksum mismatch.
    flipped[db.size() - 100] = char(flipped[db.size() - 100] ^ 0x20);
    RawMember stale = stored("database.db", flipped);
    stale.crc = ZipStore::crc32(db);
    QTest::newRow("byte flipped in the database, stale CRC, no directory")
        << rawZip({stale, stored("checksum.json", sum)}, false) << kNotValid << kNotValid;
    // The checksum record covers only the database: the CRC is all that guards the rest.
    RawMember staleInfo = stored("backup-info.json", "{\"software_name\": \"ORVANF\"}");
    // The altered text differs in one letter and is equally long; the CRC is that of the text
    // before the change.
    staleInfo.crc = ZipStore::crc32(info);
    QTest::newRow("byte flipped in a JSON member, stale CRC, no directory")
        << rawZip({stored("database.db", db), staleInfo, stored("checksum.json", sum)}, false) << kNotValid
        << kNotValid;

    RawMember encrypted = stored("database.db", db);
    // The bytes and the CRC are left as they were, so the flag by itself must lead to the refusal,
    // on the path with a directory and on the one without.
    encrypted.flags = 0x0001;
    QTest::newRow("encrypted, no directory")
        << rawZip({encrypted, stored("checksum.json", sum)}, false) << kNotValid << kNotValid;
    QTest::newRow("encrypted, with directory")
        << rawZip({encrypted, stored("checksum.json", sum)}, true) << kNotValid << kNotValid;

    RawMember described = stored("database.db", db);
    // The local header now gives zero for the sizes, and stored data has no end mark of its own.
    // Without a directory nothing reliable tells where the member ends, so it is refused rather
    // than guessed.
    described.flags = 0x0008;
    QTest::newRow("stored with a data descriptor, no directory")
        << rawZip({described, stored("checksum.json", sum)}, false) << kNotValid << kNotValid;

    // A download cut after the database member still reads, but is no verified backup.
    QTest::newRow("cut after the database member")
        << rawZip({stored("database.db", db), stored("backup-info.json", info)}, false) << QString() << missing;

    // An honest member that inflates to more than a JSON record may hold: a few KB in
    // the package, 8 MiB once inflated.
    const QByteArray spaces(8 * 1024 * 1024, ' ');
    // Size and CRC are true here, so the limit on a JSON member is the one thing left to object
    // to.
    RawMember huge{"manifest.json", rawDeflate(spaces), spaces, 8};
    // Confirms that the member is small as packed, so a limit on packed bytes would not explain
    // the refusal.
    QVERIFY(huge.data.size() < 64 * 1024);
    QTest::newRow("JSON member past its cap")
        << rawZip({stored("database.db", db), huge, stored("checksum.json", sum)}, true) << kNotValid
        << kNotValid;
    RawMember claims{"manifest.json", rawDeflate("{}"), "{}", 8};
    // The reverse case: the stream holds 2 bytes and the header claims 1,073,741,824.
    claims.size = 1u << 30;
    QTest::newRow("JSON member declaring 1 GiB")
        << rawZip({stored("database.db", db), claims, stored("checksum.json", sum)}, true) << kNotValid
        << kNotValid;

    // The same members, sound, pass: the refusals above come from what was altered.
    QTest::newRow("sound, no directory")
        << rawZip({stored("database.db", db), stored("manifest.json", "{}"), stored("checksum.json", sum)}, false)
        << QString() << QString();
    // The manifest is deflated here, which shows that the two refused manifests above were not
    // turned away for their method.
    QTest::newRow("sound, with directory")
        << rawZip({stored("database.db", db), RawMember{"manifest.json", rawDeflate("{}"), "{}", 8},
                   stored("checksum.json", sum)},
                  true)
        << QString() << QString();
}

void TstZipStore::craftedArchivesAreRefused()
{
    QFETCH(QByteArray, zip);
    QFETCH(QString, readError);
    QFETCH(QString, verifyError);
    const QString path = m_env->path(QStringLiteral("crafted.zip"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(zip), zip.size());
    }

    BackupManager& bm = BackupManager::instance();
    QMap<QString, QByteArray> files;
    QByteArray database;
    QBuffer device(&database);
    QVERIFY(device.open(QIODevice::WriteOnly));
    // Reading and extracting both run before anything is checked, as each must accept or refuse
    // the same archives.
    const bool read = bm.readBackupPackage(path, &files, &device);
    const QString dest = m_env->path(QStringLiteral("out"));
    const bool extracted = bm.extractZipPackage(path, dest);
    if (readError.isEmpty()) {
        QVERIFY2(read, qPrintable(bm.lastError()));
        QCOMPARE(database, sampleDatabase());
        QVERIFY(extracted);
        QCOMPARE(readPackedFile(dest + QStringLiteral("/database.db")), sampleDatabase());
    } else {
        QVERIFY(!read);
        QVERIFY(!extracted);
        // Both calls have failed by now, and the text is the one left by the later of them, the
        // extraction.
        QCOMPARE(bm.lastError(), readError);
        QVERIFY(files.isEmpty());
        // Holds whether the target folder was created or not, as a missing folder lists no files.
        QCOMPARE(QDir(dest).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // Verifying asks for more than reading: the row cut after the database reads well but fails
    // here, as it has no checksum record.
    const bool verified = bm.verifyBackup(path);
    if (verifyError.isEmpty()) {
        QVERIFY2(verified, qPrintable(bm.lastError()));
    } else {
        QVERIFY(!verified);
        QCOMPARE(bm.lastError(), verifyError);
    }
}

// A database member that claims far more than its packed bytes can hold is refused before
// anything is unpacked: proving such a claim wrong would cost a gigabyte of disk and many
// seconds. A member within a sane ratio is still read.
void TstZipStore::implausibleDatabaseIsRefusedUnread_data()
{
    QTest::addColumn<quint32>("claimed");
    QTest::addColumn<bool>("refusedUnread");
    QTest::newRow("1 GiB from a few KB") << quint32(1u << 30) << true;
    // Deflate cannot shrink data by much more than 1032 to 1, so 200 MiB would need about 200 KB
    // packed, far more than this sample has.
    QTest::newRow("200 MiB from a few KB") << quint32(200u << 20) << true;
    // Zero means no override: the header then gives the true size, and the package must verify.
    QTest::newRow("what it holds") << quint32(0) << false;
}

void TstZipStore::implausibleDatabaseIsRefusedUnread()
{
    QFETCH(quint32, claimed);
    QFETCH(bool, refusedUnread);
    const QByteArray db = sampleDatabase();
    RawMember member{"database.db", rawDeflate(db), db, 8};
    if (claimed > 0)
        member.size = claimed;
    const QByteArray sum = checksumJson(db);
    const QString path = m_env->path(QStringLiteral("claims.zip"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        const QByteArray zip = rawZip({member, stored("checksum.json", sum)}, true);
        QCOMPARE(f.write(zip), zip.size());
    }
    // Registered before the call that logs it. Qt Test also fails the row if the message never
    // comes, which proves that the claim itself was refused; the error text alone would be the
    // same for a failure later, during unpacking.
    if (refusedUnread)
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^\\[Backup\\] archive refused: database\\.db claims %1 bytes "
                                                               "packed into \\d+$")
                                                    .arg(claimed)));
    BackupManager& bm = BackupManager::instance();
    const bool verified = bm.verifyBackup(path);
    QCOMPARE(verified, !refusedUnread);
    if (refusedUnread)
        QCOMPARE(bm.lastError(), kNotValid);
}

ORVANE_TEST_GUILESS_MAIN(TstZipStore)
// A backup's database unpacked into a file is sent to the disk stretch by stretch and its
// pages kept (they are read again at once); a member read into memory is not.
void TstZipStore::largeMemberUnpackedToAFileIsWrittenBehind()
{
    // Three full stretches and a tail, so the count below has a lower limit that does not depend
    // on how the tail is treated.
    QByteArray big(3 * WriteBehind::kStretchBytes + 12345, Qt::Uninitialized);
    // A xorshift generator with a fixed start value, which must not be zero because zero would
    // stay zero. The low three bits pick one of the letters a to h, so the data is the same in
    // every run.
    quint32 x = 2463534242u;
    for (qsizetype i = 0; i < big.size(); ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        big[i] = char('a' + (x & 7));
    }
    const QString zip = m_env->path(QStringLiteral("big.zip"));
    QVERIFY(ZipStore::writeZipStore(zip, {{QStringLiteral("database.db"), big}}));
    ZipStore::Reader reader;
    QVERIFY(reader.open(zip));
    QCOMPARE(reader.entries().size(), 1);
    const ZipStore::Entry entry = reader.entries().constFirst();

    // The counters run on for the whole process, so differences are compared. They are read after
    // the archive has been written, which keeps anything that added out of the count.
    const qint64 sentBefore = WriteBehind::stretchesSent();
    const qint64 releasedBefore = WriteBehind::stretchesReleased();
    QFile out(m_env->path(QStringLiteral("unpacked.db")));
    QVERIFY(out.open(QIODevice::WriteOnly));
    QVERIFY2(reader.extract(entry, &out), qPrintable(reader.errorString()));
    // Closing flushes the file before the counters are checked and the content is read back.
    out.close();
    QVERIFY2(WriteBehind::stretchesSent() - sentBefore >= 3,
             qPrintable(QString::number(WriteBehind::stretchesSent() - sentBefore)));
    // Sent but not released: the pages stay in memory for the read that follows an unpack.
    QCOMPARE(WriteBehind::stretchesReleased(), releasedBefore);
    QVERIFY(out.open(QIODevice::ReadOnly));
    QVERIFY(out.readAll() == big);

    const qint64 sentToMemory = WriteBehind::stretchesSent();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(reader.extract(entry, &buffer));
    // Exactly equal, since a QBuffer has no file behind it that could be sent to the disk.
    QCOMPARE(WriteBehind::stretchesSent(), sentToMemory);
    QVERIFY(bytes == big);
}

#include "tst_zipstore.moc"
