/*
 * Builds the body of a ledger page and later fills or clears it. `build` stacks the title, top
 * bar, header card, filter bar and tabs inside a scroll area, and records the widgets the page
 * needs in the caller's `Widgets`. Only the ledger tab is made at once; the other three are made
 * by callbacks that write into the same `Widgets` later, so that object must outlive the page's
 * tabs and its pointers to their tables can still be null. The remaining functions work on those
 * recorded widgets and load no data themselves.
 */
#include "pages/parties/ledgerpagelayout.h"

#include "pages/parties/ledgerkit.h"
#include "pages/shared/partypaymentsdialog.h"
#include "ui/dialogs.h"
#include "ui/columnfit.h"
#include "ui/lazyhost.h"
#include "ui/uistyle.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QLineEdit>
#include <QDate>
#include <QDateEdit>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The rule is tied to the object name `card` because QLabel is itself a QFrame: a plain QFrame
// rule would draw the border around each label inside the card too. A frame using this style must
// therefore be named `card`.
const char* const kLedgerCardStyle = "QFrame#card { background:#fff; border:1px solid #e2e8f0; border-radius:12px; }";
// The red badge serves both directions of debt: `showDue` uses it for money still due and
// `showOwed` for money owed to the customer.
const char* const kLedgerBadgeDue =
    "font-size:14px; font-weight:700; color:#dc2626; padding:8px 14px; background:#fef2f2; border-radius:8px;";
const char* const kLedgerBadgeClear =
    "font-size:14px; font-weight:700; color:#16a34a; padding:8px 14px; background:#f0fdf4; border-radius:8px;";

// The label has no parent yet; the layout it is added to gives it one. Wrapping is off unless
// asked for, so a long text in an unwrapped label widens its column instead of growing taller.
QLabel* ledgerLabel(const QString& text, const QString& style, bool wrap = false)
{
    auto* label = new QLabel(text);
    label->setStyleSheet(style);
    label->setWordWrap(wrap);
    return label;
}

// The page scrolls rather than squeezing its tables: at 1280 x 720 the header, filters,
// summary and aging report left the ledger two and a half rows. Ten rows and the header.
constexpr int kLedgerTableMinHeight = 10 * 36 + 40;

// A tab's table, with a paging bar under it when `bar` is given.
QWidget* ledgerTablePage(QTableWidget* table, const QStringList& headers, ListPageKit::PageBar* bar = nullptr,
                         const QString& barName = QString())
{
    // The columns are set here so that the callers can style the table straight after:
    // `LedgerKit::styleTable` needs to know which column is last. `bar` is an output, overwritten
    // with the new paging bar, and a null `bar` leaves the table alone on the page.
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 16, 16, 16);
    table->setColumnCount(int(headers.size()));
    table->setHorizontalHeaderLabels(headers);
    table->setMinimumHeight(kLedgerTableMinHeight);
    layout->addWidget(table);
    if (bar) {
        *bar = ListPageKit::buildPageBar(page, barName);
        layout->addWidget(bar->frame);
    }
    return page;
}

