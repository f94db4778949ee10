#include "backup/backupmanager.h"
#include "backup/zipstore.h"
#include "support/testenvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QtTest>

namespace {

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

QString makeDatabase(const QString& path)
{
    {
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

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TstZipStore : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init() { m_env = std::make_unique<TestEnvironment>(); }
    void cleanup() { m_env.reset(); }

    void crc32MatchesStandardCheckValue();
    void writerLayoutIsByteExact();
    void writerPackageReadsBackEverywhere();
    void readerFixtures_data();
    void readerFixtures();
    void unsafeNamesAreRecognised_data();
    void unsafeNamesAreRecognised();
    void extractionStaysInsideTheFolder();

private:
    QTemporaryDir m_fixtures;
    bool m_haveFixtures = false;
    std::unique_ptr<TestEnvironment> m_env;
};

void TstZipStore::initTestCase()
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        return;
    const QString db = makeDatabase(m_fixtures.filePath(QStringLiteral("source.db")));
    QProcess p;
    p.start(python, {QStringLiteral("-c"), QString::fromUtf8(kFixtureScript), m_fixtures.path(), db});
    QVERIFY(p.waitForFinished(120000));
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
    m_haveFixtures = true;
}

void TstZipStore::crc32MatchesStandardCheckValue()
{
    QCOMPARE(ZipStore::crc32(QByteArrayLiteral("123456789")), 0xCBF43926u);
    QCOMPARE(ZipStore::crc32(QByteArray()), 0u);
    // Chained updates give the CRC of the whole.
    const quint32 part = ZipStore::crc32Update(0, "12345", 5);
    QCOMPARE(ZipStore::crc32Update(part, "6789", 4), 0xCBF43926u);
}

void TstZipStore::writerLayoutIsByteExact()
{
    const QString path = m_env->path(QStringLiteral("golden.zip"));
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
    QCOMPARE(readFile(path).toHex(), golden.toHex());

    // The streamed file member lays out exactly like the in-memory one.
    const QString source = m_env->path(QStringLiteral("a.txt"));
    {
        QFile f(source);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("hi");
    }
    const QString streamed = m_env->path(QStringLiteral("streamed.zip"));
    ZipStore::Writer writer(stamp);
    QCryptographicHash sha(QCryptographicHash::Sha256);
    QVERIFY(writer.open(streamed));
    QVERIFY(writer.addFile(QStringLiteral("a.txt"), source, &sha));
    QVERIFY(writer.addBytes(QStringLiteral("b.json"), QByteArrayLiteral("{}\n")));
    QVERIFY(writer.finish());
    QCOMPARE(readFile(streamed).toHex(), golden.toHex());
    QCOMPARE(sha.result(), QCryptographicHash::hash("hi", QCryptographicHash::Sha256));

    // A target that cannot be opened is the one failure of the whole-archive call.
    QVERIFY(!ZipStore::writeZipStore(m_env->path(QStringLiteral("missing/dir/x.zip")),
                                     {{QStringLiteral("a"), QByteArrayLiteral("b")}}));
}

void TstZipStore::writerPackageReadsBackEverywhere()
{
    const QByteArray db = readFile(m_fixtures.filePath(QStringLiteral("source.db")));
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
    QCOMPARE(read.size(), 4);
    for (const auto& m : members)
        QCOMPARE(read.value(m.first), m.second);

    // Another implementation agrees that the archive and its CRCs are sound.
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        QSKIP("python3 is not installed");
    QProcess p;
    p.start(python, {QStringLiteral("-c"),
                     QStringLiteral("import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); "
                                    "assert z.testzip() is None; print(','.join(z.namelist()))"),
                     path});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(p.readAllStandardOutput().trimmed(),
             QByteArrayLiteral("database.db,backup-info.json,manifest.json,checksum.json"));
}

void TstZipStore::readerFixtures_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("error");      // empty: the read succeeds
    QTest::addColumn<QStringList>("members"); // what comes out, besides database.db

    const QStringList standard{QStringLiteral("checksum.json"), QStringLiteral("manifest.json")};
    const QStringList everything{QStringLiteral("backup-info.json"), QStringLiteral("checksum.json"),
                                 QStringLiteral("manifest.json")};
    const QStringList none;
    const QString mismatch = QStringLiteral("Backup checksum mismatch - the file is corrupted or incomplete.");

