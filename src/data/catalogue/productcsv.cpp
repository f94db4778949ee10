#include "data/catalogue/productcsv.h"

#include "core/csvparser.h"
#include "core/csvwriter.h"
#include "data/databasemanager.h"
#include "data/postingreads.h"
#include "data/settings/businessmode.h"
#include "data/transactionguard.h"

#include <QFile>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSqlQuery>
#include <QStringDecoder>
#include <QUrl>

#include <cmath>
#include <optional>

namespace ProductCsv {

namespace {

constexpr int kListedErrors = 12;
// Longest text a cell of a product may hold; the name and the SKU are shorter still.
constexpr int kMaxCellLength = 10000;
constexpr int kMaxNameLength = 255;
constexpr int kMaxSkuLength = 100;
// Largest price or quantity a row may give.
constexpr double kMaxFigure = 1e9;

// The characters of Windows-1252 at 0x80..0x9F (the rest of the code page is Latin-1);
// the five unused places read as the replacement character.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// A file saved by a spreadsheet here is UTF-8 or, without saying so, Windows-1252: bytes
// that are not valid UTF-8 are read as Windows-1252 instead of turning into replacement
// characters.
QString decodeCsv(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    QString latin;
    latin.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        latin.append(b >= 0x80 && b < 0xA0 ? QChar(kCp1252High[b - 0x80]) : QChar(b));
    }
    return latin;
}

QString localPath(const QString& path)
{
    if (path.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return QUrl(path).toLocalFile();
    return path;
}

// Export headers that name a template column under another word.
const QHash<QString, QString>& headerAliases()
{
    static const QHash<QString, QString> aliases{
        {QStringLiteral("wholesale"), QStringLiteral("wholesale price")},
        {QStringLiteral("stock"), QStringLiteral("opening stock")},
    };
    return aliases;
}

QVariantMap result(int added, int updated, int failed, const QString& message, const QStringList& errors = {})
{
    return {{QStringLiteral("success"), added},
            {QStringLiteral("updated"), updated},
            {QStringLiteral("failed"), failed},
            {QStringLiteral("message"), message},
            {QStringLiteral("errors"), errors}};
}

QString withErrors(QString message, const QStringList& errors)
{
    if (!errors.isEmpty())
        message += QStringLiteral("\n\n") + errors.mid(0, kListedErrors).join(QLatin1Char('\n'));
    return message;
}

class Row
{
public:
    Row(const QHash<QString, int>& columns, const Csv::Record& record) : m_columns(columns), m_record(record) {}

    bool hasColumn(const QString& key) const { return m_columns.contains(key); }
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
    for (const QStringList& columns : {templateColumns(), pharmacyTemplateColumns()}) {
        for (const QString& title : columns) {
            if (title.toLower() == key)
                return title;
        }
    }
    return key;
}

ProductCsv::MedicineWriter& installedMedicineWriter()
{
    static ProductCsv::MedicineWriter writer;
    return writer;
}

// The columns only a medicine has, as the import reads them (lower case).
const QStringList& medicineColumns()
{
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
        if (t.isEmpty() && QLatin1String(other) == QLatin1String("Product"))
            return QStringLiteral("Product");
        if (t.compare(QLatin1String(other), Qt::CaseInsensitive) == 0)
            return QLatin1String(other);
    }
    *why = QStringLiteral("Type must be Medicine, Product, Service or Menu.");
    return {};
}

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

QStringList templateColumns()
{
    return {QStringLiteral("Name"),          QStringLiteral("SKU"),          QStringLiteral("Model"),
            QStringLiteral("Type"),          QStringLiteral("Category"),     QStringLiteral("Brand"),
            QStringLiteral("Unit"),          QStringLiteral("Purchase Price"), QStringLiteral("Sale Price"),
            QStringLiteral("Wholesale Price"), QStringLiteral("Opening Stock"), QStringLiteral("Min Stock"),
            QStringLiteral("Location"),      QStringLiteral("Active"),       QStringLiteral("Track Serial"),
            QStringLiteral("Warranty"),      QStringLiteral("Serial Numbers"), QStringLiteral("Description")};
}

QString templateText()
{
    const QString crlf = QStringLiteral("\r\n");
    return QString(QChar(0xFEFF)) + templateColumns().join(QLatin1Char(',')) + crlf
        + QStringLiteral("USB Cable,,1m USB Cable,Product,Accessories,Generic,Pcs,50,100,85,10,2,Shelf A,Yes,No,,,") + crlf
        + QStringLiteral("Phone Repair,,,Service,,,,0,500,0,0,0,,Yes,No,,,Basic repair service") + crlf;
}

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
    const bool pharmacy = Pharmacy::hasPharmacyFeatures(Pharmacy::businessMode(DatabaseManager::instance().database()));
    const QByteArray bytes = (pharmacy ? pharmacyTemplateText() : templateText()).toUtf8();
    if (out.write(bytes) != bytes.size() || !out.commit())
        return out.errorString();
    return QString();
}

