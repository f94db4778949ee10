// The form of a new exchange: the customer, what the customer bought with what is still
// open for exchange, the quantity taken back and the quantity handed out per line, totals,
// and the save.

#include "pages/expiry/expiryexchangewidget.h"

#include "auth/employeeutil.h"
#include "data/databasemanager.h"
#include "expiry/expiryservice.h"
#include "pages/expiry/expirypagekit.h"
#include "pages/shared/customerpicker.h"
#include "ui/languagemanager.h"
#include "ui/dialogs.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace ExpiryPageKit;

namespace {

// Quantities are doubles, so figures are compared against this margin, not zero: it decides
// whether a line is open, whether a quantity was entered and whether two totals are equal. The
// boxes step by 0.01, far above it, so the smallest real entry still counts.
constexpr double kExpiryFormTolerance = 0.0001;
// The filter box works on the loaded rows only, so a sale past this limit cannot be found by
// typing its invoice.
constexpr int kExpirySoldLinesShown = 400;
// Counted from today with both ends included.
constexpr int kExpirySoonDays = 30;
// Column positions must follow the order of the header labels set in buildFormPage; columns 1, 3,
// 4, 5 and 9 are addressed by plain number. The invoice cell also carries, under Qt::UserRole, the
// index of its record in m_srcLines.
constexpr int kExpiryColInvoice = 0;
constexpr int kExpiryColProduct = 2;
constexpr int kExpiryColStock = 6;
constexpr int kExpiryColExpired = 7;
constexpr int kExpiryColNew = 8;
constexpr int kExpiryColDate = 10;
constexpr int kExpiryBoxDecimals = 2;
// Lines whose quantity boxes are made with the list, whether or not the table is on screen
// yet; the rest as they come into view.
constexpr int kExpiryEditorsAtOnce = 30;

// The most a quantity box of kExpiryBoxDecimals decimals may offer of `available`: floored
// to the box's step, so the box never rounds a limit up past what is there.
double expiryBoxLimit(double available)
{
    // With two decimals steps is 100: 0.335 becomes 33.5, is floored to 33 and comes back as 0.33.
    // A negative figure ends at 0, so a box never gets a range below zero.
    const double steps = std::pow(10.0, kExpiryBoxDecimals);
    // The tolerance keeps a figure stored as 0.33 (0.32999...) at 0.33.
    return std::max(0.0, std::floor(available * steps + 1e-6) / steps);
}

QDoubleSpinBox* expiryLineEditor(QTableWidget* table, int row, int column)
{
    // Null when the line's boxes have not been made yet; callers must test for it and take such a
    // line as having nothing entered.
    return qobject_cast<QDoubleSpinBox*>(table->cellWidget(row, column));
}

} // namespace