// Makes the row with the party box and the three buttons. No signal is connected here; the page
// does that through the pointers left in `w`.
void buildTopBar(QVBoxLayout* root, const LedgerPageLayout::Text& text, LedgerPageLayout::Widgets& w)
{
    auto* bar = new QHBoxLayout;
    bar->setSpacing(10);
    bar->addWidget(ledgerLabel(text.partyLabel, QStringLiteral("font-weight:600; color:#334155;")));
    w.comboParty = new QComboBox;
    // An editable box lets the user type to find a party, and NoInsert keeps Enter from adding the
    // typed text to the list as if it were a party.
    w.comboParty->setEditable(true);
    w.comboParty->setInsertPolicy(QComboBox::NoInsert);
    w.comboParty->setMinimumHeight(36);
    w.comboParty->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The box takes the room the row leaves it; sized to its longest name it pushed the
    // row's buttons past the window's edge (a long shop name, Bengali captions).
    w.comboParty->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Under this size policy the width hint comes from these 24 characters and not from the
    // entries. The stretch of 1 below then lets the box grow into the free room, while the buttons
    // keep their own width.
    w.comboParty->setMinimumContentsLength(24);
    w.comboParty->setStyleSheet(QStringLiteral(
        "QComboBox { min-height:36px; padding:2px 10px; border:1px solid #cbd5e1; border-radius:8px; background:#fff; "
        "font-size:13px; }QComboBox:focus { border:2px solid #0d6efd; }"));
    bar->addWidget(w.comboParty, 1);

    w.btnRefresh = new QPushButton(QStringLiteral("↻  Load"));
    w.btnRefresh->setObjectName(QStringLiteral("btnPrimary"));
    w.btnRefresh->setCursor(Qt::PointingHandCursor);
    w.btnRefresh->setMinimumHeight(36);
    bar->addWidget(w.btnRefresh);

    w.btnAction = new QPushButton(text.actionCaption);
    w.btnAction->setCursor(Qt::PointingHandCursor);
    w.btnAction->setMinimumHeight(36);
    // %1 is the normal colour and %2 the hover colour, both from `text`. The disabled rule gives
    // the grey look seen after `showNoParty` switches the button off.
    w.btnAction->setStyleSheet(
        QStringLiteral("QPushButton { background:%1; color:#fff; border:none; border-radius:8px; padding:8px 16px; "
                       "font-weight:700; font-size:13px; }QPushButton:hover { background:%2; }"
                       "QPushButton:disabled { background:#94a3b8; }")
            .arg(text.actionColor, text.actionHover));
    bar->addWidget(w.btnAction);

    w.btnPrint = new QPushButton(QStringLiteral("🖨  Print / PDF"));
    w.btnPrint->setObjectName(QStringLiteral("btnSecondary"));
    w.btnPrint->setCursor(Qt::PointingHandCursor);
    w.btnPrint->setMinimumHeight(36);
    bar->addWidget(w.btnPrint);
    root->addLayout(bar);
}

// Makes the party card: five lines at the left and a reference with the due badge at the right,
// sharing the width 3 to 1. Apart from the starting name the labels are empty until `showHeader`
// fills them.
void buildHeaderCard(QVBoxLayout* root, const LedgerPageLayout::Text& text, LedgerPageLayout::Widgets& w)
{
    w.headerCard = new QFrame;
    w.headerCard->setObjectName(QStringLiteral("card"));
    w.headerCard->setStyleSheet(QLatin1String(kLedgerCardStyle));
    root->addWidget(w.headerCard);
    auto* card = new QHBoxLayout(w.headerCard);
    card->setContentsMargins(20, 16, 20, 16);
    card->setSpacing(24);

    auto* left = new QVBoxLayout;
    left->setSpacing(5);
    w.lblName = ledgerLabel(text.nameAtStart, QStringLiteral("font-size:19px; font-weight:700; color:#0f172a;"), true);
    w.lblId = ledgerLabel(QString(), QStringLiteral("font-size:12px; color:#64748b;"));
    const QString lineStyle = QStringLiteral("font-size:13px; color:#475569;");
    w.lblAddress = ledgerLabel(QString(), lineStyle, true);
    w.lblFourth = ledgerLabel(QString(), lineStyle, true);
    w.lblMobile = ledgerLabel(QString(), lineStyle, true);
    // This order is the order on screen, and `showHeader` takes its first five lines in the same
    // order. Moving a label here without moving its line there makes the two disagree.
    for (QLabel* line : {w.lblName, w.lblId, w.lblAddress, w.lblFourth, w.lblMobile})
        left->addWidget(line);
    card->addLayout(left, 3);

    auto* right = new QVBoxLayout;
    right->setSpacing(8);
    right->setAlignment(Qt::AlignTop | Qt::AlignRight);
    w.lblRef = ledgerLabel(QString(), QStringLiteral("font-size:12px; color:#64748b;"), true);
    w.lblRef->setAlignment(Qt::AlignRight);
    right->addWidget(w.lblRef);
    // The badge begins in the red style but without text. `showDue` and `showOwed` each set text
    // and style together, so the starting style does not decide what is shown later.
    w.lblDueBadge = ledgerLabel(QString(), QLatin1String(kLedgerBadgeDue));
    w.lblDueBadge->setAlignment(Qt::AlignCenter);
    w.lblDueBadge->setMinimumWidth(140);
    right->addWidget(w.lblDueBadge, 0, Qt::AlignRight);
    card->addLayout(right, 1);
}

