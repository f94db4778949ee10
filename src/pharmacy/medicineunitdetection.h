#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariantMap>

// Unit detection from the dosage forms of catalogue entries.
namespace Pharmacy {

// Counts of one detection run over catalogue entries.
struct UnitDetectionSummary
{
    int processed = 0;
    int suggested = 0;
    int unknown = 0;
};

// The units proposed for one dosage form: the unit a medicine is dispensed in and the
// package it usually comes in, as rows of the shop's units table.
struct UnitSuggestion
{
    int primaryUnitId = 0;
    int secondaryUnitId = 0;
    QString secondaryCandidates; // other fitting packages, as one ", "-separated text
    QString status = QStringLiteral("Unknown"); // "Suggested" when both units were found
};

// The source recorded with units detected from a catalogue dosage form.
inline QString catalogUnitSource()
{
    return QStringLiteral("Medicine Catalog dosage form");
}

class MedicineUnitDetection
{
public:
    // The units for a dosage form, matched exactly (after trimming, case folding and
    // collapsing blanks) against a fixed table of forms; missing units are created. `err`
    // is set only when a statement fails, and the suggestion is then "Unknown".
    static UnitSuggestion suggest(QSqlDatabase db, const QString& dosageForm, QString* err = nullptr);
    // Stores a suggestion per catalogue row (rows without "cid" are skipped) in one
    // transaction; rows a person marked "Manual Verified" are never overwritten. The page's
    // counts are added to `summary` only when the page was committed.
    static bool storeCatalogBatch(QSqlDatabase db, const QList<QVariantMap>& rows, UnitDetectionSummary* summary,
                                  QString* err = nullptr);
};

} // namespace Pharmacy
