/*
 * Shows one kind of medicine master list on the left and the medicines that use the selected entry
 * on the right. Loading the left list selects a row, and that selection, not a direct call, fills
 * the right side. The medicines come in batches: the first replaces the table and scrolling to the
 * end appends the next, with m_selectedMasterId and m_medicinesComplete shared between those
 * steps. Changes to an entry check permission and then the pharmacy service before they write, and
 * afterwards reload the left list and emit dataChanged.
 */
#include "pages/pharmacy/pharmacymasterpage.h"

#include "data/branches/branchcontext.h"
#include "data/settings/permissioncheck.h"
#include "pharmacy/pharmacyservice.h"
#include "ui/dialogs.h"
#include "ui/languagemanager.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSplitter>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace Pharmacy {

namespace {

// onSearch asks for the first page only, so in a longer list the entries beyond this limit are
// reached by narrowing the search.
constexpr int kMasterPageSize = 500;
// Medicines are listed this many at a time; scrolling to the end brings the next rows.
constexpr int kMedicineBatch = 200;
// Each keystroke restarts this wait, so a word typed quickly causes one read instead of one per
// letter.
constexpr int kMedicineSearchDelayMs = 250;

// The constructor swaps the text "padding:7px;" in this sheet for the medicine table. If that
// exact text changes here, the swap silently finds nothing and both tables get the same padding.
const char* const kMasterTableStyle =
    "QTableWidget { border:1px solid #e2e8f0; border-radius:10px; background:white; }"
    "QTableWidget::item { padding:7px; border-bottom:1px solid #f1f5f9; }"
    "QTableWidget::item:selected { background:#eaf2ff; color:#0f172a; }"
    "QHeaderView::section { background:#f8fafc; color:#475569; border:none; padding:9px 7px; font-weight:700; }";

// The result is placed into the SQL text, where a bound value cannot stand for a column name, so
// it must come from these literals. Generic leaves the switch and shares the final return with any
// value outside the enum. With no default case, a compiler can warn when a new kind is not
// handled.
QString medicineColumn(PharmacyMasterPage::Kind kind)
{
    switch (kind) {
    case PharmacyMasterPage::Manufacturer:
        return QStringLiteral("md.manufacturer_id");
    case PharmacyMasterPage::DosageForm:
        return QStringLiteral("md.dosage_form_id");
    case PharmacyMasterPage::Category:
        return QStringLiteral("md.category_id");
    case PharmacyMasterPage::DrugGroup:
        return QStringLiteral("md.drug_group_id");
    case PharmacyMasterPage::Generic:
        break;
    }
    return QStringLiteral("md.generic_id");
}

// Cells cannot be edited in place, so names change only through the dialogs, which lead to the
// permission check. Single row selection fits the handlers, which act on one current row.
void styleMasterTable(QTableWidget* table, const QString& sheet)
{
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->setVisible(false);
    table->setAlternatingRowColors(true);
    table->setShowGrid(false);
    table->setStyleSheet(sheet);
}

// The item is returned without an owner; the table takes it over when the caller passes it to
// setItem.
QTableWidgetItem* masterStatusItem(const QString& text, const char* colour)
{
    auto* item = new QTableWidgetItem(text);
    item->setForeground(QColor(QLatin1String(colour)));
    return item;
}

// Trimming is used only for the test; text with content is returned with its own spaces.
QString textOrDash(const QString& text)
{
    return text.trimmed().isEmpty() ? QStringLiteral("—") : text;
}

} // namespace

// This choice must stay in step with medicineColumn: one picks the list that is read and edited,
// the other the column its medicines are found by. If they differed, the right side would show
// medicines of an unrelated entry with the same id.
Master PharmacyMasterPage::toMaster(Kind kind)
{
    switch (kind) {
    case Manufacturer:
        return Pharmacy::Manufacturer;
    case DosageForm:
        return Pharmacy::DosageForm;
    case Category:
        return Pharmacy::Category;
    case DrugGroup:
        return Pharmacy::DrugGroup;
    case Generic:
        break;
    }
    return Pharmacy::Generic;
}

QString PharmacyMasterPage::kindTitle(Kind kind)
{
    switch (kind) {
    case Generic:
        return tr("Generic Names");
    case Manufacturer:
        return tr("Manufacturers");
    case DosageForm:
        return tr("Dosage Forms");
    case Category:
        return tr("Medicine Categories");
    case DrugGroup:
        return tr("Drug Groups");
    }
    return tr("Master");
}

