// Units proposed from a medicine's dosage form, for one form or a page of catalogue rows.

#include "pharmacy/medicineunitdetection.h"

#include "data/transactionguard.h"

#include <QHash>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace Pharmacy {

namespace {

// One line of the form table: the forms it covers (already in matching form), the unit a
// medicine of that form is dispensed in, its usual package and the packages that also fit.
struct DosageUnitRule
{
    // Entries have to be written as normalizedForm() returns them, in lower case with single
    // blanks. suggest() compares whole strings, so an entry such as "Eye Drops" would never match
    // anything.
    QStringList forms;
    // primary and secondary are unit names, not ids. findOrAddUnit() turns them into rows of the
    // units table only once a medicine of the form turns up.
    QString primary;
    QString secondary;
    // Display text with ", " between the names. It is handed on as it stands, and no units are
    // looked up or created for the packages that appear only here.
    QString candidates;
};

// The fixed table behind suggest(). Each form stands in one rule only, and because forms are
// compared whole, "powder" does not catch "powder for suspension" and the order of the rules does
// not affect the result.
const QList<DosageUnitRule>& dosageUnitRules()
{
    // Built on the first call and shared by later ones, so the reference handed out stays valid
    // for the rest of the program.
    static const QList<DosageUnitRule> table = {
        {{QStringLiteral("tablet"), QStringLiteral("chewable tablet"), QStringLiteral("dispersible tablet"),
          QStringLiteral("vaginal tablet")},
         QStringLiteral("Tablet"), QStringLiteral("Strip"), QStringLiteral("Strip, Box")},
        {{QStringLiteral("capsule")}, QStringLiteral("Capsule"), QStringLiteral("Strip"), QStringLiteral("Strip, Box")},
        {{QStringLiteral("powder for suspension")}, QStringLiteral("ml"), QStringLiteral("Bottle"),
         QStringLiteral("Bottle")},
        {{QStringLiteral("syrup"), QStringLiteral("suspension"), QStringLiteral("eye drops"), QStringLiteral("ear drops"),
          QStringLiteral("nasal drops"), QStringLiteral("drops"), QStringLiteral("oral solution"),
          QStringLiteral("oral drops"), QStringLiteral("mouthwash"), QStringLiteral("shampoo"), QStringLiteral("paint"),
          QStringLiteral("lotion"), QStringLiteral("iv infusion")},
         QStringLiteral("ml"), QStringLiteral("Bottle"), QStringLiteral("Bottle, Bag")},
        {{QStringLiteral("iv/im injection"), QStringLiteral("injection")}, QStringLiteral("ml"), QStringLiteral("Vial"),
         QStringLiteral("Vial, Ampoule, Box")},
        {{QStringLiteral("cream"), QStringLiteral("ointment"), QStringLiteral("gel"), QStringLiteral("oral gel")},
         QStringLiteral("gm"), QStringLiteral("Tube"), QStringLiteral("Tube, Box")},
        {{QStringLiteral("powder"), QStringLiteral("granules")}, QStringLiteral("gm"), QStringLiteral("Pack"),
         QStringLiteral("Pack, Sachet, Jar")},
        {{QStringLiteral("sachet")}, QStringLiteral("Sachet"), QStringLiteral("Box"), QStringLiteral("Box")},
        {{QStringLiteral("inhaler")}, QStringLiteral("Dose"), QStringLiteral("Inhaler"), QStringLiteral("Inhaler")},
        {{QStringLiteral("spray")}, QStringLiteral("ml"), QStringLiteral("Bottle"), QStringLiteral("Bottle, Can")},
        {{QStringLiteral("suppository"), QStringLiteral("bolus"), QStringLiteral("lozenge"), QStringLiteral("pessary")},
         QStringLiteral("Piece"), QStringLiteral("Strip"), QStringLiteral("Strip, Box")},
    };
    return table;
}

// "  Chewable   TABLET " and "chewable tablet" are the same form.
QString normalizedForm(const QString& value)
{
    // Static so that the pattern is compiled once; a page of rows calls this function again and
    // again.
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // trimmed() takes the outer blanks off first, so the replacement meets only inner runs and a
    // text of nothing but blanks ends up empty, which suggest() treats as no form.
    return value.trimmed().toCaseFolded().replace(blanks, QStringLiteral(" "));
}

// The unit of that name or short name (any letter case), created when the shop has none.
int findOrAddUnit(QSqlDatabase db, const QString& name, QString* err)
{
    QSqlQuery q(db);
    // A shop may hold several units that fit, for instance one by name and another by short name.
    // Ordering by id makes the oldest id win, so repeated calls settle on the same unit.
    q.prepare(QStringLiteral("SELECT id FROM units WHERE name=? COLLATE NOCASE OR short_name=? COLLATE NOCASE "
                             "ORDER BY id LIMIT 1"));
    q.addBindValue(name);
    q.addBindValue(name);
    if (!q.exec()) {
        if (err)
            *err = q.lastError().text();
        return 0;
    }
    if (q.next())
        return q.value(0).toInt();
    // Reached only when the lookup ran and found no row. The name also serves as the short name,
    // so the next lookup finds this row by either column.
    q.prepare(QStringLiteral("INSERT INTO units(name,short_name) VALUES(?,?)"));
    q.addBindValue(name);
    q.addBindValue(name);
    if (!q.exec()) {
        if (err)
            *err = q.lastError().text();
        return 0;
    }
    return q.lastInsertId().toInt();
}

} // namespace