void ExpiryExchangeWidget::buildFormPage()
{
    // startNew calls this on each opening. The page pointer doubles as the "already built" mark;
    // without the test a second page would be stacked and the members would point at its widgets.
    if (m_formPage)
        return;
    // Made in its place, so it takes the window's sheet once.
    m_formPage = new QWidget(m_stack);
    m_stack->addWidget(m_formPage);
    auto* layout = new QVBoxLayout(m_formPage);
    layout->setContentsMargins(12, 10, 12, 8);
    layout->setSpacing(8);

    auto* top = new QFrame(m_formPage);
    top->setObjectName(QStringLiteral("formCard"));
    top->setStyleSheet(QStringLiteral(
        "QFrame#formCard QLineEdit, QFrame#formCard QComboBox, QFrame#formCard QDateEdit { min-height: 30px; "
        "max-height: 34px; padding: 3px 10px; font-size: 13px; border-radius: 8px; }"
        "QFrame#formCard QDateEdit { padding-right: 34px; }"));
    auto* grid = new QGridLayout(top);
    grid->setContentsMargins(14, 8, 14, 10);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(3);
    // Captions sit in grid row 0 and their fields in row 1, so this order must match the columns
    // the four fields are added to below.
    const QStringList captions = {tr("Customer *"), tr("Date"), tr("Reason"), tr("Remarks")};
    for (int c = 0; c < captions.size(); ++c) {
        auto* label = new QLabel(captions.at(c), top);
        label->setStyleSheet(UiStyle::labelStyle());
        grid->addWidget(label, 0, c);
    }
    m_customer = new QComboBox(top);
    m_customer->setObjectName(QStringLiteral("expiryCustomer"));
    // The box offers one page of customers at a time, searched as the user types.
    m_customerPicker = new CustomerPicker(
        m_customer, tr("\u2014 Select customer \u2014"),
        [](const QVariantMap& c) {
            const QString name = c.value(QStringLiteral("name")).toString();
            const QString phone = c.value(QStringLiteral("phone")).toString();
            return phone.isEmpty() ? name : QStringLiteral("%1 \u2014 %2").arg(name, phone);
        },
        CustomerPicker::UnknownText::WalkIn);
    m_date = new QDateEdit(QDate::currentDate(), top);
    m_date->setObjectName(QStringLiteral("expiryDate"));
    m_date->setCalendarPopup(true);
    m_date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    m_date->setMinimumWidth(160);
    m_reason = new QComboBox(top);
    m_reason->setObjectName(QStringLiteral("expiryReason"));
    // The reason is stored in the shop's own words whatever the language shown.
    for (const char* reason : {"Expired Product", "Damaged Product", "Other"})
        m_reason->addItem(tr(reason), QLatin1String(reason));
    m_notes = new QLineEdit(top);
    m_notes->setObjectName(QStringLiteral("expiryNotes"));
    m_notes->setPlaceholderText(tr("Remarks (optional)"));
    grid->addWidget(m_customer, 1, 0);
    grid->addWidget(m_date, 1, 1);
    grid->addWidget(m_reason, 1, 2);
    grid->addWidget(m_notes, 1, 3);
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(3, 3);
    layout->addWidget(top);

    auto* hint = new QLabel(
        tr("Latest products sold to this customer are listed below. Enter the <b>Expired Qty</b> you take back. "
           "<b>New Qty</b> is what you give now \u2013 it can be lower, equal or higher (0 = return only). Batch and "
           "Expiry are picked automatically from the original sale."),
        m_formPage);
    hint->setTextFormat(Qt::RichText);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("background: #EFF6FF; border: 1px solid #BFDBFE; border-radius: 10px; "
                                       "color: #1E40AF; padding: 5px 12px; font-size: 12px;"));
    layout->addWidget(hint);

    auto* filterRow = new QHBoxLayout;
    filterRow->setSpacing(12);
    m_prodSearch = new QLineEdit(m_formPage);
    m_prodSearch->setObjectName(QStringLiteral("expiryProductFilter"));
    m_prodSearch->setPlaceholderText(tr("Filter products / invoice\u2026"));
    m_prodSearch->setClearButtonEnabled(true);
    m_prodSearch->setStyleSheet(QStringLiteral("QLineEdit { min-height: 20px; max-height: 32px; padding: 3px 10px; "
                                               "font-size: 13px; border-radius: 8px; }"));
    m_returnOnly = new QCheckBox(tr("Return only (do not give new product)"), m_formPage);
    m_returnOnly->setObjectName(QStringLiteral("expiryReturnOnly"));
    m_returnOnly->setStyleSheet(QStringLiteral("QCheckBox { font-weight: 600; color: #475569; }"));
    filterRow->addWidget(m_prodSearch, 1);
    filterRow->addWidget(m_returnOnly);
    layout->addLayout(filterRow);

    m_lines = new QTableWidget(0, 11, m_formPage);
    m_lines->setObjectName(QStringLiteral("expiryLines"));
    m_lines->setHorizontalHeaderLabels({tr("Invoice"), tr("Sale Date"), tr("Product"), tr("Price"), tr("Sold"),
                                        tr("Available"), tr("Main Stock"), tr("Expired Qty (Return)"),
                                        tr("New Qty (Give)"), tr("Batch"), tr("Expiry Date")});
    styleExpiryTable(m_lines);
    m_lines->setSelectionMode(QAbstractItemView::NoSelection);
    QHeaderView* header = m_lines->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    keepColumnRoom(m_lines, kExpiryColProduct, 100);
    // Eleven captions side by side: a narrow margin each, so the list fits without scrolling.
    header->setStyleSheet(QStringLiteral("QHeaderView::section { padding: 6px 5px; }"));
    // Set after the header-wide ResizeToContents call, which would overwrite the mode of single
    // columns. Fixed also lets the widths set below hold.
    header->setSectionResizeMode(kExpiryColExpired, QHeaderView::Fixed);
    header->setSectionResizeMode(kExpiryColNew, QHeaderView::Fixed);
    // The two entry columns hold their boxes and show their captions whole, in the
    // language the window shows them in.
    const QFontMetrics captionMetrics(header->font());
    // The 12 covers the 5px padding on each side of a caption with 2px to spare. A caption 150px
    // wide asks for 162 and beats the minimum of 140; a short one leaves the minimum in force.
    const auto captionRoom = [&](const char* caption) {
        return captionMetrics.horizontalAdvance(LanguageManager::currentText(QString::fromUtf8(caption))) + 12;
    };
    m_lines->setColumnWidth(kExpiryColExpired, std::max(140, captionRoom("Expired Qty (Return)")));
    m_lines->setColumnWidth(kExpiryColNew, std::max(130, captionRoom("New Qty (Give)")));
    layout->addWidget(m_lines, 100);
    // Scrolled, filtered or made taller: the lines come into view get their boxes.
    connect(m_lines->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { makeShownLineEditors(); });
    connect(m_lines->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { makeShownLineEditors(); });

    auto* totals = new QFrame(m_formPage);
    totals->setObjectName(QStringLiteral("expTotals"));
    totals->setStyleSheet(QStringLiteral("QFrame#expTotals { background: #F8FAFC; border: 1px solid #E2E8F0; "
                                         "border-radius: 10px; }"));
    auto* totalsRow = new QHBoxLayout(totals);
    totalsRow->setContentsMargins(12, 6, 12, 6);
    totalsRow->setSpacing(10);
    m_formTotal = new QLabel(totals);
    m_formTotal->setObjectName(QStringLiteral("expiryFormTotals"));
    m_formTotal->setTextFormat(Qt::RichText);
    m_formTotal->setWordWrap(true);
    m_formTotal->setStyleSheet(QStringLiteral("font-size: 12px; color: #334155; background: transparent; border: none;"));
    QPushButton* back = pageButton(tr("Back"), false);
    back->setObjectName(QStringLiteral("expiryBack"));
    // The doubled ampersand shows as a single one; a lone ampersand would be taken as a keyboard
    // shortcut mark.
    m_btnSavePrint = pageButton(tr("Save && Print Challan"), false);
    m_btnSavePrint->setObjectName(QStringLiteral("expirySavePrint"));
    m_btnSave = pageButton(tr("Save Exchange"), true);
    m_btnSave->setObjectName(QStringLiteral("expirySave"));
    totalsRow->addWidget(m_formTotal, 1);
    totalsRow->addWidget(back);
    totalsRow->addWidget(m_btnSavePrint);
    totalsRow->addWidget(m_btnSave);
    layout->addWidget(totals);

    // Back only switches the page. What was entered stays in the widgets until the next startNew
    // empties them.
    connect(back, &QPushButton::clicked, this, [this] { m_stack->setCurrentWidget(m_historyPage); });
    connect(m_btnSave, &QPushButton::clicked, this, [this] { saveForm(false); });
    connect(m_btnSavePrint, &QPushButton::clicked, this, [this] { saveForm(true); });
    // The handlers from here on read the line table, the totals label and the save buttons, so
    // they are connected once all of those exist.
    connect(m_customer, &QComboBox::currentIndexChanged, this, [this] { loadCustomerLines(); });
    connect(m_prodSearch, &QLineEdit::textChanged, this, [this] { filterLines(); });
    connect(m_returnOnly, &QCheckBox::toggled, this, [this] { applyReturnOnly(); });
    // Shows zero totals and disables both save buttons while there are no lines.
    recalcForm();
}

