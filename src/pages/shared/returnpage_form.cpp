/*
 * Builds the return form, fills it with what a party can still return and turns the entered
 * quantities into one saved return per invoice. startNewReturn() and openForInvoice() prepare the
 * form, loadParty() reads the records, and buildRows() stores them in m_lines, where record r
 * belongs to row r of linesTable. Cell widgets are made later by ensureRowWidgets(), so
 * quantities, units, reasons and conditions live in m_lines, not in the widgets. Edits are written
 * there and end in recalculate(), which refreshes the total, the allocation and the refund limit
 * that onSaveReturn() then uses.
 */
#include "pages/shared/returnpage.h"
#include "pages/shared/returnpage_p.h"

#include "pages/shared/namecolumnroom.h"
#include "pages/shared/partypicker.h"

#include "data/databasemanager.h"
#include "data/returns/returnablelines.h"
#include "data/returns/returnedtax.h"
#include "data/returns/returncondition.h"
#include "data/returns/returnsaverefusals.h"
#include "pages/shared/returnkit.h"
#include "ui/columnfit.h"
#include "ui/combokeys.h"
#include "ui/dialogs.h"
#include "ui/filledphrases.h"
#include "ui/languagemanager.h"
#include "ui/paymentaccountmapping.h"
#include "ui/permissionguard.h"
#include "ui/quantityspinbox.h"
#include "ui/uistyle.h"
#include "pages/printing/documentprinthelper.h"
#include "pages/sales/sizeexchangedialog.h"
#include "data/settings/businessmode.h"
#include "auth/employeeutil.h"
#include "pages/shared/returnallocation.h"

#include <QAbstractItemView>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QMenu>
#include <QMessageBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QEvent>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

using namespace ReturnKit;
using namespace ReturnPageKit;

namespace {

// What a sale row's `value` (a price without VAT times a quantity) comes back at: with the
// VAT the line carried on it.
double withLineTax(const QVariantMap& line, double value)
{
    // With a value of 200 that carries 30 of VAT the result is 230. A line without a tax_rate
    // counts as rate 0, because a missing map value converts to 0.
    return value + ReturnedTax::onValue(value, line.value(QStringLiteral("tax_rate")).toDouble());
}

// The price cell of a sale row: its price with the VAT it carried, the VAT named beside.
void showRowPrice(QTableWidgetItem* cell, const QVariantMap& line, double price)
{
    if (!cell)
        return;
    const double tax = ReturnedTax::onValue(price, line.value(QStringLiteral("tax_rate")).toDouble());
    cell->setText(ReturnPageKit::money(price + tax));
    // The tooltip is set in both cases. Without VAT it becomes empty, which also removes a text
    // left from an earlier call, since the cell is rewritten when the row's unit changes.
    cell->setToolTip(tax > 0 ? LanguageManager::currentText(QStringLiteral("Price %1 + VAT %2"))
                                   .arg(ReturnPageKit::money(price), ReturnPageKit::money(tax))
                             : QString());
}

} // namespace

