/*
 * Builds a modal list of serials in the constructor and lets the user tick rows until the choice
 * is accepted or cancelled. The check boxes in column 0 hold the choice while the dialog is open:
 * buttons, double-clicks and the search box all change them, and each change comes back through
 * itemChanged to refresh the counter. Filtering hides rows but leaves their ticks alone, so a
 * hidden tick still counts. acceptSelected checks the ticks and copies them to m_selected, which
 * the caller reads through selectedSerials once the dialog has been accepted.
 */
#include "pages/sales/serialpickdialog.h"

#include "data/databasemanager.h"
#include "pages/sales/salesstyle.h"
#include "pages/shared/salesdockit.h"
#include "ui/dialogs.h"
#include "ui/uistyle.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QVariantMap>

namespace {

// Shown in the date column for the document's own serials, and compared again when the cost column
// is filled. Both uses must go through this constant, or own rows would show a cost of zero.
const QString kOnThisInvoice = QStringLiteral("On this invoice");

// Default behaviour is switched off so that Enter in the search box ticks a row instead of
// pressing a button. The button has no parent here; the layout it is added to gives it one.
QPushButton* toolBtn(const QString& text)
{
    auto* button = new QPushButton(text);
    button->setFixedHeight(30);
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { background:#EFF6FF; color:#1D4ED8; border:1px solid #BFDBFE; border-radius:6px;"
        " padding:0 12px; font-size:12px; font-weight:600; }"
        "QPushButton:hover { background:#DBEAFE; }"));
    return button;
}

} // namespace

