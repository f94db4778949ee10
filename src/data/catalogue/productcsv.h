#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

// The product CSV format: the sample template users fill in, the import that adds new
// products and updates existing ones matched by SKU, and the product export. No widgets;
// the rights of the signed-in user are handed in by the caller.
namespace ProductCsv {

// Largest price or quantity a row may give.
inline constexpr double kMaxFigure = 1e9;

struct ImportOptions
{
    bool mayAdd = true;        // inventory.create
    bool mayUpdate = true;     // inventory.edit
    // Without it a file with any bad row leaves the catalogue exactly as it was.
    bool skipBadRows = false;
};

// The 18 template columns, in file order.
QStringList templateColumns();
// Byte-order mark, header and the two sample rows, each line ended by CR LF.
QString templateText();
// The template of a business that sells medicine: a medicine's own columns (generic,
// strength, form, maker, MRP, the opening batch and its expiry, the sale rules) in place of
// models, serials and warranties.
QStringList pharmacyTemplateColumns();
QString pharmacyTemplateText();
// The business's template (a pharmacy's in Pharmacy and Hybrid mode). Empty on success,
// else the reason.
QString writeTemplate(const QString& path);

// A row written as a medicine, as the product form writes one in a business that sells
// medicine: the product first, then this, in the row's own savepoint; a refusal takes the
// product back with it. The pharmacy module installs the writer.
struct MedicineRow
{
    int itemId = 0;
    bool added = false;              // a new product; an update writes only the cells given
    QHash<QString, QString> cells;   // the medicine columns of the row, by lower-case header
    double openingQty = 0;           // a new product's opening stock, to go into its batch
    double openingCost = 0;
};
using MedicineWriter = std::function<bool(const MedicineRow& row, QString* err)>;
void setMedicineWriter(MedicineWriter writer);

// Keys: success (added), updated, failed, message (the text for the user) and errors
// (every refusal line, where the message lists the first 12 only). Both run an Import to
// its end before they return.
QVariantMap importFile(const QString& path, const ImportOptions& options = ImportOptions());
QVariantMap importText(const QString& text, const ImportOptions& options = ImportOptions());

// One import of a product file, done a slice at a time (SlicedJob drives it): the file is
// read a block at a time, the rows of one slice are written in one transaction, and the
// product records they queue for the other devices go out once each, with the slice that
// wrote them. Without skipBadRows a first pass only reads and checks the rows; the file is
// written only when that pass refused none. A slice ends between two rows, so an import
// stopped between slices has written whole rows only, the rows of the slices before.
// An import's slices leave the search entries of the products they write to the search
// backlog's thread (a product search index merging inside a product's write held the
// window for up to a third of a second). Waits, with the event loop running, until every
// entry is in: called when an import ends, so a search finds its products once it says so.
bool waitForSearchEntries();

class Import
{
public:
    enum class Phase { Checking, Writing, Done };

    Import(const QString& path, const ImportOptions& options);
    static std::unique_ptr<Import> fromText(const QString& text, const ImportOptions& options);
    ~Import();
    Import(const Import&) = delete;
    Import& operator=(const Import&) = delete;

    // Rows for about `budgetMs` (one row at least); true while work is left.
    bool step(int budgetMs);
    // The import ends here, before the end of the file (cancelled, or the branch it wrote to
    // is no longer the current one): the result says what was written up to where.
    void stop(bool branchChanged);

    Phase phase() const;
    // Rows read by the pass under way, and how far through the file it is (0 to 1000).
    int rowsRead() const;
    int permille() const;
    // The result as importFile() gives it, once the phase is Done.
    QVariantMap result() const;
    // Done after the check refused rows, with nothing written: importing again with
    // skipBadRows takes the others.
    bool refusedByCheck() const;

private:
    Import();
    void stopWith(const QString& why, int fromLine);
    struct State;
    std::unique_ptr<State> d;
};

// The export file: byte-order mark, the 18-column header beginning with "ID", one row per
// product. Track Serial reads "No" while serial tracking is off for the business.
QStringList exportColumns();
QByteArray exportData(const QList<QVariantMap>& rows, bool serialTracking);
// Empty on success, else the reason.
QString writeExport(const QString& path, const QList<QVariantMap>& rows);

// Trimmed, then every byte-order mark removed.
QString clean(QString s);
// Id of the master row of that name in categories, brands, units (name or short name) or
// warranties; 0 when not found or for any other table.
int masterId(const QString& table, const QString& name);

} // namespace ProductCsv