// Builds the form top down: header, scrolling body with four cards, footer. Header and footer stay
// outside the scroll area, so Back, Cancel and Save remain in view. It runs once, from
// ensureFormPage(). Only one of lblWhere (sale) and lblWarn (purchase) is created; the other stays
// null, and code that uses either must test it first.
void ReturnPage::setupFormPage()
{
    formPage = new QWidget;
    formPage->setObjectName(m_side.formName);
    formPage->setStyleSheet(QStringLiteral("QWidget#%1 { background:#f0f4f8; }").arg(m_side.formName));
    auto* pageLay = new QVBoxLayout(formPage);
    pageLay->setContentsMargins(0, 0, 0, 0);
    pageLay->setSpacing(0);

    // Header bar.
    auto* header = new QFrame;
    header->setObjectName(QStringLiteral("returnHeader"));
    header->setStyleSheet(
        QStringLiteral("QFrame#returnHeader { background:#ffffff; border:none; border-bottom:1px solid #e2e8f0; }"));
    auto* hl = new QHBoxLayout(header);
    hl->setContentsMargins(18, 10, 18, 10);
    hl->setSpacing(12);
    auto* btnBack = new QPushButton(QStringLiteral("\u2190  Back"));
    btnBack->setObjectName(QStringLiteral("btnBack"));
    btnBack->setCursor(Qt::PointingHandCursor);
    btnBack->setFixedHeight(34);
    btnBack->setStyleSheet(QStringLiteral("QPushButton { background:#f0f4f8; color:#2563eb; border:1px solid #e2e8f0; "
                                          "border-radius:8px; padding:0 14px; font-size:13px; font-weight:600; }"
                                          "QPushButton:hover { background:#e8eef5; }"));
    hl->addWidget(btnBack);
    auto* titleCol = new QVBoxLayout;
    titleCol->setSpacing(2);
    titleCol->addWidget(ReturnPageKit::plainLabel(m_side.title, QStringLiteral("font-size:17px; font-weight:700; color:#111827; "
                                                                "background:transparent; border:none;")));
    auto* sub = ReturnPageKit::plainLabel(m_side.subtitle,
                           QStringLiteral("font-size:12px; color:#64748b; background:transparent; border:none;"));
    titleCol->addWidget(sub);
    hl->addLayout(titleCol, 1);
    pageLay->addWidget(header);

    // Scrolling body with the four cards.
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral(
        "QScrollArea { background:#f0f4f8; border:none; }"
        "QScrollBar:vertical { background:#e8eef5; width:8px; margin:2px; border-radius:4px; }"
        "QScrollBar::handle:vertical { background:#94a3b8; border-radius:4px; min-height:30px; }"
        "QScrollBar::handle:vertical:hover { background:#64748b; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height:0; }"));
    auto* body = new QWidget;
    body->setObjectName(m_side.bodyName);
    body->setStyleSheet(QStringLiteral("QWidget#%1 { background:#f0f4f8; }").arg(m_side.bodyName));
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(12);
    // The body gets its layout before it is handed to the scroll area, as QScrollArea requires; a
    // layout added afterwards could leave the body invisible.
    scroll->setWidget(body);
    pageLay->addWidget(scroll, 1);

    // Search card: the party and the line filter.
    QFrame* searchCard = ReturnKit::makeCard(QStringLiteral("searchCard"), QStringLiteral("#dbe5f3"));
    auto* searchLay = new QVBoxLayout(searchCard);
    searchLay->setContentsMargins(14, 12, 14, 14);
    searchLay->setSpacing(8);
    searchLay->addWidget(ReturnKit::sectionTitle(m_side.searchHeading, QStringLiteral("#1e40af")));
    comboParty = new QComboBox;
    comboParty->setObjectName(m_side.comboName);
    // Index 0 is the prompt and index 1, where the side has one, the walk-in entry with an empty
    // id. onPartyChanged() and openForInvoice() rely on these positions, so a new leading entry
    // would have to be matched there.
    QList<PartyPicker::Entry> leading{{m_side.firstText, m_side.firstData}};
    if (m_side.walkIn)
        leading.append({QStringLiteral("Walk-in / Unregistered Customer"), QString()});
    PartyPicker::Lookup lookup = isSale() ? PartyPicker::customers() : PartyPicker::suppliers();
    if (isSale()) {
        // A customer row without its number cannot be returned against.
        lookup.page = [page = lookup.page](const QString& text, int rows) {
            // The capture holds a copy of the picker's original page function; the wrapper calls
            // that copy because lookup.page itself is being replaced. Rows are dropped after the
            // read, so a page can come back with fewer entries than were asked for.
            QList<QVariantMap> listed = page(text.trimmed(), rows);
            listed.removeIf([](const QVariantMap& c) { return c.value(QStringLiteral("customer_id")).toString().trimmed().isEmpty(); });
            return listed;
        };
    } else {
        lookup.page = [page = lookup.page](const QString& text, int rows) { return page(text.trimmed(), rows); };
    }
    m_partyPicker = new PartyPicker(
        comboParty, leading, lookup,
        [](const QVariantMap& party) {
            const QString name = party.value(QStringLiteral("name")).toString();
            const QString phone = party.value(QStringLiteral("phone")).toString();
            return phone.isEmpty() ? name : QStringLiteral("%1  (%2)").arg(name, phone);
        },
        PartyPicker::UnknownText::Restore);
    fixField(comboParty, true);
    // lineEdit() is null while a combo box is not editable, so this line has to stay behind the
    // set-up of the box above.
    comboParty->lineEdit()->setPlaceholderText(m_side.partyPlaceholder);
    editFilter = new QLineEdit;
    editFilter->setObjectName(m_side.filterName);
    editFilter->setPlaceholderText(m_side.filterPlaceholder);
    editFilter->setClearButtonEnabled(true);
    fixField(editFilter, false);
    auto* searchRow = new QHBoxLayout;
    searchRow->setSpacing(10);
    searchRow->addLayout(ReturnKit::labeled(m_side.partyCaption, comboParty), 3);
    searchRow->addLayout(ReturnKit::labeled(QStringLiteral("Filter items"), editFilter), 2);
    searchLay->addLayout(searchRow);
    auto* hintLabel =
        ReturnPageKit::plainLabel(m_side.searchHint, QStringLiteral("font-size:12px; color:#64748b; background:transparent; border:none;"));
    hintLabel->setWordWrap(true);
    searchLay->addWidget(hintLabel);
    layout->addWidget(searchCard);

    // Detail card.
    QFrame* detailCard = ReturnKit::makeCard(QStringLiteral("detailCard"), QStringLiteral("#dbe5f3"));
    auto* detailLay = new QVBoxLayout(detailCard);
    detailLay->setContentsMargins(14, 12, 14, 14);
    detailLay->setSpacing(8);
    detailLay->addWidget(ReturnKit::sectionTitle(QStringLiteral("\U0001F4DD  Return Details"), QStringLiteral("#1e40af")));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    for (int c = 0; c < 4; ++c)
        grid->setColumnStretch(c, 1);
    // These five fields only display. The return number in particular is not known yet: the
    // numbers come back from the database when onSaveReturn() stores the documents.
    editReturnId = readOnlyField(QStringLiteral("editReturnId"));
    editPartyName = readOnlyField(m_side.nameName);
    editPartyPhone = readOnlyField(m_side.phoneName);
    editInvoices = readOnlyField(m_side.invoicesName);
    editPartyDue = readOnlyField(m_side.dueName);
    dateReturn = new QDateEdit(QDate::currentDate());
    dateReturn->setObjectName(QStringLiteral("dateReturn"));
    dateReturn->setCalendarPopup(true);
    dateReturn->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    fixField(dateReturn, true);
    comboReason = new QComboBox;
    comboReason->setObjectName(QStringLiteral("comboReason"));
    comboReason->addItems(reasons());
    fixField(comboReason, true);
    editNotes = new QPlainTextEdit;
    editNotes->setObjectName(QStringLiteral("editNotes"));
    editNotes->setPlaceholderText(QStringLiteral("Optional notes..."));
    fixText(editNotes, 48);
    grid->addLayout(ReturnKit::labeled(QStringLiteral("Return Invoice"), editReturnId), 0, 0);
    grid->addLayout(ReturnKit::labeled(m_side.partyField, editPartyName), 0, 1);
    grid->addLayout(ReturnKit::labeled(QStringLiteral("Phone"), editPartyPhone), 0, 2);
    grid->addLayout(ReturnKit::labeled(QStringLiteral("Return Date"), dateReturn), 0, 3);
    grid->addLayout(ReturnKit::labeled(QStringLiteral("Invoices Involved"), editInvoices), 1, 0);
    grid->addLayout(ReturnKit::labeled(m_side.dueCaption, editPartyDue), 1, 1);
    grid->addLayout(ReturnKit::labeled(QStringLiteral("Return Reason"), comboReason), 1, 2, 1, 2);
    grid->addLayout(ReturnKit::labeled(QStringLiteral("Notes"), editNotes), 2, 0, 1, 4);
    detailLay->addLayout(grid);
    layout->addWidget(detailCard);

    // Items card.
    QFrame* itemsCard = ReturnKit::makeCard(QStringLiteral("itemsCard"), QStringLiteral("#dbe5f3"));
    auto* itemsLay = new QVBoxLayout(itemsCard);
    itemsLay->setContentsMargins(14, 12, 14, 14);
    itemsLay->setSpacing(8);
    itemsLay->addWidget(ReturnKit::sectionTitle(QStringLiteral("\U0001F4E6  Return Items"), QStringLiteral("#1e40af")));
    linesTable = new QTableWidget(0, int(m_side.columns.size()));
    linesTable->setObjectName(QStringLiteral("returnLines"));
    linesTable->setHorizontalHeaderLabels(m_side.columns);
    linesTable->setAlternatingRowColors(true);
    linesTable->setShowGrid(false);
    linesTable->setFocusPolicy(Qt::NoFocus);
    linesTable->setSelectionMode(QAbstractItemView::NoSelection);
    linesTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    linesTable->verticalHeader()->setVisible(false);
    // ensureRowWidgets() works out its reach with the same 46 pixels, and buildRows() sets them on
    // each row. Change the height in all these places together.
    linesTable->verticalHeader()->setDefaultSectionSize(46);
    linesTable->horizontalHeader()->setHighlightSections(false);
    linesTable->setMinimumHeight(260);
    linesTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    // Column 0 is left out because it stretches; the others start at the widths of the side's
    // table.
    for (int c = 1; c < m_side.widths.size(); ++c) {
        linesTable->horizontalHeader()->setSectionResizeMode(c, QHeaderView::Fixed);
        linesTable->setColumnWidth(c, m_side.widths.at(c));
    }
    {
        // Invoice numbers, dates, quantities and amounts read whole, and so do the entry
        // columns, as wide as their boxes need for the longest choice ("Damaged Product").
        // The product and its serial or batch share the rest but keep room to be read (the
        // table scrolls sideways on a narrow window instead): their widths are the name
        // keeper's, so the fitter leaves them as they are.
        ColumnFit::Columns fit;
        QList<QPair<int, int>> names;
        for (int c = 0; c < m_side.columns.size(); ++c) {
            // The columns are recognised by the side's own captions, so renaming "Product" or the
            // leading "Serial" there changes how these columns are sized, here and in buildRows().
            const QString& name = m_side.columns.at(c);
            // Until lines are listed the product and its serial keep only their captions'
            // room (an empty list has no name to read); see buildRows.
            if (name == QLatin1String("Product"))
                names.append({c, kEmptyProductRoom});
            else if (name.startsWith(QLatin1String("Serial")))
                names.append({c, kEmptySerialRoom});
            else
                fit.whole << c;
            if (name == QLatin1String("Product") || name.startsWith(QLatin1String("Serial")))
                fit.fixed << c;
        }
        fit.shortenWhole = false;
        ColumnFit::fit(linesTable, fit);
        NameColumnRoom::keep(linesTable, names);
    }
    linesTable->setStyleSheet(QStringLiteral(
        "QTableWidget { background:#ffffff; border:1px solid #e8edf3; border-radius:10px; font-size:12px; "
        "gridline-color:transparent; }"
        "QHeaderView::section { background:#f0f7ff; color:#1e40af; padding:6px 8px; font-size:11px; font-weight:700; "
        "border:none; border-bottom:1px solid #cfe2ff; }"));
    itemsLay->addWidget(linesTable, 1);
    if (isSale()) {
        // Exists on the sale side only; refreshWhere() returns at once when it is null.
        lblWhere = ReturnPageKit::plainLabel(QString(), QStringLiteral("font-size:12px; color:#334155; "
                                                                      "background:transparent; border:none;"));
        lblWhere->setObjectName(QStringLiteral("lblWhere"));
        lblWhere->setWordWrap(true);
        lblWhere->hide();
        itemsLay->addWidget(lblWhere);
    }
    layout->addWidget(itemsCard, 1);

    // Summary card.
    QFrame* sumCard = ReturnKit::makeCard(QStringLiteral("sumCard"), QStringLiteral("#bbf7d0"));
    auto* sumLay = new QVBoxLayout(sumCard);
    sumLay->setContentsMargins(14, 12, 14, 14);
    sumLay->setSpacing(10);
    auto* topRow = new QHBoxLayout;
    topRow->addWidget(ReturnKit::sectionTitle(QStringLiteral("\U0001F9EE  Refund Summary"), QStringLiteral("#15803d")));
    topRow->addStretch();
    auto* totalBox = new QFrame;
    totalBox->setObjectName(QStringLiteral("totalBox"));
    totalBox->setStyleSheet(
        QStringLiteral("QFrame#totalBox { background:#eff6ff; border:1px solid #bfdbfe; border-radius:8px; }"));
    auto* totalH = new QHBoxLayout(totalBox);
    totalH->setContentsMargins(14, 6, 14, 6);
    lblTotal = ReturnPageKit::plainLabel(totalLine(kNoAmount), QStringLiteral("font-size:17px; font-weight:800; color:#1e40af; "
                                                   "background:transparent; border:none;"));
    lblTotal->setObjectName(QStringLiteral("lblTotal"));
    totalH->addWidget(lblTotal);
    topRow->addWidget(totalBox);
    sumLay->addLayout(topRow);

    allocTable = new QTableWidget(0, int(m_side.allocColumns.size()));
    allocTable->setObjectName(QStringLiteral("allocTable"));
    allocTable->setHorizontalHeaderLabels(m_side.allocColumns);
    allocTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    allocTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    allocTable->setSelectionMode(QAbstractItemView::NoSelection);
    allocTable->setFocusPolicy(Qt::NoFocus);
    allocTable->setShowGrid(false);
    allocTable->setAlternatingRowColors(true);
    allocTable->verticalHeader()->setVisible(false);
    allocTable->verticalHeader()->setDefaultSectionSize(30);
    // The same 70 pixels are the lower bound refreshAlloc() uses, so the table does not jump when
    // the first invoice appears.
    allocTable->setFixedHeight(70);
    allocTable->setStyleSheet(QStringLiteral(
        "QTableWidget { background:#ffffff; border:1px solid #e8edf3; border-radius:8px; font-size:12px; }"
        "QHeaderView::section { background:#f0fdf4; color:#15803d; padding:5px 8px; font-size:11px; "
        "font-weight:700; border:none; border-bottom:1px solid #bbf7d0; }"));
    sumLay->addWidget(allocTable);

    if (!isSale()) {
        // Exists on the purchase side only. Its visibility is more than display: onSaveReturn()
        // refuses to save while the label is shown.
        lblWarn = ReturnPageKit::plainLabel(QString(), QStringLiteral("font-size:12px; font-weight:600; color:#b91c1c; "
                                                       "background:transparent; border:none;"));
        lblWarn->setObjectName(QStringLiteral("lblWarn"));
        lblWarn->setWordWrap(true);
        lblWarn->hide();
        sumLay->addWidget(lblWarn);
    }

    auto* spin = new UiStyle::ZeroAwareDoubleSpinBox(nullptr);
    spinRefund = spin;
    spinRefund->setObjectName(QStringLiteral("spinRefund"));
    spinRefund->setDecimals(2);
    // A wide starting range only. refreshAlloc() lowers the maximum to the cash that the chosen
    // lines allow.
    spinRefund->setRange(0, 99999999);
    UiStyle::applyMoneySpin(spinRefund);
    fixField(spinRefund, false);
    // "manual" tells whether the user has set the refund. While it is false the box follows the
    // computed limit; once it is true the typed amount is kept as long as the limit allows it.
    spinRefund->setProperty("manual", false);
    comboRefundMethod = new QComboBox;
    comboRefundMethod->setObjectName(QStringLiteral("comboRefundMethod"));
    ComboKeys::addAll(comboRefundMethod, DatabaseManager::instance().enabledPaymentMethods(
        {QStringLiteral("Cash"), QStringLiteral("Card"), QStringLiteral("bKash"), QStringLiteral("Nagad"),
         QStringLiteral("Bank Transfer"), QStringLiteral("Cheque")}));
    fixField(comboRefundMethod, true);
    comboAccount = new QComboBox;
    comboAccount->setObjectName(QStringLiteral("comboAccount"));
    fixField(comboAccount, true);
    auto* sg = new QGridLayout;
    sg->setHorizontalSpacing(12);
    for (int c = 0; c < 3; ++c)
        sg->setColumnStretch(c, 1);
    sg->addLayout(ReturnKit::labeled(QStringLiteral("Refund Amount *"), spinRefund), 0, 0);
    sg->addLayout(ReturnKit::labeled(QStringLiteral("Refund Method *"), comboRefundMethod), 0, 1);
    sg->addLayout(ReturnKit::labeled(QStringLiteral("Account * (with balance)"), comboAccount), 0, 2);
    sumLay->addLayout(sg);
    auto* hint = ReturnPageKit::plainLabel(m_side.refundHint, QStringLiteral("font-size:12px; color:#64748b; padding:4px 2px; "
                                                              "background:transparent; border:none;"));
    hint->setWordWrap(true);
    sumLay->addWidget(hint);
    layout->addWidget(sumCard);

    // Footer bar.
    auto* footer = new QFrame;
    footer->setObjectName(QStringLiteral("returnFooter"));
    footer->setStyleSheet(
        QStringLiteral("QFrame#returnFooter { background:#ffffff; border:none; border-top:1px solid #e2e8f0; }"));
    auto* btns = new QHBoxLayout(footer);
    btns->setContentsMargins(20, 10, 20, 10);
    btns->setSpacing(10);
    btns->addStretch();
    btnCancel = new QPushButton(QStringLiteral("\u2715  Cancel"));
    btnCancel->setObjectName(QStringLiteral("btnSecondary"));
    fixButton(btnCancel, 110);
    btnSave = new QPushButton(m_side.saveCaption);
    btnSave->setObjectName(QStringLiteral("btnSuccess"));
    fixButton(btnSave, 200);
    btns->addWidget(btnCancel);
    btns->addWidget(btnSave);
    pageLay->addWidget(footer);

    // Signals last, so building the form runs no slot.
    connect(spinRefund, &QDoubleSpinBox::valueChanged, this, [this] { spinRefund->setProperty("manual", true); });
    connect(comboRefundMethod, &QComboBox::currentIndexChanged, this, &ReturnPage::onRefundMethodChanged);
    // The return's reason is every line's until a line is given its own.
    connect(comboReason, &QComboBox::currentIndexChanged, this, [this] {
        const QString reason = ComboKeys::key(comboReason);
        // Rows with widgets are changed through their box, so that screen and record agree. Rows
        // not scrolled to yet have no box, so their record is written directly and
        // buildRowWidgets() shows it later. Leaving out the second part would keep the old reason
        // on the rows further down.
        for (int r = 0; r < m_lines.size(); ++r) {
            if (auto* box = cellChild<QComboBox>(linesTable, r, column(ColReason))) {
                ComboKeys::show(box, reason); // its own slot sets the line's reason and condition
                continue;
            }
            m_lines[r].insert(QStringLiteral("reason"), reason);
            if (isSale())
                m_lines[r].insert(QStringLiteral("return_condition"), ReturnCondition::forReason(reason));
        }
        // Needed for the rows without widgets, whose records changed without any slot running. The
        // rows with a box have already recalculated through their own slot.
        recalculate();
    });
    connect(btnBack, &QPushButton::clicked, this, &ReturnPage::onCancelForm);
    connect(comboParty, &QComboBox::currentIndexChanged, this, &ReturnPage::onPartyChanged);
    connect(editFilter, &QLineEdit::textChanged, this, &ReturnPage::applyFilter);
    connect(btnSave, &QPushButton::clicked, this, &ReturnPage::onSaveReturn);
    // Scrolling brings rows into view that have no widgets yet. The event filter on the next line
    // covers the other ways this happens: the table being shown or resized.
    connect(linesTable->verticalScrollBar(), &QScrollBar::valueChanged, this, &ReturnPage::ensureRowWidgets);
    linesTable->viewport()->installEventFilter(this);
    connect(btnCancel, &QPushButton::clicked, this, &ReturnPage::onCancelForm);
}

