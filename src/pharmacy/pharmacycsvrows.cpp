// The medicine side of a product CSV row in a business that sells medicine: its details
// and, for a new product with opening stock, the batch that stock lies in, written as the
// product form writes them, inside the row's own savepoint.

#include "pharmacy/pharmacystockengine.h"

#include "data/catalogue/productcsv.h"
#include "pharmacy/pharmacycatalog.h"
#include "pharmacy/pharmacyschema.h"
#include "pharmacy/pharmacyservice.h"

#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>

#include <cmath>

namespace Pharmacy {

namespace {

// Returns false in every case, so a caller can set the text and leave in one statement; a null err
// only drops the text.
bool refuseCsvRow(QString* err, const QString& text)
{
    if (err)
        *err = text;
    return false;
}

// Blank or other text counts as no, so on an update a cell holding No turns the flag off while a
// blank one leaves it alone.
bool csvYes(const QString& value)
{
    return value.compare(QLatin1String("Yes"), Qt::CaseInsensitive) == 0;
}

} // namespace

// Writes the details row first, then the opening batch, and stops at the first refusal. A bad
// expiry date is found after the details are written, so a false return relies on the row's
// savepoint being rolled back.
bool writeImportedMedicine(const ProductCsv::MedicineRow& row, QString* err)
{
    PharmacyService& service = PharmacyService::instance();
    QString e;
    if (!service.ensureReady(&e))
        return refuseCsvRow(err, e);
    const QSqlDatabase db = service.db();
    const auto given = [&row](const char* key) { return !row.cells.value(QLatin1String(key)).isEmpty(); };
    const auto cell = [&row](const char* key) { return row.cells.value(QLatin1String(key)); };

    double mrp = 0;
    if (given("mrp")) {
        bool ok = false;
        mrp = QLocale::c().toDouble(cell("mrp"), &ok);
        // The finite test is needed beside the range tests, since NaN compares false with both
        // bounds and would pass them.
        if (!ok || !std::isfinite(mrp) || mrp < 0 || mrp > ProductCsv::kMaxFigure)
            return refuseCsvRow(err, QStringLiteral("MRP \"%1\" is not a price.").arg(cell("mrp")));
    }

    // The details row, as the form keeps it: every column for a new medicine, the cells the
    // row fills for one already there.
    Masters masters(db);
    // sets and values grow in step through put, so index i of one belongs to index i of the other
    // and the placeholders bind in order.
    QStringList sets;
    QVariantList values;
    const auto put = [&](const char* column, const QVariant& value) {
        sets << QStringLiteral("%1=?").arg(QLatin1String(column));
        values << value;
    };
    const struct { const char* cell; Master master; const char* column; } links[] = {
        {"generic", Generic, "generic_id"},
        {"manufacturer", Manufacturer, "manufacturer_id"},
        {"dosage form", DosageForm, "dosage_form_id"},
    };
    for (const auto& link : links) {
        // A blank cell on a new medicine stores 0 for no master; on an existing one the column is
        // not touched.
        if (given(link.cell) || row.added)
            put(link.column, given(link.cell) ? masters.ensure(link.master, cell(link.cell)) : 0);
    }
    if (given("brand") || row.added)
        put("brand_name", cell("brand"));
    if (given("strength") || row.added)
        put("strength", cell("strength"));
    for (const auto& [cellName, column] : {std::pair{"prescription", "prescription_required"},
                                           std::pair{"antibiotic", "is_antibiotic"},
                                           std::pair{"controlled", "is_controlled"}}) {
        if (given(cellName) || row.added)
            put(column, csvYes(cell(cellName)) ? 1 : 0);
    }
    if (given("mrp") || row.added)
        put("mrp", mrp);

    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM medicine_details WHERE item_id=?"));
    q.addBindValue(row.itemId);
    // row.added does not decide between insert and update: a product already in the shop may have
    // no details row yet, and then only the columns gathered above are inserted.
    const bool exists = q.exec() && q.next();
    if (!exists) {
        QStringList columns{QStringLiteral("uuid"), QStringLiteral("item_id")};
        QStringList marks{QStringLiteral("?"), QStringLiteral("?")};
        QVariantList binds{newUuid(), row.itemId};
        for (int i = 0; i < sets.size(); ++i) {
            // Drops the trailing =? of the assignment, so mrp=? becomes mrp.
            columns << sets.at(i).chopped(2);
            marks << QStringLiteral("?");
            binds << values.at(i);
        }
        // The column names are the fixed ones above, never the file's.
        q.prepare(QStringLiteral("INSERT INTO medicine_details(%1) VALUES(%2)")
                      .arg(columns.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
        for (const QVariant& v : std::as_const(binds))
            q.addBindValue(v);
    } else if (!sets.isEmpty()) {
        q.prepare(QStringLiteral("UPDATE medicine_details SET %1, updated_at=datetime('now','localtime') WHERE item_id=?")
                      .arg(sets.join(QStringLiteral(", "))));
        for (const QVariant& v : std::as_const(values))
            q.addBindValue(v);
        // Bound last because the WHERE placeholder follows the assignments.
        q.addBindValue(row.itemId);
    }
    // With an existing row and no filled cells, q still holds the SELECT and there is nothing to
    // write.
    if ((!exists || !sets.isEmpty()) && !q.exec())
        return refuseCsvRow(err, q.lastError().text());

    // Opening stock is taken for new products only; the negated comparison also turns away NaN.
    if (!row.added || !(row.openingQty > 0))
        return true;
    const QString expiry = normalizeExpiry(cell("expiry date"));
    if (expiry.isEmpty())
        return refuseCsvRow(err, QStringLiteral("Expiry Date \"%1\" is not a date (yyyy-MM-dd or MM/yyyy).")
                                     .arg(cell("expiry date")));
    QString mfg;
    if (given("mfg date")) {
        mfg = normalizeExpiry(cell("mfg date"));
        if (mfg.isEmpty())
            return refuseCsvRow(err, QStringLiteral("Mfg Date \"%1\" is not a date (yyyy-MM-dd or MM/yyyy).")
                                         .arg(cell("mfg date")));
    }
    const int wh = service.mainWarehouse();
    if (wh <= 0)
        return refuseCsvRow(err, QStringLiteral("No warehouse available"));
    const std::unique_ptr<StockEngine> engine = service.makeEngine(false);
    // The batch takes the row's MRP, which is 0 when the cell was blank.
    if (!engine->openingStock(row.itemId, wh, row.openingQty, row.openingCost, mrp, cell("batch no"), expiry, mfg))
        return refuseCsvRow(err, engine->lastError());
    return true;
}

} // namespace Pharmacy
