#include "data/databasemanager.h"

#include "core/ids.h"
#include "core/testhooks.h"
#include "data/documents/numbermarks.h"
#include "data/parties/recordnumbers.h"
#include "data/postingreads.h"
#include "data/schema/openschema.h"
#include "data/transactionguard.h"

#include <QCryptographicHash>
#include <QDate>
#include <QFileInfo>
#include <QDebug>
#include <QHash>
#include <QRegularExpression>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>

#include <limits>

namespace {

const QString kDeviceCodeKey = QStringLiteral("numbering/device_code");
// The business whose server gave the code above; absent when a person set the code.
const QString kDeviceCodeBusinessKey = QStringLiteral("numbering/device_code_business");

// Only A-Z and 0-9 are kept.
QString lettersAndDigits(const QString& text)
{
    QString cleaned;
    cleaned.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9'))
            cleaned.append(c);
    }
    return cleaned;
}

// Read once per run: a changed code takes effect at the next start, so numbers drawn
// in one session never switch device code halfway.
QString& cachedDeviceTag()
{
    static QString tag;
    return tag;
}

// Registered as the library loads, not at the first read: a file closing while the hooks
// run reads the code too, and may not add a hook then.
const bool kDeviceTagResetRegistered = [] {
    TestHooks::addReset([] { cachedDeviceTag().clear(); });
    return true;
}();

QString yearMonthTag() { return QDate::currentDate().toString(QStringLiteral("yyyyMM")); }

} // namespace

QString DatabaseManager::numberingDeviceTag()
{
    QString& tag = cachedDeviceTag();
    if (!tag.isEmpty())
        return tag;
    const QString cleaned =
        lettersAndDigits(QSettings().value(kDeviceCodeKey).toString().toUpper());
    tag = cleaned.isEmpty() ? QStringLiteral("D") : cleaned;
    return tag;
}

bool DatabaseManager::adoptAssignedDeviceCode(const QString& businessId, const QString& code)
{
    const QString assigned = lettersAndDigits(code.toUpper());
    if (assigned.isEmpty() || businessId.trimmed().isEmpty())
        return false;
    QSettings settings;
    const QString current = settings.value(kDeviceCodeKey).toString();
    const QString assignedFor = settings.value(kDeviceCodeBusinessKey).toString();
    if (!lettersAndDigits(current.toUpper()).isEmpty() && assignedFor.isEmpty())
        return false;
    if (current == assigned && assignedFor == businessId.trimmed())
        return false;
    settings.setValue(kDeviceCodeKey, assigned);
    settings.setValue(kDeviceCodeBusinessKey, businessId.trimmed());
    settings.sync();
    // Registration comes before the first document of the business's session, so no
    // session switches code halfway.
    cachedDeviceTag().clear();
    return true;
}

QString DatabaseManager::branchNumberingPrefix() const
{
    const int branchId = currentBranchId();
    if (branchId <= 0)
        return QString();
    PostingReads::KeptStatement& q =
        PostingReads::query(m_db, QStringLiteral("SELECT code, invoice_prefix FROM branches WHERE id=?"));
    q.addBindValue(branchId);
    if (!q.exec() || !q.next()) {
        q.finish();
        return QString();
    }
    const QString code = q.value(0).toString();
    QString prefix = q.value(1).toString().trimmed().toUpper();
    q.finish();
    const QString setting = branchSetting(QStringLiteral("invoice_prefix"), QString(), 0).trimmed();
    if (!setting.isEmpty())
        prefix = setting.toUpper();
    if (prefix.isEmpty())
        prefix = code.trimmed().toUpper();
    prefix = lettersAndDigits(prefix);
    // "INV", the invoice prefix a new business starts with, is already the sales tag of
    // every number: taken as a branch prefix it would number "INV-D-INV-00001".
    if (prefix.isEmpty() || prefix == QLatin1String("MAIN") || prefix == QLatin1String("INV"))
        return QString();
    return prefix + QLatin1Char('-');
}