// Builds the widgets first, then connects them, then loads. With loadNow false no query runs here,
// and both tables stay empty until reload or a search is called.
PharmacyMasterPage::PharmacyMasterPage(Kind kind, QWidget* parent, bool loadNow, Flavour flavour)
    : QWidget(parent)
    , m_kind(kind)
    , m_flavour(flavour)
{
    const QString title = kindTitle(kind);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(16, 16, 16, 16);
    root->setSpacing(12);

    auto* top = new QHBoxLayout;
    m_search = new QLineEdit(this);
    m_search->setPlaceholderText(tr("Search %1…").arg(title));
    m_search->setClearButtonEnabled(true);
    m_search->setMinimumHeight(38);
    top->addWidget(m_search, 1);
    // Each call appends to the top row, so the order of the calls below is the order of the
    // buttons on screen.
    auto button = [this, top](const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setMinimumHeight(38);
        b->setCursor(Qt::PointingHandCursor);
        top->addWidget(b);
        return b;
    };
    QPushButton* add = button(tr("+ Add"));
    add->setObjectName(QStringLiteral("btnPrimary"));
    // The Workspace flavour changes two captions, adds Delete, and makes the third button switch
    // an entry both ways instead of only off.
    const bool workspace = flavour == Workspace;
    QPushButton* edit = button(workspace ? tr("Rename") : tr("Edit"));
    QPushButton* deactivate = button(workspace ? tr("Activate / Deactivate") : tr("Deactivate"));
    // Stays null in the other flavour, so it is tested before it is connected.
    QPushButton* remove = workspace ? button(tr("Delete")) : nullptr;
    root->addLayout(top);

    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    auto* entries = new QWidget(split);
    auto* entriesLayout = new QVBoxLayout(entries);
    entriesLayout->setContentsMargins(0, 0, 0, 0);
    entriesLayout->setSpacing(8);
    auto* heading = new QLabel(tr("%1 list").arg(title), entries);
    heading->setStyleSheet(QStringLiteral("font-size:14px; font-weight:700; color:#0f172a;"));
    entriesLayout->addWidget(heading);
    // Column 0 is hidden but needed: its cell holds the entry's id under Qt::UserRole, which
    // selectedId reads. Column 3 holds the active flag the same way for onToggle.
    m_table = new QTableWidget(0, 4, entries);
    m_table->setObjectName(QStringLiteral("pharmacyMasterList"));
    m_table->setHorizontalHeaderLabels({tr("ID"), tr("Name"), tr("Medicines"), tr("Status")});
    m_table->setColumnHidden(0, true);
    m_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    styleMasterTable(m_table, QLatin1String(kMasterTableStyle));
    entriesLayout->addWidget(m_table, 1);
    m_count = new QLabel(entries);
    m_count->setTextFormat(Qt::PlainText);
    m_count->setStyleSheet(QStringLiteral("color:#64748b; font-size:12px;"));
    entriesLayout->addWidget(m_count);

    auto* panel = new QWidget(split);
    panel->setObjectName(QStringLiteral("pharmacyMedicinePanel"));
    panel->setAttribute(Qt::WA_StyledBackground, true);
    panel->setStyleSheet(QStringLiteral("QWidget#pharmacyMedicinePanel { background:#ffffff; border:1px solid #e2e8f0; "
                                        "border-radius:12px; }"));
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(14, 14, 14, 14);
    panelLayout->setSpacing(10);
    auto* headRow = new QHBoxLayout;
    m_medicineTitle = new QLabel(tr("Medicines"), panel);
    // Entry names come from the shop and the cloud catalogue: never markup.
    m_medicineTitle->setTextFormat(Qt::PlainText);
    m_medicineTitle->setStyleSheet(QStringLiteral("font-size:16px; font-weight:700; color:#0f172a; border:none;"));
    headRow->addWidget(m_medicineTitle);
    headRow->addStretch();
    m_medicineCount = new QLabel(tr("Select an entry to view its medicines"), panel);
    m_medicineCount->setTextFormat(Qt::PlainText);
    m_medicineCount->setStyleSheet(QStringLiteral(
        "background:#eff6ff; color:#1d4ed8; border:1px solid #dbeafe; border-radius:10px; padding:5px 10px; "
        "font-size:12px; font-weight:600;"));
    headRow->addWidget(m_medicineCount);
    panelLayout->addLayout(headRow);
    auto* filterRow = new QHBoxLayout;
    m_medicineSearch = new QLineEdit(panel);
    m_medicineSearch->setPlaceholderText(tr("Search medicine name or generic…"));
    m_medicineSearch->setClearButtonEnabled(true);
    m_medicineSearch->setMinimumHeight(36);
    filterRow->addWidget(m_medicineSearch, 1);
    // appendMedicines compares the item data, not the caption, so captions can be translated
    // freely while "in", "low" and "out" must match there. "all" matches none of those tests and
    // so adds no condition.
    m_stockFilter = new QComboBox(panel);
    m_stockFilter->addItem(tr("All stock"), QStringLiteral("all"));
    m_stockFilter->addItem(tr("In stock"), QStringLiteral("in"));
    m_stockFilter->addItem(tr("Low stock"), QStringLiteral("low"));
    m_stockFilter->addItem(tr("Out of stock"), QStringLiteral("out"));
    m_stockFilter->setMinimumHeight(36);
    filterRow->addWidget(m_stockFilter);
    panelLayout->addLayout(filterRow);
    m_medicineTable = new QTableWidget(0, 6, panel);
    m_medicineTable->setObjectName(QStringLiteral("pharmacyMedicineList"));
    m_medicineTable->setHorizontalHeaderLabels(
        {tr("Medicine"), tr("Generic"), tr("Strength"), tr("Stock"), tr("Unit"), tr("Stock Status")});
    m_medicineTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_medicineTable->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    // The medicine table takes the shared sheet with slightly wider cell padding; the header's
    // "padding:9px 7px;" does not match the searched text and stays as it is.
    styleMasterTable(m_medicineTable, QString::fromLatin1(kMasterTableStyle)
                                          .replace(QStringLiteral("padding:7px;"), QStringLiteral("padding:8px;")));
    panelLayout->addWidget(m_medicineTable, 1);
    split->addWidget(entries);
    split->addWidget(panel);
    split->setStretchFactor(0, 2);
    split->setStretchFactor(1, 5);
    split->setSizes({360, 760});
    root->addWidget(split, 1);

    m_medicineSearchDelay = new QTimer(this);
    m_medicineSearchDelay->setSingleShot(true);
    m_medicineSearchDelay->setInterval(kMedicineSearchDelayMs);

    connect(m_search, &QLineEdit::returnPressed, this, &PharmacyMasterPage::onSearch);
    // Typing in this box waits for Enter, but emptying it, also with the clear button, brings the
    // full list back at once.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text.trimmed().isEmpty())
            onSearch();
    });
    connect(m_table, &QTableWidget::itemSelectionChanged, this, &PharmacyMasterPage::onMasterSelected);
    // Typing waits for a pause; a filter choice applies at once.
    connect(m_medicineSearch, &QLineEdit::textChanged, m_medicineSearchDelay, qOverload<>(&QTimer::start));
    connect(m_medicineSearchDelay, &QTimer::timeout, this, &PharmacyMasterPage::onMedicineSearch);
    connect(m_stockFilter, &QComboBox::currentIndexChanged, this, &PharmacyMasterPage::onMedicineSearch);
    // Reaching the end loads the next batch. The added rows raise the maximum, so the bar is no
    // longer at its end and the user can scroll on to trigger the batch after that.
    connect(m_medicineTable->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (value >= m_medicineTable->verticalScrollBar()->maximum())
            loadMoreMedicines();
    });
    connect(add, &QPushButton::clicked, this, &PharmacyMasterPage::onAdd);
    connect(edit, &QPushButton::clicked, this, &PharmacyMasterPage::onEdit);
    // Both slots are members with the same signature, so the flavour can pick one of them in a
    // single connect.
    connect(deactivate, &QPushButton::clicked, this,
            workspace ? &PharmacyMasterPage::onToggle : &PharmacyMasterPage::onDeactivate);
    if (remove)
        connect(remove, &QPushButton::clicked, this, &PharmacyMasterPage::onDelete);

    // Must come after the connections: onSearch fills the medicine side only through the table's
    // selection signal.
    if (loadNow)
        reload();
}

