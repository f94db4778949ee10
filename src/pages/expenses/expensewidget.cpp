/*
 * Shows the expenses as a searchable, paged table and carries out adding, editing, deleting and
 * exporting them. Search text, page index and page size are the state behind the list: each
 * control changes one of them and calls reloadList, which reads one page from DatabaseManager and
 * lets updatePaginationBar correct the page index. refresh() also rebuilds the search suggestions
 * and is what the write paths call after a successful change. Both write paths check the branch
 * and then the permission before anything is shown or stored. The constructor only builds the
 * controls, so the table stays empty until refresh() or a control triggers a load.
 */
#include "pages/expenses/expensewidget.h"

#include "core/csvwriter.h"
#include "data/databasemanager.h"
#include "pages/expenses/expensecatalog.h"
#include "ui/languagemanager.h"
#include "ui/combokeys.h"
#include "ui/dialogs.h"
#include "ui/paymentaccountmapping.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// One spelling of the module key for all the gates and permission checks on this page.
const QString& expensesModule()
{
    static const QString module = QStringLiteral("expenses");
    return module;
}

// The tooltip carries the full text, because the table does not wrap and a narrow column cuts long
// values off. The caller hands the item to the table, which then owns it.
QTableWidgetItem* expenseCell(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setToolTip(text);
    return item;
}

QString pagerButtonStyle()
{
    return QStringLiteral(
        "QPushButton { background: white; color: #1e40af; border: 1px solid #bfdbfe; border-radius: 8px; "
        "font-size: 12px; font-weight: 600; padding: 6px 12px; }"
        "QPushButton:hover { background: #eff6ff; }"
        "QPushButton:disabled { color: #94a3b8; border-color: #e2e8f0; }");
}

} // namespace

// ---- Suggestion painting -------------------------------------------------------------