namespace {

// The largest number per table, column and prefix, kept so that drawing a number does not
// read every row. It stays valid while rows are only added: new rows (rowid above the
// one seen) are folded in, and a delete or a change of the numbered column anywhere, by
// any connection, bumps the table's mark and sends the next draw back to a full read.
struct KeptLargest
{
    qlonglong largest = 0;
    qlonglong lastRowid = 0;
    QString lastValue;
    qlonglong mark = -1;
};

QHash<QString, KeptLargest>& keptLargest()
{
    static QHash<QString, KeptLargest> kept;
    static const bool registered = [] {
        TestHooks::addReset([] { keptLargest().clear(); });
        return true;
    }();
    Q_UNUSED(registered)
    return kept;
}

QString markKey(const QString& table, const QString& column)
{
    return table + QLatin1Char('.') + column;
}

QString largestKey(const QSqlDatabase& db, const QString& table, const QString& column, const QString& prefix)
{
    return db.connectionName() + QLatin1Char('|') + db.databaseName() + QLatin1Char('|') + markKey(table, column)
        + QLatin1Char('|') + prefix;
}

// The number drawn last, until the row that takes it is written.
struct Drawn
{
    QString key;
    QString value;
    qlonglong number = 0;
};

Drawn& lastDrawn()
{
    static Drawn drawn;
    return drawn;
}

// The triggers that record deletes and renumberings; false when they are missing and
// cannot be made (the number is then read from every row each time).
bool ensureNumberMarks(const QSqlDatabase& db, const QString& table, const QString& column, bool* madeNow)
{
    *madeNow = false;
    const QString deleted = QStringLiteral("seqmark_%1_%2_del").arg(table, column);
    const QString renumbered = QStringLiteral("seqmark_%1_%2_upd").arg(table, column);
    // Found once, they stay for as long as the file is open: nothing drops them.
    const QString fact = QStringLiteral("triggers:") + deleted;
    const bool mainConnection = db.connectionName() == DatabaseManager::instance().database().connectionName();
    if (mainConnection && PostingReads::connectionKnows(fact))
        return true;
    // Within the open, its one read of the schema answers.
    const bool known = OpenSchema::has(db, "trigger", deleted).value_or(false)
        && OpenSchema::has(db, "trigger", renumbered).value_or(false);
    QSqlQuery q(db);
    bool there = known;
    if (!there) {
        q.prepare(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='trigger' AND name IN (?,?)"));
        q.addBindValue(deleted);
        q.addBindValue(renumbered);
        there = q.exec() && q.next() && q.value(0).toInt() == 2;
    }
    if (there) {
        // Made by this connection inside a transaction still open, they may yet be rolled
        // back with it; otherwise they were committed before.
        if (mainConnection
            && (TransactionGuard::depth(db) == 0 || !PostingReads::connectionKnows(QStringLiteral("made:") + fact)))
            PostingReads::connectionLearn(fact);
        return true;
    }
    const QString bump = QStringLiteral("INSERT INTO seq_number_marks(tbl, mark) VALUES('%1', 1) "
                                        "ON CONFLICT(tbl) DO UPDATE SET mark=mark+1;")
                             .arg(markKey(table, column));
    *madeNow = true;
    const bool inTransaction = TransactionGuard::depth(db) > 0;
    if (mainConnection && inTransaction)
        PostingReads::connectionLearn(QStringLiteral("made:") + fact);
    const bool made = q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS seq_number_marks (tbl TEXT PRIMARY KEY, "
                                            "mark INTEGER NOT NULL DEFAULT 0)"))
        && q.exec(QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 AFTER DELETE ON %2 BEGIN %3 END")
                      .arg(deleted, table, bump))
        && q.exec(QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 AFTER UPDATE OF %2 ON %3 BEGIN %4 END")
                      .arg(renumbered, column, table, bump));
    if (made && mainConnection && !inTransaction)
        PostingReads::connectionLearn(fact);
    return made;
}

// The numbers drawn most. Each has an index of its numbers per prefix (see numberIndexSql),
// so that the largest for a prefix is found without reading every row: at the first draw
// after a start, and after a deletion, which may have removed the largest.
constexpr std::pair<const char*, const char*> kIndexedNumbers[] = {
    {"sales", "sale_id"},         {"items", "item_code"},         {"items", "sku"},
    {"purchases", "purchase_id"}, {"quotations", "quotation_id"}, {"sale_orders", "order_id"},
    // Month-tagged: every month's first draw after a start would otherwise read them all.
    {"installment_contracts", "contract_no"}, {"installment_payments", "receipt_no"},
    // Day-tagged: every day's first order and kitchen ticket.
    {"rst_orders", "order_no"}, {"rst_kots", "kot_no"},
    // Drawn when the return form opens: its first opening would otherwise write the marks.
    {"rma_records", "rma_no"}, {"rma_supplier_returns", "supplier_rma_no"},
};

bool numberIndexed(const QString& table, const QString& column)
{
    for (const auto& [t, c] : kIndexedNumbers) {
        if (table == QLatin1String(t) && column == QLatin1String(c))
            return true;
    }
    return false;
}

// A value splits into its head (everything before its trailing digits, in capitals, as
// LIKE compares letters) and the number those digits make. The index and the reads below
// name these two expressions in the same words, or SQLite would not match them.
QString numberHead(const QString& column)
{
    return QStringLiteral("upper(rtrim(%1,'0123456789'))").arg(column);
}

QString numberValue(const QString& column)
{
    return QStringLiteral("CAST(substr(%1,length(rtrim(%1,'0123456789'))+1) AS INTEGER)").arg(column);
}

QString numberIndexSql(const QString& table, const QString& column)
{
    return QStringLiteral("CREATE INDEX IF NOT EXISTS idx_%1_%2_number ON %1(%3, %4)")
        .arg(table, column, numberHead(column), numberValue(column));
}

// A prefix the index can answer for: letters, digits and dashes (so LIKE has no wildcard
// in it), ending in something other than a digit (so no row's head stops inside it).
bool indexablePrefix(const QString& prefix)
{
    if (prefix.isEmpty() || prefix.back().isDigit())
        return false;
    for (const QChar c : prefix) {
        const char16_t u = c.unicode();
        if (!((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'-'))
            return false;
    }
    return true;
}

// The largest number after the prefix, as every row matching `LIKE prefix%` gives it, read
// through the number index: the rows whose head is the prefix (digits only after it) from
// the index's last entry for that head, and the few whose head merely starts with the
// prefix (anything else after it) from their own short range of the index.
// The trading documents. A document's number is given once: a deleted document's number
// stays taken (kept in document_numbers_given by the triggers below), so nothing that
// names the deleted document ever lands on a later one, as in any book of invoices.
struct DocumentNumber
{
    const char* table;
    const char* column;
    const char* tag; // what every number of the series carries before its counter
};

constexpr DocumentNumber kDocumentNumbers[] = {
    {"sales", "sale_id", "-INV-"},           {"purchases", "purchase_id", "-PO-"},
    {"quotations", "quotation_id", "-QT-"},  {"sale_orders", "order_id", "-SO-"},
    {"purchase_orders", "order_id", "-POR-"}, {"sale_returns", "return_invoice", "-SR-"},
    {"purchase_returns", "return_invoice", "-PR-"},
};

const DocumentNumber* documentNumber(const QString& table, const QString& column)
{
    for (const DocumentNumber& d : kDocumentNumbers) {
        if (table == QLatin1String(d.table) && column == QLatin1String(d.column))
            return &d;
    }
    return nullptr;
}

const QString kGivenTable = QStringLiteral("document_numbers_given");

// SQL of a number's head and counter, `value` an expression of the number.
QString givenUpsert(const QString& series, const QString& value)
{
    return QStringLiteral("INSERT INTO document_numbers_given (tbl, head, largest) VALUES ('%1', %2, %3) "
                          "ON CONFLICT(tbl, head) DO UPDATE SET largest=MAX(largest, excluded.largest);")
        .arg(series, numberHead(value), numberValue(value));
}

// The number is taken as it leaves its row (a deletion, here or pulled, or a renumbering),
// and when a record that names a document arrives (a settlement, a return), whether or not
// the document is here: a number this device gave before a restore comes back that way too.
QStringList givenTriggers(const QSqlDatabase& db)
{
    QStringList sql;
    const auto exists = [&db](const char* table) {
        const std::optional<bool> known = OpenSchema::has(db, "table", QLatin1String(table));
        if (known)
            return *known;
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?"));
        q.addBindValue(QLatin1String(table));
        return q.exec() && q.next();
    };
    for (const DocumentNumber& d : kDocumentNumbers) {
        if (!exists(d.table))
            continue;
        const QString table = QLatin1String(d.table);
        const QString column = QLatin1String(d.column);
        const QString series = markKey(table, column);
        const QString old = QStringLiteral("old.") + column;
        sql << QStringLiteral("CREATE TRIGGER IF NOT EXISTS numgiven_%1_%2_del AFTER DELETE ON %1 "
                              "WHEN %3 GLOB '*[0-9]' BEGIN %4 END")
                   .arg(table, column, old, givenUpsert(series, old))
            << QStringLiteral("CREATE TRIGGER IF NOT EXISTS numgiven_%1_%2_upd AFTER UPDATE OF %2 ON %1 "
                              "WHEN %3 GLOB '*[0-9]' AND %3 IS NOT new.%2 BEGIN %4 END")
                   .arg(table, column, old, givenUpsert(series, old));
    }
    const QString sales = QStringLiteral("sales.sale_id");
    const QString purchases = QStringLiteral("purchases.purchase_id");
    if (exists("due_settlements")) {
        for (const auto& [type, series] : {std::pair{"sale", sales}, std::pair{"purchase", purchases}})
            sql << QStringLiteral("CREATE TRIGGER IF NOT EXISTS numgiven_due_settlements_%1 AFTER INSERT ON "
                                  "due_settlements WHEN new.document_type='%1' AND new.document_id GLOB '*[0-9]' "
                                  "BEGIN %2 END")
                       .arg(QLatin1String(type), givenUpsert(series, QStringLiteral("new.document_id")));
    }
    if (exists("sale_returns"))
        sql << QStringLiteral("CREATE TRIGGER IF NOT EXISTS numgiven_sale_returns_sale AFTER INSERT ON sale_returns "
                              "WHEN new.sale_invoice GLOB '*[0-9]' BEGIN %1 END")
                   .arg(givenUpsert(sales, QStringLiteral("new.sale_invoice")));
    if (exists("purchase_returns"))
        sql << QStringLiteral("CREATE TRIGGER IF NOT EXISTS numgiven_purchase_returns_purchase AFTER INSERT ON "
                              "purchase_returns WHEN new.purchase_invoice GLOB '*[0-9]' BEGIN %1 END")
                   .arg(givenUpsert(purchases, QStringLiteral("new.purchase_invoice")));
    return sql;
}

// Where this machine keeps the largest number it gave under a head of a file's series:
// outside the file, so that an older copy of the file restored in its place does not give
// them again.
QString machineKey(const QSqlDatabase& db, const QString& series, const QString& head)
{
    static QHash<QString, QString> places;
    const QString name = db.databaseName();
    auto place = places.constFind(name);
    if (place == places.constEnd()) {
        const QByteArray file = QFileInfo(name).absoluteFilePath().toUtf8();
        place = places.insert(name, QString::fromLatin1(
                                        QCryptographicHash::hash(file, QCryptographicHash::Sha1).toHex().left(16)));
    }
    return QStringLiteral("numbering/given/%1/%2/%3").arg(place.value(), series, head);
}

// This machine's largest numbers as last read or written, so that a draw does not read the
// settings store each time; the store is written only as a file closes.
QHash<QString, qlonglong>& machineLargest()
{
    static QHash<QString, qlonglong> kept;
    return kept;
}

const bool kMachineLargestResetRegistered = [] {
    TestHooks::addReset([] { machineLargest().clear(); });
    return true;
}();

qlonglong machineMark(const QString& key)
{
    auto& kept = machineLargest();
    auto it = kept.constFind(key);
    if (it == kept.constEnd())
        it = kept.insert(key, QSettings().value(key).toLongLong());
    return it.value();
}

// The series of records that travel (customers, suppliers, item codes, job sheets, ...) a
// draw of this session named, by file: their largest numbers are noted on this machine as
// the file closes, read then under each prefix drawn (a few indexed reads, never a pass over
// every record).
struct DrawnSeries
{
    QString table;
    QString column;
    QString prefix;
    friend bool operator==(const DrawnSeries&, const DrawnSeries&) = default;
};

QHash<QString, QList<DrawnSeries>>& drawnRecordSeries()
{
    static QHash<QString, QList<DrawnSeries>> drawn;
    return drawn;
}

const bool kDrawnRecordSeriesResetRegistered = [] {
    TestHooks::addReset([] { drawnRecordSeries().clear(); });
    return true;
}();

// The largest number given under the prefix that no stored row holds any more: one deleted,
// renumbered or named by a record only (in this file), or one this machine gave before its
// file was replaced by an older copy.
qlonglong givenLargest(const QSqlDatabase& db, const QString& table, const QString& column, const QString& prefix)
{
    if (!documentNumber(table, column) || !indexablePrefix(prefix))
        return 0;
    const QString series = markKey(table, column);
    const QString head = prefix.toUpper();
    qlonglong largest = machineMark(machineKey(db, series, head));
    PostingReads::KeptStatement& q =
        PostingReads::query(db, QStringLiteral("SELECT largest FROM document_numbers_given WHERE tbl=? AND head=?"));
    q.addBindValue(series);
    q.addBindValue(head);
    if (q.exec() && q.next())
        largest = qMax(largest, q.value(0).toLongLong());
    q.finish();
    return largest;
}

qlonglong indexedLargestNumber(const QSqlDatabase& db, const QString& table, const QString& column,
                               const QString& prefix, bool* ok)
{
    const QString head = numberHead(column);
    PostingReads::KeptStatement& q = PostingReads::query(
        db, QStringLiteral("SELECT COALESCE(MAX(n), 0) FROM (SELECT MAX(%1) AS n FROM %2 WHERE %3=? UNION ALL "
                           "SELECT MAX(CAST(SUBSTR(%4, ?) AS INTEGER)) FROM %2 WHERE %3>? AND %3<? AND %4 LIKE ?)")
                .arg(numberValue(column), table, head, column));
    const QString upper = prefix.toUpper();
    QString past = upper;
    past.back() = QChar(past.back().unicode() + 1);
    q.addBindValue(upper);
    q.addBindValue(prefix.size() + 1);
    q.addBindValue(upper);
    q.addBindValue(past);
    q.addBindValue(prefix + QLatin1Char('%'));
    *ok = q.exec() && q.next();
    const qlonglong largest = *ok ? q.value(0).toLongLong() : 0;
    q.finish();
    return largest;
}

qlonglong largestNumber(const QSqlDatabase& db, const QString& table, const QString& column, const QString& prefix,
                        qlonglong aboveRowid, bool* ok)
{
    if (aboveRowid <= 0 && numberIndexed(table, column) && indexablePrefix(prefix))
        return indexedLargestNumber(db, table, column, prefix, ok);
    PostingReads::KeptStatement& q = PostingReads::query(
        db, QStringLiteral("SELECT COALESCE(MAX(CAST(SUBSTR(%1, ?) AS INTEGER)), 0) FROM %2 WHERE %1 LIKE ?%3")
                .arg(column, table, aboveRowid > 0 ? QStringLiteral(" AND rowid>?") : QString()));
    q.addBindValue(prefix.size() + 1);
    q.addBindValue(prefix + QLatin1Char('%'));
    if (aboveRowid > 0)
        q.addBindValue(aboveRowid);
    *ok = q.exec() && q.next();
    const qlonglong largest = *ok ? q.value(0).toLongLong() : 0;
    q.finish();
    return largest;
}

// The largest number in use, from the kept value when nothing but inserts happened since.
qlonglong currentLargest(const QSqlDatabase& db, const QString& table, const QString& column, const QString& prefix)
{
    bool ok = false;
    bool madeNow = false;
    if (!ensureNumberMarks(db, table, column, &madeNow))
        return largestNumber(db, table, column, prefix, 0, &ok);

    qlonglong mark = 0;
    {
        PostingReads::KeptStatement& q = PostingReads::query(db, QStringLiteral("SELECT mark FROM seq_number_marks WHERE tbl=?"));
        q.addBindValue(markKey(table, column));
        const bool read = q.exec();
        if (read && q.next())
            mark = q.value(0).toLongLong();
        q.finish();
        if (!read)
            return largestNumber(db, table, column, prefix, 0, &ok);
    }
    qlonglong lastRowid = 0;
    QString lastValue;
    {
        PostingReads::KeptStatement& q = PostingReads::query(
            db, QStringLiteral("SELECT rowid, %1 FROM %2 ORDER BY rowid DESC LIMIT 1").arg(column, table));
        const bool read = q.exec();
        if (read && q.next()) {
            lastRowid = q.value(0).toLongLong();
            lastValue = q.value(1).toString();
        }
        q.finish();
        if (!read)
            return largestNumber(db, table, column, prefix, 0, &ok);
    }

    const QString key = largestKey(db, table, column, prefix);
    auto& kept = keptLargest();
    auto it = kept.find(key);
    const bool usable = !madeNow && it != kept.end() && it->mark == mark && lastRowid >= it->lastRowid;
    if (usable && lastRowid == it->lastRowid && lastValue == it->lastValue)
        return it->largest;
    if (usable) {
        PostingReads::KeptStatement& seen = PostingReads::query(db, QStringLiteral("SELECT %1 FROM %2 WHERE rowid=?").arg(column, table));
        seen.addBindValue(it->lastRowid);
        const bool same = seen.exec() && seen.next() && seen.value(0).toString() == it->lastValue;
        seen.finish();
        if (same) {
            const qlonglong added = largestNumber(db, table, column, prefix, it->lastRowid, &ok);
            if (ok) {
                *it = {qMax(it->largest, added), lastRowid, lastValue, mark};
                return it->largest;
            }
        }
    }
    // Kept also when the marks were made just now: should their making be rolled back,
    // the next draw finds them missing and reads every row again.
    const qlonglong largest = largestNumber(db, table, column, prefix, 0, &ok);
    if (ok)
        kept.insert(key, {largest, lastRowid, lastValue, mark});
    else
        kept.remove(key);
    return largest;
}

} // namespace

namespace NumberMarks {

void noteInserted(const QSqlDatabase& db, const QString& table, const QString& column, const QString& value,
                  qlonglong rowid)
{
    Drawn drawn;
    std::swap(drawn, lastDrawn());
    if (drawn.value.isEmpty() || drawn.value != value || rowid <= 0
        || !drawn.key.startsWith(largestKey(db, table, column, QString())))
        return;
    auto& kept = keptLargest();
    const auto it = kept.find(drawn.key);
    // The kept largest covered every row up to the newest one when the number was drawn;
    // the new row is the next, so it now covers that row too.
    if (it == kept.end() || rowid <= it->lastRowid)
        return;
    *it = {qMax(it->largest, drawn.number), rowid, value, it->mark};
}

void prepare(const QSqlDatabase& db)
{
    for (const auto& [table, column] : kIndexedNumbers) {
        const std::optional<bool> known = OpenSchema::has(db, "table", QLatin1String(table));
        if (known && !*known)
            continue;
        if (!known) {
            QSqlQuery exists(db);
            exists.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?"));
            exists.addBindValue(QLatin1String(table));
            if (!exists.exec() || !exists.next())
                continue;
        }
        bool madeNow = false;
        ensureNumberMarks(db, QLatin1String(table), QLatin1String(column), &madeNow);
        // Made once per file; on a large file the first open after an upgrade pays for it.
        QString error;
        if (!OpenSchema::exec(db, numberIndexSql(QLatin1String(table), QLatin1String(column)), &error))
            qWarning() << "Document number index on" << table << "could not be made:" << error;
    }
    QString error;
    if (!OpenSchema::exec(db,
                          QStringLiteral("CREATE TABLE IF NOT EXISTS document_numbers_given (tbl TEXT NOT NULL, "
                                         "head TEXT NOT NULL, largest INTEGER NOT NULL, PRIMARY KEY(tbl, head)) "
                                         "WITHOUT ROWID"),
                          &error)) {
        qWarning() << "The table of document numbers given could not be made:" << error;
        return;
    }
    for (const QString& sql : givenTriggers(db)) {
        if (!OpenSchema::exec(db, sql, &error))
            qWarning() << "A trigger of the document numbers given could not be made:" << error;
    }
}

qlonglong givenOnMachine(const QSqlDatabase& db, const QString& table, const QString& column, const QString& prefix)
{
    if (!indexablePrefix(prefix))
        return 0;
    QList<DrawnSeries>& drawn = drawnRecordSeries()[db.databaseName()];
    const DrawnSeries series{table, column, prefix};
    if (!drawn.contains(series))
        drawn.append(series);
    return machineMark(machineKey(db, markKey(table, column), prefix.toUpper()));
}

bool noteGivenElsewhere(const QSqlDatabase& db, const QString& table, const QString& column, const QString& number)
{
    if (number.trimmed().isEmpty())
        return true;
    if (!documentNumber(table, column))
        return RecordNumbers::retire(db, number.trimmed());
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO document_numbers_given (tbl, head, largest) VALUES (?, %1, %2) "
                             "ON CONFLICT(tbl, head) DO UPDATE SET largest=MAX(largest, excluded.largest)")
                  .arg(numberHead(QStringLiteral("?")), numberValue(QStringLiteral("?"))));
    q.addBindValue(markKey(table, column));
    for (int i = 0; i < 3; ++i)
        q.addBindValue(number.trimmed());
    if (q.exec())
        return true;
    qWarning() << "The number given on another device could not be kept:" << number << q.lastError().text();
    return false;
}