// Makes the card with the date range, its presets and the format switch. Both button groups are
// children of `page`, because a QButtonGroup is not a widget and no layout would own it.
void buildFilterBar(QWidget* page, QVBoxLayout* root, LedgerPageLayout::Widgets& w)
{
    auto* filter = new QFrame;
    filter->setObjectName(QStringLiteral("card"));
    filter->setStyleSheet(QLatin1String(kLedgerCardStyle));
    root->addWidget(filter);
    auto* box = new QVBoxLayout(filter);
    box->setContentsMargins(18, 14, 18, 14);
    box->setSpacing(10);

    auto* dates = new QHBoxLayout;
    dates->setSpacing(10);
    dates->addWidget(ledgerLabel(QStringLiteral("📅 Date Range:"), QStringLiteral("font-weight:600; color:#334155;")));
    const QDate today = QDate::currentDate();
    // The range opens at 1 January of this year up to today, which is what the preset "This Year"
    // stands for. That is why button 1 is checked further down; change one and the other has to
    // follow.
    w.dateFrom = new QDateEdit(QDate(today.year(), 1, 1));
    w.dateFrom->setObjectName(QStringLiteral("ledgerFrom"));
    w.dateTo = new QDateEdit(today);
    LedgerKit::styleDateEdit(w.dateFrom);
    LedgerKit::styleDateEdit(w.dateTo);
    dates->addWidget(w.dateFrom);
    dates->addWidget(ledgerLabel(QStringLiteral("→"), QStringLiteral("color:#64748b; font-weight:700;")));
    dates->addWidget(w.dateTo);
    dates->addSpacing(12);
    w.presetGroup = new QButtonGroup(page);
    w.presetGroup->setExclusive(true);
    const QStringList presets{QStringLiteral("This Month"), QStringLiteral("This Year"), QStringLiteral("Last 30 Days"),
                              QStringLiteral("All Time")};
    // The position in the list becomes the button's id, from 0 for "This Month" to 3 for "All
    // Time". `applyPreset` tests these numbers, so a reordered or inserted caption needs the same
    // change there.
    for (int id = 0; id < presets.size(); ++id) {
        QPushButton* preset = LedgerKit::makePresetBtn(presets.at(id));
        w.presetGroup->addButton(preset, id);
        dates->addWidget(preset);
    }
    w.presetGroup->button(1)->setChecked(true);
    dates->addStretch(1);
    box->addLayout(dates);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color:#eef2f7; background:#eef2f7; max-height:1px;"));
    box->addWidget(divider);

    auto* formats = new QHBoxLayout;
    formats->setSpacing(10);
    formats->addWidget(ledgerLabel(QStringLiteral("Ledger format:"), QStringLiteral("font-weight:600; color:#334155;")));
    w.formatGroup = new QButtonGroup(page);
    w.formatGroup->setExclusive(true);
    // Format ids start at 1, unlike the preset ids, so that the id equals the number in the
    // caption. `button(1)` below is therefore "Format 1", the first one.
    for (int id = 1; id <= 4; ++id) {
        QPushButton* format = LedgerKit::makeFmtBtn(QStringLiteral("Format %1").arg(id));
        w.formatGroup->addButton(format, id);
        formats->addWidget(format);
    }
    w.formatGroup->button(1)->setChecked(true);
    formats->addStretch(1);
    box->addLayout(formats);
}