SuggestDelegate::SuggestDelegate(QCompleter* completer, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_c(completer)
{
}

// Paints a suggestion row in three steps: the background, the kind badge at the right, then the
// value in the space that is left. The badge comes first because its width decides how much room
// the text has.
void SuggestDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    const QRect r = option.rect;
    const bool hot = (option.state & QStyle::State_Selected) || (option.state & QStyle::State_MouseOver);
    p->fillRect(r, QColor(hot ? "#EFF6FF" : "#FFFFFF"));

    const QString value = index.data(Qt::DisplayRole).toString();
    const QString kind = index.data(ExpenseWidget::kSuggestKindRole).toString();
    // These greys stay in use for a kind that none of the branches below names.
    QColor badgeBg("#F1F5F9"), badgeFg("#475569");
    if (kind == QLatin1String("Title"))
        badgeBg = QColor("#DBEAFE"), badgeFg = QColor("#1D4ED8");
    else if (kind == QLatin1String("Category"))
        badgeBg = QColor("#DCFCE7"), badgeFg = QColor("#15803D");
    else if (kind == QLatin1String("Payment"))
        badgeBg = QColor("#FEF3C7"), badgeFg = QColor("#B45309");
    else if (kind == QLatin1String("Date"))
        badgeBg = QColor("#EDE9FE"), badgeFg = QColor("#6D28D9");

    QFont badgeFont = option.font;
    badgeFont.setPixelSize(11);
    badgeFont.setBold(true);
    // Measured with the badge's own font, not the view's, so the pill fits its word with 9 pixels
    // on each side. A height of 20 with a corner radius of 10 gives it fully round ends.
    const int badgeWidth = QFontMetrics(badgeFont).horizontalAdvance(kind) + 18;
    const QRect badge(r.right() - badgeWidth - 10, r.center().y() - 10, badgeWidth, 20);
    p->setPen(Qt::NoPen);
    p->setBrush(badgeBg);
    p->drawRoundedRect(badge, 10, 10);
    p->setFont(badgeFont);
    p->setPen(badgeFg);
    p->drawText(badge, Qt::AlignCenter, kind);

    // The right side gives up the badge, its 10 pixel margin and a gap of 16, so the value cannot
    // run under the badge.
    const QRect area = r.adjusted(14, 0, -(badgeWidth + 26), 0);
    QFont normal = option.font;
    normal.setPixelSize(13);
    QFont bold = normal;
    bold.setBold(true);

    const QString prefix = m_c ? m_c->completionPrefix() : QString();
    // The completer matches anywhere in the value, so the typed text is searched for, not assumed
    // to be at the start. An empty prefix gives -1, as indexOf would otherwise report a match at
    // 0.
    const int at = prefix.isEmpty() ? -1 : value.indexOf(prefix, 0, Qt::CaseInsensitive);
    struct Piece
    {
        QString text;
        bool strong;
    };
    QList<Piece> pieces;
    // Typing "ren" with the value "Shop Rent" finds position 5 and gives "Shop ", "Ren" in bold
    // and "t". The middle piece is cut from the value, so it keeps the value's own letter case.
    if (at < 0)
        pieces = {{value, false}};
    else
        pieces = {{value.left(at), false}, {value.mid(at, prefix.size()), true}, {value.mid(at + prefix.size()), false}};

    int x = area.left();
    for (const Piece& piece : pieces) {
        // Once the room is used up the remaining pieces are dropped; a negative or zero width
        // would not draw anything useful.
        if (piece.text.isEmpty() || x >= area.right())
            continue;
        const QFont& font = piece.strong ? bold : normal;
        // Each piece is measured in the font it is drawn with. Bold letters are usually wider, so
        // using one set of metrics for all three would leave gaps or overlaps.
        const QFontMetrics fm(font);
        const int room = area.right() - x;
        const QString shown = fm.elidedText(piece.text, Qt::ElideRight, room);
        p->setFont(font);
        p->setPen(QColor(piece.strong ? "#1D4ED8" : "#0F172A"));
        p->drawText(QRect(x, area.top(), room, area.height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
        x += fm.horizontalAdvance(shown);
    }
    p->restore();
}

QSize SuggestDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // The same size for every row, which is what allows setUniformItemSizes on the popup. The 34
    // pixels leave 7 above and below the 20 pixel badge.
    return QSize(100, 34);
}

// ---- The page ------------------------------------------------------------------------

ExpenseWidget::ExpenseWidget(QWidget* parent)
    : QWidget(parent)
{
    // The order matters: compactExpenseFields looks for existing child fields, so setupUI has to
    // create them first.
    setupUI();
    applyStyles();
    compactExpenseFields(this);
}

ExpenseWidget::~ExpenseWidget() = default;

void ExpenseWidget::setupUI()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(24, 20, 24, 20);
    root->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Expenses"), this);
    title->setStyleSheet(UiStyle::pageTitle());
    countLabel = new QLabel(QStringLiteral("0 expenses"), this);
    countLabel->setObjectName(QStringLiteral("expenseCount"));
    countLabel->setStyleSheet(UiStyle::mutedText());
    totalLabel = new QLabel(UiStyle::money(0), this);
    totalLabel->setObjectName(QStringLiteral("expenseTotal"));
    totalLabel->setStyleSheet(QStringLiteral("font-weight:700; color:#dc3545; font-size:14px;"));
    header->addWidget(title);
    header->addStretch();
    header->addWidget(countLabel);
    header->addSpacing(16);
    header->addWidget(totalLabel);
    root->addLayout(header);

    auto* toolbar = new QFrame(this);
    toolbar->setObjectName(QStringLiteral("toolbar"));
    toolbar->setStyleSheet(
        QStringLiteral("QFrame#toolbar { background: white; border-radius: 12px; border: 1px solid #e9ecef; }"));
    auto* tools = new QHBoxLayout(toolbar);
    tools->setContentsMargins(12, 10, 12, 10);
    tools->setSpacing(10);
    searchEdit = new QLineEdit(toolbar);
    searchEdit->setObjectName(QStringLiteral("expenseSearch"));
    searchEdit->setPlaceholderText(QStringLiteral("🔍  Search title, category, payment, date…"));
    searchEdit->setClearButtonEnabled(true);
    tools->addWidget(searchEdit, 1);
    // Installs the completer on searchEdit, so the field has to exist by now.
    setupSearchSuggestions();
    connect(searchEdit, &QLineEdit::textChanged, this, &ExpenseWidget::onSearchChanged);

    btnExport = new QPushButton(QStringLiteral("⬇ Export"), toolbar);
    btnExport->setCursor(Qt::PointingHandCursor);
    btnExport->setStyleSheet(QStringLiteral(
        "QPushButton { background: white; color: #0f766e; border: 1px solid #99f6e4; border-radius: 8px; "
        "font-size: 13px; font-weight: 600; padding: 6px 14px; } QPushButton:hover { background: #f0fdfa; }"));
    // The same module and action are checked again in onExport when the button is clicked.
    gateWidget(btnExport, expensesModule(), QStringLiteral("export"));
    connect(btnExport, &QPushButton::clicked, this, &ExpenseWidget::onExport);
    tools->addWidget(btnExport);

    btnNew = new QPushButton(QStringLiteral("+ New Expense"), toolbar);
    btnNew->setObjectName(QStringLiteral("btnPrimary"));
    btnNew->setCursor(Qt::PointingHandCursor);
    gateWidget(btnNew, expensesModule(), QStringLiteral("create"));
    // An id of 0 asks the dialog for a new expense; ids above 0 edit.
    connect(btnNew, &QPushButton::clicked, this, [this] { showExpenseDialog(0); });
    tools->addWidget(btnNew);
    root->addWidget(toolbar);

    table = new QTableWidget(0, 8, this);
    table->setObjectName(QStringLiteral("expenseTable"));
    table->setHorizontalHeaderLabels({QStringLiteral("SL"), QStringLiteral("Date"), QStringLiteral("Title"),
                                      QStringLiteral("Category"), QStringLiteral("Amount"), QStringLiteral("Payment"),
                                      QStringLiteral("Account"), QStringLiteral("Action")});
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    table->setShowGrid(false);
    table->setWordWrap(false);
    table->setFocusPolicy(Qt::NoFocus);
    table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->verticalHeader()->setVisible(false);
    table->verticalHeader()->setDefaultSectionSize(46);
    QHeaderView* h = table->horizontalHeader();
    h->setSectionResizeMode(QHeaderView::Interactive);
    h->setMinimumSectionSize(48);
    h->setStretchLastSection(false);
    // One width per column, in header order. The 0 marks the title column, which takes the
    // remaining space through the Stretch mode set below. The last column is fixed at 106 to hold
    // the 94 pixel action button.
    const int widths[] = {48, 95, 0, 110, 100, 95, 140, 106};
    for (int c = 0; c < 8; ++c) {
        if (widths[c] > 0)
            table->setColumnWidth(c, widths[c]);
    }
    h->setSectionResizeMode(2, QHeaderView::Stretch);
    h->setSectionResizeMode(7, QHeaderView::Fixed);
    // The expense id is kept in the date cell under Qt::UserRole, where reloadList puts it. The
    // row that says nothing was found has no item in column 1, so it yields 0 and a double click
    // there does nothing.
    connect(table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        const QTableWidgetItem* date = table->item(row, 1);
        const int id = date ? date->data(Qt::UserRole).toInt() : 0;
        if (id > 0)
            showExpenseDialog(id);
    });
    root->addWidget(table, 1);

    auto* pager = new QFrame(this);
    pager->setObjectName(QStringLiteral("expPageBar"));
    pager->setStyleSheet(
        QStringLiteral("QFrame#expPageBar { background: white; border: 1px solid #e2e8f0; border-radius: 10px; }"));
    auto* pl = new QHBoxLayout(pager);
    pl->setContentsMargins(12, 8, 12, 8);
    pl->setSpacing(10);
    auto* rowsLabel = new QLabel(QStringLiteral("Rows per page:"), pager);
    rowsLabel->setStyleSheet(QStringLiteral("font-size: 12px; color: #64748b; background: transparent;"));
    comboPageSize = new QComboBox(pager);
    // The number is stored as item data as well, and onPageSizeChanged reads that and not the
    // shown text.
    for (int n : {10, 25, 50, 100})
        comboPageSize->addItem(QString::number(n), n);
    // Selects 25. The signal is connected only at the end of this method, so neither filling the
    // box nor this selection starts a load.
    comboPageSize->setCurrentIndex(1);
    comboPageSize->setFixedWidth(80);
    btnPagePrev = new QPushButton(QStringLiteral("‹ Prev"), pager);
    pageInfoLabel = new QLabel(QStringLiteral("Page 1 of 1"), pager);
    pageInfoLabel->setAlignment(Qt::AlignCenter);
    pageInfoLabel->setMinimumWidth(120);
    pageInfoLabel->setStyleSheet(
        QStringLiteral("font-size: 13px; font-weight: 600; color: #334155; background: transparent;"));
    btnPageNext = new QPushButton(QStringLiteral("Next ›"), pager);
    for (QPushButton* b : {btnPagePrev, btnPageNext}) {
        b->setCursor(Qt::PointingHandCursor);
        b->setMinimumWidth(80);
        b->setStyleSheet(pagerButtonStyle());
    }
    pl->addWidget(rowsLabel);
    pl->addWidget(comboPageSize);
    pl->addStretch();
    pl->addWidget(btnPagePrev);
    pl->addWidget(pageInfoLabel);
    pl->addWidget(btnPageNext);
    root->addWidget(pager);

    connect(btnPagePrev, &QPushButton::clicked, this, &ExpenseWidget::onPagePrev);
    connect(btnPageNext, &QPushButton::clicked, this, &ExpenseWidget::onPageNext);
    connect(comboPageSize, &QComboBox::currentIndexChanged, this, &ExpenseWidget::onPageSizeChanged);
}