void setMedicineWriter(MedicineWriter writer)
{
    installedMedicineWriter() = std::move(writer);
}

QString clean(QString s)
{
    s = s.trimmed();
    s.remove(QChar(0xFEFF));
    return s;
}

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

QVariantMap importFile(const QString& path, const ImportOptions& options)
{
    QFile in(localPath(path));
    if (!in.open(QIODevice::ReadOnly))
        return result(0, 0, 0, QStringLiteral("Cannot open CSV file: ") + in.errorString());
    const QString text = decodeCsv(in.readAll());
    in.close();
    return importText(text, options);
}

QVariantMap importText(const QString& text, const ImportOptions& options)
{
    QList<Csv::Record> records;
    for (const Csv::Record& r : Csv::parse(text)) {
        if (!Csv::isBlank(r))
            records << r;
    }
    if (records.size() < 2)
        return result(0, 0, 0, QStringLiteral("CSV has no product rows."));

    QHash<QString, int> columns;
    const QStringList header = records.first().cells;
    for (int i = 0; i < header.size(); ++i) {
        const QString key = clean(header.at(i)).toLower();
        if (!key.isEmpty() && !columns.contains(key))
            columns.insert(key, i);
    }
    for (auto it = headerAliases().cbegin(); it != headerAliases().cend(); ++it) {
        if (columns.contains(it.key()) && !columns.contains(it.value()))
            columns.insert(it.value(), columns.value(it.key()));
    }
    if (!columns.contains(QStringLiteral("name")) || !columns.contains(QStringLiteral("sku")))
        return result(0, 0, 0,
                      QStringLiteral("Required columns Name and SKU were not found. Download the Sample Product CSV "
                                     "and keep its column headers unchanged."));

    DatabaseManager& db = DatabaseManager::instance();
    // The branch, the shop switches and the checks of a product write are read once for
    // the whole file.
    const PostingReads::Scope keptReads;
    // One file, one transaction: each product's own write runs as a savepoint inside it.
    TransactionGuard guard(db.database());
    if (!guard.isActive())
        return result(0, 0, 0, QStringLiteral("Import failed: ") + guard.error());

    int added = 0;
    int updated = 0;
    QStringList errors;
    // A business that sells medicine writes its rows as its product form does.
    const Pharmacy::BusinessMode mode = Pharmacy::businessMode(db.database());
    const bool medicineShop = Pharmacy::hasPharmacyFeatures(mode);
    QSqlQuery lookup(db.database());
    lookup.prepare(QStringLiteral("SELECT id FROM items WHERE sku=?"));

    for (qsizetype r = 1; r < records.size(); ++r) {
        const Csv::Record& record = records.at(r);
        const Row row(columns, record);
        const int line = record.line;
        auto refuse = [&](const QString& column, const QString& text) {
            errors << (column.isEmpty() ? QStringLiteral("Line %1: %2").arg(line).arg(text)
                                        : QStringLiteral("Line %1, column %2: %3").arg(line).arg(column, text));
        };
        if (record.unclosedQuote) {
            refuse(QString(), QStringLiteral("A quoted cell is not closed."));
            continue;
        }
        const QString name = row.value(QStringLiteral("name"));
        const QString sku = row.value(QStringLiteral("sku"));
        if (const QString problem = textProblem(record, header.size()); !problem.isEmpty()) {
            refuse(QString(), problem);
            continue;
        }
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

        int existingId = 0;
        if (!sku.isEmpty()) {
            lookup.addBindValue(sku);
            if (lookup.exec() && lookup.next())
                existingId = lookup.value(0).toInt();
            lookup.finish();
        }
        const bool update = existingId > 0;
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

        for (const char* key : {"model", "location", "description", "barcode"}) {
            const QString k = QLatin1String(key);
            if (row.hasColumn(k) && take(k))
                rec.insert(k, row.value(k));
        }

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
        for (const auto& m : masters) {
            const QString column = QLatin1String(m.column);
            if (take(column))
                rec.insert(QLatin1String(m.key), masterId(QLatin1String(m.table), row.value(column)));
        }

        bool numbersOk = true;
        double opening = 0;
        const struct { const char* column; const char* key; } numbers[] = {
            {"purchase price", "purchase_price"}, {"sale price", "sale_price"},
            {"wholesale price", "wholesale_price"}, {"min stock", "min_stock"}, {"opening stock", nullptr},
        };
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

        if (take(QStringLiteral("active")))
            rec.insert(QStringLiteral("is_active"),
                       row.value(QStringLiteral("active")).compare(QLatin1String("No"), Qt::CaseInsensitive) == 0 ? 0 : 1);
        if (take(QStringLiteral("track serial")))
            rec.insert(QStringLiteral("track_serial"),
                       row.value(QStringLiteral("track serial")).compare(QLatin1String("Yes"), Qt::CaseInsensitive) == 0
                           ? 1 : 0);

        QStringList serials;
        const QString serialText = row.value(QStringLiteral("serial numbers"));
        if (!serialText.isEmpty()) {
            for (const QString& piece : serialText.split(QRegularExpression(QStringLiteral("[,;]")))) {
                if (!piece.trimmed().isEmpty())
                    serials << piece.trimmed();
            }
        }

        MedicineRow medicineRow;
        if (medicine) {
            // A medicine has no models, serials or warranty; its batch holds its opening stock.
            rec.remove(QStringLiteral("model"));
            rec.insert(QStringLiteral("track_serial"), 0);
            serials.clear();
            for (const QString& key : medicineColumns() + QStringList{QStringLiteral("brand")}) {
                if (row.hasColumn(key))
                    medicineRow.cells.insert(key, row.value(key));
            }
            if (!update && opening > 0
                && (row.value(QStringLiteral("batch no")).isEmpty() || row.value(QStringLiteral("expiry date")).isEmpty())) {
                refuse(QStringLiteral("Batch No"),
                       QStringLiteral("Batch No and Expiry Date are required for the opening stock of a medicine."));
                continue;
            }
            if (!installedMedicineWriter()) {
                refuse(QString(), QStringLiteral("Medicines cannot be imported: the pharmacy module is not available."));
                continue;
            }
        }
        // A medicine's product and its medicine side are one write: the row's savepoint.
        std::optional<TransactionGuard> rowWrite;
        if (medicine)
            rowWrite.emplace(db.database(), QStringLiteral("product_csv_row"));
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
            if (db.updateItem(existingId, rec, &err) && writeMedicine(existingId, false, &err))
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
        if (storedType == QLatin1String("Service") || storedType == QLatin1String("Menu")) {
            opening = 0;
            rec.insert(QStringLiteral("track_serial"), 0);
            serials.clear();
        }
        rec.insert(QStringLiteral("opening_qty"), opening);
        rec.insert(QStringLiteral("opening_cost"), rec.value(QStringLiteral("purchase_price")).toDouble());
        if (sku.isEmpty())
            rec.insert(QStringLiteral("sku"), db.generateSku(rec.value(QStringLiteral("category_id")).toInt()));
        QString err;
        const int itemId = db.addItem(rec, serials, &err);
        if (itemId > 0 && writeMedicine(itemId, true, &err))
            ++added;
        else
            refuse(QString(), QStringLiteral("SKU %1: %2").arg(rec.value(QStringLiteral("sku")).toString(),
                                                               err.isEmpty() ? QStringLiteral("The product was not added.")
                                                                             : err));
    }

    const int failed = int(errors.size());
    if (failed > 0 && !options.skipBadRows) {
        guard.rollback();
        return result(0, 0, failed,
                      withErrors(QStringLiteral("Nothing was imported: %1 row(s) have errors. Correct them, or import "
                                                "again and skip the rows with errors.")
                                     .arg(failed),
                                 errors),
                      errors);
    }
    if (!guard.commit())
        return result(0, 0, failed, QStringLiteral("Import failed: ") + guard.error(), errors);
    return result(added, updated, failed,
                  withErrors(QStringLiteral("Import finished. Added: %1, Updated: %2, Failed: %3.")
                                 .arg(added)
                                 .arg(updated)
                                 .arg(failed),
                             errors),
                  errors);
}

QStringList exportColumns()
{
    return {QStringLiteral("ID"),       QStringLiteral("Name"),           QStringLiteral("SKU"),
            QStringLiteral("Model"),    QStringLiteral("Type"),           QStringLiteral("Category"),
            QStringLiteral("Brand"),    QStringLiteral("Unit"),           QStringLiteral("Purchase Price"),
            QStringLiteral("Sale Price"), QStringLiteral("Wholesale"),    QStringLiteral("Stock"),
            QStringLiteral("Min Stock"), QStringLiteral("Location"),      QStringLiteral("Active"),
            QStringLiteral("Track Serial"), QStringLiteral("Warranty"),   QStringLiteral("Description")};
}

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