SerialPickDialog::SerialPickDialog(int itemId, const QString& itemName, const QSet<QString>& alreadyUsed,
                                   QWidget* parent, const QStringList& extraSerials, const QStringList& preselected,
                                   int requiredCount)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Select Serial — ") + itemName);
    setMinimumSize(580, 500);
    setModal(true);
    setStyleSheet(QStringLiteral("QDialog { background:#f0f4f8; }") + UiStyle::fields());

    // Upper-cased once here, because rows are looked up by their upper-cased serial when the boxes
    // are first ticked.
    QSet<QString> preset;
    for (const QString& s : preselected)
        preset.insert(s.toUpper());

    // Candidates: the document's own serials first, then the stock rows not held elsewhere.
    QList<QVariantMap> available;
    QSet<QString> extraUpper;
    for (const QString& s : extraSerials) {
        // Recorded before the skip below, so a stock row with the same serial is dropped as well.
        // With "ab1" passed in and "AB1" in stock, one row appears, and it reads "ab1".
        extraUpper.insert(s.toUpper());
        // alreadyUsed is searched with an upper-cased key but is not converted itself, so the
        // caller has to fill it with upper-case serials.
        if (alreadyUsed.contains(s.toUpper()))
            continue;
        QVariantMap own;
        own.insert(QStringLiteral("serial_no"), s);
        own.insert(QStringLiteral("purchase_date"), kOnThisInvoice);
        // A placeholder, since the serial arrives as bare text with no cost. The cost column shows
        // a dash for these rows and not this zero.
        own.insert(QStringLiteral("purchase_cost"), 0.0);
        available.append(own);
    }
    const QList<QVariantMap> stock = DatabaseManager::instance().getAvailableSerials(itemId);
    for (const QVariantMap& row : stock) {
        const QString up = row.value(QStringLiteral("serial_no")).toString().toUpper();
        if (alreadyUsed.contains(up) || extraUpper.contains(up))
            continue;
        available.append(row);
    }

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Header.
    auto* header = new QFrame;
    header->setObjectName(QStringLiteral("serialHeader"));
    header->setStyleSheet(
        QStringLiteral("QFrame#serialHeader { background:#ffffff; border-bottom:1px solid #DCE7F5; }"));
    auto* hl = new QHBoxLayout(header);
    hl->setContentsMargins(18, 12, 18, 12);
    hl->setSpacing(12);
    auto* icon = new QLabel(QStringLiteral("🔢"));
    icon->setFixedSize(40, 40);
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(QStringLiteral("background:#DBEAFE; color:#2563EB; border-radius:10px; font-size:20px;"));
    hl->addWidget(icon);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    auto* title = new QLabel(QStringLiteral("Select Serial / IMEI"));
    title->setStyleSheet(QStringLiteral("color:#173B78; font-size:16px; font-weight:700;"));
    auto* nameLabel = new QLabel(itemName);
    nameLabel->setObjectName(QStringLiteral("serialItemName"));
    nameLabel->setTextFormat(Qt::PlainText); // shown literally
    nameLabel->setStyleSheet(QStringLiteral("color:#475569; font-size:12px; font-weight:600;"));
    titles->addWidget(title);
    titles->addWidget(nameLabel);
    hl->addLayout(titles, 1);
    // Counts the rows that will be listed, the document's own serials included, so it can be
    // higher than the stock alone. The chip turns red when there are none.
    auto* chip = new QLabel(QStringLiteral("%1 available").arg(available.size()));
    chip->setObjectName(QStringLiteral("serialAvailableChip"));
    chip->setAlignment(Qt::AlignCenter);
    chip->setStyleSheet(
        QStringLiteral("border-radius:10px; padding:4px 12px; font-size:12px; font-weight:700; background:%1; color:%2;")
            .arg(available.isEmpty() ? QStringLiteral("#FEE2E2") : QStringLiteral("#DCFCE7"),
                 available.isEmpty() ? QStringLiteral("#B91C1C") : QStringLiteral("#15803D")));
    hl->addWidget(chip);
    root->addWidget(header);

    // Body.
    auto* body = new QWidget;
    auto* bl = new QVBoxLayout(body);
    bl->setContentsMargins(16, 12, 16, 12);
    bl->setSpacing(10);
    searchEdit = new QLineEdit;
    searchEdit->setObjectName(QStringLiteral("serialSearch"));
    searchEdit->setPlaceholderText(QStringLiteral("Search or scan serial / IMEI, then press Enter to tick..."));
    searchEdit->setClearButtonEnabled(true);
    SalesStyle::styleField(searchEdit);
    searchEdit->setFixedHeight(36);
    bl->addWidget(searchEdit);
    auto* tools = new QHBoxLayout;
    tools->setSpacing(8);
    auto* selectAll = toolBtn(QStringLiteral("☑  Select All"));
    selectAll->setObjectName(QStringLiteral("serialSelectAll"));
    auto* clearAll = toolBtn(QStringLiteral("☐  Clear"));
    clearAll->setObjectName(QStringLiteral("serialClear"));
    countLabel = new QLabel(QStringLiteral("Selected: 0"));
    countLabel->setObjectName(QStringLiteral("serialCount"));
    countLabel->setStyleSheet(QStringLiteral("color:#1e40af; font-size:13px; font-weight:700;"));
    tools->addWidget(selectAll);
    tools->addWidget(clearAll);
    tools->addStretch();
    tools->addWidget(countLabel);
    bl->addLayout(tools);
    // The wording follows the rule acceptSelected applies: from 1 upwards the number is exact,
    // while 0 or less accepts one or more.
    auto* hint = new QLabel(
        requiredCount >= 1
            ? QStringLiteral("Tick exactly %1 serial(s) — you can untick a serial and tick a different one to change it.")
                  .arg(requiredCount)
            : QStringLiteral("Tick one or more serials (or double-click a row), then press Select."));
    hint->setObjectName(QStringLiteral("serialHint"));
    hint->setStyleSheet(QStringLiteral("color:#64748B; font-size:11px;"));
    bl->addWidget(hint);

    table = new QTableWidget(0, 3);
    table->setObjectName(QStringLiteral("serialTable"));
    table->setHorizontalHeaderLabels({QStringLiteral("Serial / IMEI"), QStringLiteral("Purchase Date"),
                                      QStringLiteral("Cost")});
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->setVisible(false);
    table->verticalHeader()->setDefaultSectionSize(40);
    table->setShowGrid(false);
    table->setAlternatingRowColors(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Highlighting is separate from ticking. Several rows can be highlighted, and acceptSelected
    // falls back on them when no box is ticked.
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Stops the text being edited; the check boxes can still be clicked because their cells carry
    // the user-checkable flag.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows must stay where they are put: with sorting on, setting one cell could move its row
    // before the other cells of that row are filled.
    table->setSortingEnabled(false);
    table->setStyleSheet(QStringLiteral(
        "QTableWidget { background:#ffffff; border:1px solid #e8edf3; border-radius:10px; font-size:12px; }"
        "QHeaderView::section { background:#f0f7ff; color:#1e40af; padding:6px 8px; font-size:11px;"
        " font-weight:700; border:none; border-bottom:1px solid #cfe2ff; }"
        "QTableWidget::item:selected { background:#dbeafe; color:#1e3a8a; }"));
    bl->addWidget(table, 1);

    // What a unit cost is shown only to who may see what goods cost; the units of a role
    // that is not sent purchases are kept without it.
    const bool costs = SalesDocKit::costShown();
    // The rows have to exist before setItem is called, as the table does not grow by itself.
    table->setRowCount(available.size());
    for (int r = 0; r < available.size(); ++r) {
        const QVariantMap& rec = available.at(r);
        const QString serial = rec.value(QStringLiteral("serial_no")).toString();
        const QString date = rec.value(QStringLiteral("purchase_date")).toString();
        auto* cell = new QTableWidgetItem(serial);
        // acceptSelected returns this stored copy, while the search works on the visible text.
        // Changing how the cell is displayed would therefore not alter the serial handed back.
        cell->setData(Qt::UserRole, serial);
        cell->setFlags(cell->flags() | Qt::ItemIsUserCheckable);
        QFont f = cell->font();
        f.setBold(true);
        cell->setFont(f);
        // Signals are not connected yet, so these first ticks do not run updateCount; the call at
        // the end of the constructor counts them.
        cell->setCheckState(preset.contains(serial.toUpper()) ? Qt::Checked : Qt::Unchecked);
        table->setItem(r, 0, cell);
        table->setItem(r, 1, new QTableWidgetItem(date));
        const QString cost = date == kOnThisInvoice || !costs
            ? QStringLiteral("—")
            : UiStyle::money(rec.value(QStringLiteral("purchase_cost")).toDouble());
        table->setItem(r, 2, new QTableWidgetItem(cost));
    }
    if (available.isEmpty()) {
        auto* empty = new QLabel(QStringLiteral("No available serials in stock."));
        empty->setObjectName(QStringLiteral("serialEmpty"));
        empty->setStyleSheet(QStringLiteral("color:#dc3545; font-weight:600;"));
        bl->addWidget(empty);
    }
    root->addWidget(body, 1);

    // Footer.
    auto* footer = new QFrame;
    footer->setObjectName(QStringLiteral("serialFooter"));
    footer->setStyleSheet(
        QStringLiteral("QFrame#serialFooter { background:#ffffff; border-top:1px solid #e2e8f0; }"));
    auto* fl = new QHBoxLayout(footer);
    fl->setContentsMargins(16, 10, 16, 10);
    fl->setSpacing(10);
    fl->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("✕  Cancel"));
    cancel->setObjectName(QStringLiteral("serialCancel"));
    cancel->setFixedHeight(34);
    cancel->setMinimumWidth(100);
    cancel->setCursor(Qt::PointingHandCursor);
    cancel->setAutoDefault(false);
    cancel->setStyleSheet(QStringLiteral(
        "QPushButton { background:#ffffff; color:#475569; border:1px solid #e2e8f0; border-radius:8px;"
        " padding:0 16px; font-size:13px; font-weight:600; }"
        "QPushButton:hover { background:#f8fafc; border-color:#cbd5e1; }"));
    m_selectButton = new QPushButton(QStringLiteral("✔  Select Serial(s)"));
    m_selectButton->setObjectName(QStringLiteral("serialSelect"));
    m_selectButton->setFixedHeight(34);
    m_selectButton->setMinimumWidth(170);
    m_selectButton->setCursor(Qt::PointingHandCursor);
    m_selectButton->setAutoDefault(false);
    m_selectButton->setStyleSheet(QStringLiteral(
        "QPushButton { background:#16a34a; color:#ffffff; border:none; border-radius:8px; padding:0 20px;"
        " font-size:13px; font-weight:700; }"
        "QPushButton:hover { background:#15803d; }"
        "QPushButton:disabled { background:#cbd5e1; color:#f1f5f9; }"));
    // With no rows there is nothing to accept, so only Cancel is left. The row count does not
    // change after this point, so this is set once.
    m_selectButton->setEnabled(table->rowCount() > 0);
    fl->addWidget(cancel);
    fl->addWidget(m_selectButton);
    root->addWidget(footer);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // requiredCount is kept in no field; the lambda carries its own copy to acceptSelected.
    connect(m_selectButton, &QPushButton::clicked, this, [this, requiredCount] { acceptSelected(requiredCount); });
    connect(table, &QTableWidget::itemChanged, this, [this] { updateCount(); });
    // A double-click on any column toggles the box in column 0, and the resulting itemChanged
    // updates the counter.
    connect(table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        QTableWidgetItem* cell = row >= 0 ? table->item(row, 0) : nullptr;
        if (cell)
            cell->setCheckState(cell->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    });
    // Ticks only the rows the filter leaves visible and adds them to earlier ticks. Searching
    // "A1", pressing Select All, then doing the same for "B2" ends with both groups ticked.
    connect(selectAll, &QPushButton::clicked, this, [this] {
        for (int r = 0; r < table->rowCount(); ++r) {
            if (!table->isRowHidden(r) && table->item(r, 0))
                table->item(r, 0)->setCheckState(Qt::Checked);
        }
    });
    // Unlike Select All, this also unticks hidden rows, so no tick outside the current filter
    // survives.
    connect(clearAll, &QPushButton::clicked, this, [this] {
        for (int r = 0; r < table->rowCount(); ++r) {
            if (table->item(r, 0))
                table->item(r, 0)->setCheckState(Qt::Unchecked);
        }
    });
    connect(searchEdit, &QLineEdit::textChanged, this, &SerialPickDialog::applyFilter);
    connect(searchEdit, &QLineEdit::returnPressed, this, &SerialPickDialog::tickSingleVisible);
    searchEdit->setFocus();
    // Has to come after the label, the table and the select button exist, because updateCount uses
    // all three. It makes preselected serials show in the count from the start.
    updateCount();
}