// The page is built on first use, so until then the form's widget pointers are null. Code that can
// run earlier, such as eventFilter(), tests them.
void ReturnPage::ensureFormPage()
{
    if (formPage)
        return;
    setupFormPage();
    stack->addWidget(formPage);
}

// Brings the form into a fresh state and shows it; returns false, with nothing changed, when the
// user may not create returns. The order counts: the page must exist before clearForm() touches
// its widgets, and the accounts must be listed before one of them can be picked for the refund
// method.
bool ReturnPage::startNewReturn()
{
    if (!requireModuleAction(this, m_side.module, QStringLiteral("create")))
        return false;
    ensureFormPage();
    clearForm();
    editReturnId->setText(LanguageManager::currentText(QStringLiteral("Auto (one per invoice)")));
    {
        // A new return starts on the prompt, with the first page of parties listed.
        const QSignalBlocker block(comboParty);
        // Signals are blocked because reloading the list and going to index 0 would run
        // onPartyChanged(). clearForm() has already emptied everything that slot would clear.
        m_partyPicker->reload();
        comboParty->setCurrentIndex(0);
        // An empty box shows what to type; the first entry stays selected behind it.
        comboParty->setEditText(QString());
    }
    populateAccountsCombo();
    // Refilling the accounts has dropped the earlier selection, while the refund method kept its
    // own. No signal comes from an unchanged method, so the slot is called by hand to choose the
    // account again.
    onRefundMethodChanged(comboRefundMethod->currentIndex());
    stack->setCurrentWidget(formPage);
    comboParty->setFocus();
    return true;
}

// Empties the entries of the last return without reading the database. m_lines and m_returnedRows
// are always cleared together, since the second holds row numbers into the first, and a leftover
// number would point past the end of the list.
void ReturnPage::clearForm()
{
    m_lines.clear();
    m_returnedRows.clear();
    m_partyId.clear();
    m_onlyInvoice.clear();
    m_loaded = false;
    // Clearing a filter that has text runs applyFilter(). m_onlyInvoice has to be empty by then;
    // otherwise that call would take it for a user clearing the filter and load the party's lines
    // again.
    editFilter->clear();
    editInvoices->clear();
    editPartyName->clear();
    editPartyPhone->clear();
    editPartyDue->clear();
    editNotes->clear();
    linesTable->clearSpans();
    linesTable->setRowCount(0);
    allocTable->setRowCount(0);
    allocTable->setFixedHeight(70);
    if (lblWarn)
        lblWarn->hide();
    lblTotal->setText(totalLine(kNoAmount));
    {
        // Without the block, setting 0 would fire valueChanged and mark the refund as set by hand.
        // The property is also reset below, since the last return may have left it true.
        const QSignalBlocker block(spinRefund);
        spinRefund->setValue(0);
    }
    spinRefund->setProperty("manual", false);
    dateReturn->setDate(QDate::currentDate());
}

void ReturnPage::populateAccountsCombo()
{
    comboAccount->clear();
    // The prompt carries the id 0, which onSaveReturn() takes as "no account chosen".
    comboAccount->addItem(QStringLiteral("\u2014 Select Account \u2014"), 0);
    DatabaseManager& dm = DatabaseManager::instance();
    QList<QVariantMap> accounts = dm.getOpenPaymentAccounts();
    // When no open payment account is found, the choice falls back to the open accounts, so the
    // list is not left with the prompt alone.
    if (accounts.isEmpty())
        accounts = dm.getOpenAccounts();
    for (const QVariantMap& a : std::as_const(accounts)) {
        // A balance is written beside the name only when it is known. The other accounts are added
        // by the shared helper, so that no figure is shown as if it were the balance.
        if (!a.value(QStringLiteral("balance_known")).toBool()) {
            UiStyle::addAccountChoice(comboAccount, a);
            continue;
        }
        comboAccount->addItem(QStringLiteral("%1  (Balance: %2)")
                                  .arg(a.value(QStringLiteral("name")).toString(),
                                       ReturnPageKit::money(a.value(QStringLiteral("balance")).toDouble())),
                              a.value(QStringLiteral("id")).toInt());
    }
}

