/*
 * Shows the medicine catalogue as a paged table with search filters and imports the entries the
 * user ticks. Searching and paging set m_offset and then go through loadPage(), which asks
 * PharmacyService for one page and rebuilds the rows. Since a rebuild destroys the check boxes,
 * collectTicks() first moves their state into m_ticked, the set that onImport() sends. The mode
 * given at construction decides the columns, the filters and how errors are reported.
 */
#include "pages/pharmacy/medicinecatalogpage.h"

#include "pharmacy/medicineunitdetection.h"
#include "pharmacy/pharmacycatalogimport.h"
#include "pharmacy/pharmacyservice.h"
#include "ui/dialogs.h"
#include "ui/languagemanager.h"
#include "ui/phrasebook.h"
#include "ui/permissionguard.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace Pharmacy {

namespace {

// Both the step of m_offset and the limit given to catalogSearch(); if the two differed, pages
// would overlap or skip entries. The third page has offset 100 and starts at entry 101.
constexpr int kCatalogPageSize = 50;

// The workspace's dialog shows its cells enabled only: nothing there is selected.
QTableWidgetItem* catalogCell(const QString& text, MedicineCatalogPage::Mode mode)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(mode == MedicineCatalogPage::Workspace ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

} // namespace

// The mode stays fixed after construction. m_type is created in Workspace mode alone and stays
// null in Products mode, so code reading it must test it first, as loadPage() does.
MedicineCatalogPage::MedicineCatalogPage(QWidget* parent, Mode mode)
    : QWidget(parent)
    , m_mode(mode)
{
    const bool workspace = mode == Workspace;
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(10, 10, 10, 10);
    root->setSpacing(8);
    if (!workspace) {
        auto* intro = new QLabel(tr("Search the medicine catalog and add selected items to your inventory. Store price "
                                    "and opening stock can be set after import from the medicine form."),
                                 this);
        intro->setWordWrap(true);
        intro->setStyleSheet(QStringLiteral("color:#475569; font-size:12px;"));
        root->addWidget(intro);
    }

    auto* bar = new QHBoxLayout;
    m_query = new QLineEdit(this);
    m_query->setObjectName(QStringLiteral("catalogQuery"));
    m_query->setPlaceholderText(workspace ? tr("Brand, generic, manufacturer or strength (e.g. \"napa 500\", "
                                               "\"paracetamol square\")")
                                          : tr("Search brand, generic, strength…"));
    bar->addWidget(m_query, 1);
    if (workspace) {
        m_type = new QComboBox(this);
        m_type->setObjectName(QStringLiteral("catalogType"));
        m_type->addItem(tr("All types"), QString());
        // The raw value is kept as item data for the search while the label is made readable:
        // "Homeopathic_Biochemic" is shown as "Homeopathic / Biochemic".
        for (const char* type : {"Allopathic", "Unani", "Ayurvedic", "Herbal", "Homeopathic_Biochemic"}) {
            const QString value = QLatin1String(type);
            m_type->addItem(QString(value).replace(QLatin1Char('_'), QStringLiteral(" / ")), value);
        }
        bar->addWidget(m_type);
    }
    m_useFor = new QComboBox(this);
    m_useFor->setObjectName(QStringLiteral("catalogUse"));
    m_useFor->addItem(workspace ? tr("Human + Veterinary") : Phrasebook::shownOnlyText(QStringLiteral("All")), QString());
    m_useFor->addItem(tr("Human"), QStringLiteral("Human"));
    m_useFor->addItem(tr("Veterinary"), QStringLiteral("Veterinary"));
    bar->addWidget(m_useFor);
    auto* search = new QPushButton(tr("Search"), this);
    search->setObjectName(QStringLiteral("btnPrimary"));
    search->setCursor(Qt::PointingHandCursor);
    bar->addWidget(search);
    auto* importButton = new QPushButton(workspace ? tr("Add ticked medicines") : tr("Add selected to inventory"), this);
    importButton->setCursor(Qt::PointingHandCursor);
    if (!workspace)
        bar->addWidget(importButton);
    root->addLayout(bar);

    // loadPage() and fillUnitColumns() address cells by number, so this order must match theirs: 0
    // the tick, 1 to 5 texts of the entry, 6 the type, 7 whether it is already present, and 8 to
    // 10 the unit columns of Workspace.
    QStringList heads{tr("Add"), tr("Medicine"), tr("Strength"), tr("Form"), tr("Generic"), tr("Manufacturer"), tr("Type")};
    heads << (workspace ? QStringList{tr("In my pharmacy"), tr("Primary unit"), tr("Secondary candidate"),
                                      tr("Mapping status")}
                        : QStringList{tr("In inventory")});
    m_table = new QTableWidget(0, int(heads.size()), this);
    m_table->setObjectName(QStringLiteral("catalogTable"));
    m_table->setHorizontalHeaderLabels(heads);
    if (workspace)
        m_table->setSelectionMode(QAbstractItemView::NoSelection);
    else
        m_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->setVisible(false);
    m_table->setAlternatingRowColors(true);
    root->addWidget(m_table, 1);

    auto* foot = new QHBoxLayout;
    m_info = new QLabel(this);
    m_info->setObjectName(QStringLiteral("catalogInfo"));
    // The label also receives error texts from the service; plain text keeps Qt from reading
    // anything in them as markup.
    m_info->setTextFormat(Qt::PlainText);
    m_prev = new QPushButton(tr("◀ Prev"), this);
    m_next = new QPushButton(tr("Next ▶"), this);
    if (workspace) {
        m_prev->setCursor(Qt::PointingHandCursor);
        m_next->setCursor(Qt::PointingHandCursor);
        foot->addWidget(m_prev);
        foot->addWidget(m_info, 1);
        foot->addWidget(m_next);
        importButton->setStyleSheet(QStringLiteral("font-weight:bold;background:#1f8f4a;color:white;padding:6px 18px"));
        foot->addWidget(importButton);
    } else {
        foot->addWidget(m_info, 1);
        foot->addWidget(m_prev);
        foot->addWidget(m_next);
    }
    root->addLayout(foot);
    if (workspace) {
        auto* note = new QLabel(tr("The catalog does not say whether its price is per tablet, strip or pack, and it has "
                                   "no pack size. Added medicines therefore start with price 0 and 1 x 1 pack: set "
                                   "price / pack size under Medicines → Edit."),
                                this);
        note->setWordWrap(true);
        root->addWidget(note);
    }

    connect(search, &QPushButton::clicked, this, &MedicineCatalogPage::onSearch);
    connect(m_query, &QLineEdit::returnPressed, this, &MedicineCatalogPage::onSearch);
    connect(m_prev, &QPushButton::clicked, this, &MedicineCatalogPage::onPrev);
    connect(m_next, &QPushButton::clicked, this, &MedicineCatalogPage::onNext);
    connect(importButton, &QPushButton::clicked, this, &MedicineCatalogPage::onImport);
    m_prev->setEnabled(false);
    m_next->setEnabled(false);
    // The catalogue is searched when the page is first shown (the products page calls
    // reload() then), not while the products page is being built.
}

MedicineCatalogPage::~MedicineCatalogPage() = default;

void MedicineCatalogPage::reload()
{
    m_offset = 0;
    loadPage();
}

// A new query may have fewer matches than the current offset, so paging starts over. Ticks made
// under the previous query are kept, which lets one import span several searches.
void MedicineCatalogPage::onSearch()
{
    m_offset = 0;
    loadPage();
}

void MedicineCatalogPage::onPrev()
{
    m_offset = std::max(0, m_offset - kCatalogPageSize);
    loadPage();
}

// The upper bound comes from loadPage(), which after a successful search enables Next while
// m_offset + 50 is below the total. With 120 entries the last offset reached that way is 100.
void MedicineCatalogPage::onNext()
{
    m_offset += kCatalogPageSize;
    loadPage();
}

// Brings m_ticked in line with the rows on screen. It removes as well as inserts, so a tick taken
// away on a revisited page is forgotten, while ids from other pages stay untouched.
void MedicineCatalogPage::collectTicks()
{
    for (int r = 0; r < m_table->rowCount(); ++r) {
        const QTableWidgetItem* tick = m_table->item(r, 0);
        // Entries already present have no checkable flag and are passed over, so their box does
        // not change the set.
        if (!tick || !(tick->flags() & Qt::ItemIsUserCheckable))
            continue;
        const QString cid = tick->data(Qt::UserRole).toString();
        if (tick->checkState() == Qt::Checked)
            m_ticked.insert(cid);
        else
            m_ticked.remove(cid);
    }
}

// Rebuilds the table, footer and paging buttons for the page at m_offset. The ticks are collected
// before anything can drop rows, because until then the check boxes alone hold the changes made
// since the last load.
void MedicineCatalogPage::loadPage()
{
    collectTicks();
    PharmacyService& service = PharmacyService::instance();
    QString err;
    if (!service.initialize(&err)) {
        if (m_mode == Workspace)
            Dialogs::warning(this, tr("Pharmacy"), err);
        else
            m_info->setText(LanguageManager::currentText(err));
        return;
    }
    int total = 0;
    QList<QVariantMap> rows;
    // Without a type box an empty type is passed, the same value that the box's first entry
    // carries. The total drives the paging below.
    if (!service.catalogSearch(m_query->text().trimmed(), m_type ? m_type->currentData().toString() : QString(),
                               m_useFor->currentData().toString(), m_offset, kCatalogPageSize, &rows, &total, &err)) {
        if (m_mode == Workspace) {
            // The page on screen stays as it was: the user can try again.
            Dialogs::warning(this, tr("Pharmacy"), tr("Cannot reach the server catalog.\n%1").arg(err));
            return;
        }
        m_total = 0;
        m_info->setText(LanguageManager::currentText(err.isEmpty() ? tr("Catalog search failed") : err));
        m_table->setRowCount(0);
        return;
    }
    m_total = total;
    // Storing suggestions writes to the database, so it is tied to the create permission; without
    // it, suggestions stored earlier still appear. It must precede the row loop, where
    // fillUnitColumns() reads them back.
    if (m_mode == Workspace && canDo(QStringLiteral("inventory"), QStringLiteral("create")))
        suggestUnits(rows);
    // Going to zero first deletes the old items, so no check state or flag of the previous page
    // survives in a reused row.
    m_table->setRowCount(0);
    m_table->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const QVariantMap& entry = rows.at(r);
        const QString cid = entry.value(QStringLiteral("cid")).toString();
        // Either sign is enough: a local item imported from this catalogue id, or the mark carried
        // by the search result itself.
        const bool have = importedItemId(service.db(), cid) > 0 || entry.value(QStringLiteral("have")).toBool();
        auto* tick = new QTableWidgetItem;
        tick->setData(Qt::UserRole, cid);
        tick->setFlags(have ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        tick->setCheckState(m_ticked.contains(cid) ? Qt::Checked : Qt::Unchecked);
        m_table->setItem(r, 0, tick);
        int column = 1;
        for (const char* key : {"brand_name", "strength", "dosage_form", "generic_name", "manufacturer"})
            m_table->setItem(r, column++, catalogCell(entry.value(QLatin1String(key)).toString(), m_mode));
        QString type = entry.value(QStringLiteral("category")).toString();
        if (m_mode == Workspace && entry.value(QStringLiteral("use_for")).toString() == QLatin1String("Veterinary"))
            type += tr(" (Vet)");
        m_table->setItem(r, column++, catalogCell(type, m_mode));
        m_table->setItem(r, column++, catalogCell(have ? tr("Yes") : QString(), m_mode));
        if (m_mode == Workspace)
            fillUnitColumns(r, cid);
    }
    if (m_mode == Workspace) {
        m_table->resizeColumnsToContents();
        m_table->horizontalHeader()->setStretchLastSection(true);
    }
    // With 120 matches and offset 100 the footer reads 101 – 120, the minimum cutting the last
    // page short. With no match both ends are 0.
    const int first = m_total == 0 ? 0 : m_offset + 1;
    const int last = std::min(m_offset + kCatalogPageSize, m_total);
    // The ticked count covers all pages but is taken at load time, so boxes changed afterwards are
    // reflected at the next load.
    m_info->setText(LanguageManager::currentText(m_mode == Workspace ? tr("%1 – %2 of %3     (ticked: %4)")
                                                                     : tr("%1 – %2 of %3   (selected: %4)"))
                        .arg(first)
                        .arg(last)
                        .arg(m_total)
                        .arg(m_ticked.size()));
    m_prev->setEnabled(m_offset > 0);
    m_next->setEnabled(m_offset + kCatalogPageSize < m_total);
}

void MedicineCatalogPage::suggestUnits(const QList<QVariantMap>& rows)
{
    const QSqlDatabase db = PharmacyService::instance().db();
    QList<QVariantMap> missing;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM medicine_catalog_unit_suggestions WHERE catalog_id=?"));
    for (const QVariantMap& row : rows) {
        q.addBindValue(row.value(QStringLiteral("cid")).toString());
        // A failed lookup does not count as missing, so a database error does not lead to a write.
        // After exec() the next addBindValue() starts at the first placeholder again, so one
        // prepared query serves the loop.
        if (q.exec() && !q.next())
            missing << row;
    }
    if (!missing.isEmpty())
        MedicineUnitDetection::storeCatalogBatch(db, missing, nullptr);
}

// Fills the three Workspace columns from the stored suggestion. With none stored, or when the
// query fails, both units stay blank and the status reads "Not detected".
void MedicineCatalogPage::fillUnitColumns(int row, const QString& cid)
{
    QString primary;
    QString secondary;
    QString status = tr("Not detected");
    QSqlQuery q(PharmacyService::instance().db());
    // The left join keeps a suggestion that has no matching primary unit; COALESCE makes its name
    // an empty text, and the candidates and status are still shown.
    q.prepare(QStringLiteral("SELECT COALESCE(u.name,''), s.secondary_unit_candidates, s.status FROM "
                             "medicine_catalog_unit_suggestions s LEFT JOIN units u ON u.id=s.primary_unit_id "
                             "WHERE s.catalog_id=?"));
    q.addBindValue(cid);
    if (q.exec() && q.next()) {
        primary = q.value(0).toString();
        secondary = q.value(1).toString();
        status = q.value(2).toString();
    }
    m_table->setItem(row, 8, catalogCell(primary, m_mode));
    m_table->setItem(row, 9, catalogCell(secondary, m_mode));
    m_table->setItem(row, 10, catalogCell(status, m_mode));
}

// Imports the whole tick set, including entries on pages not on screen. Returning before the
// import has succeeded leaves m_ticked intact, so the user can try again without ticking anew.
void MedicineCatalogPage::onImport()
{
    collectTicks();
    const bool workspace = m_mode == Workspace;
    if (m_ticked.isEmpty()) {
        if (workspace)
            Dialogs::information(this, tr("Pharmacy"), tr("Tick at least one medicine"));
        else
            Dialogs::information(this, tr("Catalog"), tr("Tick one or more medicines first."));
        return;
    }
    if (workspace && !requireModuleAction(this, QStringLiteral("inventory"), QStringLiteral("create")))
        return;
    int added = 0;
    int already = 0;
    QStringList failed;
    QString err;
    if (!PharmacyService::instance().catalogImport(QStringList(m_ticked.cbegin(), m_ticked.cend()), &added, &already,
                                                   &failed, &err)) {
        Dialogs::warning(this, workspace ? tr("Pharmacy") : tr("Import"), err);
        return;
    }
    // Workspace lists the failed entries one per line, Products gives their number. Entries that
    // failed lose their ticks below like the others.
    if (workspace)
        Dialogs::information(this, tr("Pharmacy"),
                             tr("%1 added, %2 already in your pharmacy.%3")
                                 .arg(added)
                                 .arg(already)
                                 .arg(failed.isEmpty() ? QString() : QLatin1Char('\n') + failed.join(QLatin1Char('\n'))));
    else
        Dialogs::information(this, tr("Import complete"),
                             tr("Added: %1\nAlready present: %2\nFailed: %3").arg(added).arg(already).arg(failed.size()));
    m_ticked.clear();
    // The ticks shown are part of the set just imported: they must not be collected again.
    for (int r = 0; r < m_table->rowCount(); ++r) {
        if (QTableWidgetItem* tick = m_table->item(r, 0); tick && (tick->flags() & Qt::ItemIsUserCheckable))
            tick->setCheckState(Qt::Unchecked);
    }
    // The offset is unchanged, so the same page is read again and can mark the new items as
    // present. The signal follows that redraw.
    loadPage();
    emit imported();
}

} // namespace Pharmacy