    QTest::newRow("this program's layout") << "standard.zip" << QString() << everything;
    QTest::newRow("members in a folder") << "folder.zip" << QString() << standard;
    QTest::newRow("__MACOSX entries") << "macosx.zip" << QString() << none;
    QTest::newRow("Deflate members") << "deflate.zip" << QString() << everything;
    QTest::newRow("stored, fixed and dynamic blocks") << "mixed_deflate.zip" << QString() << none;
    QTest::newRow("uppercase checksum") << "checksum_upper.zip" << QString() << everything;
    QTest::newRow("empty checksum") << "checksum_empty.zip" << QString() << everything;
    QTest::newRow("checksum mismatch") << "checksum_bad.zip" << mismatch << none;
    QTest::newRow(".SQLITE3 member") << "sqlite3_name.zip" << QString() << none;
    QTest::newRow("first of two .db") << "two_db.zip" << QString() << none;
    QTest::newRow("later duplicate wins") << "duplicate.zip" << QString() << none;
    QTest::newRow("no database") << "no_db.zip" << QStringLiteral("Missing database.db in backup.") << none;
    QTest::newRow("bare SQLite file") << "bare.db" << QString() << none;
    QTest::newRow("empty file") << "empty.bin" << kNotValid << none;
    QTest::newRow("shorter than an end record") << "short.bin" << kNotValid << none;
    QTest::newRow("cut after the third member") << "cut_after_third.zip" << QString()
                                                << QStringList{QStringLiteral("backup-info.json"),
                                                               QStringLiteral("manifest.json")};
    QTest::newRow("truncated central directory") << "cut_in_directory.zip" << QString() << everything;
    QTest::newRow("cut inside a member") << "cut_in_member.zip" << kNotValid << none;
    QTest::newRow("bad CRC") << "crc_bad.zip" << kNotValid << none;
    QTest::newRow("ZIP64 marker") << "zip64.zip" << kNotValid << none;
    QTest::newRow("unknown method") << "method12.zip" << kNotValid << none;
    QTest::newRow("distance before the output") << "far_distance.zip" << kNotValid << none;
    QTest::newRow("inflates past its size") << "inflate_bomb.zip" << kNotValid << none;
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
    const bool ok = bm.readBackupPackage(m_fixtures.filePath(file), &files);
    if (!error.isEmpty()) {
        QVERIFY(!ok);
        QCOMPARE(bm.lastError(), error);
        QVERIFY(files.isEmpty());
        return;
    }
    QVERIFY2(ok, qPrintable(bm.lastError()));
    QStringList expectedKeys = members;
    expectedKeys << QStringLiteral("database.db");
    expectedKeys.sort();
    QCOMPARE(files.keys(), expectedKeys);
    QCOMPARE(files.value(QStringLiteral("database.db")),
             readFile(m_fixtures.filePath(file + QStringLiteral(".expected"))));

    // Streaming extraction gives the same bytes as the in-memory read.
    const QString dest = m_env->path(QStringLiteral("out"));
    QVERIFY2(bm.extractZipPackage(m_fixtures.filePath(file), dest), qPrintable(bm.lastError()));
    QStringList written = QDir(dest).entryList(QDir::Files);
    written.sort();
    QCOMPARE(written, expectedKeys);
    QCOMPARE(readFile(dest + QStringLiteral("/database.db")), files.value(QStringLiteral("database.db")));
}

void TstZipStore::unsafeNamesAreRecognised_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("unsafe");
    QTest::newRow("plain") << "database.db" << false;
    QTest::newRow("folder") << "MyBackup/database.db" << false;
    QTest::newRow("dots in a name") << "my..backup/database.db" << false;
    QTest::newRow("parent") << "../database.db" << true;
    QTest::newRow("parent, backslash") << "..\\database.db" << true;
    QTest::newRow("inner parent") << "a/b/../../../database.db" << true;
    QTest::newRow("absolute") << "/etc/passwd" << true;
    QTest::newRow("absolute, backslash") << "\\Windows\\database.db" << true;
    QTest::newRow("drive") << "C:database.db" << true;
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
    const QString dest = root + QStringLiteral("/inner/out");
    for (const char* tag : {"dotdot", "backslash", "nested"}) {
        const QString zip = m_fixtures.filePath(QStringLiteral("traversal_%1.zip").arg(QLatin1String(tag)));
        QVERIFY(!bm.extractZipPackage(zip, dest));
        QCOMPARE(bm.lastError(), kNotValid);
    }
    // Nothing at all was written, inside or outside the target folder.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    QVERIFY2(!it.hasNext(), qPrintable(it.hasNext() ? it.next() : QString()));
}

QTEST_GUILESS_MAIN(TstZipStore)
#include "tst_zipstore.moc"
