// The workspace's "Medicines" tab: the medicine list and its search, switching a medicine
// on or off, the cloud catalogue import dialog and the catalogue unit detection. The
// medicine editor is in pharmacywidget_medicineeditor.cpp.

#include "pages/pharmacy/pharmacywidget.h"

#include "pharmacy/pharmacysearchnames.h"

#include "backup/backupmanager.h"
#include "data/databasemanager.h"
#include "data/stock/stocksql.h"
#include "data/settings/businessmode.h"
#include "pages/pharmacy/medicinecatalogpage.h"
#include "pages/pharmacy/pharmacytablekit.h"
#include "pharmacy/pharmacycatalog.h"
#include "ui/dialogs.h"
#include "ui/permissionguard.h"

#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using PharmacyTableKit::btn;
using PharmacyTableKit::fill;
using PharmacyTableKit::makeTable;

namespace {

// The unfiltered list stops at this many rows. The query sorts by name before the limit applies,
// so a longer catalogue shows its first 500 names and the rest are reached by searching.
constexpr int kMedicineListLimit = 500;
constexpr int kMedicineSearchLimit = 200;

// Column order of the medicine table. Entry n belongs under heading n of the list that
// refreshMedicines passes to fill, and each entry must also be a column or alias of its SELECT.
// Adding or moving a column therefore means changing the keys, the headings and the query
// together.
const QStringList& medicineKeys()
{
    static const QStringList keys{
        QStringLiteral("name"),          QStringLiteral("strength"),          QStringLiteral("dosage_form"),
        QStringLiteral("generic_name"),  QStringLiteral("manufacturer_name"), QStringLiteral("primary_unit_name"),
        QStringLiteral("unit_mapping_status"), QStringLiteral("mrp"),         QStringLiteral("sale_price"),
        QStringLiteral("stock"),         QStringLiteral("min_stock"),         QStringLiteral("status")};
    return keys;
}

// Reads the id from the user role of the selected row's first cell. The result is 0 when no row is
// selected or the cell is absent. Callers must test for that, since editMedicine(0) is the call
// the New Medicine button makes.
int currentMedicineId(const QTableWidget* t)
{
    const int row = t->currentRow();
    const QTableWidgetItem* cell = row >= 0 ? t->item(row, 0) : nullptr;
    return cell ? cell->data(Qt::UserRole).toInt() : 0;
}

} // namespace

// Builds the tab without filling the table; refreshMedicines does that later from the widgets
// stored here. The search box and the table are kept as members because the refresh, toggle and
// edit paths all read them.
QWidget* PharmacyWidget::buildMedicines()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* top = new QHBoxLayout;
    m_medSearch = new QLineEdit(page);
    m_medSearch->setObjectName(QStringLiteral("medSearch"));
    m_medSearch->setPlaceholderText(tr("Search medicine / generic / brand / barcode"));
    top->addWidget(m_medSearch, 1);
    QPushButton* fromCatalog = btn(tr("⬇ Add from Medicine Catalog"), page);
    fromCatalog->setStyleSheet(QStringLiteral("font-weight:bold"));
    QPushButton* detect = btn(tr("Auto-detect Catalog Units"), page);
    QPushButton* add = btn(tr("+ New Medicine"), page);
    QPushButton* edit = btn(tr("Edit"), page);
    QPushButton* toggle = btn(tr("Activate / Deactivate"), page);
    for (QPushButton* b : {fromCatalog, detect, add, edit, toggle})
        top->addWidget(b);
    layout->addLayout(top);
    m_medTable = makeTable();
    m_medTable->setObjectName(QStringLiteral("medTable"));
    layout->addWidget(m_medTable, 1);

    // A search costs a catalogue match with the sellable sum of every hit: it waits for a
    // pause in the typing instead of running on every keystroke.
    m_medPause = ListPageKit::searchPause(page);
    // The empty qOverload picks the start() without arguments, which uses the timer's own interval
    // and restarts a running countdown. Typing five letters quickly thus ends in one refresh after
    // the last letter.
    connect(m_medSearch, &QLineEdit::textChanged, m_medPause, qOverload<>(&QTimer::start));
    connect(m_medPause, &QTimer::timeout, this, &PharmacyWidget::refreshMedicines);
    connect(fromCatalog, &QPushButton::clicked, this, &PharmacyWidget::importFromCatalog);
    connect(detect, &QPushButton::clicked, this, &PharmacyWidget::detectCatalogUnits);
    connect(add, &QPushButton::clicked, this, [this] { editMedicine(0); });
    connect(edit, &QPushButton::clicked, this, [this] {
        // Without a selection the id is 0, which would open the editor as for a new medicine, so
        // the click is ignored instead.
        if (const int id = currentMedicineId(m_medTable); id > 0)
            editMedicine(id);
    });
    connect(m_medTable, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        if (const QTableWidgetItem* cell = m_medTable->item(row, 0))
            editMedicine(cell->data(Qt::UserRole).toInt());
    });
    connect(toggle, &QPushButton::clicked, this, &PharmacyWidget::toggleMedicineActive);
    return page;
}