// The one form page is used again for each new exchange, so everything the previous one left has
// to be emptied here. Building comes first, since the form's widgets are null until then.
void ExpiryExchangeWidget::startNew()
{
    buildFormPage();
    loadCustomers();
    m_date->setDate(QDate::currentDate());
    m_reason->setCurrentIndex(0);
    m_notes->clear();
    {
        // Unblocked, clearing the text would run filterLines over the previous customer's rows,
        // which are thrown away a few lines below.
        const QSignalBlocker block(m_prodSearch);
        m_prodSearch->clear();
    }
    {
        // Unblocked, unticking would run applyReturnOnly and refill the New Qty boxes of rows
        // about to be removed.
        const QSignalBlocker block(m_returnOnly);
        m_returnOnly->setChecked(false);
    }
    // Rows go before their records: each row holds an index into m_srcLines, and makeLineEditors
    // looks it up with at(), which needs a valid index. Removing the rows also removes their
    // quantity boxes.
    m_lines->setRowCount(0);
    m_srcLines.clear();
    // loadCustomers blocks the box's signals, so loadCustomerLines does not run to reset these; a
    // customer id left over would let saveForm past its customer check.
    m_customerId.clear();
    m_customerName.clear();
    m_customerPhone.clear();
    recalcForm();
    m_stack->setCurrentWidget(m_formPage);
}