void ExpenseWidget::applyStyles()
{
    UiStyle::applyPageStyle(this);
}

void ExpenseWidget::setupSearchSuggestions()
{
    m_suggestModel = new QStandardItemModel(this);
    // Both the model and the completer are children of the page. The completer reads the model
    // directly, so rebuildSuggestions only has to change the model's rows.
    m_completer = new QCompleter(m_suggestModel, this);
    m_completer->setCaseSensitivity(Qt::CaseInsensitive);
    // Finds the typed text anywhere in a suggestion, so "rent" also offers "Shop Rent".
    // SuggestDelegate relies on the same rule when it marks the matching part.
    m_completer->setFilterMode(Qt::MatchContains);
    m_completer->setCompletionMode(QCompleter::PopupCompletion);
    m_completer->setCompletionRole(Qt::DisplayRole);
    m_completer->setMaxVisibleItems(8);
    searchEdit->setCompleter(m_completer);
    // popup() is declared as a general item view, while setUniformItemSizes belongs to QListView,
    // hence the cast. If it failed, the suggestions would still work with their default look.
    if (auto* view = qobject_cast<QListView*>(m_completer->popup())) {
        // The delegate needs the completer to learn what has been typed; the view is its parent
        // and deletes it.
        view->setItemDelegate(new SuggestDelegate(m_completer, view));
        view->setMouseTracking(true);
        view->setUniformItemSizes(true);
        view->setFrameShape(QFrame::NoFrame);
        view->setStyleSheet(QStringLiteral("QListView { background:#FFFFFF; border:1px solid #CBD5E1; border-radius:10px; "
                                           "padding:4px; outline:0; }QListView::item { border:none; }"));
    }
}

void ExpenseWidget::rebuildSuggestions()
{
    // Without a model there is nothing to fill, so the call does nothing.
    if (!m_suggestModel)
        return;
    // Deletes the old items. The model takes ownership of each new one in appendRow.
    m_suggestModel->clear();
    for (const auto& [kind, value] : DatabaseManager::instance().expenseSuggestions()) {
        auto* item = new QStandardItem(value);
        // The kind goes beside the text under its own role: the completer matches and inserts the
        // value alone, while the delegate reads the kind for its badge.
        item->setData(kind, kSuggestKindRole);
        m_suggestModel->appendRow(item);
    }
}

void ExpenseWidget::refresh()
{
    // The suggestions follow what is in use; they are read on a page show and after a
    // change, never per keystroke or page move, so the open list stays as it is.
    rebuildSuggestions();
    reloadList();
}