SerialPickDialog::~SerialPickDialog() = default;

// Empty until acceptSelected succeeds, so a cancelled dialog returns an empty list even if boxes
// were ticked.
QStringList SerialPickDialog::selectedSerials() const
{
    return m_selected;
}

// Recounts every row, hidden ones included, rather than adjusting a running total, so the number
// cannot drift from the boxes.
void SerialPickDialog::updateCount()
{
    int n = 0;
    for (int r = 0; r < table->rowCount(); ++r) {
        if (table->item(r, 0) && table->item(r, 0)->checkState() == Qt::Checked)
            ++n;
    }
    countLabel->setText(QStringLiteral("Selected: %1").arg(n));
    // No ticks gives the neutral caption, 1 gives "Select 1 Serial" and 3 gives "Select 3
    // Serials".
    if (n == 0)
        m_selectButton->setText(QStringLiteral("✔  Select Serial(s)"));
    else
        m_selectButton->setText(
            QStringLiteral("✔  Select %1 Serial%2").arg(n).arg(n > 1 ? QStringLiteral("s") : QString()));
}

// Matches the trimmed text anywhere in the serial, ignoring case; blank text shows all rows again.
// Row positions and ticks stay as they were.
void SerialPickDialog::applyFilter(const QString& text)
{
    const QString needle = text.trimmed();
    for (int r = 0; r < table->rowCount(); ++r) {
        const QTableWidgetItem* cell = table->item(r, 0);
        const bool match = needle.isEmpty() || (cell && cell->text().contains(needle, Qt::CaseInsensitive));
        table->setRowHidden(r, !match);
    }
}