void noteOnMachine(const QSqlDatabase& db)
{
    if (!db.isValid() || !db.isOpen())
        return;
    const QString device = DatabaseManager::numberingDeviceTag();
    QSettings settings;
    // The records' series drawn in this session: what the file holds of each now.
    for (const DrawnSeries& s : drawnRecordSeries().take(db.databaseName())) {
        bool ok = false;
        const qlonglong largest = largestNumber(db, s.table, s.column, s.prefix, 0, &ok);
        const QString key = machineKey(db, markKey(s.table, s.column), s.prefix.toUpper());
        const qlonglong kept = qMax(machineMark(key), ok ? largest : 0);
        if (kept > settings.value(key).toLongLong())
            settings.setValue(key, kept);
        machineLargest().insert(key, kept);
    }
    for (const DocumentNumber& d : kDocumentNumbers) {
        const QString table = QLatin1String(d.table);
        const QString column = QLatin1String(d.column);
        const QString series = markKey(table, column);
        // This machine's own series: its device code and the tag, after a branch prefix or none.
        const QString own = device + QLatin1String(d.tag);
        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("SELECT %1 AS head, MAX(%2) FROM %3 GROUP BY head "
                                 "UNION ALL SELECT head, largest FROM document_numbers_given WHERE tbl=?")
                      .arg(numberHead(column), numberValue(column), table));
        q.addBindValue(series);
        if (!q.exec())
            continue;
        while (q.next()) {
            const QString head = q.value(0).toString();
            if (head != own && !head.endsWith(QLatin1Char('-') + own))
                continue;
            const qlonglong largest = q.value(1).toLongLong();
            const QString key = machineKey(db, series, head);
            if (largest > settings.value(key).toLongLong())
                settings.setValue(key, largest);
            machineLargest().insert(key, qMax(largest, settings.value(key).toLongLong()));
        }
    }
}

} // namespace NumberMarks