void ExpenseWidget::reloadList()
{
    // The row shown for an empty result spans all eight columns. If that span stayed, it would
    // cover the first expense of the next result.
    table->clearSpans();
    // Drops the old rows together with their items and action buttons, whose menus hold the ids of
    // those rows.
    table->setRowCount(0);

    const QString text = searchEdit->text().trimmed();
    DatabaseManager& dm = DatabaseManager::instance();
    const QString dateText = expenseDateSearchText(text);
    // One read gives the count, the total and the page; only a page that no longer exists
    // (after a deletion or a narrower search) is read again at its new place.
    auto page = dm.expenseListPage(text, dateText, m_page * m_pageSize, m_pageSize);
    // updatePaginationBar may lower m_page, and comparing it with the page asked for shows whether
    // that happened. On the third page with 25 rows each, if only 50 rows are left, the first read
    // starts at 50; m_page then goes from 2 to 1 and the second read starts at 25. A failed read
    // counts as no rows and is not repeated.
    const int asked = m_page;
    updatePaginationBar(page.ok ? page.total : 0);
    if (page.ok && m_page != asked)
        page = dm.expenseListPage(text, dateText, m_page * m_pageSize, m_pageSize);
    totalLabel->setText(UiStyle::money(page.ok ? page.sum : 0.0));

    if (page.rows.isEmpty()) {
        table->setRowCount(1);
        auto* empty = new QTableWidgetItem(LanguageManager::currentText(QStringLiteral("No expenses found")));
        empty->setTextAlignment(Qt::AlignCenter);
        // Without flags the message can be neither selected nor edited like an expense.
        empty->setFlags(Qt::NoItemFlags);
        table->setItem(0, 0, empty);
        table->setSpan(0, 0, 1, 8);
        return;
    }

    table->setRowCount(int(page.rows.size()));
    // Taken after the page has been corrected, so serial numbers run on across pages: with 25 rows
    // each, the second page starts at 26.
    const int offset = m_page * m_pageSize;
    QFont bold = table->font();
    bold.setBold(true);
    for (int r = 0; r < page.rows.size(); ++r) {
        const QVariantMap& row = page.rows.at(r);
        const int id = row.value(QStringLiteral("id")).toInt();
        auto* sl = expenseCell(QString::number(offset + r + 1));
        sl->setFont(bold);
        sl->setTextAlignment(Qt::AlignCenter);
        table->setItem(r, 0, sl);
        auto* date = expenseCell(row.value(QStringLiteral("expense_date")).toString());
        // The double-click handler reads the id from here; moving it to another column means
        // changing both places.
        date->setData(Qt::UserRole, id);
        table->setItem(r, 1, date);
        const QString title = row.value(QStringLiteral("title")).toString();
        table->setItem(r, 2, expenseCell(title));
        table->setItem(r, 3, expenseCell(row.value(QStringLiteral("category")).toString()));
        auto* amount = expenseCell(UiStyle::money(row.value(QStringLiteral("amount")).toDouble()));
        amount->setFont(bold);
        table->setItem(r, 4, amount);
        table->setItem(r, 5, expenseCell(row.value(QStringLiteral("payment_method")).toString()));
        const QString account = row.value(QStringLiteral("account_name")).toString();
        table->setItem(r, 6, expenseCell(account.isEmpty() ? QStringLiteral("—") : account));
        // The table takes ownership of the button and deletes it with its row.
        table->setCellWidget(r, 7, actionButton(id, title));
        table->setRowHeight(r, 46);
    }
}

// Builds the button for one row. It has no parent at first and gets one from setCellWidget; the
// menu is a child of the button and goes with it. The actions capture the id and title by value,
// since the row data they come from is gone once reloadList returns.
QWidget* ExpenseWidget::actionButton(int id, const QString& title)
{
    auto* button = new QPushButton(QStringLiteral("Actions  ▾"));
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(94, 30);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { background: #EFF6FF; color: #1D4ED8; border: 1px solid #BFDBFE; border-radius: 7px; "
        "font-size: 12px; font-weight: bold; } QPushButton:hover { background: #DBEAFE; border-color: #93C5FD; }"
        // The caption carries its own arrow.
        "QPushButton::menu-indicator { image: none; width: 0; }"));
    auto* menu = new QMenu(button);
    menu->addAction(QStringLiteral("Edit"), this, [this, id] { showExpenseDialog(id); });
    menu->addAction(QStringLiteral("Delete"), this, [this, id, title] { deleteExpense(id, title); });
    // The captions here repeat those given to addAction above, so change them together. The dialog
    // and deleteExpense also check the permission themselves when they run.
    gateMenuText(menu, QStringLiteral("Edit"), expensesModule(), QStringLiteral("edit"));
    gateMenuText(menu, QStringLiteral("Delete"), expensesModule(), QStringLiteral("delete"));
    button->setMenu(menu);
    return button;
}

void ExpenseWidget::updatePaginationBar(int totalRows)
{
    // Also remembered for onPageNext, which needs the page count without another read.
    m_total = qMax(0, totalRows);
    // Rounds up: 51 rows at 25 per page give (51 + 24) / 25 = 3 pages. An empty list still counts
    // as one page, so the label reads "Page 1 of 1". The page size must be above zero, which
    // onPageSizeChanged ensures for the sizes it sets.
    const int pages = qMax(1, (m_total + m_pageSize - 1) / m_pageSize);
    // m_page counts from zero, so the last valid index is pages - 1. This correction is what
    // reloadList looks for after its first read.
    if (m_page >= pages)
        m_page = pages - 1;
    m_page = qMax(0, m_page);
    // The text is looked up with its placeholders still in it and the numbers are filled in
    // afterwards; a text with numbers already inserted would differ from page to page.
    pageInfoLabel->setText(LanguageManager::currentText(QStringLiteral("Page %1 of %2")).arg(m_page + 1).arg(pages));
    btnPagePrev->setEnabled(m_page > 0);
    btnPageNext->setEnabled(m_page + 1 < pages);
    if (m_total == 0) {
        countLabel->setText(LanguageManager::currentText(QStringLiteral("0 expenses")));
        return;
    }
    // For the second page of 40 rows at 25 per page this gives 26 to 40; qMin stops the range at
    // the last row.
    const int from = m_page * m_pageSize + 1;
    const int to = qMin(m_total, (m_page + 1) * m_pageSize);
    countLabel->setText(LanguageManager::currentText(QStringLiteral("%1–%2 of %3")).arg(from).arg(to).arg(m_total));
}