void ReturnPage::onRefundMethodChanged(int)
{
    // The mapping gets the method's key, not the text on screen, which may be translated.
    if (comboRefundMethod && comboAccount)
        applyPaymentAccountMapping(comboAccount, ComboKeys::key(comboRefundMethod));
}

// Starts a return, finds the invoice's party in the picker and loads its lines. The form is
// already on screen when the invoice is looked up, so after a failure it stays open and empty, and
// a party can still be chosen by hand.
void ReturnPage::openForInvoice(const QString& invoiceId)
{
    if (!startNewReturn())
        return;
    DatabaseManager& dm = DatabaseManager::instance();
    const QVariantMap invoice = isSale() ? dm.getSale(invoiceId) : dm.getPurchase(invoiceId);
    if (invoice.isEmpty()) {
        Dialogs::warning(this, QStringLiteral("Error"),
                         isSale() ? QStringLiteral("Sale invoice not found.") : QStringLiteral("Purchase not found."));
        return;
    }
    const QString partyId =
        invoice.value(isSale() ? QStringLiteral("customer_id") : QStringLiteral("supplier_id")).toString();
    // The list holds one page of parties: the invoice's own party is added when it is not on it.
    int index = -1;
    if (!partyId.isEmpty()) {
        // entryOf() may add an entry to the box. The block keeps onPartyChanged() from loading the
        // party in full before the invoice is known to be returnable.
        const QSignalBlocker block(comboParty);
        index = m_partyPicker->entryOf(partyId);
    }
    if (index < 0 && !partyId.isEmpty()) {
        if (isSale()) {
            // Under the walk-in entry the refund and the due it settles would land on
            // nobody's account, so the sale is not returned without its customer.
            Dialogs::warning(this, QStringLiteral("Customer deleted"),
                             QStringLiteral("The customer of sale %1 (%2) has been deleted. Its return cannot be "
                                            "recorded without the customer.")
                                 .arg(invoiceId, partyId));
            return;
        }
    }
    // A sale without a customer id reaches this point with index -1 and gets entry 1, the walk-in
    // entry behind the prompt. A sale whose customer could not be found has already returned
    // above.
    if (isSale() && index <= 0)
        index = 1; // a walk-in sale
    if (index <= 0) {
        Dialogs::warning(this, QStringLiteral("Error"), QStringLiteral("The supplier for this invoice was not found."));
        return;
    }
    {
        // With signals on, this would run onPartyChanged() and load all lines of the party, only
        // for loadParty() below to load again for the one invoice.
        const QSignalBlocker block(comboParty);
        comboParty->setCurrentIndex(index);
    }
    {
        // The filter is set before loadParty(), because buildRows() ends by applying whatever text
        // the field holds. The block stops applyFilter() from running on the old rows. On the
        // purchase side this text is what narrows the supplier's list to the invoice.
        const QSignalBlocker block(editFilter);
        editFilter->setText(invoiceId);
    }
    // A sale's return reads that sale's lines only; the purchase side lists the supplier's
    // stock, since newer purchases claim it first.
    loadParty(comboParty->itemData(index).toString(), isSale() ? invoiceId : QString());
}

void ReturnPage::onPartyChanged(int index)
{
    // Index 0 is the prompt and -1 means no selection; both empty the form. The walk-in entry has
    // an index above 0 and is loaded with its empty id.
    if (index > 0)
        loadParty(comboParty->itemData(index).toString());
    else
        clearParty();
}

// Returns the form to "no party chosen" but keeps the date, the notes and the filter, unlike
// clearForm(). The closing recalculate() runs on an empty list and so resets the total, the
// allocation rows and the refund limit.
void ReturnPage::clearParty()
{
    m_loaded = false;
    m_partyId.clear();
    m_onlyInvoice.clear();
    m_lines.clear();
    m_returnedRows.clear();
    linesTable->clearSpans();
    linesTable->setRowCount(0);
    editPartyName->clear();
    editPartyPhone->clear();
    editPartyDue->clear();
    spinRefund->setProperty("manual", false);
    recalculate();
}

// Replaces the loaded party and all its rows; quantities entered before are lost unless the caller
// saved them, as applyFilter() does. An empty partyId means the walk-in customer on the sale side
// and nothing at all on the purchase side. invoiceId narrows the read for sales only and is
// remembered in m_onlyInvoice.
void ReturnPage::loadParty(const QString& partyId, const QString& invoiceId)
{
    if (!isSale() && partyId.trimmed().isEmpty()) {
        clearParty();
        return;
    }
    m_partyId = partyId;
    // The walk-in customer has an empty id, so m_partyId alone cannot tell a loaded walk-in from
    // an empty form. onSaveReturn() therefore asks m_loaded for sales and m_partyId for purchases.
    m_loaded = isSale();
    m_onlyInvoice = invoiceId;
    m_lines.clear();
    m_returnedRows.clear();
    linesTable->setRowCount(0);
    // A refund typed for the previous lines has no meaning for the new ones, so the box goes back
    // to following the computed limit.
    spinRefund->setProperty("manual", false);

    DatabaseManager& dm = DatabaseManager::instance();
    // The walk-in customer has no record to read; a map with only a name stands in for it, which
    // leaves the phone field empty.
    const QVariantMap party = partyId.isEmpty() ? QVariantMap{{QStringLiteral("name"), QStringLiteral("Walk-in Customer")}}
                              : isSale()        ? dm.getCustomer(partyId)
                                                : dm.getSupplier(partyId);
    editPartyName->setText(party.value(QStringLiteral("name")).toString());
    editPartyPhone->setText(party.value(QStringLiteral("phone")).toString());
    if (isSale())
        editPartyDue->setText(partyId.isEmpty() ? QStringLiteral("\u2014") : ReturnPageKit::money(dm.getCustomerDue(partyId)));
    else
        editPartyDue->setText(ReturnPageKit::money(dm.getSupplierDue(partyId)));

    QList<QVariantMap> records;
    if (isSale())
        records = invoiceId.isEmpty() ? dm.getReturnableSaleLines(partyId) : ReturnableLines::ofSale(invoiceId);
    else
        records = dm.getReturnablePurchaseLines(partyId);
    buildRows(records);
}