void ExpiryExchangeWidget::loadCustomers()
{
    // Refilling the box and moving it to the first entry would otherwise fire currentIndexChanged,
    // perhaps several times, and load a customer's lines on each. The caller has to reset the
    // customer fields and the table itself.
    const QSignalBlocker block(m_customer);
    m_customerPicker->reload();
    m_customer->setCurrentIndex(0);
}

// Runs on each change of the customer box and rebuilds the list from nothing, so quantities
// entered for the previous customer are dropped. The cells are filled for all lines first, and the
// quantity boxes are added afterwards through makeLineEditors, which reads the index kept in the
// invoice cell.
void ExpiryExchangeWidget::loadCustomerLines()
{
    m_lines->setRowCount(0);
    m_srcLines.clear();
    m_customerId = m_customer->currentData(Qt::UserRole).toString();
    m_customerName.clear();
    m_customerPhone.clear();
    // An entry without an id means no customer is chosen: the list stays empty, and recalcForm
    // zeroes the totals and disables saving.
    if (m_customerId.isEmpty()) {
        recalcForm();
        return;
    }
    // The name and phone saved with the exchange are the customer's own, whatever the box's
    // text was edited to.
    const QVariantMap customer = DatabaseManager::instance().getCustomer(m_customerId);
    m_customerName = customer.value(QStringLiteral("name")).toString();
    m_customerPhone = customer.value(QStringLiteral("phone")).toString();

    // Read once, so all rows are judged against the same day even if midnight passes during the
    // loop.
    const QDate today = QDate::currentDate();
    m_srcLines = Expiry::customerSoldLines(m_customerId, QString(), kExpirySoldLinesShown);
    // Up to 400 rows are laid out once, not row by row.
    m_lines->setUpdatesEnabled(false);
    m_lines->setRowCount(int(m_srcLines.size()));
    for (int r = 0; r < m_srcLines.size(); ++r) {
        const QVariantMap& line = m_srcLines.at(r);
        const double available = line.value(QStringLiteral("available_qty")).toDouble();
        // Stock below zero is shown, and later offered, as 0.
        const double stock = std::max(0.0, line.value(QStringLiteral("main_stock")).toDouble());
        const bool open = available > kExpiryFormTolerance;

        QTableWidgetItem* invoice = textCell(line.value(QStringLiteral("sale_id")).toString(), false);
        // The link from row to record: makeLineEditors, recalcForm and saveForm find the source
        // line through this index, not through the row number.
        invoice->setData(Qt::UserRole, r);
        m_lines->setItem(r, kExpiryColInvoice, invoice);
        // The first ten characters hold the yyyy-MM-dd part; a time after it is cut off.
        m_lines->setItem(r, 1, textCell(line.value(QStringLiteral("sale_date")).toString().left(10), false));
        m_lines->setItem(r, kExpiryColProduct, textCell(line.value(QStringLiteral("display_name")).toString(), false));
        m_lines->setItem(r, 3, textCell(moneyText(line.value(QStringLiteral("unit_price")).toDouble()), true));
        m_lines->setItem(r, 4, textCell(qtyText(line.value(QStringLiteral("sold_qty")).toDouble()), true));
        m_lines->setItem(r, 5, textCell(qtyText(available), true));
        m_lines->setItem(r, kExpiryColStock, textCell(qtyText(stock), true));
        // A line with nothing left to exchange stays listed but greyed. This has to follow the
        // setItem calls for columns 0 to 6, as item() returns null for a cell not yet set. The
        // expiry cell is left out, so it keeps its own warning colour.
        if (!open) {
            for (int c = 0; c <= kExpiryColStock; ++c)
                m_lines->item(r, c)->setForeground(QColor(QStringLiteral("#94a3b8")));
        }

        const QString batch = line.value(QStringLiteral("batch_no")).toString().trimmed();
        m_lines->setItem(r, 9, textCell(batch.isEmpty() ? QStringLiteral("\u2014") : batch, false));
        const QString expiryText = line.value(QStringLiteral("expiry_date")).toString().trimmed().left(10);
        // Text that is not a real yyyy-MM-dd date gives an invalid QDate: the cell then shows a
        // dash and gets no colour.
        const QDate expiry = QDate::fromString(expiryText, QStringLiteral("yyyy-MM-dd"));
        QTableWidgetItem* expiryCell = textCell(expiry.isValid() ? expiryText : QStringLiteral("\u2014"), false);
        // With today at 2025-03-10, an expiry of 2025-03-09 is red, 2025-03-10 to 2025-04-09 is
        // amber, and 2025-04-10 is plain. Goods expiring today do not count as expired yet.
        if (expiry.isValid() && expiry < today) {
            expiryCell->setText(expiryText + QStringLiteral("  (Expired)"));
            expiryCell->setForeground(QColor(QStringLiteral("#dc2626")));
            expiryCell->setBackground(QColor(QStringLiteral("#fee2e2")));
        } else if (expiry.isValid() && expiry <= today.addDays(kExpirySoonDays)) {
            expiryCell->setForeground(QColor(QStringLiteral("#b45309")));
            expiryCell->setBackground(QColor(QStringLiteral("#fef3c7")));
        }
        m_lines->setItem(r, kExpiryColDate, expiryCell);
    }
    for (int r = 0; r < std::min<int>(kExpiryEditorsAtOnce, m_lines->rowCount()); ++r)
        makeLineEditors(r);
    makeShownLineEditors();
    m_lines->setUpdatesEnabled(true);
    if (m_srcLines.isEmpty())
        Dialogs::information(this, tr("Expiry Exchange"), tr("No sales found for this customer."));
    recalcForm();
}