// The ledger tab, put in its place first and then filled: each part is made where it
// stays, so no part is styled again for a move.
void buildLedgerTab(const LedgerPageLayout::Text& text, LedgerPageLayout::Widgets& w)
{
    // `w.tabs` must exist before this runs, and `build` relies on the labels made here when it
    // names the figures afterwards. The tab holds the summary, the ledger table, its paging bar
    // and the aging report, from top to bottom.
    w.ledgerPage = new QWidget;
    w.tabs->addTab(w.ledgerPage, QStringLiteral("📜 Ledger"));
    auto* layout = new QVBoxLayout(w.ledgerPage);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(14);

    auto* summaryRow = new QHBoxLayout;
    summaryRow->setSpacing(16);
    layout->addLayout(summaryRow);
    auto* summary = new QFrame;
    summary->setStyleSheet(QStringLiteral("QFrame { background:%1; border-radius:10px; }").arg(text.summaryColor));
    summary->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    summaryRow->addWidget(summary, 1);
    auto* sumGrid = new QGridLayout(summary);
    sumGrid->setContentsMargins(18, 14, 18, 14);
    sumGrid->setHorizontalSpacing(18);
    sumGrid->setVerticalSpacing(6);
    // Five equal columns, one for each figure added below. The heading spans all five in row 0,
    // and the figures go in row 1.
    for (int col = 0; col < 5; ++col)
        sumGrid->setColumnStretch(col, 1);
    sumGrid->addWidget(ledgerLabel(QStringLiteral("Account Summary"),
                                   QStringLiteral("color:#fff; font-size:14px; font-weight:700;")),
                       0, 0, 1, 5);
    const QString zero = UiStyle::money(0);
    // Puts a caption over a value in one grid column and stores the value label through `out`, so
    // the caller's pointer is set in the same step. The value starts as a formatted zero, the same
    // text `clearFigures` restores. Both labels wrap, so a long caption or amount adds a line
    // instead of widening the column.
    auto addSum = [&](int col, const QString& label, QLabel** out) {
        auto* cell = new QVBoxLayout;
        cell->setSpacing(4);
        cell->addWidget(
            ledgerLabel(label, QStringLiteral("color:rgba(255,255,255,0.80); font-size:11px; font-weight:600;"), true));
        *out = ledgerLabel(zero, QStringLiteral("color:#fff; font-size:16px; font-weight:700;"), true);
        cell->addWidget(*out);
        sumGrid->addLayout(cell, 1, col);
    };
    addSum(0, QStringLiteral("Opening Balance"), &w.lblOpening);
    addSum(1, text.totalCaption, &w.lblTotalDocuments);
    addSum(2, QStringLiteral("Total Paid"), &w.lblTotalPaid);
    addSum(3, QStringLiteral("Advance Balance"), &w.lblAdvance);
    addSum(4, QStringLiteral("Balance Due"), &w.lblBalanceDue);

    w.quickButton = new QPushButton(text.quickCaption);
    w.quickButton->setCursor(Qt::PointingHandCursor);
    w.quickButton->setMinimumSize(120, 80);
    // The width is fixed by the button's own size hint while the height follows the summary beside
    // it, with 120 by 80 as the smallest size.
    w.quickButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    w.quickButton->setStyleSheet(
        QStringLiteral("QPushButton { background:%1; color:#fff; border:none; border-radius:10px; padding:10px; "
                       "font-weight:700; font-size:12px; }QPushButton:hover { background:%2; }")
            .arg(text.actionColor, text.actionHover));
    summaryRow->addWidget(w.quickButton);

    w.ledgerTable = new QTableWidget;
    w.ledgerTable->setObjectName(QStringLiteral("ledgerTable"));
    w.ledgerTable->setMinimumHeight(kLedgerTableMinHeight);
    // The stretch of 1 gives spare height to the table. The minimum height set above keeps it from
    // shrinking when there is none, and the page scrolls instead.
    layout->addWidget(w.ledgerTable, 1);
    w.ledgerPageBar = ListPageKit::buildPageBar(w.ledgerPage, QStringLiteral("ledgerPageBar"));
    layout->addWidget(w.ledgerPageBar.frame);
    layout->addWidget(ledgerLabel(QStringLiteral("Aging Report"),
                                  QStringLiteral("font-size:14px; font-weight:700; color:#0f172a; margin-top:4px;")));

    auto* aging = new QFrame;
    aging->setStyleSheet(
        QStringLiteral("QFrame { background:#f8fafc; border:1px solid #e2e8f0; border-radius:10px; }"));
    layout->addWidget(aging);
    auto* ageGrid = new QGridLayout(aging);
    ageGrid->setContentsMargins(14, 12, 14, 12);
    ageGrid->setHorizontalSpacing(10);
    ageGrid->setVerticalSpacing(8);
    // Six equal columns: row 0 holds the captions and row 1 the amounts. The two are tied only by
    // the column number passed to `ageHeader` and `ageVal`, so a new age band needs a call to both
    // with the same number, and a larger count here.
    for (int col = 0; col < 6; ++col)
        ageGrid->setColumnStretch(col, 1);
    auto ageHeader = [&](int col, const QString& t, const QString& color) {
        QLabel* caption = ledgerLabel(t, QStringLiteral("font-size:10px; font-weight:700; color:%1;").arg(color), true);
        caption->setAlignment(Qt::AlignCenter);
        ageGrid->addWidget(caption, 0, col);
    };
    // Works like `addSum`, storing the new label through `out`. It captures `zero` by reference,
    // which is fine because the lambda is used only inside this function.
    auto ageVal = [&](int col, QLabel** out, const QString& color) {
        *out = ledgerLabel(zero, QStringLiteral("font-size:14px; font-weight:700; color:%1;").arg(color));
        (*out)->setAlignment(Qt::AlignCenter);
        ageGrid->addWidget(*out, 1, col);
    };
    ageHeader(0, QStringLiteral("CURRENT"), QStringLiteral("#334155"));
    ageHeader(1, QStringLiteral("1-30 DAYS PAST DUE"), QStringLiteral("#2dce89"));
    ageHeader(2, QStringLiteral("30-60 DAYS PAST DUE"), QStringLiteral("#ffb020"));
    ageHeader(3, QStringLiteral("60-90 DAYS PAST DUE"), QStringLiteral("#ff8a00"));
    ageHeader(4, QStringLiteral("OVER 90 DAYS PAST DUE"), QStringLiteral("#f5365c"));
    ageHeader(5, QStringLiteral("AMOUNT DUE"), QStringLiteral("#0f172a"));
    ageVal(0, &w.lblAgeCurrent, QStringLiteral("#334155"));
    ageVal(1, &w.lblAge1_30, QStringLiteral("#2dce89"));
    ageVal(2, &w.lblAge30_60, QStringLiteral("#d97706"));
    ageVal(3, &w.lblAge60_90, QStringLiteral("#ff8a00"));
    ageVal(4, &w.lblAge90p, QStringLiteral("#f5365c"));
    ageVal(5, &w.lblAgeTotal, QStringLiteral("#0f172a"));
}