// Goes by the current row and reads the id from its hidden cell. 0 means no row, and the callers
// treat any id of 0 or less as nothing to act on.
int PharmacyMasterPage::selectedId() const
{
    const int row = m_table->currentRow();
    if (row < 0 || !m_table->item(row, 0))
        return 0;
    return m_table->item(row, 0)->data(Qt::UserRole).toInt();
}

void PharmacyMasterPage::reload()
{
    onSearch();
}

// Rereads the entries for the typed text and tries to keep the same one selected. Selecting a row
// at the end starts the medicine side, so every reload of the entries also refreshes their
// medicines.
void PharmacyMasterPage::onSearch()
{
    PharmacyService& service = PharmacyService::instance();
    QString err;
    // On failure the reason takes the place of the count line, and the rows already listed stay.
    if (!service.initialize(&err)) {
        m_count->setText(err);
        return;
    }
    int total = 0;
    const QList<QVariantMap> rows =
        Masters(service.db()).list(toMaster(m_kind), m_search->text().trimmed(), 1, kMasterPageSize, &total);
    // Entries are matched by id, because the same entry can land on another row after a rename or
    // a new search.
    const int keep = m_selectedMasterId;
    int keepRow = -1;
    {
        // Without the blocker, clearing the selection would run onMasterSelected in the middle of
        // the rebuild, overwrite m_selectedMasterId and read medicines for a row about to be
        // replaced. The inner scope ends the blocking before selectRow, whose signal is needed.
        const QSignalBlocker blocker(m_table);
        m_table->clearSelection();
        m_table->setRowCount(int(rows.size()));
        // The machine's language is read once for the page, not at each row.
        const LanguageManager language;
        for (int r = 0; r < rows.size(); ++r) {
            const QVariantMap& row = rows.at(r);
            const int id = row.value(QStringLiteral("id")).toInt();
            auto* idItem = new QTableWidgetItem(QString::number(id));
            idItem->setData(Qt::UserRole, id);
            m_table->setItem(r, 0, idItem);
            m_table->setItem(r, 1, new QTableWidgetItem(row.value(QStringLiteral("name")).toString()));
            QTableWidgetItem* used = masterStatusItem(row.value(QStringLiteral("used_by")).toString(), "#1d4ed8");
            used->setTextAlignment(Qt::AlignCenter);
            m_table->setItem(r, 2, used);
            // The state is kept on the cell, so the toggle never reads what the cell shows.
            const bool rowActive = row.value(QStringLiteral("is_active")).toInt() != 0;
            auto* state =
                new QTableWidgetItem(language.translate(language.language(), rowActive ? tr("Active") : tr("Inactive")));
            state->setData(Qt::UserRole, rowActive);
            m_table->setItem(r, 3, state);
            // If entry 7 was selected and now stands on row 3, keepRow becomes 3. If the search no
            // longer lists it, keepRow stays -1 and row 0 is selected instead.
            if (id == keep)
                keepRow = r;
        }
    }
    // The lists are read after the window's language pass: what they write is in the
    // machine's language already.
    m_count->setText(LanguageManager::currentText(tr("%1 of %2 %3"))
                         .arg(rows.size())
                         .arg(total)
                         .arg(LanguageManager::currentText(kindTitle(m_kind))));
    // With no row to select, onMasterSelected will not run, so the medicine side is reset here.
    // The complete flag is set before the table is emptied, because that can move the scroll bar
    // and ask for more rows.
    if (rows.isEmpty()) {
        m_selectedMasterId = 0;
        m_medicineTitle->setText(LanguageManager::currentText(tr("Medicines")));
        m_medicinesComplete = true;
        m_medicineTable->setRowCount(0);
        m_medicineCount->setText(LanguageManager::currentText(tr("No medicines found")));
        return;
    }
    // The selection was cleared above, so selecting the row always reaches onMasterSelected.
    m_table->selectRow(keepRow >= 0 ? keepRow : 0);
}