void ExpenseWidget::onSearchChanged(const QString&)
{
    // A new search starts at its first page, since the old position has no meaning in another
    // result. Only the list is reloaded, so the suggestion popup is left alone while typing.
    m_page = 0;
    reloadList();
}

void ExpenseWidget::onPagePrev()
{
    if (m_page > 0) {
        --m_page;
        reloadList();
    }
}

void ExpenseWidget::onPageNext()
{
    // Uses the total from the last read. If rows have gone since then, reloadList brings the page
    // back into range.
    const int pages = qMax(1, (m_total + m_pageSize - 1) / m_pageSize);
    if (m_page + 1 < pages) {
        ++m_page;
        reloadList();
    }
}

void ExpenseWidget::onPageSizeChanged(int index)
{
    const int size = comboPageSize->itemData(index).toInt();
    // An index of -1 has no item data and converts to 0; falling back to 25 keeps the divisions by
    // m_pageSize valid.
    m_pageSize = size > 0 ? size : 25;
    // The old page index would point at other rows under the new size, so paging starts over.
    m_page = 0;
    reloadList();
}

void ExpenseWidget::onExport()
{
    // Asked before the file dialog opens, so a user without the permission does not choose a file
    // for nothing.
    if (!requireModuleAction(this, expensesModule(), QStringLiteral("export")))
        return;
    const QString start = QStringLiteral("expenses_export.csv");
    const QString path = Dialogs::getSaveFileName(this, QStringLiteral("Export Expenses"), start,
                                                  QStringLiteral("CSV Files (*.csv)"));
    // An empty path means the user cancelled, which ends the export without a message.
    if (path.isEmpty())
        return;
    // The flag separates a failed read from one that found no expenses. In the second case a file
    // with only the header row is written.
    bool ok = false;
    // Neither the search text nor the page is passed, so the export does not follow what the table
    // currently shows.
    const QList<QVariantMap> rows = DatabaseManager::instance().expensesForExport(&ok);
    if (!ok) {
        Dialogs::warning(this, QStringLiteral("Export failed"), QStringLiteral("The expenses could not be read."));
        return;
    }
    CsvWriter csv;
    // The columns must stay in the order of the chained calls below. They differ from the table on
    // screen: notes are included, the account is not.
    csv.row({QStringLiteral("SL"), QStringLiteral("Date"), QStringLiteral("Title"), QStringLiteral("Category"),
             QStringLiteral("Amount"), QStringLiteral("Payment"), QStringLiteral("Notes")});
    int serial = 0;
    for (const QVariantMap& r : rows) {
        csv.integer(++serial)
            .text(r.value(QStringLiteral("expense_date")).toString())
            .text(r.value(QStringLiteral("title")).toString())
            .text(r.value(QStringLiteral("category")).toString())
            .number(r.value(QStringLiteral("amount")).toDouble(), 2)
            .text(r.value(QStringLiteral("payment_method")).toString())
            .text(r.value(QStringLiteral("notes")).toString())
            .endRow();
    }
    QString err;
    if (!csv.save(path, &err)) {
        Dialogs::warning(this, QStringLiteral("Export failed"), err);
        return;
    }
    Dialogs::information(this, QStringLiteral("Export complete"), QStringLiteral("Expenses exported."));
}

// ---- Entry dialog ----------------------------------------------------------------------