QString DatabaseManager::numberSeriesFullMessage()
{
    return QStringLiteral("No number is left in this series: the highest number in use is the largest one there is. "
                          "Change the number typed by hand or the series' prefix.");
}

QString DatabaseManager::nextUniqueSeqId(const QSqlDatabase& db, const QString& table, const QString& column,
                                         const QString& prefix, int width)
{
    constexpr qlonglong kLargest = std::numeric_limits<qlonglong>::max();
    // SQLite reads a longer number as the largest one it can hold: past it there is no
    // next number, and counting on would wrap round to a negative one.
    const qlonglong largest = qMax(currentLargest(db, table, column, prefix), givenLargest(db, table, column, prefix));
    if (largest >= kLargest)
        return {};
    qlonglong n = largest + 1;

    // A candidate is never empty; saying so lets a unique index kept for non-empty numbers
    // only (the installment receipts') answer, instead of a read of every row per draw.
    PostingReads::KeptStatement& exists = PostingReads::query(
        db, QStringLiteral("SELECT 1 FROM %1 WHERE %2=? AND %2<>'' LIMIT 1").arg(table, column));
    QString candidate;
    for (int attempt = 0; attempt < 100000; ++attempt, ++n) {
        candidate = prefix + QStringLiteral("%1").arg(n, width, 10, QLatin1Char('0'));
        exists.addBindValue(candidate);
        const bool taken = exists.exec() && exists.next();
        exists.finish();
        if (!taken) {
            lastDrawn() = {largestKey(db, table, column, prefix), candidate, n};
            return candidate;
        }
        if (n == kLargest)
            return {};
    }
    return candidate;
}