void PharmacyMasterPage::onMasterSelected()
{
    // The id is kept in a member so that later batches and filter changes read for the same entry,
    // and onSearch can find it again after a rebuild.
    m_selectedMasterId = selectedId();
    const int row = m_table->currentRow();
    const QTableWidgetItem* name = row >= 0 ? m_table->item(row, 1) : nullptr;
    // The sentence is translated while it still holds its placeholder and the name goes in
    // afterwards; with the name already inside, the lookup would no longer see the fixed text.
    m_medicineTitle->setText(name ? LanguageManager::currentText(tr("Medicines using “%1”")).arg(name->text())
                                  : LanguageManager::currentText(tr("Medicines")));
    loadMedicines();
}

void PharmacyMasterPage::onMedicineSearch()
{
    // A filter choice can arrive while a typed search is still waiting. Stopping the timer makes
    // this one read serve both, since it uses the current text as well as the current filter.
    m_medicineSearchDelay->stop();
    loadMedicines();
}

// Starts the medicine list over from the first row for the selected entry, using the current
// search text and stock filter.
void PharmacyMasterPage::loadMedicines()
{
    if (!m_medicineTable || !m_medicineCount)
        return;
    // Marked complete first: emptying the table moves its scroll bar, which asks for more rows.
    m_medicinesComplete = true;
    m_medicineTable->setRowCount(0);
    // Returning here leaves the complete flag set, so scrolling an empty table does not start a
    // read.
    if (m_selectedMasterId <= 0) {
        m_medicineCount->setText(tr("Select an entry to view its medicines"));
        return;
    }
    QString err;
    if (!PharmacyService::instance().initialize(&err)) {
        m_medicineCount->setText(err);
        return;
    }
    appendMedicines(0);
}