// Turns the records into table rows and the matching entries of m_lines. The caller must have
// emptied m_lines and m_returnedRows: records are appended, and row r must find its own at index
// r. Only plain items are made here; spin boxes and combo boxes follow in ensureRowWidgets(),
// started by filterRows() at the end.
void ReturnPage::buildRows(const QList<QVariantMap>& records)
{
    linesTable->setUpdatesEnabled(false);
    linesTable->clearSpans();
    linesTable->setRowCount(0);
    // The message takes one row spanning all columns, while m_lines stays empty. Code that walks
    // the rows therefore stops at the shorter of the two counts and never treats this row as a
    // line. Updates have to be switched on again on this path too.
    if (records.isEmpty()) {
        linesTable->setRowCount(1);
        QTableWidgetItem* it = makeItem(m_side.emptyRow, Qt::AlignCenter);
        it->setFlags(Qt::NoItemFlags);
        linesTable->setItem(0, 0, it);
        linesTable->setSpan(0, 0, 1, linesTable->columnCount());
        linesTable->setRowHeight(0, 46);
        linesTable->setUpdatesEnabled(true);
        recalculate();
        return;
    }

    const QString reason = ComboKeys::key(comboReason);
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;

    // Batch hints of every serial-less sale row in one read.
    QHash<QString, QStringList> hints;
    if (isSale()) {
        QStringList saleIds;
        for (const QVariantMap& r : records) {
            if (r.value(QStringLiteral("serial_no")).toString().isEmpty())
                saleIds.append(r.value(QStringLiteral("sale_id")).toString());
        }
        hints = ReturnableLines::saleBatchHints(saleIds);
    }
    // The choices carry batch quantities, so they are read again for each new list and shared only
    // among its own rows.
    m_batchChoices.clear();
    linesTable->setRowCount(int(records.size()));
    m_lines.reserve(records.size());
    for (int r = 0; r < records.size(); ++r) {
        QVariantMap rec = records.at(r);
        const int itemId = rec.value(QStringLiteral("item_id")).toInt();
        const QString serial = rec.value(QStringLiteral("serial_no")).toString();
        // The record starts with nothing returned and with the form's current reason. These keys
        // must be present from the start, because rows that are never scrolled to are judged by
        // their record alone.
        rec.insert(QStringLiteral("return_qty"), 0.0);
        rec.insert(QStringLiteral("return_amount"), 0.0);
        rec.insert(QStringLiteral("reason"), reason);
        if (isSale())
            rec.insert(QStringLiteral("return_condition"), ReturnCondition::forReason(reason));
        m_lines.append(rec);

        linesTable->setRowHeight(r, 46);
        // Two sizes of one product on an invoice are two lines: each names its size and colour.
        QString name = rec.value(QStringLiteral("item_name")).toString();
        const QString size = rec.value(QStringLiteral("variant_size")).toString().trimmed();
        const QString colour = rec.value(QStringLiteral("variant_color")).toString().trimmed();
        // Size "42" and colour "Red" give "42 / Red", so "Shirt" becomes "Shirt (42 / Red)". With
        // only one of them set the other adds nothing, and size + colour is just that one. A name
        // that already contains the text is left alone.
        const QString variant = size.isEmpty() || colour.isEmpty() ? size + colour
                                                                   : size + QStringLiteral(" / ") + colour;
        if (!variant.isEmpty() && !name.contains(variant))
            name += QStringLiteral(" (%1)").arg(variant);
        QTableWidgetItem* product = boldItem(name, left);
        product->setToolTip(ReturnPageKit::plainTip(name));
        linesTable->setItem(r, ColProduct, product);

        QTableWidgetItem* serialItem = makeItem(serial.isEmpty() ? QStringLiteral("\u2014") : serial, left);
        serialItem->setToolTip(ReturnPageKit::plainTip(serial));
        if (isSale() && serial.isEmpty()) {
            const QStringList h = hints.value(ReturnableLines::saleKey(rec.value(QStringLiteral("sale_id")).toString(), itemId));
            if (!h.isEmpty()) {
                // Marks the line as coming from batches. refreshWhere() reads the mark to decide
                // whether the line's condition matters for where the goods go.
                m_lines[r].insert(QStringLiteral("batched"), true);
                serialItem->setText(h.join(QStringLiteral(" \u00B7 ")));
                serialItem->setToolTip(
                    ReturnPageKit::plainTip(QStringLiteral("Batches restocked FEFO from original sale:\n") + h.join(QLatin1Char('\n'))));
            }
        }
        linesTable->setItem(r, ColSerial, serialItem);
        linesTable->setItem(r, ColInvoice, makeItem(rec.value(m_side.invoiceKey).toString(), left));
        linesTable->setItem(r, ColDate,
                            makeItem(rec.value(isSale() ? QStringLiteral("sale_date") : QStringLiteral("purchase_date"))
                                         .toString(),
                                     Qt::AlignCenter));
        // The quantities with their unit, as the shop sold them (10.125 kg, 2 pcs): a line
        // sold in pieces of a carton reads in pieces, at its price per piece.
        const ReturnableLines::SoldUnit sold =
            isSale() ? ReturnableLines::soldUnitOf(rec) : ReturnableLines::SoldUnit{};
        const QString unit = isSale() ? sold.name : rec.value(QStringLiteral("unit_short")).toString().trimmed();
        // For a sale, v is in the product's own unit and is converted to the sold one before the
        // unit's name is added. A purchase quantity is shown as it is. An empty unit leaves the
        // bare number, without a trailing space.
        const auto withUnit = [&unit, &rec, this](double v) {
            const double shown = isSale() ? ReturnableLines::inSoldUnit(rec, v) : v;
            return unit.isEmpty() ? UiStyle::qty(shown) : UiStyle::qty(shown) + QLatin1Char(' ') + unit;
        };
        linesTable->setItem(r, ColInvoiced, makeItem(withUnit(rec.value(m_side.invoicedKey).toDouble()), Qt::AlignCenter));
        linesTable->setItem(r, ColReturned,
                            makeItem(withUnit(rec.value(QStringLiteral("already_returned")).toDouble()), Qt::AlignCenter));
        if (!isSale())
            linesTable->setItem(r, kPurchaseStockColumn,
                                makeItem(serial.isEmpty() ? UiStyle::qtyCompact(rec.value(QStringLiteral("in_stock")).toDouble())
                                                          : LanguageManager::currentText(QStringLiteral("In Stock")),
                                         Qt::AlignCenter));
        linesTable->setItem(r, column(ColPrice),
                            makeItem(ReturnPageKit::money(isSale() ? sold.price : rec.value(m_side.priceKey).toDouble()),
                                     right));
        // Writes over the bare price set just above with the price including VAT. The item must
        // already be in the table, because it is looked up there.
        if (isSale())
            showRowPrice(linesTable->item(r, column(ColPrice)), rec, sold.price);
        linesTable->setItem(r, column(ColAmount), boldItem(kNoAmount, right));
    }
    // The product's name keeps the room it needs to be read, up to 200 pixels.
    {
        const QFontMetrics metrics(linesTable->font());
        // The width runs from the empty-list room up to 200: a name of 150 pixels asks for 174
        // with the 24 of padding, and one of 260 asks for 284 and gets 200. Hidden rows are
        // measured too, so the column does not change width while filtering.
        int widest = kEmptyProductRoom;
        for (int r = 0; r < linesTable->rowCount(); ++r) {
            if (const QTableWidgetItem* item = linesTable->item(r, ColProduct))
                widest = std::max(widest, metrics.horizontalAdvance(item->text()) + 24);
        }
        QList<QPair<int, int>> names{{ColProduct, std::min(200, widest)}};
        for (int c = 0; c < m_side.columns.size(); ++c) {
            if (m_side.columns.at(c).startsWith(QLatin1String("Serial")))
                names.append({c, 130});
        }
        NameColumnRoom::keep(linesTable, names);
    }
    linesTable->setUpdatesEnabled(true);
    // Applies the text already in the filter field to the new rows, then builds widgets for those
    // left in view. openForInvoice() depends on this, as it fills the field with signals blocked.
    filterRows(editFilter->text().trimmed());
    recalculate();
}