QString DatabaseManager::generateSaleId()
{
    return nextUniqueSeqId(m_db, QStringLiteral("sales"), QStringLiteral("sale_id"),
                           branchNumberingPrefix() + numberingDeviceTag() + QStringLiteral("-INV-"), 5);
}

QString DatabaseManager::generatePurchaseId()
{
    return nextUniqueSeqId(m_db, QStringLiteral("purchases"), QStringLiteral("purchase_id"),
                           branchNumberingPrefix() + numberingDeviceTag() + QStringLiteral("-PO-"), 5);
}

QString DatabaseManager::generateQuotationId()
{
    return nextUniqueSeqId(m_db, QStringLiteral("quotations"), QStringLiteral("quotation_id"),
                           branchNumberingPrefix() + numberingDeviceTag() + QStringLiteral("-QT-"), 5);
}

QString DatabaseManager::generateSaleOrderId()
{
    return nextUniqueSeqId(m_db, QStringLiteral("sale_orders"), QStringLiteral("order_id"),
                           branchNumberingPrefix() + numberingDeviceTag() + QStringLiteral("-SO-"), 5);
}

QString DatabaseManager::generatePurchaseOrderId()
{
    return nextUniqueSeqId(m_db, QStringLiteral("purchase_orders"), QStringLiteral("order_id"),
                           branchNumberingPrefix() + numberingDeviceTag() + QStringLiteral("-POR-"), 5);
}