UnitSuggestion MedicineUnitDetection::suggest(QSqlDatabase db, const QString& dosageForm, QString* err)
{
    // For example "  Eye   DROPS" becomes "eye drops", matches the syrup rule and yields the units
    // ml and Bottle with the candidates "Bottle, Bag". A form outside the table, such as "film
    // coated tablet", falls through to the last return and stays "Unknown".
    const QString key = normalizedForm(dosageForm);
    if (key.isEmpty())
        return {};
    for (const DosageUnitRule& rule : dosageUnitRules()) {
        if (!rule.forms.contains(key))
            continue;
        // Units are created only after a rule has matched, so blank and unknown forms add nothing
        // to the units table. Both ids must be above 0; with just one of them the result is the
        // default "Unknown" and not a half-filled suggestion.
        const int primary = findOrAddUnit(db, rule.primary, err);
        if (primary <= 0)
            return {};
        const int secondary = findOrAddUnit(db, rule.secondary, err);
        if (secondary <= 0)
            return {};
        return {primary, secondary, rule.candidates, QStringLiteral("Suggested")};
    }
    return {};
}

bool MedicineUnitDetection::storeCatalogBatch(QSqlDatabase db, const QList<QVariantMap>& rows,
                                              UnitDetectionSummary* summary, QString* err)
{
    // Lets each failing step set the error text and return false in one statement; a null err is
    // allowed.
    auto refuse = [err](const QString& text) {
        if (err)
            *err = text;
        return false;
    };
    if (!db.isOpen())
        return refuse(QStringLiteral("Database is not open"));
    // Begun before the first suggest() call, so that units created for this page are written in
    // the same transaction as the suggestions that refer to their ids.
    TransactionGuard tx(db, QStringLiteral("ph_unit_page"));
    if (!tx.isActive())
        return refuse(tx.error());
    QSqlQuery upsert(db);
    // Prepared once and executed per row. The twelve placeholders are filled by position, so the
    // column list here and the list of bound values in the loop must keep the same order.
    if (!upsert.prepare(QStringLiteral(
            "INSERT INTO medicine_catalog_unit_suggestions(catalog_id,brand_name,generic_name,strength,dosage_form,"
            "manufacturer,primary_unit_id,secondary_unit_id,secondary_unit_candidates,status,source,"
            "verification_status) VALUES(?,?,?,?,?,?,?,?,?,?,?,?) ON CONFLICT(catalog_id) DO UPDATE SET "
            "brand_name=excluded.brand_name,generic_name=excluded.generic_name,strength=excluded.strength,"
            "dosage_form=excluded.dosage_form,manufacturer=excluded.manufacturer,"
            "primary_unit_id=excluded.primary_unit_id,secondary_unit_id=excluded.secondary_unit_id,"
            "secondary_unit_candidates=excluded.secondary_unit_candidates,status=excluded.status,"
            "source=excluded.source,verification_status=excluded.verification_status,"
            "updated_at=datetime('now','localtime') "
            "WHERE medicine_catalog_unit_suggestions.status<>'Manual Verified'")))
        return refuse(upsert.lastError().text());

    // Each distinct form of the page is resolved once.
    QHash<QString, UnitSuggestion> byForm;
    UnitDetectionSummary page;
    auto trimmedText = [](const QVariantMap& row, const char* key) {
        return row.value(QLatin1String(key)).toString().trimmed();
    };
    for (const QVariantMap& row : rows) {
        const QString cid = trimmedText(row, "cid");
        if (cid.isEmpty())
            continue;
        const QString form = trimmedText(row, "dosage_form");
        const QString key = normalizedForm(form);
        // The cache is keyed by the normalized form, so "Tablet" and " tablet " share one entry.
        // "Unknown" results are cached as well, which spares repeated searches of the table.
        auto cached = byForm.constFind(key);
        if (cached == byForm.constEnd()) {
            QString e;
            const UnitSuggestion fresh = suggest(db, form, &e);
            // The error text, not the status, tells a failed statement from an unmatched form: an
            // unmatched form is stored as "Unknown", a failed statement ends the whole page.
            if (!e.isEmpty())
                return refuse(e);
            cached = byForm.insert(key, fresh);
        }
        const UnitSuggestion& s = cached.value();
        // The form is stored as the row spelled it, merely trimmed, while the normalized key
        // serves only for matching. The status is bound twice, for status and for
        // verification_status. Executing the query resets the bind position, so the next row
        // starts again at the first placeholder.
        for (const QVariant& v :
             {QVariant(cid), QVariant(trimmedText(row, "brand_name")), QVariant(trimmedText(row, "generic_name")),
              QVariant(trimmedText(row, "strength")), QVariant(form), QVariant(trimmedText(row, "manufacturer")),
              QVariant(s.primaryUnitId), QVariant(s.secondaryUnitId), QVariant(s.secondaryCandidates),
              QVariant(s.status), QVariant(catalogUnitSource()), QVariant(s.status)})
            upsert.addBindValue(v);
        if (!upsert.exec())
            return refuse(upsert.lastError().text());
        // Counts statements that ran, not rows that changed: an entry left alone because it is
        // "Manual Verified" still counts, and so does a cid that appears twice.
        ++page.processed;
        if (s.status == QLatin1String("Suggested"))
            ++page.suggested;
        else
            ++page.unknown;
    }
    if (!tx.commit())
        return refuse(tx.error().isEmpty() ? db.lastError().text() : tx.error());
    // Added to the totals rather than assigned, so one summary can run across several pages: 200
    // processed before and 50 here make 250.
    if (summary) {
        summary->processed += page.processed;
        summary->suggested += page.suggested;
        summary->unknown += page.unknown;
    }
    return true;
}

} // namespace Pharmacy