// Only listens: the event is passed on and the table handles it as usual. Showing or enlarging the
// table can reveal rows without the scroll bar moving, so the scroll signal alone would leave
// their cells empty.
bool ReturnPage::eventFilter(QObject* watched, QEvent* event)
{
    if (linesTable && watched == linesTable->viewport()
        && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        ensureRowWidgets();
    return QWidget::eventFilter(watched, event);
}

// Builds the missing widgets of the rows near the visible part. Widgets once built stay until the
// rows are replaced, so calling this often is cheap and repeats nothing.
void ReturnPage::ensureRowWidgets()
{
    constexpr int kRowsBeyond = 10;
    constexpr int kRowsWhenUnlaid = 40;
    // The smaller count is used because the two can differ: the "nothing to return" message is a
    // row without a record, and this makes rows 0 for it.
    const int rows = int(qMin<qsizetype>(linesTable->rowCount(), m_lines.size()));
    if (rows == 0)
        return;
    const int viewH = linesTable->viewport()->height();
    const int reach = viewH + kRowsBeyond * 46;
    // rowAt() gives -1 when no row lies at the top edge, hence the correction to 0. Positions mean
    // nothing before the table is on screen, so a hidden table starts from the first row.
    int first = linesTable->isVisible() ? linesTable->rowAt(0) : 0;
    if (first < 0)
        first = 0;
    int shownRows = 0;
    for (int r = qMax(0, first - kRowsBeyond); r < rows; ++r) {
        if (linesTable->isRowHidden(r))
            continue;
        // A visible table stops at the first row lying below the reach: a viewport of 300 gives
        // 300 + 460 = 760 pixels, about sixteen rows of 46. A hidden table counts instead and
        // stops after 40 unhidden rows. Hidden rows were skipped above, so a filter that leaves
        // few matches does not use up the count.
        if (linesTable->isVisible() ? linesTable->rowViewportPosition(r) > reach : ++shownRows > kRowsWhenUnlaid)
            break;
        // The quantity cell stands for the whole row, as buildRowWidgets() fills all its entry
        // cells in one go. Building twice would replace boxes the user has already used.
        if (!linesTable->cellWidget(r, column(ColQty)))
            buildRowWidgets(r);
    }
}

namespace {

// The unit a sale row is being taken back in: the one chosen in its unit box, else the unit
// it was sold in.
ReturnableLines::SoldUnit returnUnitOfRow(const QVariantMap& line)
{
    const QList<ReturnableLines::SoldUnit> units = ReturnableLines::returnUnitsOf(line);
    // A row whose unit was never changed has no "return_unit" and reads as index 0. The bounds
    // keep an odd index inside the list: with two units, 5 becomes 1 and -1 becomes 0.
    return units.value(qBound(0, line.value(QStringLiteral("return_unit")).toInt(), int(units.size()) - 1));
}

} // namespace

// Creates the quantity, unit, reason and condition or batch boxes of one row from its record. Each
// box gets its starting value before its signal is connected, so building a row writes nothing
// back. That also keeps rec valid, which refers into m_lines. The slots capture the row number,
// which holds because rows are hidden by the filter but never moved.
void ReturnPage::buildRowWidgets(int r)
{
    const QVariantMap& rec = m_lines.at(r);
    const int itemId = rec.value(QStringLiteral("item_id")).toInt();
    const QString serial = rec.value(QStringLiteral("serial_no")).toString();
    // The box counts in the unit the line is taken back in: the one it was sold in, or the
    // smaller one chosen beside it.
    const double maxQty = isSale()
        ? ReturnableLines::inUnit(rec.value(QStringLiteral("max_qty")).toDouble(), returnUnitOfRow(rec))
        : rec.value(QStringLiteral("max_qty")).toDouble();
    const bool grocery = UiStyle::groceryBusinessMode();

    // A quantity as stored: up to three decimals, whole pieces without a fraction.
    auto* spin = new UiStyle::QuantitySpinBox(nullptr, serial.isEmpty() ? 3 : 0);
    spin->setRange(0, maxQty);
    // A line with a serial is one piece, so its box has no decimals and steps by 1. Without a
    // serial, three decimals can be typed, and in grocery mode the arrows step by 0.001.
    spin->setSingleStep(serial.isEmpty() && grocery ? 0.001 : 1.0);
    spin->setAlignment(Qt::AlignCenter);
    spin->setToolTip(LanguageManager::currentText(QStringLiteral("Max: %1"))
                         .arg(QString::number(maxQty, 'g', QLocale::FloatingPointShortest)));
    // The record may already hold a quantity, entered before this row had widgets. It is set after
    // the range, as a spin box cuts a value to the range it has at that moment.
    spin->setValue(rec.value(QStringLiteral("return_unit_qty")).toDouble());
    fixCell(spin, false);
    QWidget* qtyHolder = qtyCell(spin);
    linesTable->setCellWidget(r, column(ColQty), qtyHolder);
    connect(spin, &QDoubleSpinBox::valueChanged, this, [this, r](double v) { setRowQty(r, v); });
    if (const QList<ReturnableLines::SoldUnit> units = isSale() ? ReturnableLines::returnUnitsOf(rec)
                                                                : QList<ReturnableLines::SoldUnit>{};
        units.size() > 1) {
        // A carton line may come back in pieces: the unit box beside the quantity.
        auto* unitBox = new QComboBox;
        unitBox->setObjectName(QStringLiteral("comboReturnUnit"));
        for (const ReturnableLines::SoldUnit& unit : units)
            unitBox->addItem(unit.name);
        unitBox->setCurrentIndex(qBound(0, rec.value(QStringLiteral("return_unit")).toInt(), int(units.size()) - 1));
        unitBox->setFixedWidth(58);
        fixCell(unitBox, true);
        if (auto* lay = qobject_cast<QHBoxLayout*>(qtyHolder->layout()))
            lay->insertWidget(lay->count() - 1, unitBox);
        connect(unitBox, &QComboBox::currentIndexChanged, this, [this, r, spin](int index) {
            if (r >= m_lines.size() || index < 0)
                return;
            // What is being returned stays what it was, now counted in the other unit.
            const double productQty = m_lines.at(r).value(QStringLiteral("return_qty")).toDouble();
            // The product quantity was read first, in the unit-independent form, and the new unit
            // is stored before returnUnitOfRow() and setRowQty() look it up. With a carton of 12,
            // one carton entered becomes 12 when the box is switched to pieces.
            m_lines[r].insert(QStringLiteral("return_unit"), index);
            const ReturnableLines::SoldUnit unit = returnUnitOfRow(m_lines.at(r));
            const double max = ReturnableLines::inUnit(m_lines.at(r).value(QStringLiteral("max_qty")).toDouble(), unit);
            // Changing the range can cut the old value, and setting the new one changes it again.
            // With signals on, each step would store a half-converted quantity through
            // setRowQty().
            const QSignalBlocker block(spin);
            spin->setRange(0, max);
            spin->setToolTip(LanguageManager::currentText(QStringLiteral("Max: %1"))
                                 .arg(QString::number(max, 'g', QLocale::FloatingPointShortest)));
            spin->setValue(qMin(max, ReturnableLines::inUnit(productQty, unit)));
            showRowPrice(linesTable->item(r, column(ColPrice)), m_lines.at(r), unit.price);
            // Called by hand since the box was silent. It takes spin->value() and not the computed
            // figure, so the record holds exactly what the box shows after rounding to its
            // decimals.
            setRowQty(r, spin->value());
        });
    }

    auto* reasonBox = new QComboBox;
    reasonBox->addItems(reasons());
    ComboKeys::show(reasonBox, rec.value(QStringLiteral("reason")).toString());
    fixCell(reasonBox, true);
    keepChoicesWhole(reasonBox);
    linesTable->setCellWidget(r, column(ColReason), cellWrap(reasonBox));
    connect(reasonBox, &QComboBox::currentIndexChanged, this, [this, r, reasonBox] {
        if (r >= m_lines.size())
            return;
        const QString chosen = ComboKeys::key(reasonBox);
        m_lines[r].insert(QStringLiteral("reason"), chosen);
        // A reason that says damaged or expired sets the condition to match; it can be
        // changed back after.
        if (isSale()) {
            const QString condition = ReturnCondition::forReason(chosen);
            m_lines[r].insert(QStringLiteral("return_condition"), condition);
            if (auto* box = cellChild<QComboBox>(linesTable, r, column(ColExtra))) {
                // The record already has the condition, so the box is only brought in line with
                // it. Its slot would store the same value and recalculate a second time.
                const QSignalBlocker block(box);
                ComboKeys::show(box, condition);
            }
        }
        recalculate();
    });

    auto* extra = new QComboBox;
    if (isSale()) {
        extra->addItems({QStringLiteral("Good"), QStringLiteral("Damaged"), QStringLiteral("Expired"),
                         QStringLiteral("Opened")});
        ComboKeys::show(extra, rec.value(QStringLiteral("return_condition")).toString());
        extra->setObjectName(QStringLiteral("comboCondition"));
        connect(extra, &QComboBox::currentIndexChanged, this, [this, r, extra] {
            if (r < m_lines.size())
                m_lines[r].insert(QStringLiteral("return_condition"), ComboKeys::key(extra));
            recalculate();
        });
    } else {
        // The data 0 stands for no particular batch. The box has no slot: its choice is read when
        // onSaveReturn() runs.
        extra->addItem(QStringLiteral("Auto (FEFO)"), qint64(0));
        auto found = m_batchChoices.find(itemId);
        if (found == m_batchChoices.end())
            found = m_batchChoices.insert(itemId, ReturnableLines::purchaseBatchChoices(itemId));
        for (const QVariantMap& b : std::as_const(*found))
            extra->addItem(LanguageManager::currentText(QStringLiteral("%1 \u00B7 exp %2 \u00B7 qty %3"))
                               .arg(b.value(QStringLiteral("batch_no")).toString(),
                                    b.value(QStringLiteral("expiry_date")).toString(),
                                    UiStyle::qty(b.value(QStringLiteral("qty_good")).toDouble())),
                           b.value(QStringLiteral("id")).toLongLong());
    }
    fixCell(extra, true);
    keepChoicesWhole(extra);
    linesTable->setCellWidget(r, column(ColExtra), cellWrap(extra));
}

// The one place where a quantity enters a record, whether it comes from the spin box, a unit
// change or applyFilter(). It keeps the quantity in both units, the amount and m_returnedRows in
// step, and works for rows without widgets. v is counted in the row's chosen return unit.
void ReturnPage::setRowQty(int r, double v)
{
    // The row number was captured when the widget was built, so it is checked against the list as
    // it is now.
    if (r < 0 || r >= m_lines.size())
        return;
    QVariantMap& line = m_lines[r];
    // A sale line is returned in the unit it was sold in, at its price per that unit with the
    // VAT it carried; the stock gets the product's quantity of it.
    const ReturnableLines::SoldUnit unit = isSale() ? returnUnitOfRow(line) : ReturnableLines::SoldUnit{};
    // Two units at 50 are worth 100, and a sale adds the VAT on that 100. The purchase side takes
    // the plain price times the quantity.
    const double amount = isSale() ? withLineTax(line, v * unit.price) : v * line.value(m_side.priceKey).toDouble();
    line.insert(QStringLiteral("return_unit_qty"), v);
    line.insert(QStringLiteral("return_qty"), isSale() ? ReturnableLines::productQtyIn(line, v, unit) : v);
    line.insert(QStringLiteral("return_amount"), amount);
    // Setting a quantity back to 0 takes the row out again, so it no longer counts in the totals
    // or the saved documents. Repeated calls for one row do no harm, because a set holds each
    // number once.
    if (v > 0)
        m_returnedRows.insert(r);
    else
        m_returnedRows.erase(r);
    if (QTableWidgetItem* cell = linesTable->item(r, column(ColAmount)))
        cell->setText(amount > 0.009 ? ReturnPageKit::money(amount) : kNoAmount);
    recalculate();
}

// Usually this only hides rows. The exception is a sale opened on one invoice: clearing the field
// then loads the customer's whole list and puts the entered quantities back on the lines they
// belong to. Text made only of spaces counts as cleared.
void ReturnPage::applyFilter(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty() && !m_onlyInvoice.isEmpty()) {
        // Opened on one invoice: clearing the filter brings the party's other lines, and
        // keeps what was entered on the invoice's own.
        QHash<QString, QVariantMap> entered;
        // Keyed by the invoice line where the list names it: two serial-less lines of one
        // product (two variants, two prices) keep their own quantities.
        auto keyOf = [this](const QVariantMap& l) {
            const qint64 line = l.value(QStringLiteral("line_id")).toLongLong();
            return l.value(m_side.invoiceKey).toString() + QLatin1Char('\x1f')
                   + (line > 0 ? QStringLiteral("line%1").arg(line) : l.value(QStringLiteral("item_id")).toString())
                   + QLatin1Char('\x1f') + l.value(QStringLiteral("serial_no")).toString();
        };
        for (const QVariantMap& l : std::as_const(m_lines)) {
            if (l.value(QStringLiteral("return_qty")).toDouble() > kQtyTolerance)
                entered.insert(keyOf(l), l);
        }
        // m_lines is replaced here, which is why the entries were copied out first. The call also
        // empties m_onlyInvoice, so clearing the field again just filters, and it has already
        // built the widgets of the first rows when it returns.
        loadParty(m_partyId, QString());
        for (int r = 0; r < m_lines.size() && !entered.isEmpty(); ++r) {
            // take() removes what it finds, so each entry is given back once and the loop can end
            // as soon as none is left. A line without an entry yields an empty map and keeps its
            // fresh values.
            const QVariantMap before = entered.take(keyOf(m_lines.at(r)));
            if (before.isEmpty())
                continue;
            m_lines[r].insert(QStringLiteral("reason"), before.value(QStringLiteral("reason")));
            if (isSale())
                m_lines[r].insert(QStringLiteral("return_condition"), before.value(QStringLiteral("return_condition")));
            const double qty = before.value(QStringLiteral("return_unit_qty")).toDouble();
            // The unit it was being returned in, with the box's range to match.
            if (isSale() && before.value(QStringLiteral("return_unit")).toInt() > 0) {
                // The unit goes in before the quantity. If 5 pieces were entered on a line of 2
                // cartons, a box still counting cartons would cut 5 down to 2. For a row without a
                // box the unit is written to the record, where setRowQty() reads it.
                if (auto* unitBox = cellChild<QComboBox>(linesTable, r, column(ColQty)))
                    unitBox->setCurrentIndex(before.value(QStringLiteral("return_unit")).toInt());
                else
                    m_lines[r].insert(QStringLiteral("return_unit"), before.value(QStringLiteral("return_unit")));
            }
            if (auto* spin = cellChild<QDoubleSpinBox>(linesTable, r, column(ColQty))) {
                // Built already: put the entries into its cells too.
                if (auto* reasonBox = cellChild<QComboBox>(linesTable, r, column(ColReason)))
                    ComboKeys::show(reasonBox, before.value(QStringLiteral("reason")).toString());
                // The condition follows the reason, because showing the reason runs a slot that
                // sets the matching condition. In the other order, a condition the user had
                // changed by hand would be lost.
                if (auto* condition = isSale() ? cellChild<QComboBox>(linesTable, r, column(ColExtra)) : nullptr)
                    ComboKeys::show(condition, before.value(QStringLiteral("return_condition")).toString());
                // The box's own signal carries the quantity on to setRowQty(). A row without
                // widgets has no such signal, so the other branch calls it directly.
                spin->setValue(qty);
            } else {
                setRowQty(r, qty);
            }
        }
        return;
    }
    filterRows(t);
}