QString DatabaseManager::generateSaleReturnId()
{
    return nextUniqueSeqId(m_db, QStringLiteral("sale_returns"), QStringLiteral("return_invoice"),
                           branchNumberingPrefix() + numberingDeviceTag() + QStringLiteral("-SR-"), 6);
}

QString DatabaseManager::generatePurchaseReturnId()
{
    return nextUniqueSeqId(m_db, QStringLiteral("purchase_returns"), QStringLiteral("return_invoice"),
                           branchNumberingPrefix() + numberingDeviceTag() + QStringLiteral("-PR-"), 6);
}

QString DatabaseManager::generateAdjustmentNo()
{
    return nextUniqueSeqId(m_db, QStringLiteral("stock_adjustments"), QStringLiteral("adjustment_no"),
                           numberingDeviceTag() + QStringLiteral("-SA-"), 6);
}

QString DatabaseManager::generateTransferNo()
{
    return nextUniqueSeqId(m_db, QStringLiteral("stock_transfers"), QStringLiteral("transfer_no"),
                           numberingDeviceTag() + QStringLiteral("-TRF-"), 5);
}

QString DatabaseManager::generateContractNo()
{
    return nextUniqueSeqId(m_db, QStringLiteral("installment_contracts"), QStringLiteral("contract_no"),
                           numberingDeviceTag() + QStringLiteral("-EMI-") + yearMonthTag() + QLatin1Char('-'), 4);
}