// May be called again and again for the same row: a row out of range or one that has its boxes is
// left alone, so nothing entered is lost. Testing one column is enough, because both boxes are set
// together.
void ExpiryExchangeWidget::makeLineEditors(int r)
{
    if (r < 0 || r >= m_lines->rowCount() || m_lines->cellWidget(r, kExpiryColExpired))
        return;
    const QVariantMap& line = m_srcLines.at(m_lines->item(r, kExpiryColInvoice)->data(Qt::UserRole).toInt());
    const double available = line.value(QStringLiteral("available_qty")).toDouble();
    const double stock = std::max(0.0, line.value(QStringLiteral("main_stock")).toDouble());
    const bool open = available > kExpiryFormTolerance;
    // A box of two decimals offers no more than it may take: its limit is floored to its
    // step (0.335 available allows 0.33, never a 0.34 the exchange refuses), and a box
    // that can take nothing is not offered.
    const double expiredMost = expiryBoxLimit(available);
    const double freshMost = expiryBoxLimit(stock);
    auto* expired = new UiStyle::ZeroAwareDoubleSpinBox(m_lines);
    expired->setDecimals(kExpiryBoxDecimals);
    expired->setRange(0, expiredMost);
    // A line can be open and still have nothing a box can take: 0.005 available is over the
    // tolerance but floors to a limit of 0, so the box is disabled.
    expired->setEnabled(open && expiredMost > 0);
    auto* fresh = new UiStyle::ZeroAwareDoubleSpinBox(m_lines);
    fresh->setDecimals(kExpiryBoxDecimals);
    fresh->setRange(0, freshMost);
    // New Qty is limited by the main stock, not by what is available for exchange, so more may be
    // given than is taken back. The tick is read here because applyReturnOnly skips lines without
    // boxes; one made later must start in the right state.
    fresh->setEnabled(open && freshMost > 0 && !m_returnOnly->isChecked());
    fresh->setToolTip(said("Main stock available: %1").arg(qtyText(stock)));
    m_lines->setCellWidget(r, kExpiryColExpired, expired);
    m_lines->setCellWidget(r, kExpiryColNew, fresh);
    // New Qty follows Expired Qty until the user sets it by hand. setValue keeps to the box's
    // range, so 5 taken back with 3 in stock puts 3 in New Qty. Once the user has entered 2 there,
    // raising Expired Qty to 6 leaves the 2. The blocker keeps the copy from running recalcForm a
    // second time.
    connect(expired, &QDoubleSpinBox::valueChanged, this, [this, fresh](double value) {
        if (!fresh->property("manual").toBool() && !m_returnOnly->isChecked()) {
            const QSignalBlocker block(fresh);
            fresh->setValue(value);
        }
        recalcForm();
    });
    connect(fresh, &QDoubleSpinBox::valueChanged, this, [this, fresh] {
        // Focus tells a user's entry from a value set by code. The mark stops the copying from
        // Expired Qty until applyReturnOnly clears it.
        if (fresh->hasFocus())
            fresh->setProperty("manual", true);
        recalcForm();
    });
}