// Runs when the Payments tab is first chosen, so `manageButton` and `paymentsTable` do not exist
// before that. Code that connects to them has to wait for the tab to be made.
QWidget* buildPaymentsTab(LedgerPageLayout::Widgets& w)
{
    w.paymentsTable = new QTableWidget;
    QWidget* page = ledgerTablePage(w.paymentsTable,
                                    {QStringLiteral("Paid on"), QStringLiteral("Reference No"), QStringLiteral("Amount"),
                                     QStringLiteral("Payment Method"), QStringLiteral("Payment For"),
                                     QStringLiteral("Note")},
                                    &w.paymentsPageBar, QStringLiteral("paymentsPageBar"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    w.manageButton = new QPushButton(QStringLiteral("✏  Edit / Delete payments"));
    w.manageButton->setCursor(Qt::PointingHandCursor);
    w.manageButton->setFixedHeight(32);
    w.manageButton->setStyleSheet(QStringLiteral(
        "QPushButton { background:#EFF6FF; color:#1D4ED8; border:1px solid #BFDBFE; border-radius:7px; "
        "font-size:12px; font-weight:700; padding:0 14px; }QPushButton:hover { background:#DBEAFE; }"));
    buttons->addWidget(w.manageButton);
    // Index 0 puts the button row above the table that `ledgerTablePage` has already added. The
    // unchecked cast holds because that function gives its page a QVBoxLayout; if its layout type
    // changes, this line must change too.
    static_cast<QVBoxLayout*>(page->layout())->insertLayout(0, buttons);
    return page;
}

} // namespace

// Call this once for a page that has no layout yet. The order inside matters: the tab widget comes
// before the ledger tab that is added to it, and the figures are named only after their labels
// exist.
void LedgerPageLayout::build(QWidget* page, const Text& text, Widgets& w)
{
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The scroll area and its content are put in place before they are filled: a tree made
    // apart and then moved into the page has each of its widgets styled again for each move.
    auto* scroll = new QScrollArea(page);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width and height of the view until it reaches its own minimum size,
    // and only then do the scroll bars appear. Without this it would stay at its first size when
    // the window grows.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    outer->addWidget(scroll);
    auto* content = new QWidget;
    scroll->setWidget(content);
    auto* root = new QVBoxLayout(content);
    root->setContentsMargins(20, 16, 20, 16);
    root->setSpacing(14);

    auto* title = new QLabel(text.title);
    title->setStyleSheet(UiStyle::pageTitle());
    root->addWidget(title);
    buildTopBar(root, text, w);
    buildHeaderCard(root, text, w);
    buildFilterBar(page, root, w);

    w.tabs = new QTabWidget(content);
    w.tabs->setDocumentMode(true);
    w.tabs->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // A QTabBar changes tab when the wheel turns over it, so scrolling the long page could switch
    // tabs by accident. The filter is a child of the tab widget and goes away with it.
    w.tabs->tabBar()->installEventFilter(new LedgerKit::WheelBlocker(w.tabs));
    w.tabs->setStyleSheet(QStringLiteral(
        "QTabWidget::pane { border:1px solid #e2e8f0; border-radius:10px; background:#fff; top:-1px; }"
        "QTabBar::tab { background:#f8fafc; color:#475569; padding:11px 20px; margin-right:3px;  border:1px solid "
        "#e2e8f0; border-bottom:none; border-top-left-radius:10px; border-top-right-radius:10px;  font-weight:600; "
        "font-size:13px; }QTabBar::tab:selected { background:#fff; color:#0d6efd; border-bottom:2px solid #0d6efd; }"
        "QTabBar::tab:hover:!selected { background:#eef2ff; }"));
    buildLedgerTab(text, w);
    // The other tabs are made when first chosen (tabHost): most visits read the ledger only.
    w.documentsHost = new LazyHost([&w, text](QWidget*) {
        // This runs after `build` may have returned, so `text` is captured by copy and the
        // caller's own can be gone by then. `w` is captured by reference on purpose, so that the
        // new table and paging bar reach the page's `Widgets`.
        w.documentsTable = new QTableWidget;
        QWidget* tab = ledgerTablePage(w.documentsTable,
                                       {QStringLiteral("Date"), text.documentNo, text.partyColumn,
                                        QStringLiteral("Contact"), QStringLiteral("Location"),
                                        QStringLiteral("Payment Status"), QStringLiteral("Method"),
                                        QStringLiteral("Total"), QStringLiteral("Paid / Due"), QStringLiteral("Action")},
                                       &w.documentsPageBar, QStringLiteral("documentsPageBar"));
        LedgerKit::styleTable(w.documentsTable, QStringLiteral("#1e40af"), 190);
        // Dates, numbers, states and amounts read whole (with their captions, longer in
        // Bangla); the party, contact and place share what is left; the row's buttons stay.
        ColumnFit::Columns fit;
        // The numbers are positions in the caption list above: 2, 3 and 4 are left out, being the
        // party, contact and location. A column inserted there shifts the numbers after it,
        // including the 9 of the action column.
        fit.whole = {0, 1, 5, 6, 7, 8};
        fit.action = 9;
        fit.fixed = {9};
        ColumnFit::fit(w.documentsTable, fit);
        return tab;
    });
    w.paymentsHost = new LazyHost([&w](QWidget*) {
        QWidget* tab = buildPaymentsTab(w);
        LedgerKit::styleTable(w.paymentsTable, QStringLiteral("#0f766e"), 90);
        return tab;
    });
    w.activitiesHost = new LazyHost([&w](QWidget*) {
        w.activitiesTable = new QTableWidget;
        QWidget* tab = ledgerTablePage(w.activitiesTable,
                                       {QStringLiteral("Date"), QStringLiteral("Action"), QStringLiteral("By"),
                                        QStringLiteral("Note")},
                                       &w.activitiesPageBar, QStringLiteral("activitiesPageBar"));
        LedgerKit::styleTable(w.activitiesTable, QStringLiteral("#475569"), 90);
        return tab;
    });
    w.tabs->addTab(w.documentsHost, text.documentsTab);
    w.tabs->addTab(w.paymentsHost, QStringLiteral("💰 Payments"));
    w.tabs->addTab(w.activitiesHost, QStringLiteral("📝 Activities"));
    w.tabs->setCurrentIndex(0);
    // Named, so a check or a style rule can find each figure.
    const std::pair<QLabel*, const char*> figures[] = {
        {w.lblOpening, "lblOpening"},       {w.lblTotalDocuments, "lblTotalDocuments"},
        {w.lblTotalPaid, "lblTotalPaid"},   {w.lblAdvance, "lblAdvance"},
        {w.lblBalanceDue, "lblBalanceDue"}, {w.lblAgeCurrent, "lblAgeCurrent"},
        {w.lblAge1_30, "lblAge1_30"},       {w.lblAge30_60, "lblAge30_60"},
        {w.lblAge60_90, "lblAge60_90"},     {w.lblAge90p, "lblAge90p"},
        {w.lblAgeTotal, "lblAgeTotal"}};
    // The array holds copies of the pointers, taken when it was set up. It must therefore come
    // after `buildLedgerTab`, which fills them; a label replaced later would not carry the name.
    for (const auto& [label, name] : figures)
        label->setObjectName(QLatin1String(name));

    LedgerKit::styleTable(w.ledgerTable, text.summaryColor, 190);
    root->addWidget(w.tabs, 1);
}

// The limit of 0.009 lies just below one hundredth, so leftovers of floating-point sums do not
// count as a debt: 0.01 shows as due, while 0.004 shows "No Due". A negative balance also shows
// "No Due"; an amount owed the other way is for `showOwed`.
void LedgerPageLayout::showDue(QLabel* badge, double due)
{
    if (due > 0.009) {
        badge->setText(QStringLiteral("Due: ") + UiStyle::money(due));
        badge->setStyleSheet(QLatin1String(kLedgerBadgeDue));
    } else {
        badge->setText(QStringLiteral("No Due ✓"));
        badge->setStyleSheet(QLatin1String(kLedgerBadgeClear));
    }
    badge->setVisible(true);
}

// The amount is shown as passed, with no test for zero or sign, so the caller decides when this
// applies. Call it after `showHeader`, which ends by calling `showDue` and would overwrite the
// badge.
void LedgerPageLayout::showOwed(QLabel* badge, double owed)
{
    badge->setText(QStringLiteral("Owed to the customer: ") + UiStyle::money(owed));
    badge->setStyleSheet(QLatin1String(kLedgerBadgeDue));
    badge->setVisible(true);
}

// Resets the summary and aging amounts to the zero they were built with. The null test skips a
// label that has not been made, so the function can be called with a partly filled `Widgets`.
void LedgerPageLayout::clearFigures(const Widgets& w)
{
    const QString zero = UiStyle::money(0);
    for (QLabel* figure : {w.lblOpening, w.lblTotalDocuments, w.lblTotalPaid, w.lblAdvance, w.lblBalanceDue,
                           w.lblAgeCurrent, w.lblAge1_30, w.lblAge30_60, w.lblAge60_90, w.lblAge90p, w.lblAgeTotal}) {
        if (figure)
            figure->setText(zero);
    }
}

// Returns the page to its state before a party is chosen: the starting name, empty lines, zero
// figures and no rows. The header labels and the action button are used without a null test, so
// `build` must have run.
void LedgerPageLayout::showNoParty(const Widgets& w, const QString& nameAtStart)
{
    w.lblName->setText(nameAtStart);
    for (QLabel* line : {w.lblId, w.lblAddress, w.lblFourth, w.lblMobile, w.lblRef, w.lblDueBadge})
        line->clear();
    clearFigures(w);
    for (QTableWidget* table : {w.ledgerTable, w.documentsTable, w.paymentsTable, w.activitiesTable}) {
        // Apart from the ledger table, these are null until their tab is first opened. Setting the
        // row count to 0 removes the rows but keeps the columns and captions.
        if (table)
            table->setRowCount(0);
    }
    // `showHeader` does not switch the button on again, so the caller must enable it once a party
    // is loaded.
    w.btnAction->setEnabled(false);
}

// `lines` is read by position: name, id, address, fourth line, mobile, reference. Changing the
// order of `labels` changes the meaning of what callers pass.
void LedgerPageLayout::showHeader(const Widgets& w, const QStringList& lines, double due)
{
    const QList<QLabel*> labels{w.lblName, w.lblId, w.lblAddress, w.lblFourth, w.lblMobile, w.lblRef};
    // Names, addresses and notes are the party's own text: shown as typed, never as markup.
    for (int i = 0; i < labels.size(); ++i) {
        labels.at(i)->setTextFormat(Qt::PlainText);
        // `value` gives an empty string past the end of the list, so a short list also clears the
        // labels it does not cover: with four lines, `lblMobile` and `lblRef` become empty and
        // keep nothing of the last party.
        labels.at(i)->setText(lines.value(i));
    }
    showDue(w.lblDueBadge, due);
}

// Turns a preset id from the filter bar into a range that ends today. On 15 May 2024, id 0 starts
// at 1 May, id 1 at 1 January and id 2 at 15 April. Id 3, like an id outside the list, keeps the
// starting value of 1 January 2000.
void LedgerPageLayout::applyPreset(const Widgets& w, int preset)
{
    const QDate today = QDate::currentDate();
    QDate from(2000, 1, 1);
    if (preset == 0)
        from = QDate(today.year(), today.month(), 1);
    else if (preset == 1)
        from = QDate(today.year(), 1, 1);
    else if (preset == 2)
        from = today.addDays(-30);
    // Without the blockers each `setDate` could emit a change signal, and a listener would see the
    // new start with the old end. No signal goes out for the finished range either, so the caller
    // has to reload the ledger itself. The blockers end with this function.
    const QSignalBlocker blockFrom(w.dateFrom);
    const QSignalBlocker blockTo(w.dateTo);
    w.dateFrom->setDate(from);
    w.dateTo->setDate(today);
}

// Only an empty or null string becomes a dash; text made of spaces is returned as it is.
QString LedgerPageLayout::orDash(const QString& text)
{
    return text.isEmpty() ? QStringLiteral("—") : text;
}

// The dialog is a local object, so it is gone when this function returns. No result is passed
// back, so a caller whose figures depend on payments has to reload them afterwards.
void LedgerPageLayout::runPaymentsDialog(QWidget* page, const QString& kind, const QString& partyId,
                                         const QString& partyName)
{
    PartyPaymentsDialog dialog(kind, partyId, partyName, page);
    Dialogs::exec(&dialog);
}