// Runs when the scroll bar reaches its end. The rows already shown give the offset: with 200 rows
// listed, the next read skips 200 and goes on with the 201st.
void PharmacyMasterPage::loadMoreMedicines()
{
    if (m_medicinesComplete || m_selectedMasterId <= 0)
        return;
    appendMedicines(m_medicineTable->rowCount());
}

// Builds the SQL text and its bound values side by side, reads one batch from the offset and
// appends it below the rows already there. It returns the number of rows added, which is 0 when
// the query fails. The caller must have emptied the table before passing offset 0, or the first
// rows would be listed twice.
int PharmacyMasterPage::appendMedicines(int offset)
{
    // The stock shown and filtered is the current branch's; medicines the branch does not
    // stock are listed with 0.
    QString sql = QStringLiteral(
        "SELECT i.name, COALESCE(g.name,''), COALESCE(md.strength,''), COALESCE(bs.qty,0) AS st, "
        "COALESCE(NULLIF(TRIM(u.short_name),''),u.name,''), i.min_stock FROM medicine_details md JOIN items i ON "
        "i.id=md.item_id LEFT JOIN medicine_generics g ON g.id=md.generic_id LEFT JOIN units u ON u.id=i.unit_id "
        "LEFT JOIN item_branch_stock bs ON bs.item_id=i.id AND bs.branch_id=? WHERE %1=? AND i.item_type='Medicine'")
                      .arg(medicineColumn(m_kind));
    // Values are bound by position, so they must be added in the order of the question marks:
    // branch, entry, three search patterns if there is text, then limit and offset.
    QVariantList binds{BranchContext::instance().branchId(), m_selectedMasterId};
    const QString text = m_medicineSearch->text().trimmed();
    if (!text.isEmpty()) {
        // The brackets keep the OR terms together; without them a match on generic name or
        // strength would ignore the entry and the item type.
        sql += QStringLiteral(" AND (i.name LIKE ? OR g.name LIKE ? OR md.strength LIKE ?)");
        const QString pattern = QLatin1Char('%') + text + QLatin1Char('%');
        binds << pattern << pattern << pattern;
    }
    // The three conditions follow the same limits as the status column below. With a minimum of
    // 10, a stock of 11 is in, 10 is low and 0 is out. With a minimum of 0, which means no limit,
    // a stock of 3 is in and never low.
    const QString filter = m_stockFilter->currentData().toString();
    if (filter == QLatin1String("in"))
        sql += QStringLiteral(" AND COALESCE(bs.qty,0)>0 AND (i.min_stock<=0 OR COALESCE(bs.qty,0)>i.min_stock)");
    else if (filter == QLatin1String("low"))
        sql += QStringLiteral(" AND COALESCE(bs.qty,0)>0 AND i.min_stock>0 AND COALESCE(bs.qty,0)<=i.min_stock");
    else if (filter == QLatin1String("out"))
        sql += QStringLiteral(" AND COALESCE(bs.qty,0)<=0");
    // One row more than shown tells whether more follow.
    sql += QStringLiteral(" ORDER BY i.name COLLATE NOCASE, i.id LIMIT ? OFFSET ?");
    // Addition binds tighter than <<, so this appends 201 and then the offset. The offset counts
    // rows in the sorted order, which is why the sort ends in the id: two medicines of the same
    // name keep their places from one batch to the next.
    binds << kMedicineBatch + 1 << offset;

    QSqlQuery q(PharmacyService::instance().db());
    q.prepare(sql);
    for (const QVariant& b : std::as_const(binds))
        q.addBindValue(b);
    // A failed later batch also removes the rows already listed, so the message does not stand
    // over a partial list. The flag is set first, so emptying the table cannot repeat the failing
    // query through the scroll bar.
    if (!q.exec()) {
        m_medicinesComplete = true;
        m_medicineTable->setRowCount(0);
        m_medicineCount->setText(q.lastError().text());
        return 0;
    }
    int added = 0;
    // Holds until an extra row proves otherwise. While rows are being inserted it also makes
    // loadMoreMedicines return at once if the scroll bar moves.
    m_medicinesComplete = true;
    // The machine's language is read once for the batch of rows, not at each row.
    const LanguageManager language;
    const auto inLanguage = [&language](const QString& english) {
        return language.translate(language.language(), english);
    };
    while (q.next()) {
        // The 201st row is only a sign that more follow and is not added; the next batch reads it
        // again as its first row. For 450 medicines the batches add 200, 200 and 50, and the last
        // one never gets here, so the list counts as complete.
        if (added == kMedicineBatch) {
            m_medicinesComplete = false;
            break;
        }
        const int r = m_medicineTable->rowCount();
        m_medicineTable->insertRow(r);
        m_medicineTable->setItem(r, 0, new QTableWidgetItem(q.value(0).toString()));
        m_medicineTable->setItem(r, 1, new QTableWidgetItem(textOrDash(q.value(1).toString())));
        m_medicineTable->setItem(r, 2, new QTableWidgetItem(textOrDash(q.value(2).toString())));
        const double stock = q.value(3).toDouble();
        auto* stockItem = new QTableWidgetItem(QString::number(stock, 'f', 2));
        stockItem->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_medicineTable->setItem(r, 3, stockItem);
        m_medicineTable->setItem(r, 4, new QTableWidgetItem(textOrDash(q.value(4).toString())));
        const double minStock = q.value(5).toDouble();
        // Out of stock is tested first, so a stock of 0 with a minimum of 5 is shown as out and
        // not as low. A stock equal to its minimum already counts as low.
        QTableWidgetItem* status =
            stock <= 0                          ? masterStatusItem(inLanguage(tr("Out of stock")), "#dc2626")
            : minStock > 0 && stock <= minStock ? masterStatusItem(inLanguage(tr("Low stock")), "#d97706")
                                                : masterStatusItem(inLanguage(tr("In stock")), "#059669");
        m_medicineTable->setItem(r, 5, status);
        ++added;
    }
    // Counts the whole table and not just this batch. For 450 medicines the label reads "200+
    // medicines", then "400+ medicines", then "450 medicines".
    const int shown = m_medicineTable->rowCount();
    m_medicineCount->setText(LanguageManager::currentText(m_medicinesComplete ? tr("%1 medicines") : tr("%1+ medicines"))
                                 .arg(shown));
    return added;
}