void ExpiryExchangeWidget::makeShownLineEditors()
{
    const int rows = m_lines->rowCount();
    // Off screen the table's height says nothing of what will be in view: the first lines
    // have theirs already, the others follow the first scroll or resize.
    if (rows == 0 || !m_lines->isVisible())
        return;
    // rowAt gives -1 where there is no row, which here becomes the first row.
    const int first = std::max(0, m_lines->rowAt(0));
    int last = m_lines->rowAt(m_lines->viewport()->height() - 1);
    // No row at the bottom edge means the list ends above it, so the last row is in view.
    if (last < 0)
        last = rows - 1;
    // A few past the bottom, so a scroll of a line or two meets them made.
    for (int r = first; r <= std::min(rows - 1, last + 4); ++r)
        makeLineEditors(r);
}

// Matches any part of "invoice product" without regard to case; an empty filter shows all rows.
// Filtering only hides: a hidden row keeps its boxes and quantities, and recalcForm and saveForm
// still count it, since both go over all rows.
void ExpiryExchangeWidget::filterLines()
{
    const QString needle = m_prodSearch->text().trimmed().toLower();
    for (int r = 0; r < m_lines->rowCount(); ++r) {
        const QString haystack =
            (m_lines->item(r, kExpiryColInvoice)->text() + QLatin1Char(' ') + m_lines->item(r, kExpiryColProduct)->text()).toLower();
        m_lines->setRowHidden(r, !needle.isEmpty() && !haystack.contains(needle));
    }
    // Hiding rows moves later ones up into view, and those may not have their boxes yet.
    makeShownLineEditors();
}