// Rows are only hidden, never removed: a hidden row keeps its record and its quantity.
void ReturnPage::filterRows(const QString& t)
{
    for (int r = 0; r < linesTable->rowCount() && r < m_lines.size(); ++r) {
        const QVariantMap& rec = m_lines.at(r);
        // One match is enough: product name, serial or invoice number, in any letter case. The
        // name is the one in the record, without the size and colour added on screen.
        const bool match = t.isEmpty() || rec.value(QStringLiteral("item_name")).toString().contains(t, Qt::CaseInsensitive)
                           || rec.value(QStringLiteral("serial_no")).toString().contains(t, Qt::CaseInsensitive)
                           || rec.value(m_side.invoiceKey).toString().contains(t, Qt::CaseInsensitive);
        linesTable->setRowHidden(r, !match);
    }
    // Hiding rows moves others up into view, and those may not have widgets yet.
    ensureRowWidgets();
}

// Every change of a quantity, reason or condition ends here. The row numbers in m_returnedRows
// must be valid for m_lines at this point, as at() does not tolerate one past the end.
void ReturnPage::recalculate()
{
    // Only the rows with a quantity are read: a change costs what is being returned, not
    // the length of the party's list.
    double total = 0;
    for (int r : m_returnedRows)
        total += m_lines.at(r).value(QStringLiteral("return_amount")).toDouble();
    lblTotal->setText(totalLine(total > 0.009 ? ReturnPageKit::money(total) : kNoAmount));
    refreshWhere();
    refreshAlloc();
}

void ReturnPage::refreshWhere()
{
    if (!lblWhere)
        return;
    // Medicine batches take the line's condition: only goods in good condition go back
    // on sale. Other goods go back into the product's stock whatever their condition.
    QStringList where;
    for (int r : m_returnedRows) {
        const QVariantMap& l = m_lines.at(r);
        // The product cell is preferred because its text includes size and colour, which tells two
        // variants of one product apart.
        const QTableWidgetItem* product = linesTable->item(r, ColProduct);
        const QString name = product ? product->text() : l.value(QStringLiteral("item_name")).toString();
        const QString condition = l.value(QStringLiteral("return_condition")).toString();
        const QString unit = returnUnitOfRow(l).name;
        const QString qty = UiStyle::qty(l.value(QStringLiteral("return_unit_qty")).toDouble())
                            + (unit.isEmpty() ? QString() : QLatin1Char(' ') + unit);
        QString goes;
        // Without the "batched" mark the condition plays no part in the text. For a batched line
        // an empty condition counts as "Good", the same default onSaveReturn() stores.
        if (!l.value(QStringLiteral("batched")).toBool())
            goes = LanguageManager::currentText(QStringLiteral("back to stock"));
        else if (condition.isEmpty() || condition == QLatin1String("Good"))
            goes = LanguageManager::currentText(QStringLiteral("back on sale"));
        else
            goes = LanguageManager::currentText(QStringLiteral("to damaged stock, not for sale (%1)"))
                       .arg(LanguageManager::currentText(condition));
        where.append(QStringLiteral("%1: %2 %3").arg(name, qty, goes));
    }
    lblWhere->setText(LanguageManager::currentText(QStringLiteral("Where the goods go")) + QStringLiteral(" \u2014 ")
                      + where.join(QStringLiteral(" | ")));
    lblWhere->setVisible(!where.isEmpty());
}

QList<ReturnAllocation::Alloc> ReturnPage::computeAlloc() const
{
    // The set hands over its rows in ascending order, so the allocation sees them in table order
    // and not in the order they were entered.
    const QList<int> rows(m_returnedRows.begin(), m_returnedRows.end());
    return ReturnAllocation::compute(m_lines, rows, m_side.invoiceKey);
}

QList<ReturnAllocation::Alloc> ReturnPage::allocWithRefund() const
{
    // Starts from a fresh computation and takes the refund as it stands in the box. Call
    // recalculate() first, as onSaveReturn() does, so that the amount lies within the current
    // limit.
    QList<ReturnAllocation::Alloc> allocs = computeAlloc();
    ReturnAllocation::spread(allocs, spinRefund->value());
    return allocs;
}

// Works out the split per invoice, fits the refund box to it and fills the table. On the purchase
// side it goes on to check the stock and sets the warning that blocks saving.
void ReturnPage::refreshAlloc()
{
    using namespace ReturnAllocation;
    QList<Alloc> allocs = computeAlloc();
    const double maxRefund = cashLimit(allocs);
    {
        // The block keeps these changes from being taken for typed ones. An untouched box follows
        // the limit: a limit of 500 puts 500 in it. After the user types 300 it stays at 300,
        // until the limit falls to 200 and takes it down to 200.
        const QSignalBlocker block(spinRefund);
        spinRefund->setMaximum(maxRefund);
        if (!spinRefund->property("manual").toBool() || spinRefund->value() > maxRefund)
            spinRefund->setValue(maxRefund);
    }
    // Comes after the box is settled, since the amount spread over the invoices has to be the one
    // within the limit.
    spread(allocs, spinRefund->value());

    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    allocTable->setRowCount(int(allocs.size()));
    for (int r = 0; r < allocs.size(); ++r) {
        const Alloc& a = allocs.at(r);
        allocTable->setItem(r, 0, makeItem(a.invoice, left));
        allocTable->setItem(r, 1, makeItem(ReturnPageKit::money(a.ret), right));
        allocTable->setItem(r, 2, makeItem(ReturnPageKit::money(a.due), right));
        allocTable->setItem(r, 3, makeItem(ReturnPageKit::money(a.dueAdj), right));
        allocTable->setItem(r, 4, makeItem(ReturnPageKit::money(a.refund), right));
        allocTable->setItem(r, 5, makeItem(ReturnPageKit::money(a.credit()), right));
    }
    // Header and rows need 36 + 30 per invoice: one invoice gives 66 and is raised to 70, three
    // give 126, and seven would give 246 and are held at 220, where the table scrolls.
    allocTable->setFixedHeight(qBound(70, 36 + 30 * int(allocs.size()), 220));
    editInvoices->setText(allocs.isEmpty() ? QString() : QStringLiteral("%1 invoice(s)").arg(allocs.size()));

    if (!lblWarn)
        return;
    // Non-serial goods going back to the supplier cannot exceed the stock on hand.
    struct Stock
    {
        QString name;
        double stock = 0;
        double returning = 0;
    };
    // Per product, or per size and colour for a variant line: each holds its own stock.
    std::map<std::pair<int, int>, Stock> perItem;
    for (int r : m_returnedRows) {
        const QVariantMap& l = m_lines.at(r);
        if (!l.value(QStringLiteral("serial_no")).toString().isEmpty())
            continue;
        // Lines of the same product and variant are added up, since they draw on one stock. With 5
        // in stock, two lines returning 3 each pass their own limits but make 6 together. in_stock
        // is the figure for the whole product or variant, so it is set and not summed.
        Stock& st = perItem[{l.value(QStringLiteral("item_id")).toInt(), l.value(QStringLiteral("variant_id")).toInt()}];
        st.returning += l.value(QStringLiteral("return_qty")).toDouble();
        st.stock = l.value(QStringLiteral("in_stock")).toDouble();
        if (QTableWidgetItem* product = linesTable->item(r, ColProduct))
            st.name = product->text();
        else
            st.name = l.value(QStringLiteral("item_name")).toString();
    }
    QStringList over;
    for (const auto& [key, st] : perItem) {
        if (st.returning > st.stock + kQtyTolerance)
            over.append(QStringLiteral("%1: stock %2, return %3")
                            .arg(st.name, QString::number(st.stock, 'g', QLocale::FloatingPointShortest),
                                 QString::number(st.returning, 'g', QLocale::FloatingPointShortest)));
    }
    lblWarn->setText(QStringLiteral("\u26A0 Cannot return more than the stock \u2014 ") + over.join(QStringLiteral(" | ")));
    lblWarn->setVisible(!over.isEmpty());
}