QString DatabaseManager::generateInstallmentReceiptNo()
{
    return nextUniqueSeqId(m_db, QStringLiteral("installment_payments"), QStringLiteral("receipt_no"),
                           numberingDeviceTag() + QStringLiteral("-EMIR-") + yearMonthTag() + QLatin1Char('-'), 4);
}

// Contract and payment ids are sync ids that several devices draw, so they are UUIDs; the
// prefixes stay because the schedule and allocation ids are built from them.
QString DatabaseManager::generateContractId()
{
    return QStringLiteral("IC-") + Ids::newUuid();
}

QString DatabaseManager::generateInstallmentPaymentId()
{
    return QStringLiteral("IP-") + Ids::newUuid();
}

// Item codes, SKUs, supplier ids and job numbers name their record on every device of the
// shop: its identity on the server, and what a pulled copy is matched by. So they carry this
// machine's device code however many branches the business has, as the customers' numbers
// do, and a number given to a record deleted since is not drawn again. Numbers stored in the
// older one-branch forms (no device code) stay as they are, outside every series drawn now.
QString DatabaseManager::generateItemCode()
{
    return RecordNumbers::draw(m_db, QStringLiteral("items"), QStringLiteral("item_code"),
                               QStringLiteral("ITM-") + branchNumberingPrefix() + numberingDeviceTag() + QLatin1Char('-'),
                               5);
}