// Ticking sets New Qty to 0 on the lines that have boxes. Unticking does not bring back quantities
// entered by hand: with 4 taken back and 1 entered as new, tick and untick leave New Qty at 4, or
// at the stock limit if that is lower.
void ExpiryExchangeWidget::applyReturnOnly()
{
    const bool returnOnly = m_returnOnly->isChecked();
    for (int r = 0; r < m_lines->rowCount(); ++r) {
        QDoubleSpinBox* expired = expiryLineEditor(m_lines, r, kExpiryColExpired);
        QDoubleSpinBox* fresh = expiryLineEditor(m_lines, r, kExpiryColNew);
        if (!expired || !fresh)
            continue;
        // Keeps each row's change from running recalcForm; one call after the loop covers them
        // all.
        const QSignalBlocker block(fresh);
        if (returnOnly) {
            // The value must be cleared as well as the box disabled, because the totals and the
            // save read the value whether or not the box is enabled.
            fresh->setValue(0);
            fresh->setEnabled(false);
        } else {
            // Clearing the mark makes New Qty follow Expired Qty again.
            fresh->setProperty("manual", false);
            fresh->setEnabled(expired->isEnabled() && fresh->maximum() > 0);
            fresh->setValue(expired->value());
        }
    }
    recalcForm();
}

// Totals are summed afresh from the boxes on each call, so no running figure can drift. A line
// counts only when something is taken back on it: New Qty entered beside an Expired Qty of 0 adds
// nothing here, and saveForm skips the line by the same test.
void ExpiryExchangeWidget::recalcForm()
{
    double expiredTotal = 0;
    double newTotal = 0;
    double loss = 0;
    int products = 0;
    for (int r = 0; r < m_lines->rowCount(); ++r) {
        QDoubleSpinBox* expired = expiryLineEditor(m_lines, r, kExpiryColExpired);
        QDoubleSpinBox* fresh = expiryLineEditor(m_lines, r, kExpiryColNew);
        if (!expired || !fresh || !(expired->value() > kExpiryFormTolerance))
            continue;
        const int index = m_lines->item(r, kExpiryColInvoice)->data(Qt::UserRole).toInt();
        expiredTotal += expired->value();
        newTotal += fresh->value();
        // The loss is the cost of what is handed out, not of what comes back: at a unit cost of
        // 50, taking back 3 and giving 2 is a loss of 100, and a return only exchange shows 0.
        loss += m_srcLines.value(index).value(QStringLiteral("unit_cost")).toDouble() * fresh->value();
        ++products;
    }
    const double difference = newTotal - expiredTotal;
    QString differenceText;
    QString colour;
    // The tolerance keeps rounding noise out of the text: 0.1 + 0.2 against 0.3 differs by a tiny
    // fraction and still reads as equal.
    if (difference > kExpiryFormTolerance) {
        differenceText = said("+%1 (extra given)").arg(qtyText(difference));
        colour = QStringLiteral("#dc2626");
    } else if (difference < -kExpiryFormTolerance) {
        differenceText = said("%1 (less given)").arg(qtyText(difference));
        colour = QStringLiteral("#b45309");
    } else {
        differenceText = said("0 (equal)");
        colour = QStringLiteral("#16a34a");
    }
    // One arg call fills all six places together, so text put in for one place is never searched
    // for the next marker. The colour goes into %4, inside the style of the difference in %5.
    m_formTotal->setText(said("<b>%1</b> product(s) &nbsp;\u2502&nbsp; Expired received: <b style='color:#b45309'>%2</b> "
                            "&nbsp;\u2502&nbsp; New given: <b style='color:#1d4ed8'>%3</b> &nbsp;\u2502&nbsp; "
                            "Difference: <b style='color:%4'>%5</b> &nbsp;\u2502&nbsp; Loss: "
                            "<b style='color:#dc2626'>%6</b>")
                             .arg(QString::number(products), qtyText(expiredTotal), qtyText(newTotal), colour,
                                  differenceText, moneyText(loss)));
    m_btnSave->setEnabled(products > 0);
    m_btnSavePrint->setEnabled(products > 0);
}