// Used before a change is written, where the user has just pressed a button, so a failure opens a
// dialog. The two list reads put the same kind of error in their count labels instead.
bool PharmacyMasterPage::serviceReady()
{
    QString err;
    if (PharmacyService::instance().initialize(&err))
        return true;
    Dialogs::warning(this, tr("Pharmacy"), err);
    return false;
}

// Tells the user why nothing happened, so callers can simply return when it gives false.
bool PharmacyMasterPage::mayEdit()
{
    if (PermissionCheck::has(QStringLiteral("inventory.edit")))
        return true;
    Dialogs::warning(this, tr("Pharmacy"), tr("You do not have permission to change the medicine lists."));
    return false;
}

void PharmacyMasterPage::onAdd()
{
    // Id 0 marks a new entry for saveEntry.
    saveEntry(0, tr("Add %1").arg(kindTitle(m_kind)), QString());
}

void PharmacyMasterPage::onEdit()
{
    const int id = selectedId();
    if (id <= 0) {
        Dialogs::information(this, tr("Edit"), tr("Select a row first."));
        return;
    }
    // The start text is the name as the list shows it, so it is as old as the last reload.
    const QTableWidgetItem* current = m_table->item(m_table->currentRow(), 1);
    saveEntry(id, tr("Edit %1").arg(kindTitle(m_kind)), current ? current->text() : QString());
}