// Checks the entries, builds one document per invoice and stores them with a single call. Each
// failed check returns with the form untouched, so the user can correct it and save again.
void ReturnPage::onSaveReturn()
{
    using namespace ReturnAllocation;
    if (!requireModuleAction(this, m_side.module, QStringLiteral("create")))
        return;
    if (isSale() ? !m_loaded : m_partyId.isEmpty()) {
        Dialogs::warning(this, QStringLiteral("Validation"),
                         isSale() ? QStringLiteral("Please select a customer first.")
                                  : QStringLiteral("Please select a supplier first."));
        comboParty->setFocus();
        return;
    }
    // Batch choices are read as they stand now.
    if (!isSale()) {
        // The batch boxes have no slot, so their choice enters the records only here. A purchase
        // quantity can only be entered through the row's own spin box, so a returned row has its
        // batch box as well.
        for (int r : m_returnedRows) {
            if (auto* batch = cellChild<QComboBox>(linesTable, r, column(ColExtra)))
                m_lines[r].insert(QStringLiteral("batch_id"), batch->currentData().toLongLong());
        }
    }
    // Brings the refund limit and the stock warning up to date, as both are read from their
    // widgets below.
    recalculate();
    const QList<Alloc> allocs = allocWithRefund();
    if (allocs.isEmpty()) {
        Dialogs::warning(this, QStringLiteral("Validation"), QStringLiteral("Enter return quantity for at least one item."));
        return;
    }
    // isHidden() asks whether the label itself was hidden. isVisible() would also be false when a
    // parent is not on screen, and the check would then let the return through.
    if (lblWarn && !lblWarn->isHidden()) {
        Dialogs::warning(this, QStringLiteral("Stock"), lblWarn->text());
        return;
    }
    const double refundAmt = spinRefund->value();
    const int accountId = comboAccount->currentData().toInt();
    // An account is required only when money moves. A return that is settled in full against the
    // due, or kept as credit, is saved without one.
    if (refundAmt > kMoneyTolerance && accountId <= 0) {
        warnMissingPaymentAccount(this);
        comboAccount->setFocus();
        return;
    }

    const QString creator = currentEmployeeName();
    const QString party = isSale() ? QStringLiteral("customer") : QStringLiteral("supplier");
    QList<DatabaseManager::ReturnDoc> docs;
    for (const Alloc& a : std::as_const(allocs)) {
        const double credit = a.credit();
        QString notes = editNotes->toPlainText().trimmed();
        const auto addLine = [&notes](const QString& line) {
            if (!notes.isEmpty())
                notes += QLatin1Char('\n');
            notes += line;
        };
        // The split is also written into the notes in words. With 200 set against the due and 50
        // kept as credit, two lines follow the user's own text; amounts within the tolerance add
        // none.
        if (a.dueAdj > kMoneyTolerance)
            addLine(QStringLiteral("Adjusted against invoice due: %1").arg(ReturnPageKit::money(a.dueAdj)));
        if (credit > kMoneyTolerance)
            addLine((isSale() ? QStringLiteral("Kept as customer credit: %1") : QStringLiteral("Kept as credit with supplier: %1"))
                        .arg(ReturnPageKit::money(credit)));

        DatabaseManager::ReturnDoc doc;
        // The party's keys are put together from its kind: "customer" gives customer_id,
        // customer_name and customer_phone. The account is stored only on documents with a cash
        // refund of their own, so with several invoices some may carry 0.
        doc.header = {{isSale() ? QStringLiteral("sale_invoice") : QStringLiteral("purchase_invoice"), a.invoice},
                      {party + QStringLiteral("_id"), m_partyId},
                      {party + QStringLiteral("_name"), editPartyName->text()},
                      {party + QStringLiteral("_phone"), editPartyPhone->text()},
                      {QStringLiteral("return_date"), dateReturn->date().toString(QStringLiteral("yyyy-MM-dd"))},
                      {QStringLiteral("reason"), ComboKeys::key(comboReason)},
                      {QStringLiteral("refund_method"), ComboKeys::key(comboRefundMethod)},
                      {QStringLiteral("refund_amount"), a.refund},
                      {QStringLiteral("total_amount"), a.ret},
                      {QStringLiteral("notes"), notes},
                      {QStringLiteral("account_id"), a.refund > kMoneyTolerance ? accountId : 0},
                      {QStringLiteral("created_by"), creator}};
        if (isSale()) {
            doc.header.insert(QStringLiteral("due_adjust"), a.dueAdj);
            // A tiny negative credit, as rounding can leave behind, is stored as 0.
            doc.header.insert(QStringLiteral("store_credit"), qMax(0.0, credit));
        }
        // a.rows holds row numbers of m_lines. They stay right only while the list is not rebuilt
        // between the allocation above and this loop.
        for (int r : a.rows) {
            const QVariantMap& l = m_lines.at(r);
            QVariantMap line{{QStringLiteral("item_id"), l.value(QStringLiteral("item_id"))},
                             {QStringLiteral("item_name"), l.value(QStringLiteral("item_name"))},
                             {QStringLiteral("serial_no"), l.value(QStringLiteral("serial_no"))},
                             {QStringLiteral("qty"), l.value(QStringLiteral("return_qty"))},
                             // A sale line goes back at what was paid for a unit of it.
                             {m_side.priceKey, isSale() && l.contains(QStringLiteral("paid_unit_price"))
                                                   ? l.value(QStringLiteral("paid_unit_price"))
                                                   : l.value(m_side.priceKey)},
                             {QStringLiteral("return_amount"), l.value(QStringLiteral("return_amount"))},
                             {QStringLiteral("reason"), l.value(QStringLiteral("reason"))}};
            // A size and colour goes back to (or comes back from) its own variant.
            for (const char* key : {"variant_id", "variant_size", "variant_color"})
                line.insert(QLatin1String(key), l.value(QLatin1String(key)));
            if (isSale()) {
                const QString condition = l.value(QStringLiteral("return_condition")).toString();
                line.insert(QStringLiteral("return_condition"), condition.isEmpty() ? QStringLiteral("Good") : condition);
                // The sale line it comes off, so it is bounded by that line and priced at its price.
                line.insert(QStringLiteral("sale_line_key"), l.value(QStringLiteral("sale_line_key")));
            } else {
                line.insert(QStringLiteral("batch_id"), l.value(QStringLiteral("batch_id")));
            }
            doc.lines.append(line);
        }
        docs.append(doc);
    }

    QString err;
    DatabaseManager& dm = DatabaseManager::instance();
    // All documents go in with one call, and the numbers of the saved returns come back. An empty
    // list is taken as failure, with the reason in err when there is one.
    const QStringList numbers = isSale() ? dm.createSaleReturns(docs, &err) : dm.createPurchaseReturns(docs, &err);
    if (numbers.isEmpty()) {
        // What stands in the way, in the window's language.
        Dialogs::critical(this, QStringLiteral("Failed"),
                          err.isEmpty()                      ? QStringLiteral("Could not save return.")
                          : LanguageManager::bengaliInForce() ? FilledPhrases::bengali(err, ReturnSaveRefusals::patterns())
                                                              : err);
        // The form stays open with all its entries, so the save can be tried again.
        return;
    }
    Dialogs::information(this, QStringLiteral("Saved"),
                         QStringLiteral("%1 saved:\n%2").arg(m_side.documentName, numbers.join(QLatin1Char('\n'))));
    // The form keeps its contents while hidden; the next startNewReturn() clears it before showing
    // it again.
    stack->setCurrentWidget(historyPage);
    refreshHistory();
}

// Serves both Back and Cancel. It only switches the page and asks nothing: the entries are dropped
// when the next return is started.
void ReturnPage::onCancelForm()
{
    stack->setCurrentWidget(historyPage);
}