// Runs on Enter, which many barcode scanners send after the code. With A100, A101 and B200 listed,
// "a10" leaves two rows and Enter does nothing, while "b2" leaves one and ticks it.
void SerialPickDialog::tickSingleVisible()
{
    int visible = 0;
    int last = -1;
    for (int r = 0; r < table->rowCount(); ++r) {
        if (!table->isRowHidden(r)) {
            ++visible;
            last = r;
        }
    }
    // With no visible row, last is still -1; the count is tested first, so that value never
    // reaches the table.
    if (visible != 1 || !table->item(last, 0))
        return;
    // Sets the tick rather than toggling it, so scanning the same serial twice leaves it ticked.
    table->item(last, 0)->setCheckState(Qt::Checked);
    // Clearing the text fires textChanged, so applyFilter shows the whole list again and the box
    // is ready for the next serial.
    searchEdit->clear();
}

void SerialPickDialog::acceptSelected(int requiredCount)
{
    QStringList chosen;
    for (int r = 0; r < table->rowCount(); ++r) {
        const QTableWidgetItem* cell = table->item(r, 0);
        if (cell && cell->checkState() == Qt::Checked)
            chosen << cell->data(Qt::UserRole).toString();
    }
    // Highlighted rows count only when nothing is ticked; a single tick makes the highlight
    // irrelevant. This lets a user click a row and press Select directly.
    if (chosen.isEmpty() && table->selectionModel()) {
        const QModelIndexList rows = table->selectionModel()->selectedRows(0);
        for (const QModelIndex& index : rows) {
            if (const QTableWidgetItem* cell = table->item(index.row(), 0))
                chosen << cell->data(Qt::UserRole).toString();
        }
    }
    if (chosen.isEmpty()) {
        Dialogs::warning(this, QStringLiteral("Select"), QStringLiteral("Please tick at least one serial."));
        return;
    }
    // Any other number is refused and the dialog stays open with its ticks. With 3 required and 2
    // chosen, the text reads "Quantity is 3, so exactly 3 serial(s) must be selected (currently
    // 2)", as the first arg fills both %1 places.
    if (requiredCount >= 1 && chosen.size() != requiredCount) {
        Dialogs::warning(this, QStringLiteral("Select"),
                         QStringLiteral("Quantity is %1, so exactly %1 serial(s) must be selected (currently %2).")
                             .arg(requiredCount)
                             .arg(chosen.size()));
        return;
    }
    // Stored only after both checks have passed, and before accept ends the dialog, so the caller
    // finds the list ready.
    m_selected = chosen;
    accept();
}