// Adds or renames an entry, depending on the id. Cancelling or leaving only spaces ends quietly,
// and because that is tested before mayEdit, a cancelled dialog brings no permission warning.
void PharmacyMasterPage::saveEntry(int id, const QString& title, const QString& startText)
{
    bool ok = false;
    const QString name = Dialogs::getText(this, title, tr("Name"), QLineEdit::Normal, startText, &ok).trimmed();
    if (!ok || name.isEmpty() || !mayEdit())
        return;
    if (!serviceReady())
        return;
    PharmacyService& service = PharmacyService::instance();
    QString err;
    // An edit names the entry; its active flag stays as it was.
    QVariantMap record{{QStringLiteral("name"), name}};
    // Without an id in the record the entry is saved as a new one.
    if (id > 0)
        record.insert(QStringLiteral("id"), id);
    // A result of 0 or less counts as failure. The list is then not reloaded and dataChanged is
    // not emitted, and the typed name is not kept.
    if (Masters(service.db()).save(toMaster(m_kind), record, &err) <= 0) {
        Dialogs::warning(this, m_flavour == Workspace ? tr("Pharmacy") : tr("Save failed"), err);
        return;
    }
    // Reloading selects the entry that was selected before. After a rename that is the renamed
    // one, but a newly added entry is not selected by itself.
    reload();
    emit dataChanged();
}

// Switches the entry off only; pressing the button on an inactive entry asks for the same state
// again. Active entries can be switched back on only in the Workspace flavour, through onToggle.
void PharmacyMasterPage::onDeactivate()
{
    const int id = selectedId();
    if (id <= 0) {
        Dialogs::information(this, tr("Deactivate"), tr("Select a row first."));
        return;
    }
    if (!mayEdit())
        return;
    if (!serviceReady())
        return;
    // When the call reports failure, the method ends before the reload and the signal, since the
    // list on screen has not been changed.
    if (!Masters(PharmacyService::instance().db()).setActive(toMaster(m_kind), id, false)) {
        Dialogs::warning(this, tr("Deactivate failed"), tr("Could not deactivate. It may still be used by medicines."));
        return;
    }
    reload();
    emit dataChanged();
}

// Sets the opposite of the state stored on the selected row's status cell. Unlike onDeactivate, it
// returns without a message when no row is selected.
void PharmacyMasterPage::onToggle()
{
    const int id = selectedId();
    const int row = m_table->currentRow();
    if (id <= 0 || row < 0 || !mayEdit())
        return;
    const QTableWidgetItem* state = m_table->item(row, 3);
    // A missing cell counts as inactive, so the entry would then be switched on.
    const bool active = state && state->data(Qt::UserRole).toBool();
    if (!serviceReady())
        return;
    Masters(PharmacyService::instance().db()).setActive(toMaster(m_kind), id, !active);
    // Reading the list again takes the flag from the database, so the next toggle starts from the
    // stored state and not from the one requested here.
    reload();
    emit dataChanged();
}

void PharmacyMasterPage::onDelete()
{
    const int id = selectedId();
    if (id <= 0 || !mayEdit())
        return;
    if (!serviceReady())
        return;
    PharmacyService& service = PharmacyService::instance();
    QString err;
    // A refusal is reported, but the reload and the signal below still follow. After a successful
    // removal the old id is no longer found in the list, so onSearch selects the first row, or
    // clears the medicine side when no entries are left.
    if (!Masters(service.db()).remove(toMaster(m_kind), id, &err))
        Dialogs::warning(this, tr("Pharmacy"), err);
    reload();
    emit dataChanged();
}

} // namespace Pharmacy