// Nothing is stored until the permission, the customer, the lines and any difference in quantity
// have been settled. Each early return leaves the form as it was, so the user can correct it and
// save again.
void ExpiryExchangeWidget::saveForm(bool print)
{
    if (!requireModuleAction(this, QStringLiteral("sales"), QStringLiteral("create")))
        return;
    if (m_customerId.isEmpty()) {
        Dialogs::warning(this, tr("Expiry Exchange"), tr("Select a customer first."));
        return;
    }
    QList<QVariantMap> lines;
    double expiredTotal = 0;
    double newTotal = 0;
    for (int r = 0; r < m_lines->rowCount(); ++r) {
        QDoubleSpinBox* expired = expiryLineEditor(m_lines, r, kExpiryColExpired);
        QDoubleSpinBox* fresh = expiryLineEditor(m_lines, r, kExpiryColNew);
        if (!expired || !fresh || !(expired->value() > kExpiryFormTolerance))
            continue;
        // A copy of the source record with the two quantities added, so the exchange gets all the
        // sale's details while m_srcLines stays unchanged for another try.
        QVariantMap line = m_srcLines.value(m_lines->item(r, kExpiryColInvoice)->data(Qt::UserRole).toInt());
        line.insert(QStringLiteral("qty"), expired->value());
        line.insert(QStringLiteral("new_qty"), fresh->value());
        expiredTotal += expired->value();
        newTotal += fresh->value();
        lines.append(line);
    }
    // The save buttons are disabled in this state, so there is no message.
    if (lines.isEmpty())
        return;
    // The question looks at the totals, not at single lines: 2 extra on one line and 2 fewer on
    // another cancel out and nothing is asked. A return of 5 with nothing given asks with LESS.
    // Any answer but Yes stops the save.
    if (std::fabs(newTotal - expiredTotal) > kExpiryFormTolerance
        && Dialogs::question(this, tr("Expiry Exchange"),
                             said("Expired received: %1\nNew given: %2\n\nYou are giving %3 than you take back. Continue?")
                                 .arg(qtyText(expiredTotal), qtyText(newTotal),
                                      newTotal > expiredTotal ? said("MORE") : said("LESS")),
                             QMessageBox::Yes | QMessageBox::No)
               != QMessageBox::Yes)
        return;

    const QVariantMap header{{QStringLiteral("customer_id"), m_customerId},
                             {QStringLiteral("customer_name"), m_customerName},
                             {QStringLiteral("customer_phone"), m_customerPhone},
                             {QStringLiteral("exchange_date"), m_date->date().toString(QStringLiteral("yyyy-MM-dd"))},
                             {QStringLiteral("reason"), m_reason->currentData().toString()},
                             {QStringLiteral("notes"), m_notes->text().trimmed()},
                             {QStringLiteral("created_by"), currentEmployeeName()}};
    QString err;
    const QString no = Expiry::createExchange(header, lines, &err);
    // An empty number is the sign of failure: the reason is shown and the form stays open with its
    // entries.
    if (no.isEmpty()) {
        Dialogs::warning(this, tr("Expiry Exchange"), err);
        return;
    }
    Dialogs::information(this, tr("Expiry Exchange"),
                         tr("Saved as %1.\nExpired goods (%2) moved to Expired Stock; new goods (%3) issued from Main "
                            "stock.")
                             .arg(no, qtyText(expiredTotal), qtyText(newTotal)));
    m_stack->setCurrentWidget(m_historyPage);
    refreshData();
    // Printing comes last because it works from the exchange number, which is there only after a
    // successful save.
    if (print)
        printExchange(no);
}