bool ExpenseWidget::showExpenseDialog(int expenseId)
{
    // Opens the form for a new expense, or for an existing one when the id is above zero. Returns
    // true only once the expense has been saved; a refused check, a cancelled dialog and a failed
    // save all return false.
    const bool edit = expenseId > 0;
    int branchId = 0;
    if (!expenseWriteBranch(this, &branchId))
        return false;
    if (!requireModuleAction(this, expensesModule(), edit ? QStringLiteral("edit") : QStringLiteral("create")))
        return false;

    DatabaseManager& dm = DatabaseManager::instance();
    QVariantMap existing;
    if (edit) {
        // Read with the branch id that was just checked, and the same id goes to saveExpense, so
        // reading and saving refer to one branch even if the selection changes in between.
        existing = dm.getExpense(expenseId, branchId);
        if (existing.isEmpty()) {
            Dialogs::warning(this, QStringLiteral("Error"), QStringLiteral("Expense not found."));
            return false;
        }
        // Such an expense belongs to a loan repayment and is recognised by its notes. It is turned
        // away before the form opens, because it has to be changed together with the repayment.
        if (DatabaseManager::isLoanRepaymentExpense(existing.value(QStringLiteral("notes")).toString())) {
            Dialogs::information(this, QStringLiteral("Loan interest / fee"),
                                 QStringLiteral("This expense was created by a loan repayment.\nChange or delete it "
                                                "from Accounts > Loan Management > Repayment History."));
            return false;
        }
    }
    // For a new expense the map is empty, so these become empty strings and 0, and the code below
    // fills the form the same way in both cases.
    const QString storedCategory = existing.value(QStringLiteral("category")).toString();
    const QString storedTitle = existing.value(QStringLiteral("title")).toString();
    const QString storedMethod = existing.value(QStringLiteral("payment_method")).toString();
    const int storedAccount = existing.value(QStringLiteral("account_id")).toInt();

    // The dialog lives on the stack and owns its fields. They can therefore still be read after it
    // closes, and the handlers below that capture by reference stay valid until the method
    // returns.
    QDialog dlg(this);
    dlg.setWindowTitle(edit ? QStringLiteral("Edit Expense") : QStringLiteral("New Expense"));
    dlg.setMinimumWidth(480);
    dlg.setModal(true);
    auto* outer = new QVBoxLayout(&dlg);
    auto* form = new QFormLayout;
    form->setSpacing(10);
    form->setContentsMargins(16, 14, 16, 14);
    outer->addLayout(form);

    auto* categoryCombo = new QComboBox(&dlg);
    categoryCombo->setObjectName(QStringLiteral("expenseCategory"));
    // Each category carries its stored name as data: in Bangla the entry shows its Bengali
    // name, and the name stored and looked for stays the English one.
    auto fillCategories = [categoryCombo] {
        // Entry 0 is the prompt with an empty key, so real categories start at index 1. The tests
        // for `>= 1` and `< 1` in this method all depend on that.
        categoryCombo->clear();
        ComboKeys::add(categoryCombo, QString(), QStringLiteral("— Select Category —"));
        ComboKeys::addAll(categoryCombo, expenseCategories());
    };
    // The entry of a stored category, letter case ignored as the catalogue does; -1 for none.
    auto categoryIndex = [categoryCombo](const QString& stored) {
        for (int i = 1; i < categoryCombo->count(); ++i) {
            if (categoryCombo->itemData(i).toString().compare(stored, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    };
    fillCategories();
    if (!storedCategory.isEmpty()) {
        int at = categoryIndex(storedCategory);
        // A stored category that is no longer in the catalogue is added at the end, so editing
        // such an expense keeps its category instead of falling back to the prompt.
        if (at < 1) {
            ComboKeys::add(categoryCombo, storedCategory);
            at = categoryCombo->count() - 1;
        }
        categoryCombo->setCurrentIndex(at);
    }
    auto* addButton = new QPushButton(QStringLiteral("+"), &dlg);
    addButton->setObjectName(QStringLiteral("expenseAddCatalog"));
    addButton->setFixedSize(30, 30);
    addButton->setCursor(Qt::PointingHandCursor);
    addButton->setToolTip(QStringLiteral("Add new Category / Title"));
    addButton->setStyleSheet(QStringLiteral(
        "QPushButton { background: #2563eb; color: white; border: none; border-radius: 6px; font-size: 18px; "
        "font-weight: 700; padding: 0; } QPushButton:hover { background: #1d4ed8; }"));
    auto* categoryRow = new QHBoxLayout;
    categoryRow->setContentsMargins(0, 0, 0, 0);
    categoryRow->setSpacing(6);
    categoryRow->addWidget(categoryCombo, 1);
    categoryRow->addWidget(addButton);
    form->addRow(QStringLiteral("Category *"), categoryRow);

    auto* titleCombo = new QComboBox(&dlg);
    titleCombo->setObjectName(QStringLiteral("expenseTitle"));
    titleCombo->setEditable(true);
    // Pressing Enter on a typed title leaves it in the edit field and does not add it to the list.
    titleCombo->setInsertPolicy(QComboBox::NoInsert);
    form->addRow(QStringLiteral("Title *"), titleCombo);
    // Reloads the titles for a category and then shows `selected`, or leaves the field blank when
    // that is empty.
    auto populateTitles = [titleCombo](const QString& category, const QString& selected) {
        titleCombo->clear();
        titleCombo->addItems(expenseTitlesForCategory(category));
        // Filling an empty combo box selects its first entry. Clearing the selection and the text
        // keeps that title from being taken as the user's choice.
        titleCombo->setCurrentIndex(-1);
        titleCombo->setEditText(QString());
        if (selected.isEmpty())
            return;
        // MatchFixedString ignores letter case, so a stored "shop rent" selects "Shop Rent". A
        // title that is not in the list is still shown, as typed text.
        const int at = titleCombo->findText(selected, Qt::MatchFixedString);
        if (at >= 0)
            titleCombo->setCurrentIndex(at);
        else
            titleCombo->setEditText(selected);
    };
    // Runs before the connection below is made. That handler passes no title to select, so a
    // category change by the user blanks the field, while the stored title put in here survives
    // the opening of the form.
    populateTitles(categoryCombo->currentIndex() >= 1 ? ComboKeys::key(categoryCombo) : QString(), storedTitle);
    connect(categoryCombo, &QComboBox::currentIndexChanged, &dlg, [populateTitles, categoryCombo](int index) {
        populateTitles(index >= 1 ? ComboKeys::key(categoryCombo) : QString(), QString());
    });

    auto* amountSpin = new UiStyle::ZeroAwareDoubleSpinBox(&dlg);
    amountSpin->setObjectName(QStringLiteral("expenseAmount"));
    // Range and decimals come before the value, since a spin box clamps and rounds what it is
    // given. Zero is accepted here and refused only when saving.
    amountSpin->setRange(0, 1000000000);
    amountSpin->setDecimals(2);
    UiStyle::applyMoneySpin(amountSpin);
    amountSpin->setValue(existing.value(QStringLiteral("amount")).toDouble());
    form->addRow(QStringLiteral("Amount *"), amountSpin);

    auto* dateEdit = new QDateEdit(&dlg);
    dateEdit->setObjectName(QStringLiteral("expenseDate"));
    dateEdit->setCalendarPopup(true);
    dateEdit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    // A missing or unreadable stored date becomes today, which also covers a new expense.
    const QDate storedDate =
        QDate::fromString(existing.value(QStringLiteral("expense_date")).toString(), QStringLiteral("yyyy-MM-dd"));
    dateEdit->setDate(storedDate.isValid() ? storedDate : QDate::currentDate());
    form->addRow(QStringLiteral("Date"), dateEdit);

    auto* paymentCombo = new QComboBox(&dlg);
    paymentCombo->setObjectName(QStringLiteral("expensePayment"));
    ComboKeys::addAll(paymentCombo, dm.enabledPaymentMethods({QStringLiteral("Cash"), QStringLiteral("Card"),
                                                     QStringLiteral("bKash"), QStringLiteral("Nagad"),
                                                     QStringLiteral("Bank")}));
    // With no stored method the box keeps its first entry, the first method that
    // enabledPaymentMethods returned.
    const int methodAt = storedMethod.isEmpty() ? -1 : ComboKeys::indexOf(paymentCombo, storedMethod);
    if (methodAt >= 0)
        paymentCombo->setCurrentIndex(methodAt);
    form->addRow(QStringLiteral("Payment"), paymentCombo);

    auto* accountCombo = new QComboBox(&dlg);
    accountCombo->setObjectName(QStringLiteral("expenseAccount"));
    // The data 0 stands for no account; the check on saving refuses it.
    accountCombo->addItem(QStringLiteral("— Select Account —"), 0);
    for (const QVariantMap& a : dm.getOpenPaymentAccounts())
        UiStyle::addAccountChoice(accountCombo, a);
    // A stored account takes precedence over the one mapped to the payment method. If it is not
    // among the open accounts, the box stays on the prompt and saving asks for a choice.
    if (storedAccount > 0) {
        const int at = accountCombo->findData(storedAccount);
        if (at >= 0)
            accountCombo->setCurrentIndex(at);
    } else {
        applyPaymentAccountMapping(accountCombo, ComboKeys::key(paymentCombo));
    }
    // Connected after the stored method and account are in place. Made earlier, selecting the
    // stored method above would already have run the mapping. From here on, changing the method
    // applies the mapping for the new one.
    connect(paymentCombo, &QComboBox::currentIndexChanged, &dlg,
            [accountCombo, paymentCombo] { applyPaymentAccountMapping(accountCombo, ComboKeys::key(paymentCombo)); });
    form->addRow(QStringLiteral("🏦 Account *"), accountCombo);

    auto* notesEdit = new QPlainTextEdit(&dlg);
    notesEdit->setObjectName(QStringLiteral("expenseNotes"));
    notesEdit->setFixedHeight(72);
    notesEdit->setPlaceholderText(QStringLiteral("Notes (optional)"));
    notesEdit->setPlainText(existing.value(QStringLiteral("notes")).toString());
    form->addRow(QStringLiteral("Notes"), notesEdit);

    auto* hint = new QLabel(
        QStringLiteral("The amount will be deducted from this account and recorded as an expense in the account ledger."),
        &dlg);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color:#64748b; font-size:12px;"));
    outer->addWidget(hint);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, &dlg);
    outer->addWidget(buttons);
    // Only Cancel is wired straight to the dialog. Save goes through the checks further down,
    // which call accept() themselves.
    connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);

    // Opens a second dialog on top of this one to extend the catalogue. The entry is stored at
    // once, so it stays in the catalogue even if the expense itself is cancelled afterwards.
    connect(addButton, &QPushButton::clicked, &dlg, [&] {
        QDialog add(&dlg);
        add.setWindowTitle(QStringLiteral("Add Category / Title"));
        add.setMinimumWidth(420);
        auto* addOuter = new QVBoxLayout(&add);
        auto* addForm = new QFormLayout;
        addForm->setSpacing(10);
        addForm->setContentsMargins(16, 14, 16, 14);
        addOuter->addLayout(addForm);
        auto* newCategory = new QComboBox(&add);
        newCategory->setObjectName(QStringLiteral("catalogCategory"));
        newCategory->setEditable(true);
        newCategory->setInsertPolicy(QComboBox::NoInsert);
        newCategory->addItems(expenseCategories());
        newCategory->lineEdit()->setPlaceholderText(QStringLiteral("Pick existing, or type a new category"));
        // Starts without a selection so that the placeholder shows. If the form already has a
        // category, that one is filled in next, as the usual wish is to add a title to it.
        newCategory->setCurrentIndex(-1);
        if (categoryCombo->currentIndex() >= 1)
            newCategory->setCurrentText(ComboKeys::key(categoryCombo));
        addForm->addRow(QStringLiteral("Category *"), newCategory);
        auto* newTitle = new QLineEdit(&add);
        newTitle->setObjectName(QStringLiteral("catalogTitle"));
        newTitle->setPlaceholderText(QStringLiteral("New title"));
        addForm->addRow(QStringLiteral("Title"), newTitle);
        auto* addHint = new QLabel(
            QStringLiteral("Pick an existing category to add a title to it, or type a new category name."), &add);
        addHint->setWordWrap(true);
        addHint->setStyleSheet(QStringLiteral("color:#64748b; font-size:12px;"));
        addOuter->addWidget(addHint);
        auto* addButtons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, &add);
        addOuter->addWidget(addButtons);
        connect(addButtons, &QDialogButtonBox::rejected, &add, &QDialog::reject);
        connect(addButtons, &QDialogButtonBox::accepted, &add, [&] {
            const QString c = ComboKeys::english(newCategory->currentText()).trimmed();
            const QString t = newTitle->text().trimmed();
            // The handler returns without accepting, so the dialog stays open with what was typed
            // and the field to correct has the focus.
            if (c.isEmpty()) {
                Dialogs::warning(&add, QStringLiteral("Validation"), QStringLiteral("Category is required."));
                newCategory->setFocus();
                return;
            }
            // A known category without a title would add nothing. A new category without a title
            // is accepted.
            if (t.isEmpty() && expenseCategories().contains(c, Qt::CaseInsensitive)) {
                Dialogs::warning(&add, QStringLiteral("Validation"),
                                 QStringLiteral("This category already exists. Enter a title to add to it."));
                newTitle->setFocus();
                return;
            }
            add.accept();
        });
        compactExpenseFields(&add);
        newCategory->setFocus();
        if (Dialogs::exec(&add) != QDialog::Accepted)
            return;
        const QString t = newTitle->text().trimmed();
        // A category picked from the list (shown in Bengali) is stored by its English name.
        const QString used = saveExpenseCatalogEntry(ComboKeys::english(newCategory->currentText()), newTitle->text());
        // Refilling puts the box back on the prompt, so selecting the category below is a real
        // change of index. That fires the handler which reloads the titles, now with the new one
        // among them.
        fillCategories();
        const int at = categoryIndex(used);
        // categoryIndex returns -1 when the name is not listed, and setting that would leave the
        // box blank, so the prompt is selected instead.
        categoryCombo->setCurrentIndex(at >= 1 ? at : 0);
        // The title has to follow the category, because the category change blanks the title
        // field. Without a new title the field stays blank.
        if (!t.isEmpty()) {
            // Compares letter case, unlike populateTitles: a title typed in another case than the
            // listed one is kept as typed.
            const int titleAt = titleCombo->findText(t, Qt::MatchExactly | Qt::MatchCaseSensitive);
            if (titleAt >= 0)
                titleCombo->setCurrentIndex(titleAt);
            else
                titleCombo->setEditText(t);
        }
    });

    connect(buttons, &QDialogButtonBox::accepted, &dlg, [&] {
        struct Check
        {
            bool failed;
            const char* message;
            QWidget* focus;
        };
        // The conditions are evaluated anew at each click on Save, and the first failed one in
        // this order is reported and focused. With two decimals the smallest accepted amount is
        // 0.01.
        const Check checks[] = {
            {categoryCombo->currentIndex() < 1, "Category is required.", categoryCombo},
            {titleCombo->currentText().trimmed().isEmpty(), "Title is required.", titleCombo},
            {amountSpin->value() <= 0.0, "Amount must be greater than zero.", amountSpin},
        };
        for (const Check& c : checks) {
            if (c.failed) {
                Dialogs::warning(&dlg, QStringLiteral("Validation"), QLatin1String(c.message));
                c.focus->setFocus();
                return;
            }
        }
        // Kept out of the table above because this case has its own warning function instead of a
        // message text.
        if (accountCombo->currentData().toInt() <= 0) {
            warnMissingPaymentAccount(&dlg);
            accountCombo->setFocus();
            return;
        }
        dlg.accept();
    });

    // Called once all the fields exist, as it styles only what it finds at that moment.
    compactExpenseFields(&dlg);
    categoryCombo->setFocus();
    if (Dialogs::exec(&dlg) != QDialog::Accepted)
        return false;

    DatabaseManager::ExpenseInput input;
    // A title chosen as Bangla shows it is stored as the title on file.
    input.title = ComboKeys::english(titleCombo->currentText().trimmed());
    input.category = ComboKeys::key(categoryCombo);
    input.amount = amountSpin->value();
    input.date = dateEdit->date().toString(QStringLiteral("yyyy-MM-dd"));
    input.paymentMethod = ComboKeys::key(paymentCombo);
    input.notes = notesEdit->toPlainText().trimmed();
    input.accountId = accountCombo->currentData().toInt();
    QString errTitle, err;
    // saveExpense receives the id as it came in, 0 for a new expense. A result of 0 or less means
    // failure, and the two strings then supply the title and text of the warning.
    const int id = dm.saveExpense(expenseId, branchId, input, &errTitle, &err);
    if (id <= 0) {
        Dialogs::warning(this, errTitle, err);
        return false;
    }
    Dialogs::information(this, QStringLiteral("Success"),
                         edit ? QStringLiteral("Expense updated. The account balance has been adjusted.")
                              : QStringLiteral("Expense added. ৳ %1 has been deducted from the account.")
                                    .arg(QString::number(input.amount, 'f', 2)));
    // Not just reloadList, because the saved title or category may be a new search suggestion.
    refresh();
    return true;
}