// Rebuilds the table from the database using the current search text. It is called by the typing
// pause, after a toggle and after a catalogue import, so the active filter survives those actions.
void PharmacyWidget::refreshMedicines()
{
    // A direct call already reads the newest text. Stopping a pending countdown keeps the same
    // query from running a second time a moment later.
    if (m_medPause)
        m_medPause->stop();
    const QString text = m_medSearch->text().trimmed();
    const QSqlDatabase db = Pharmacy::PharmacyService::instance().db();
    // The tab's own list, searched or not: the stock of the branch in view (every branch's in
    // the All Branches view), never the selling search's sellable stock of one branch.
    QString where;
    // Values are collected in the order of their question marks in the WHERE text: barcode, folded
    // name, brand, generic, SKU. A new condition needs its value at the matching place here.
    QVariantList binds;
    if (!text.isEmpty()) {
        // This comes before the query because the query joins medicine_search_names for the folded
        // names it matches.
        Pharmacy::SearchNames::refresh(db);
        // The barcode has to equal the whole text, while the other four fields match it anywhere.
        // The name is compared in folded form on both sides, so its pattern is built from the
        // folded text and not from this one. A generic missing through its LEFT JOIN gives NULL
        // for that test, and the remaining tests still decide.
        const QString pattern = StockSql::likeContains(text);
        where = QStringLiteral(" WHERE i.barcode=? OR ")
            + Pharmacy::SearchNames::foldedNameSql(QStringLiteral("i"), QStringLiteral("sn"))
            + QStringLiteral(" LIKE ? ESCAPE '\\' OR md.brand_name LIKE ? ESCAPE '\\' OR g.name LIKE ? ESCAPE '\\' "
                             "OR i.sku LIKE ? ESCAPE '\\'");
        binds << text << StockSql::likeContains(Pharmacy::SearchNames::fold(text)) << pattern << pattern << pattern;
    }
    QList<QVariantMap> rows;
    QSqlQuery q(db);
    // The inner join on medicine_details keeps ordinary items out of the list, while the left
    // joins keep medicines that lack a generic, maker, form, unit or mapping. Inactive medicines
    // are not filtered out, which is what lets a user select one and switch it on again. The WHERE
    // text is either empty or starts with a space, because it is joined directly to the last ON
    // condition.
    q.prepare(QStringLiteral(
                  "SELECT i.id AS item_id, i.name, md.strength, df.name AS dosage_form, g.name AS generic_name, "
                  "mf.name AS manufacturer_name, COALESCE(u.name,'') AS primary_unit_name, "
                  "COALESCE(um.status,'Unknown') AS unit_mapping_status, md.mrp, i.sale_price, %1 AS stock, i.min_stock, "
                  "CASE WHEN i.is_active=1 THEN 'Active' ELSE 'Inactive' END AS status "
                  "FROM items i JOIN medicine_details md ON md.item_id=i.id "
                  "LEFT JOIN medicine_generics g ON g.id=md.generic_id "
                  "LEFT JOIN medicine_manufacturers mf ON mf.id=md.manufacturer_id "
                  "LEFT JOIN medicine_dosage_forms df ON df.id=md.dosage_form_id "
                  "LEFT JOIN units u ON u.id=i.unit_id LEFT JOIN medicine_unit_mappings um ON um.item_id=i.id "
                  "LEFT JOIN medicine_search_names sn ON sn.item_id=i.id%2 "
                  "ORDER BY i.name COLLATE NOCASE LIMIT ?")
                  .arg(DatabaseManager::instance().branchStockExpr(QStringLiteral("i")), where));
    for (const QVariant& v : std::as_const(binds))
        q.addBindValue(v);
    // The limit is the last question mark in the statement, so it is bound after the search
    // values. With a search text that makes six values, without one just this one.
    q.addBindValue(text.isEmpty() ? kMedicineListLimit : kMedicineSearchLimit);
    if (q.exec())
        rows = StockSql::allRows(q);
    fill(m_medTable,
         {tr("Medicine"), tr("Strength"), tr("Form"), tr("Generic"), tr("Manufacturer"), tr("Primary Unit"), tr("Mapping"),
          tr("MRP"), tr("Sale Price"), tr("Stock"), tr("Min"), tr("Status")},
         medicineKeys(), rows, QStringLiteral("item_id"));
}

// Flips the active flag of the selected medicine, after the selection and the inventory edit
// permission have been checked.
void PharmacyWidget::toggleMedicineActive()
{
    const int id = currentMedicineId(m_medTable);
    if (id <= 0)
        return;
    if (!requireModuleAction(this, QStringLiteral("inventory"), QStringLiteral("edit")))
        return;
    const QSqlDatabase db = Pharmacy::PharmacyService::instance().db();
    QSqlQuery q(db);
    // The new state comes from the stored flag and not from the Status column, which may be older
    // than the database. A stored 1 becomes inactive and any other value becomes active. A
    // medicine that no longer exists ends the action here.
    q.prepare(QStringLiteral("SELECT is_active FROM items WHERE id=?"));
    q.addBindValue(id);
    if (!q.exec() || !q.next())
        return;
    if (!Pharmacy::MedicineCatalog(db).setActive(id, q.value(0).toInt() != 1))
        error(tr("The medicine could not be changed."));
    // Runs after a failed change too, so the row shows what is really stored.
    refreshMedicines();
}

