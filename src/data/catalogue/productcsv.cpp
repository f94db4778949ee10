/*
 * Imports products from CSV in time-limited slices, and writes the templates and the export.
 * Import::step opens the source, looks through its bytes for the encoding, reads the header and
 * then passes rows to State::runRows, which serves both the check that writes nothing and the
 * writing pass. Unless bad rows are to be skipped, the whole file is checked first and one error
 * refuses it; then it is read again and written, one transaction a slice. State carries the
 * reader, the position, the counts and the errors from one step to the next, and finish sets the
 * result.
 */
#include "data/catalogue/productcsv.h"

#include "core/csvparser.h"
#include "core/csvwriter.h"
#include "data/databasemanager.h"
#include "data/searchbacklog.h"
#include "data/postingreads.h"
#include "data/settings/businessmode.h"
#include "data/slicedjob.h"
#include "data/sync/itemrecordbatch.h"
#include "data/transactionguard.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QSaveFile>
#include <QSqlQuery>
#include <QStringDecoder>
#include <QUrl>

#include <cmath>
#include <optional>

namespace ProductCsv {

namespace {

// The message shows this many errors at most; the result's own list holds them all.
constexpr int kListedErrors = 12;
// Longest text a cell of a product may hold; the name and the SKU are shorter still.
constexpr int kMaxCellLength = 10000;
constexpr int kMaxNameLength = 255;
constexpr int kMaxSkuLength = 100;

// The characters of Windows-1252 at 0x80..0x9F (the rest of the code page is Latin-1);
// the five unused places read as the replacement character. A file saved by a spreadsheet
// here is UTF-8 or, without saying so, Windows-1252: a file with bytes that are not valid
// UTF-8 is read as Windows-1252 instead of turning them into replacement characters.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

QString localPath(const QString& path)
{
    if (path.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return QUrl(path).toLocalFile();
    return path;
}

// Export headers that name a template column under another word.
const QHash<QString, QString>& headerAliases()
{
    // Keys and values are lower case, as readHeader compares them. The export writes Wholesale and
    // Stock, so without these entries an exported file would come back without its wholesale
    // prices and opening stock.
    static const QHash<QString, QString> aliases{
        {QStringLiteral("wholesale"), QStringLiteral("wholesale price")},
        {QStringLiteral("stock"), QStringLiteral("opening stock")},
    };
    return aliases;
}

// The key `success` holds the number of products added, not a yes or no; a refused file gives 0
// there and its reason in `message`.
QVariantMap result(int added, int updated, int failed, const QString& message, const QStringList& errors = {})
{
    return {{QStringLiteral("success"), added},
            {QStringLiteral("updated"), updated},
            {QStringLiteral("failed"), failed},
            {QStringLiteral("message"), message},
            {QStringLiteral("errors"), errors}};
}

// With 30 errors the text ends with the first 12; with none the message stays as it was.
QString withErrors(QString message, const QStringList& errors)
{
    if (!errors.isEmpty())
        message += QStringLiteral("\n\n") + errors.mid(0, kListedErrors).join(QLatin1Char('\n'));
    return message;
}

// One record read by column name. It keeps references to the column map and the record, so both
// must outlive it; runRows makes a new one for each row.
class Row
{
public:
    Row(const QHash<QString, int>& columns, const Csv::Record& record) : m_columns(columns), m_record(record) {}

    bool hasColumn(const QString& key) const { return m_columns.contains(key); }
    // The key is the lower-case header. A column the header lacks and a row too short to reach it
    // both read as empty text, so callers that must tell a missing column from an empty cell ask
    // hasColumn as well.
    QString value(const QString& key) const
    {
        const int i = m_columns.value(key, -1);
        if (i < 0 || i >= m_record.cells.size())
            return QString();
        return CsvWriter::restoreText(clean(m_record.cells.at(i)));
    }
    // The cell holds something: an empty cell or a missing column keeps a stored value.
    bool given(const QString& key) const { return !value(key).isEmpty(); }
    int line() const { return m_record.line; }

private:
    const QHash<QString, int>& m_columns;
    const Csv::Record& m_record;
};

// The header as the template spells it, for messages.
QString columnTitle(const QString& key)
{
    // Both templates are searched because some keys stand in one only: "mrp" is found in the
    // pharmacy's and gives "MRP". A key in neither is returned unchanged.
    for (const QStringList& columns : {templateColumns(), pharmacyTemplateColumns()}) {
        for (const QString& title : columns) {
            if (title.toLower() == key)
                return title;
        }
    }
    return key;
}

// Holds the one writer that setMedicineWriter installs. Until then it is empty, and runRows
// refuses medicine rows instead of calling it.
ProductCsv::MedicineWriter& installedMedicineWriter()
{
    static ProductCsv::MedicineWriter writer;
    return writer;
}

// The columns only a medicine has, as the import reads them (lower case).
const QStringList& medicineColumns()
{
    // Worked out once as the pharmacy's titles that the general template lacks: "Generic" and
    // "Batch No" are kept, "Name" and "Brand" are not. A title added to the pharmacy's template
    // alone therefore reaches the medicine writer without a change here.
    static const QStringList columns = [] {
        QStringList keys;
        for (const QString& title : pharmacyTemplateColumns()) {
            if (!templateColumns().contains(title))
                keys << title.toLower();
        }
        return keys;
    }();
    return columns;
}

// How a business that sells medicine writes a row's type: a pharmacy writes every product
// as a medicine, as its product form does; a hybrid shop a row typed so. Empty when the
// type is refused (`why` then says so).
QString medicineShopType(Pharmacy::BusinessMode mode, const QString& typed, QString* why)
{
    // In a pharmacy an empty type, "product" and "medicine" all give Medicine, and "Service" is
    // refused. In a hybrid shop an empty type gives Product and "menu" gives Menu, in the spelling
    // that is stored.
    const QString t = typed.trimmed();
    const bool medicine = t.compare(QLatin1String("Medicine"), Qt::CaseInsensitive) == 0;
    if (mode == Pharmacy::Pharmacy) {
        if (t.isEmpty() || medicine || t.compare(QLatin1String("Product"), Qt::CaseInsensitive) == 0)
            return QStringLiteral("Medicine");
        *why = QStringLiteral("Type must be Medicine in a pharmacy.");
        return {};
    }
    if (medicine)
        return QStringLiteral("Medicine");
    for (const char* other : {"Product", "Service", "Menu"}) {
        // An empty type matches in the first turn of the loop, so Product must stay among the
        // names even if others are added.
        if (t.isEmpty() && QLatin1String(other) == QLatin1String("Product"))
            return QStringLiteral("Product");
        if (t.compare(QLatin1String(other), Qt::CaseInsensitive) == 0)
            return QLatin1String(other);
    }
    *why = QStringLiteral("Type must be Medicine, Product, Service or Menu.");
    return {};
}

// Reads a figure in the C locale, whatever the system's language: "12.5" is taken, while "1,200"
// is refused because group separators are rejected. Infinity and NaN parse as doubles, so they are
// refused by a test of their own. `out` is written only on success.
bool readNumber(const QString& text, double* out)
{
    static const QLocale plain = [] {
        QLocale c = QLocale::c();
        c.setNumberOptions(QLocale::RejectGroupSeparator);
        return c;
    }();
    bool ok = false;
    const double v = plain.toDouble(text, &ok);
    if (!ok || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

// What makes a row's text unusable, or empty: a NUL character (no product text holds one),
// a cell past kMaxCellLength, or cells with content beyond the header's columns.
QString textProblem(const Csv::Record& record, qsizetype columns)
{
    // The raw cells are tested, before any trimming. With a header of 18 columns, a row of 20
    // cells passes when the last two are blank. Text in the 19th cell is refused, since an
    // unquoted comma, as in 1,200, pushes each later value one column to the right.
    for (qsizetype i = 0; i < record.cells.size(); ++i) {
        const QString& cell = record.cells.at(i);
        if (i >= columns && !cell.trimmed().isEmpty())
            return QStringLiteral("The row has %1 cells but the header names only %2 columns.")
                .arg(record.cells.size())
                .arg(columns);
        if (cell.contains(QChar(0)))
            return QStringLiteral("Cell %1 contains a NUL character.").arg(i + 1);
        if (cell.size() > kMaxCellLength)
            return QStringLiteral("Cell %1 is longer than %2 characters.").arg(i + 1).arg(kMaxCellLength);
    }
    return {};
}

} // namespace

// runRows looks these titles up in lower case as literal keys, so a title renamed here must be
// renamed there too, or its column is no longer read. The sample rows of templateText follow this
// order.
QStringList templateColumns()
{
    return {QStringLiteral("Name"),          QStringLiteral("SKU"),          QStringLiteral("Model"),
            QStringLiteral("Type"),          QStringLiteral("Category"),     QStringLiteral("Brand"),
            QStringLiteral("Unit"),          QStringLiteral("Purchase Price"), QStringLiteral("Sale Price"),
            QStringLiteral("Wholesale Price"), QStringLiteral("Opening Stock"), QStringLiteral("Min Stock"),
            QStringLiteral("Location"),      QStringLiteral("Active"),       QStringLiteral("Track Serial"),
            QStringLiteral("Warranty"),      QStringLiteral("Serial Numbers"), QStringLiteral("Description")};
}

// The text opens with a byte order mark, by which spreadsheets recognise UTF-8; clean takes it off
// again when the file is imported. Each sample row has 18 cells, one for each title.
QString templateText()
{
    const QString crlf = QStringLiteral("\r\n");
    return QString(QChar(0xFEFF)) + templateColumns().join(QLatin1Char(',')) + crlf
        + QStringLiteral("USB Cable,,1m USB Cable,Product,Accessories,Generic,Pcs,50,100,85,10,2,Shelf A,Yes,No,,,") + crlf
        + QStringLiteral("Phone Repair,,,Service,,,,0,500,0,0,0,,Yes,No,,,Basic repair service") + crlf;
}

// The sample rows below follow this order. medicineColumns compares these titles with
// templateColumns by exact spelling, so a shared column must be written alike in both.
QStringList pharmacyTemplateColumns()
{
    return {QStringLiteral("Name"),         QStringLiteral("SKU"),           QStringLiteral("Type"),
            QStringLiteral("Generic"),      QStringLiteral("Strength"),      QStringLiteral("Dosage Form"),
            QStringLiteral("Manufacturer"), QStringLiteral("Category"),      QStringLiteral("Brand"),
            QStringLiteral("Unit"),         QStringLiteral("Purchase Price"), QStringLiteral("Sale Price"),
            QStringLiteral("Wholesale Price"), QStringLiteral("MRP"),        QStringLiteral("Opening Stock"),
            QStringLiteral("Batch No"),     QStringLiteral("Expiry Date"),   QStringLiteral("Mfg Date"),
            QStringLiteral("Min Stock"),    QStringLiteral("Location"),      QStringLiteral("Prescription"),
            QStringLiteral("Antibiotic"),   QStringLiteral("Controlled"),    QStringLiteral("Active"),
            QStringLiteral("Description")};
}

QString pharmacyTemplateText()
{
    // The first sample has an opening stock of 200 and so names a batch and an expiry date; the
    // second has 0 and leaves them empty. runRows holds new medicines to the same rule.
    const QString crlf = QStringLiteral("\r\n");
    return QString(QChar(0xFEFF)) + pharmacyTemplateColumns().join(QLatin1Char(',')) + crlf
        + QStringLiteral("Napa 500 mg Tablet,,Medicine,Paracetamol,500 mg,Tablet,Beximco Pharmaceuticals,Analgesic,Napa,"
                         "Tablet,0.8,1.2,1.1,1.2,200,NAP-2501,2027-06-30,2025-07-01,50,Rack A,No,No,No,Yes,")
        + crlf
        + QStringLiteral("Azithrocin 500 mg Tablet,,Medicine,Azithromycin,500 mg,Tablet,Beximco Pharmaceuticals,"
                         "Antibiotic,Azithrocin,Tablet,30,35,33,35,0,,,,10,Rack C,Yes,Yes,No,Yes,"
                         "No opening stock: no batch needed")
        + crlf;
}

QString writeTemplate(const QString& path)
{
    const QString file = localPath(path);
    if (file.trimmed().isEmpty())
        return QStringLiteral("No output path selected.");
    // Written whole or not at all: a failed write leaves whatever the file held.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return out.errorString();
    // The shop's mode picks the template, as it also decides in runRows whether a row may be a
    // medicine.
    const bool pharmacy = Pharmacy::hasPharmacyFeatures(Pharmacy::businessMode(DatabaseManager::instance().database()));
    const QByteArray bytes = (pharmacy ? pharmacyTemplateText() : templateText()).toUtf8();
    if (out.write(bytes) != bytes.size() || !out.commit())
        return out.errorString();
    return QString();
}

// Replaces the writer installed before. An import fetches it anew for each medicine row, so the
// change counts from the next row on.
void setMedicineWriter(MedicineWriter writer)
{
    installedMedicineWriter() = std::move(writer);
}

// U+FEFF is removed wherever it stands, because trimming does not take it for a space. Left in the
// first header cell it would make "name" a different key, and the file would be refused for
// lacking its Name column.
QString clean(QString s)
{
    s = s.trimmed();
    s.remove(QChar(0xFEFF));
    return s;
}

// Finds the entry by name without regard to case, and for units by short name too, so "pcs" finds
// a unit whose short name is Pcs. Returns 0 for an empty name, a table not in the list, no match
// or a failed read. By default SQLite's lower() folds ASCII letters only.
int masterId(const QString& table, const QString& name)
{
    static const QStringList allowed{QStringLiteral("categories"), QStringLiteral("brands"), QStringLiteral("units"),
                                     QStringLiteral("warranties")};
    const QString n = name.trimmed();
    if (!allowed.contains(table) || n.isEmpty())
        return 0;
    QSqlQuery q(DatabaseManager::instance().database());
    if (table == QLatin1String("units")) {
        q.prepare(QStringLiteral("SELECT id FROM units WHERE lower(name)=lower(?) "
                                 "OR lower(COALESCE(short_name,''))=lower(?) LIMIT 1"));
        q.addBindValue(n);
        q.addBindValue(n);
    } else {
        // The table name comes from the fixed list above, never from the file.
        q.prepare(QStringLiteral("SELECT id FROM %1 WHERE lower(name)=lower(?) LIMIT 1").arg(table));
        q.addBindValue(n);
    }
    if (!q.exec() || !q.next())
        return 0;
    return q.value(0).toInt();
}

namespace {

// A product an earlier row of the file adds, to the check that writes nothing.
constexpr int kPlannedProduct = 1 << 30;
// The file is read this much at a time.
constexpr qint64 kReadBlock = 256 * 1024;

// The bytes at the end of `bytes` that begin a UTF-8 sequence the block does not finish:
// they are read again with the next block.
int unfinishedUtf8(const QByteArray& bytes)
{
    // Looks back over at most three bytes for the one that begins the last sequence. A block
    // ending in E2 82 returns 2, because E2 announces three bytes and two are there; ending in E2
    // 82 AC it returns 0. Three continuation bytes in a row also give 0, as they can only close a
    // full four-byte sequence.
    const qsizetype n = bytes.size();
    for (int back = 1; back <= 3 && back <= n; ++back) {
        const auto b = static_cast<unsigned char>(bytes.at(n - back));
        if ((b & 0xC0) == 0x80)
            continue;                 // a continuation byte: look further back
        const int length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

// Each byte gives one character, so a block can be cut anywhere without carrying bytes over. 0x80
// takes the table's first entry, U+20AC, and 0xE9 stays U+00E9.
QString cp1252Text(const QByteArray& bytes)
{
    QString latin;
    latin.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        latin.append(b >= 0x80 && b < 0xA0 ? QChar(kCp1252High[b - 0x80]) : QChar(b));
    }
    return latin;
}

} // namespace

// What an import keeps between steps. It starts in Checking, or in Writing when bad rows are
// skipped, and ends in Done through finish alone.
struct Import::State
{
    ImportOptions options;
    QString path;  // empty: the import reads `text`
    QString text;
    QFile file;
    // In bytes for a file and in characters for a text; `read` uses the same unit, and permille
    // divides one by the other.
    qint64 size = 0;
    qint64 read = 0;
    QByteArray carried;   // the start of a UTF-8 sequence the last block cut
    bool opened = false;
    bool utf8 = true;     // known once the file was looked through
    bool sniffed = false;
    Csv::Reader reader;
    Phase phase = Phase::Checking;
    bool headerRead = false;
    QStringList header;
    QHash<QString, int> columns;
    std::optional<Csv::Record> pending; // the first row, read with the header
    // Rows with content in the current pass, refused ones included; restart sets it back to 0 for
    // the second pass.
    int rows = 0;
    int lastLine = 0;
    int sliceLine = 0; // the first line of the slice under way
    // Both totals grow only after a slice is committed, so they never include rows that were
    // rolled back.
    int added = 0;
    int updated = 0;
    int planned = 0;
    // One entry for each refused row: its size is taken as the number of failed rows.
    QStringList errors;
    QSet<QString> plannedSkus;
    QVariantMap result;
    bool refusedByCheck = false;

    bool plan(const QString& sku)
    {
        if (!sku.isEmpty())
            plannedSkus.insert(sku);
        ++planned;
        return true;
    }
    // Ends the import for good: step and stop do nothing once the phase is Done. The member
    // `result` hides the function of that name, which is why callers in this class write
    // ProductCsv::result.
    void finish(const QVariantMap& r)
    {
        result = r;
        phase = Phase::Done;
        file.close();
    }
    bool openSource();
    bool sniff(const QElapsedTimer& clock, int budgetMs);
    void restart();
    bool nextRecord(Csv::Record* record);
    bool readHeader();
    // `added` and `updated` are the slice's own counts and hide the members of the same names;
    // step adds them to the totals after the commit.
    bool runRows(bool dry, const QElapsedTimer& clock, int budgetMs, int& added, int& updated);
};

// The file is looked through once before its rows are read: a file with any byte that is
// not UTF-8 is read as Windows-1252 throughout.
bool Import::State::openSource()
{
    // A text is already decoded, so there is nothing to look through, and restart hands it to the
    // reader whole.
    if (path.isEmpty()) {
        size = text.size();
        sniffed = true;
        opened = true;
        restart();
        return true;
    }
    file.setFileName(localPath(path));
    if (!file.open(QIODevice::ReadOnly)) {
        finish(ProductCsv::result(0, 0, 0, QStringLiteral("Cannot open CSV file: ") + file.errorString()));
        return false;
    }
    size = file.size();
    opened = true;
    return true;
}

// Returns false when the budget is spent before the end of the file. The file position and the
// carried bytes stay as they are, and the next step goes on from there.
bool Import::State::sniff(const QElapsedTimer& clock, int budgetMs)
{
    while (!sniffed) {
        QByteArray block = carried + file.read(kReadBlock);
        const bool last = file.atEnd();
        // The last block carries nothing over, so a sequence cut short by the end of the file is
        // decoded as it is, counts as an error and makes the file Windows-1252.
        carried = last ? QByteArray() : block.right(unfinishedUtf8(block));
        block.chop(carried.size());
        // A decoder without state is enough because the cut sequence was taken off the block;
        // otherwise a character split between two blocks would look like invalid UTF-8.
        QStringDecoder utf8Decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        const QString ignored = utf8Decoder.decode(block);
        Q_UNUSED(ignored);
        if (utf8Decoder.hasError())
            utf8 = false;
        // One invalid byte settles the encoding, so the rest is not looked through. restart must
        // follow, since the file position now stands past the rows.
        if (last || !utf8) {
            sniffed = true;
            restart();
            return true;
        }
        if (clock.elapsed() >= budgetMs)
            return false;
    }
    return true;
}

// Goes back to the first record, for the first pass after the look-through and for the writing
// pass after the check. The encoding, the errors and the planned SKUs stay; step clears the SKUs
// itself. A text is fed and finished at once, so nextRecord never turns to the file for it.
void Import::State::restart()
{
    reader = Csv::Reader();
    read = 0;
    carried.clear();
    rows = 0;
    headerRead = false;
    pending.reset();
    if (path.isEmpty()) {
        reader.feed(text);
        reader.finish();
        read = size;
    } else {
        file.seek(0);
    }
}

// Gives the next record, reading blocks until the reader has a whole one; a quoted cell may run
// over several blocks. Returns false only at the end of the source.
bool Import::State::nextRecord(Csv::Record* record)
{
    // The first product row was taken from the reader along with the header and must come out
    // before any other.
    if (pending) {
        *record = std::move(*pending);
        pending.reset();
        return true;
    }
    for (;;) {
        if (reader.next(record)) {
            lastLine = record->line;
            return true;
        }
        if (reader.atEnd())
            return false;
        QByteArray block = carried + file.read(kReadBlock);
        const bool last = file.atEnd();
        // Counts what was read from the file, not the rows handled, so progress moves in blocks: a
        // file of 100 KB stands at its end after the first one.
        read = file.pos();
        if (utf8) {
            // The same cut as in sniff, so that each block handed to the decoder ends on a whole
            // character. For Windows-1252 `carried` stays empty from restart on.
            carried = last ? QByteArray() : block.right(unfinishedUtf8(block));
            block.chop(carried.size());
            QStringDecoder utf8Decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
            reader.feed(utf8Decoder.decode(block));
        } else {
            reader.feed(cp1252Text(block));
        }
        if (last)
            reader.finish();
    }
}

// The header row and the first product row; false when the import ends with the file's
// own refusal.
bool Import::State::readHeader()
{
    headerRead = true;
    // Skips blank records, so empty lines above the header or between it and the first row do no
    // harm.
    const auto nextFilled = [this](Csv::Record* record) {
        do {
            if (!nextRecord(record))
                return false;
        } while (Csv::isBlank(*record));
        return true;
    };
    Csv::Record first;
    Csv::Record row;
    if (!nextFilled(&first) || !nextFilled(&row)) {
        finish(ProductCsv::result(0, 0, 0, QStringLiteral("CSV has no product rows.")));
        return false;
    }
    // Kept for nextRecord; without this the first product would be lost.
    pending = std::move(row);

    columns.clear();
    header = first.cells;
    // Titles are compared without case, outer spaces or a byte order mark. When a title stands
    // twice the first column counts, and a column with an empty title has no key, though it still
    // counts towards the header's width in textProblem.
    for (int i = 0; i < header.size(); ++i) {
        const QString key = clean(header.at(i)).toLower();
        if (!key.isEmpty() && !columns.contains(key))
            columns.insert(key, i);
    }
    // An alias adds the template's key beside the export's. A file that has both Stock and Opening
    // Stock keeps its own Opening Stock column.
    for (auto it = headerAliases().cbegin(); it != headerAliases().cend(); ++it) {
        if (columns.contains(it.key()) && !columns.contains(it.value()))
            columns.insert(it.value(), columns.value(it.key()));
    }
    // SKU is what ties a row to a stored product. Its cells may be empty, but a file without the
    // column is refused before any row is read.
    if (!columns.contains(QStringLiteral("name")) || !columns.contains(QStringLiteral("sku"))) {
        finish(ProductCsv::result(0, 0, 0,
                                  QStringLiteral("Required columns Name and SKU were not found. Download the Sample "
                                                 "Product CSV and keep its column headers unchanged.")));
        return false;
    }
    return true;
}

// The rows of one slice, until its budget is spent (one row at least); false once the file
// has no more.
bool Import::State::runRows(bool dry, const QElapsedTimer& clock, int budgetMs, int& added, int& updated)
{
    DatabaseManager& db = DatabaseManager::instance();
    // A business that sells medicine writes its rows as its product form does.
    const Pharmacy::BusinessMode mode = Pharmacy::businessMode(db.database());
    const bool medicineShop = Pharmacy::hasPharmacyFeatures(mode);
    // Prepared once for the slice and run again for each row that has a SKU.
    QSqlQuery lookup(db.database());
    lookup.prepare(QStringLiteral("SELECT id FROM items WHERE sku=?"));
    Csv::Record record;
    int done = 0;
    bool more = true;
    // The first turn ignores the clock, so a step whose budget went on opening the file still
    // moves forward. When time runs out nextRecord is not called, and `more` stays true; it turns
    // false only at the end of the file.
    while ((done == 0 || clock.elapsed() < budgetMs) && (more = nextRecord(&record))) {
        // If the commit of the slice fails, this is the line the message gives as the first one
        // not imported.
        if (done++ == 0)
            sliceLine = record.line;
        if (Csv::isBlank(record))
            continue;
        ++rows;
        const Row row(columns, record);
        const int line = record.line;
        // Each path that refuses a row calls this once and then leaves the row. A second entry for
        // the same row would make the count of failed rows too high.
        auto refuse = [&](const QString& column, const QString& text) {
            errors << (column.isEmpty() ? QStringLiteral("Line %1: %2").arg(line).arg(text)
                                        : QStringLiteral("Line %1, column %2: %3").arg(line).arg(column, text));
        };
        if (record.unclosedQuote) {
            refuse(QString(), QStringLiteral("A quoted cell is not closed."));
            continue;
        }
        // Both are read before the record is tested, but nothing uses them until textProblem has
        // passed the row.
        const QString name = row.value(QStringLiteral("name"));
        const QString sku = row.value(QStringLiteral("sku"));
        if (const QString problem = textProblem(record, header.size()); !problem.isEmpty()) {
            refuse(QString(), problem);
            continue;
        }
        // A row with neither is passed over without an error, even when other cells hold text; it
        // counts as neither added nor failed.
        if (name.isEmpty() && sku.isEmpty())
            continue;
        if (name.isEmpty()) {
            refuse(QStringLiteral("Name"), QStringLiteral("Name is required."));
            continue;
        }
        if (name.size() > kMaxNameLength || sku.size() > kMaxSkuLength) {
            const bool longName = name.size() > kMaxNameLength;
            refuse(longName ? QStringLiteral("Name") : QStringLiteral("SKU"),
                   QStringLiteral("%1 is longer than %2 characters.")
                       .arg(longName ? QStringLiteral("Name") : QStringLiteral("SKU"))
                       .arg(longName ? kMaxNameLength : kMaxSkuLength));
            continue;
        }

        // A row without a SKU cannot be matched to a stored product, so it stays 0 and the row is
        // an addition.
        int existingId = 0;
        if (!sku.isEmpty()) {
            lookup.addBindValue(sku);
            if (lookup.exec() && lookup.next())
                existingId = lookup.value(0).toInt();
            // Ends the read before the row is written, and keeps the prepared statement for the
            // next row.
            lookup.finish();
            // A check writes nothing: a SKU an earlier row of the file adds is updated by this one.
            if (existingId <= 0 && dry && plannedSkus.contains(sku))
                existingId = kPlannedProduct;
        }
        const bool update = existingId > 0;
        // Permissions are tested row by row, because only the lookup tells whether a row adds or
        // updates. A user who may only add can still import the new products of a mixed file when
        // bad rows are skipped.
        if (update && !options.mayUpdate) {
            refuse(QString(), QStringLiteral("You do not have permission to edit products (SKU %1).").arg(sku));
            continue;
        }
        if (!update && !options.mayAdd) {
            refuse(QString(), QStringLiteral("You do not have permission to add products."));
            continue;
        }

        QVariantMap rec{{QStringLiteral("name"), name}};
        if (!sku.isEmpty())
            rec.insert(QStringLiteral("sku"), sku);
        // A new product takes every column; an update only the cells that hold a value.
        auto take = [&](const QString& key) { return !update || row.given(key); };

        // A column missing from the file is left out of the record even for a new product. Barcode
        // stands in neither template but is read when the header names it.
        for (const char* key : {"model", "location", "description", "barcode"}) {
            const QString k = QLatin1String(key);
            if (row.hasColumn(k) && take(k))
                rec.insert(k, row.value(k));
        }

        // `medicine` decides below whether the row has a second part to write. A type given, or a
        // new product, settles it from the file; an update with an empty type in a shop that sells
        // medicine asks the stored product.
        QString type = row.value(QStringLiteral("type"));
        bool medicine = false;
        if (medicineShop && (!type.isEmpty() || !update)) {
            QString why;
            const QString stored = medicineShopType(mode, type, &why);
            if (stored.isEmpty()) {
                refuse(QStringLiteral("Type"), why);
                continue;
            }
            rec.insert(QStringLiteral("item_type"), stored);
            medicine = stored == QLatin1String("Medicine");
        } else if (medicineShop) {
            const QVariant stored = db.getItem(existingId, false).value(QStringLiteral("item_type"));
            medicine = stored.toString() == QLatin1String("Medicine");
        } else if (!type.isEmpty() || !update) {
            if (type.isEmpty())
                type = QStringLiteral("Product");
            // The type is stored in this spelling whatever case the file uses: "service" becomes
            // Service.
            const QStringList types{QStringLiteral("Product"), QStringLiteral("Service"), QStringLiteral("Menu")};
            QString stored;
            for (const QString& t : types) {
                if (t.compare(type, Qt::CaseInsensitive) == 0)
                    stored = t;
            }
            if (stored.isEmpty()) {
                refuse(QStringLiteral("Type"), QStringLiteral("Type must be Product, Service or Menu."));
                continue;
            }
            rec.insert(QStringLiteral("item_type"), stored);
        }

        const struct { const char* column; const char* table; const char* key; } masters[] = {
            {"category", "categories", "category_id"},
            {"brand", "brands", "brand_id"},
            {"unit", "units", "unit_id"},
            {"warranty", "warranties", "warranty_id"},
        };
        // An unknown name is not an error: the id is then 0. The check puts 0 without looking,
        // since its record is not written. For a new product this also happens when the column is
        // missing, while an update keeps its stored entry unless the cell holds a name.
        for (const auto& m : masters) {
            const QString column = QLatin1String(m.column);
            if (take(column))
                rec.insert(QLatin1String(m.key), dry ? 0 : masterId(QLatin1String(m.table), row.value(column)));
        }

        bool numbersOk = true;
        double opening = 0;
        const struct { const char* column; const char* key; } numbers[] = {
            {"purchase price", "purchase_price"}, {"sale price", "sale_price"},
            {"wholesale price", "wholesale_price"}, {"min stock", "min_stock"}, {"opening stock", nullptr},
        };
        // An empty price or minimum stock is 0 for a new product and is left out of an update, so
        // the stored figure stays. Opening stock has no key because it goes into `opening`. An
        // update has its figure checked like the others but does not use it, so importing a file
        // again does not add stock.
        for (const auto& num : numbers) {
            const QString column = QLatin1String(num.column);
            if (!row.given(column)) {
                if (!update && num.key)
                    rec.insert(QLatin1String(num.key), 0.0);
                continue;
            }
            double v = 0;
            if (!readNumber(row.value(column), &v)) {
                refuse(columnTitle(column), QStringLiteral("\"%1\" is not a number.").arg(row.value(column)));
                numbersOk = false;
                break;
            }
            // A price or a quantity below zero is a mistake in the file, never a value to
            // store or to quietly turn into another.
            if (v < 0 || v > kMaxFigure) {
                refuse(columnTitle(column), v < 0 ? QStringLiteral("%1 cannot be negative.").arg(columnTitle(column))
                                                  : QStringLiteral("%1 cannot be more than %2.")
                                                        .arg(columnTitle(column))
                                                        .arg(QLocale::c().toString(kMaxFigure, 'f', 0)));
                numbersOk = false;
                break;
            }
            if (num.key)
                rec.insert(QLatin1String(num.key), v);
            else
                opening = v;
        }
        if (!numbersOk)
            continue;

        // The two switches lean opposite ways: any text but No makes a product active, and only
        // Yes turns serial tracking on. A new product with both cells empty is therefore active
        // and untracked.
        if (take(QStringLiteral("active")))
            rec.insert(QStringLiteral("is_active"),
                       row.value(QStringLiteral("active")).compare(QLatin1String("No"), Qt::CaseInsensitive) == 0 ? 0 : 1);
        if (take(QStringLiteral("track serial")))
            rec.insert(QStringLiteral("track_serial"),
                       row.value(QStringLiteral("track serial")).compare(QLatin1String("Yes"), Qt::CaseInsensitive) == 0
                           ? 1 : 0);

        // Commas, semicolons and line breaks all separate, and empty pieces are dropped: "S1,
        // S2;;S3" gives three serials. Only a new product uses them; the update below does not
        // pass them on.
        QStringList serials;
        const QString serialText = row.value(QStringLiteral("serial numbers"));
        if (!serialText.isEmpty()) {
            for (const QString& piece : serialText.split(QRegularExpression(QStringLiteral("[,;\\r\\n]")))) {
                if (!piece.trimmed().isEmpty())
                    serials << piece.trimmed();
            }
        }

        MedicineRow medicineRow;
        if (medicine) {
            // A medicine has no models, serials or warranty; its batch holds its opening stock.
            rec.remove(QStringLiteral("model"));
            // Set on updates too, whatever the Track Serial cell says, and it must come after that
            // cell was taken.
            rec.insert(QStringLiteral("track_serial"), 0);
            serials.clear();
            // Only columns that are in the file get an entry, so the writer can tell a missing
            // column from an empty cell. Brand is added by hand because both templates have it, so
            // medicineColumns leaves it out.
            for (const QString& key : medicineColumns() + QStringList{QStringLiteral("brand")}) {
                if (row.hasColumn(key))
                    medicineRow.cells.insert(key, row.value(key));
            }
            // The MRP is a price as the others are: a figure beyond the largest (or written so
            // that it reads as another) is refused with its column.
            if (double mrp = 0; row.given(QStringLiteral("mrp"))
                && (!readNumber(row.value(QStringLiteral("mrp")), &mrp) || mrp < 0 || mrp > kMaxFigure)) {
                refuse(columnTitle(QStringLiteral("mrp")),
                       QStringLiteral("\"%1\" is not a price.").arg(row.value(QStringLiteral("mrp"))));
                continue;
            }
            // Asked of new products only, as an update takes no opening stock. A medicine with an
            // opening stock of 0 needs neither cell.
            if (!update && opening > 0
                && (row.value(QStringLiteral("batch no")).isEmpty() || row.value(QStringLiteral("expiry date")).isEmpty())) {
                refuse(QStringLiteral("Batch No"),
                       QStringLiteral("Batch No and Expiry Date are required for the opening stock of a medicine."));
                continue;
            }
            // Tested in the check as well, so a file with medicines is refused before any of it is
            // written.
            if (!installedMedicineWriter()) {
                refuse(QString(), QStringLiteral("Medicines cannot be imported: the pharmacy module is not available."));
                continue;
            }
        }
        // A medicine's product and its medicine side are one write: the row's savepoint.
        std::optional<TransactionGuard> rowWrite;
        // Opened before the product is written, so that the product lies inside it. Other rows
        // need no guard here, since they have no second write.
        if (medicine && !dry)
            rowWrite.emplace(db.database(), QStringLiteral("product_csv_row"));
        // Writes the medicine side once the product has its id, then commits the row. For other
        // products it returns true, so both branches below can call it without asking. On an
        // update the opening quantity is 0. If the writer fails without a text, the guard's error
        // is used.
        const auto writeMedicine = [&](int itemId, bool added, QString* err) {
            if (!medicine)
                return true;
            medicineRow.itemId = itemId;
            medicineRow.added = added;
            medicineRow.openingQty = added ? opening : 0.0;
            medicineRow.openingCost = rec.value(QStringLiteral("purchase_price")).toDouble();
            if (!rowWrite->isActive() || !installedMedicineWriter()(medicineRow, err)) {
                if (err && err->isEmpty())
                    *err = rowWrite->error();
                return false;
            }
            if (rowWrite->commit())
                return true;
            if (err)
                *err = rowWrite->error();
            return false;
        };

        if (update) {
            QString err;
            // The medicine side runs only after the product was updated, and a check counts the
            // row without reaching either write.
            if (dry || (db.updateItem(existingId, rec, &err) && writeMedicine(existingId, false, &err)))
                ++updated;
            else
                refuse(QString(), QStringLiteral("SKU %1: %2").arg(sku, err.isEmpty()
                                                                         ? QStringLiteral("The product was not updated.")
                                                                         : err));
            continue;
        }

        const QString storedType = rec.value(QStringLiteral("item_type")).toString();
        const bool tracked = rec.value(QStringLiteral("track_serial")).toInt() == 1
                             && storedType != QLatin1String("Service") && storedType != QLatin1String("Menu");
        // With tracking on, an opening stock of 2.5 gives 2 here and is refused because the two
        // differ; 3 gives 3 and then needs exactly three serials.
        const qlonglong whole = qlonglong(std::floor(opening));
        // Each unit of a serial-tracked product is one serial number: there is no half unit.
        if (tracked && opening != double(whole)) {
            refuse(QStringLiteral("Opening Stock"),
                   QStringLiteral("Opening Stock of a product with serial numbers must be a whole number."));
            continue;
        }
        if (tracked && opening > 0 && serials.size() != whole) {
            refuse(QStringLiteral("Serial Numbers"),
                   QStringLiteral("Serial Numbers must contain exactly %1 serial(s), separated by commas.").arg(whole));
            continue;
        }
        // A service or a menu holds no stock, so its opening stock and serials are dropped without
        // an error. The serial checks above leave these types out for the same reason.
        if (storedType == QLatin1String("Service") || storedType == QLatin1String("Menu")) {
            opening = 0;
            rec.insert(QStringLiteral("track_serial"), 0);
            serials.clear();
        }
        rec.insert(QStringLiteral("opening_qty"), opening);
        rec.insert(QStringLiteral("opening_cost"), rec.value(QStringLiteral("purchase_price")).toDouble());
        // Made only when writing, after the category was looked up, because the number is asked
        // for by category id. From here on an error message shows the new SKU instead of an empty
        // one.
        if (sku.isEmpty() && !dry)
            rec.insert(QStringLiteral("sku"), db.generateSku(rec.value(QStringLiteral("category_id")).toInt()));
        QString err;
        const auto write = [&] {
            const int itemId = db.addItem(rec, serials, &err);
            return itemId > 0 && writeMedicine(itemId, true, &err);
        };
        // In the check the SKU is only noted; otherwise the product is written, and `err` keeps
        // the reason if either of its parts fails.
        if (dry ? plan(sku) : write())
            ++added;
        else
            refuse(QString(), QStringLiteral("SKU %1: %2").arg(rec.value(QStringLiteral("sku")).toString(),
                                                               err.isEmpty() ? QStringLiteral("The product was not added.")
                                                                             : err));
    }
    return more;
}

Import::Import()
    : d(std::make_unique<State>())
{
}

Import::Import(const QString& path, const ImportOptions& options)
    : Import()
{
    // An empty path would mark the import as one of a text. The current directory stands in for
    // it, so that openSource tries to open it as a file and reports the failure.
    d->path = path.isEmpty() ? QStringLiteral(".") : path;
    d->options = options;
    // Skipping bad rows needs no check first: good rows are written as they come, and the others
    // are listed at the end.
    d->phase = options.skipBadRows ? Phase::Writing : Phase::Checking;
}

std::unique_ptr<Import> Import::fromText(const QString& text, const ImportOptions& options)
{
    std::unique_ptr<Import> import(new Import);
    import->d->text = text;
    import->d->options = options;
    import->d->phase = options.skipBadRows ? Phase::Writing : Phase::Checking;
    return import;
}

// Defined here, where State is complete, as the destructor of a unique_ptr to it requires.
Import::~Import() = default;

Import::Phase Import::phase() const
{
    return d->phase;
}

int Import::rowsRead() const
{
    return d->rows;
}

// With half of the file read, `pass` is 500: that gives 250 in the check, 750 in the writing pass,
// and 500 when there is no check. While the encoding is looked for it stays at 0.
int Import::permille() const
{
    if (d->phase == Phase::Done)
        return 1000;
    // Capped, as a file that grows during the import can be read past the size noted at its
    // opening.
    const int pass = d->size > 0 ? int(std::min<qint64>(1000, d->read * 1000 / d->size)) : 0;
    // With a check first, the check is the first half of the way.
    if (d->options.skipBadRows)
        return pass;
    return d->phase == Phase::Checking ? pass / 2 : 500 + pass / 2;
}

QVariantMap Import::result() const
{
    return d->result;
}

bool Import::refusedByCheck() const
{
    return d->refusedByCheck;
}

// In the check nothing has been written, so the result is all zeros. In the writing pass the
// committed slices stay, and the result names their counts and the line from which rows are
// missing. A finished import keeps its result.
void Import::stop(bool branchChanged)
{
    if (d->phase == Phase::Done)
        return;
    if (d->phase == Phase::Checking) {
        d->finish(ProductCsv::result(0, 0, 0,
                                     branchChanged ? QStringLiteral("Nothing was imported: the branch changed while "
                                                                    "the file was checked.")
                                                   : QStringLiteral("Import cancelled. Nothing was imported.")));
        return;
    }
    stopWith(branchChanged ? QStringLiteral("Import stopped: the branch changed while it ran.")
                           : QStringLiteral("Import cancelled."),
             d->lastLine + 1);
}

// Does one slice of work; true asks for another call, false means that the result is ready. The
// clock starts before the file is opened, so opening, looking through and the rows share one
// budget.
bool Import::step(int budgetMs)
{
    if (d->phase == Phase::Done)
        return false;
    QElapsedTimer clock;
    clock.start();
    if (!d->opened && !d->openSource())
        return false;
    // Once the encoding is known this returns true at once, and the step goes on to the header and
    // the rows.
    if (!d->sniff(clock, budgetMs))
        return true;
    if (!d->headerRead && !d->readHeader())
        return false;

    const bool dry = d->phase == Phase::Checking;
    // The branch, the shop switches and the checks of a product write are read once for
    // the slice.
    const PostingReads::Scope keptReads;
    // The slice's rows in one transaction, each product's own write a savepoint inside it;
    // their search entries are left to the backlog's thread, which writes between slices.
    std::optional<SearchBacklog::Turn> searchTurn;
    std::optional<TransactionGuard> guard;
    bool searchHeld = false;
    // The check takes no turn and opens no transaction. For a write the turn comes before the
    // transaction, and the hold comes after it, since it has to lie inside.
    if (!dry) {
        searchTurn.emplace();
        guard.emplace(DatabaseManager::instance().database());
        if (!guard->isActive()) {
            // Nothing of this slice was read yet, so the message points past the last record read.
            stopWith(QStringLiteral("Import failed: ") + guard->error(), d->lastLine + 1);
            return false;
        }
        searchHeld = SearchBacklog::hold(DatabaseManager::instance().database());
    }
    // Counted for the slice, and for the import once the slice is committed.
    int added = 0;
    int updated = 0;
    bool more = true;
    {
        // The product records the slice's writes queue as updates go out once each, inside
        // the slice's transaction.
        std::optional<ItemRecordBatch> productsOnce;
        if (!dry)
            productsOnce.emplace();
        // The block ends right after the rows, so the batch is closed while the transaction is
        // still open; without the block it would outlive the commit.
        more = d->runRows(dry, clock, budgetMs, added, updated);
    }
    // The hold is never committed: it ends inside the slice's transaction.
    if (guard && ((searchHeld && !SearchBacklog::release(DatabaseManager::instance().database())) || !guard->commit())) {
        // The slice's rows went back with it.
        stopWith(QStringLiteral("Import failed: ") + guard->error(), d->sliceLine);
        return false;
    }
    // The turn is given back before the backlog is woken, so that its thread can write before the
    // next slice.
    searchTurn.reset();
    if (searchHeld)
        SearchBacklog::instance().kick();
    // Reached only after a successful commit. What the check counted is dropped, as those products
    // are counted when they are written.
    if (!dry) {
        d->added += added;
        d->updated += updated;
    }
    if (more)
        return true;

    const QStringList& errors = d->errors;
    const int failed = int(errors.size());
    if (dry) {
        // One bad row refuses the whole file. The flag tells the caller that the check was the
        // cause, so that an import skipping those rows can be offered.
        if (failed > 0) {
            d->refusedByCheck = true;
            d->finish(ProductCsv::result(0, 0, failed,
                                         withErrors(QStringLiteral("Nothing was imported: %1 row(s) have errors. Correct "
                                                                   "them, or import again and skip the rows with errors.")
                                                        .arg(failed),
                                                    errors),
                                         errors));
            return false;
        }
        // Every row passed: the file is read once more and written.
        d->phase = Phase::Writing;
        // In the writing pass the lookup finds products that earlier rows added in the table
        // itself, so the noted SKUs are no longer needed.
        d->plannedSkus.clear();
        d->restart();
        return true;
    }
    // Rows can still fail here after a clean check, when the write itself is refused; they are
    // listed, and the rows written around them stay.
    d->finish(ProductCsv::result(d->added, d->updated, failed,
                                 withErrors(QStringLiteral("Import finished. Added: %1, Updated: %2, Failed: %3.")
                                                .arg(d->added)
                                                .arg(d->updated)
                                                .arg(failed),
                                            errors),
                                 errors));
    return false;
}

// Ends an import part of the way through the writing. The counts are those of the committed
// slices, so the products they name are in the database.
void Import::stopWith(const QString& why, int fromLine)
{
    const int failed = int(d->errors.size());
    d->finish(ProductCsv::result(
        d->added, d->updated, failed,
        withErrors(why + QStringLiteral(" Added: %1, Updated: %2, Failed: %3; the rows from line %4 on were not imported.")
                             .arg(d->added)
                             .arg(d->updated)
                             .arg(failed)
                             .arg(fromLine),
                   d->errors),
        d->errors));
}

// step leaves search entries to the backlog's thread. importFile and importText wait for them here
// before returning; a caller that steps the import itself has to call this if it needs them.
bool waitForSearchEntries()
{
    return SearchBacklog::instance().waitUntilIndexed(DatabaseManager::instance().database());
}

QVariantMap importFile(const QString& path, const ImportOptions& options)
{
    Import import(path, options);
    // Runs the steps to the end in one call. Any other end than Done leaves the import unfinished,
    // and without stop its result would be empty. The wait follows in either case, because slices
    // committed before a stop left entries too.
    const SlicedJob::End end = SlicedJob::runToEnd([&import](int ms) { return import.step(ms); });
    if (end != SlicedJob::End::Done)
        import.stop(true);
    waitForSearchEntries();
    return import.result();
}

QVariantMap importText(const QString& text, const ImportOptions& options)
{
    // Goes through the same steps as a file, except that the text needs no decoding and stands in
    // the reader whole from the start.
    const std::unique_ptr<Import> import = Import::fromText(text, options);
    const SlicedJob::End end = SlicedJob::runToEnd([&import](int ms) { return import->step(ms); });
    if (end != SlicedJob::End::Done)
        import->stop(true);
    waitForSearchEntries();
    return import->result();
}

// exportData writes its cells in exactly this order, so both must change together. An export can
// be imported again: Wholesale and Stock are read through headerAliases, the ID is ignored, and
// the SKU finds the product.
QStringList exportColumns()
{
    return {QStringLiteral("ID"),       QStringLiteral("Name"),           QStringLiteral("SKU"),
            QStringLiteral("Model"),    QStringLiteral("Type"),           QStringLiteral("Category"),
            QStringLiteral("Brand"),    QStringLiteral("Unit"),           QStringLiteral("Purchase Price"),
            QStringLiteral("Sale Price"), QStringLiteral("Wholesale"),    QStringLiteral("Stock"),
            QStringLiteral("Min Stock"), QStringLiteral("Location"),      QStringLiteral("Active"),
            QStringLiteral("Track Serial"), QStringLiteral("Warranty"),   QStringLiteral("Description")};
}

// Prices are written with two decimals and quantities with three. With serial tracking switched
// off for the shop, each row says No whatever the product holds, and a row without is_active reads
// as not active.
QByteArray exportData(const QList<QVariantMap>& rows, bool serialTracking)
{
    CsvWriter out;
    out.row(exportColumns());
    auto text = [](const QVariantMap& m, const char* key) { return m.value(QLatin1String(key)).toString(); };
    auto real = [](const QVariantMap& m, const char* key) { return m.value(QLatin1String(key)).toDouble(); };
    auto yes = [](bool on) { return on ? QStringLiteral("Yes") : QStringLiteral("No"); };
    for (const QVariantMap& m : rows) {
        out.integer(m.value(QStringLiteral("id")).toLongLong())
            .text(text(m, "name"))
            .text(text(m, "sku"))
            .text(text(m, "model"))
            .text(text(m, "item_type"))
            .text(text(m, "category_name"))
            .text(text(m, "brand_name"))
            .text(text(m, "unit_short"))
            .number(real(m, "purchase_price"), 2)
            .number(real(m, "sale_price"), 2)
            .number(real(m, "wholesale_price"), 2)
            .number(real(m, "stock"), 3)
            .number(real(m, "min_stock"), 3)
            .text(text(m, "location"))
            .text(yes(m.value(QStringLiteral("is_active"), 0).toInt() != 0))
            .text(yes(serialTracking && m.value(QStringLiteral("track_serial")).toInt() != 0))
            .text(text(m, "warranty_name"))
            .text(text(m, "description"))
            .endRow();
    }
    return out.data();
}

// Returns an empty string on success and otherwise the text to show. The contents are built before
// the file is opened, and the number of bytes written is compared so that a short write is
// reported.
QString writeExport(const QString& path, const QList<QVariantMap>& rows)
{
    const QByteArray bytes = exportData(rows, DatabaseManager::instance().isSerialTrackingEnabled());
    QFile out(localPath(path));
    if (path.trimmed().isEmpty())
        return QStringLiteral("No output path selected.");
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QStringLiteral("Cannot write file:\n") + path;
    if (out.write(bytes) != bytes.size())
        return out.errorString();
    out.close();
    return QString();
}

} // namespace ProductCsv