QString DatabaseManager::generateSku(int categoryId)
{
    QString letters;
    if (categoryId > 0) {
        QSqlQuery q(m_db);
        q.prepare(QStringLiteral("SELECT name FROM categories WHERE id=?"));
        q.addBindValue(categoryId);
        if (q.exec() && q.next())
            letters = lettersAndDigits(q.value(0).toString().trimmed().toUpper()).left(3);
    }
    if (letters.isEmpty())
        letters = QStringLiteral("ITM");
    return RecordNumbers::draw(m_db, QStringLiteral("items"), QStringLiteral("sku"),
                               letters + QLatin1Char('-') + branchNumberingPrefix() + numberingDeviceTag()
                                   + QLatin1Char('-'),
                               4);
}

QString DatabaseManager::generateSupplierId()
{
    return RecordNumbers::draw(m_db, QStringLiteral("suppliers"), QStringLiteral("supplier_id"),
                               RecordNumbers::seriesPrefix(QStringLiteral("SUP")), 4);
}

QString DatabaseManager::generateJobId()
{
    const QString year = QString::number(QDate::currentDate().year());
    return RecordNumbers::draw(m_db, QStringLiteral("jobsheets"), QStringLiteral("job_id"),
                               QStringLiteral("JS-") + year + QLatin1Char('-') + branchNumberingPrefix()
                                   + numberingDeviceTag() + QLatin1Char('-'),
                               5);
}