// Runs the unit detection behind four gates in a fixed order: pharmacy mode, permission, the
// user's consent and a verified backup. Each gate returns before the next step, so the detection
// cannot start without all of them.
void PharmacyWidget::detectCatalogUnits()
{
    if (!Pharmacy::isPharmacyMode(Pharmacy::businessMode(Pharmacy::PharmacyService::instance().db()))) {
        Dialogs::information(this, tr("Unit detection"),
                             tr("Remote catalog detection is available in Pharmacy-only mode."));
        return;
    }
    // It writes only catalogue suggestions, but runs a backup and a whole-catalogue pass.
    if (!requireModuleAction(this, QStringLiteral("inventory"), QStringLiteral("edit")))
        return;
    const auto answer = Dialogs::question(
        this, tr("Auto-detect medicine units"),
        tr("This downloads all Medicine Catalog records and stores dosage-form unit suggestions locally.\n\n"
           "A local database backup will be created first. Existing inventory, stock, purchases, sales, and enabled "
           "conversions will not be changed. Packaging is not present in the catalog data, so all matched units "
           "remain Suggested and no conversion is enabled.\n\nContinue?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    const BackupManager::BackupEntry backup = BackupManager::instance().createBackupWithValidation(false);
    // All four checks must hold, including that the file is really on disk, before the detection
    // may write. The path is shown again in the closing message so the user knows where the copy
    // is.
    if (backup.id.isEmpty() || backup.status != QLatin1String("Verified") || !backup.verified
        || !QFileInfo::exists(backup.localPath)) {
        Dialogs::warning(this, tr("Backup required"),
                         tr("Unit detection was not started because a verified local backup could not be created."));
        return;
    }
    QProgressDialog progress(tr("Preparing catalog scan..."), tr("Cancel"), 0, 100, this);
    progress.setWindowTitle(tr("Auto-detect catalog units"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    Pharmacy::UnitDetectionSummary summary{};
    QString err;
    // The callback updates widgets, so it has to be called on the GUI thread. Its return value is
    // the request to go on: false once Cancel was pressed.
    const bool ok = Pharmacy::PharmacyService::instance().detectCatalogUnits(
        [&progress](int current, int total) {
            // A total of 0 would give the bar an empty range, which Qt shows as a busy indicator.
            // It becomes 1 instead, and the value is capped to match: 250 of 0 is drawn as 1 of 1,
            // while 250 of 1000 stays as it is.
            const int top = std::max(1, total);
            progress.setMaximum(top);
            progress.setValue(std::min(current, top));
            progress.setLabelText(tr("Processed %1 of %2 catalog records...").arg(current).arg(total));
            // Lets a click on Cancel and the repaint through before the flag is read on the next
            // line.
            QApplication::processEvents();
            return !progress.wasCanceled();
        },
        &summary, &err);
    // Reaching the maximum makes a QProgressDialog reset and close by default, so it is gone
    // before either message below appears.
    progress.setValue(progress.maximum());
    if (!ok) {
        Dialogs::warning(this, tr("Unit detection"), err.isEmpty() ? tr("Catalog unit detection failed.") : err);
        return;
    }
    Dialogs::information(this, tr("Unit detection complete"),
                         tr("Processed: %1\nSuggested: %2\nUnknown dosage form: %3\n\nBackup: %4\nNo product, stock, "
                            "purchase, sale, or conversion data was changed.")
                             .arg(summary.processed)
                             .arg(summary.suggested)
                             .arg(summary.unknown)
                             .arg(backup.localPath));
}

// Opens the catalogue browser in a modal dialog and refreshes the list afterwards. The service has
// to initialize first; if it fails, its error is shown and no dialog opens.
void PharmacyWidget::importFromCatalog()
{
    QString err;
    if (!Pharmacy::PharmacyService::instance().initialize(&err)) {
        error(err);
        return;
    }
    // The dialog lives on the stack and owns the browser, so both are gone when this method
    // returns. The browser is also the context of the timer below, which drops the call should it
    // be destroyed first.
    QDialog dlg(this);
    dlg.setObjectName(QStringLiteral("catalogImportDialog"));
    dlg.setWindowTitle(tr("Add medicines from the cloud catalog"));
    dlg.resize(1000, 620);
    auto* layout = new QVBoxLayout(&dlg);
    auto* browser = new Pharmacy::MedicineCatalogPage(&dlg, Pharmacy::MedicineCatalogPage::Workspace);
    layout->addWidget(browser);
    // The first page is asked for once the dialog is on screen, not before it shows.
    QTimer::singleShot(0, browser, &Pharmacy::MedicineCatalogPage::reload);
    Dialogs::exec(&dlg);
    // The result of the dialog is not consulted: the list is read again however it was closed.
    refreshMedicines();
}