// ---- Deletion --------------------------------------------------------------------------

void ExpenseWidget::deleteExpense(int id, const QString& title)
{
    // The branch and the permission are checked before the question, so nobody confirms a deletion
    // that would then be refused.
    int branchId = 0;
    if (!expenseWriteBranch(this, &branchId))
        return;
    if (!requireModuleAction(this, expensesModule(), QStringLiteral("delete")))
        return;
    // No is the default button, so pressing Enter straight away keeps the expense.
    if (Dialogs::question(this, QStringLiteral("Confirm"),
                          QStringLiteral("Delete expense '%1'?\nAccount balance will be restored if linked.").arg(title),
                          QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    QString errTitle, err;
    if (!DatabaseManager::instance().deleteExpense(id, branchId, title, &errTitle, &err)) {
        // The title returned by the database call tells the cases apart: this one is shown as
        // information, other failures as a warning. The text has to match the one set there,
        // character for character.
        if (errTitle == QLatin1String("Loan interest / fee"))
            Dialogs::information(this, errTitle, err);
        else
            Dialogs::warning(this, errTitle, err);
        return;
    }
    // If the last row of the last page was deleted, reloadList moves back to the page before it.
    refresh();
    Dialogs::information(this, QStringLiteral("Success"),
                         QStringLiteral("Expense deleted. The account balance has been restored."));
}
