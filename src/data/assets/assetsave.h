#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariantMap>

// Recording a fixed asset from the asset form, or rewriting one: the checks, the row, the
// purchase posting of the part paid now (and, on an edit, the reversal of the earlier one),
// and the asset's sync record, in one transaction. The part not paid stays on the asset as
// its due to the supplier.
namespace AssetSave {

// What the form holds. `assetId` 0 records a new asset; above 0 rewrites that asset.
struct Input
{
    int assetId = 0;
    QString name;
    QString category;
    QString brand;
    QString model;
    QString serial;
    QString purchaseDate; // yyyy-MM-dd; today when empty or not a date
    double price = 0.0;
    double paid = 0.0;
    int accountId = 0;
    QString supplierId;
    QString location;
    QString image;
    QString note;
    QString method = QStringLiteral("Cash");
};

// The form field a refusal is about, so the page can put the keyboard focus there.
enum class Field { None, Name, Price, Paid, Supplier, Account };

struct Outcome
{
    bool ok = false;
    QString title; // message box title: "Saved" / "Updated" on success, the refusal's kind otherwise
    QString text;
    Field focus = Field::None;
    QString code; // the asset's code once saved
};

// Checks the input against the current writable branch and writes it. The caller has
// checked the user's right to create or edit assets.
Outcome save(const Input& input);

// The stored asset (every column) when it is in the visible branch scope; empty otherwise.
QVariantMap load(const QSqlDatabase& db, int assetId);

// One supplier choice: its id and the caption "name (id)".
struct SupplierChoice
{
    QString id;
    QString caption;
};

// At most `limit` suppliers in name order whose name, id or phone holds `search` (all
// when it is blank); a search box, never a read of every supplier.
QList<SupplierChoice> findSuppliers(const QSqlDatabase& db, const QString& search, int limit);
// The choice of one supplier by id; an empty id when no supplier has it.
SupplierChoice supplierChoice(const QSqlDatabase& db, const QString& supplierId);

} // namespace AssetSave
