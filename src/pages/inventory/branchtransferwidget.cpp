/*
 * Lets a user move stock between branches and follow recent transfers, with the rules for stock
 * and transfer states left to StockTransferService. The user picks a source, a destination and
 * products; each added product becomes a line in m_cart, which onTransfer checks again, turns into
 * maps and hands to the service to create and then send. The source branch drives the rest of the
 * form: changing it empties the cart and reads the product suggestions and stock figures again.
 * refresh() brings the page up to date, and has to load the branches first because the product,
 * line and stock readers ask the source box which branch to use. The history table offers Receive
 * or Cancel according to a transfer's status, the user's permission and the branches they can
 * access.
 */
#include "pages/inventory/branchtransferwidget.h"

#include "auth/rolemanager.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/stock/transferitems.h"
#include "pages/shared/variantpickdialog.h"
#include "sync/stocktransferservice.h"
#include "sync/syncmanager.h"
#include "ui/dialogs.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"
#include "variant/variantservice.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QCompleter>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSqlQuery>
#include <QStringListModel>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Products offered at a time while the user types.
constexpr int kItemPage = 40;
// Each keystroke restarts a single-shot timer with this delay, so a quickly typed word causes one
// product query, 250 ms after its last letter, and not one per letter.
constexpr int kTransferSearchDelayMs = 250;

const QString kTransferTitle = QStringLiteral("Branch Transfer");

// Data kept on each entry of the product box. IdRole equals Qt::UserRole, which is where
// addItem(text, id) stores its value, so the two branch boxes can be read and searched with IdRole
// as well.
enum ItemRole {
    IdRole = Qt::UserRole,
    NameRole,
    SkuRole,
    UnitRole,
    CostRole,
};

// Whole quantities are shown without decimals, others with a fixed number of them, in the user's
// locale. For example 2.0 gives "2", while 1.25 gives "1.25", or "1.250" in grocery mode, with the
// locale's own decimal sign.
QString fmtQty(double v)
{
    const double whole = std::round(v);
    // A grocery's kilograms keep their grams.
    const int decimals = UiStyle::groceryBusinessMode() ? 3 : 2;
    // The tolerance is very small, so a value a visible step away from a whole number keeps its
    // decimals. The default QLocale also adds its group separators to large numbers.
    return std::fabs(v - whole) < 1e-12 ? QLocale().toString(whole, 'f', 0) : QLocale().toString(v, 'f', decimals);
}

// Set once on the scroll content and inherited by its children. The id selectors match object
// names, so a button or caption gets its look from the name it is given.
QString pageStyle()
{
    return QStringLiteral(
        "QWidget#branchTransferContent{background:transparent;}"
        "QFrame#transferCard{background:#FFFFFF;border:1px solid #E5E7EB;border-radius:10px;}"
        "QLabel#fieldCaption{color:#475569;font-size:12px;font-weight:600;background:transparent;border:none;}"
        "QComboBox,QLineEdit,QDoubleSpinBox{min-height:34px;max-height:36px;background:#FFFFFF;color:#111827;"
        "border:1px solid #D1D5DB;border-radius:8px;padding:0 10px;font-size:13px;}"
        "QComboBox:focus,QLineEdit:focus,QDoubleSpinBox:focus{border:1px solid #F59E0B;}"
        "QPushButton#btnPrimary{background:#F59E0B;color:#FFFFFF;border:none;border-radius:8px;padding:0 16px;"
        "font-weight:700;}"
        "QPushButton#btnPrimary:hover{background:#D97706;}"
        "QPushButton#btnPrimary:disabled{background:#CBD5E1;color:#F8FAFC;}"
        "QPushButton#btnSecondary{background:#FFFFFF;color:#334155;border:1px solid #D1D5DB;border-radius:8px;"
        "padding:0 12px;font-weight:600;}"
        "QPushButton#btnSecondary:hover{background:#F8FAFC;}");
}

QString tableStyle()
{
    return QStringLiteral(
        "QTableWidget{background:#FFFFFF;alternate-background-color:#F8FAFC;border:1px solid #E5E7EB;"
        "border-radius:8px;font-size:12px;color:#111827;}QTableWidget::item{padding:0 8px;}"
        "QHeaderView::section{background:#F1F5F9;color:#475569;font-weight:700;font-size:11px;border:none;"
        "border-bottom:1px solid #E2E8F0;padding:0 8px;}");
}

// Builds a read-only table whose last column has a fixed width for buttons while the others share
// the rest. Cells cannot be selected or focused, but buttons placed in them still work. The
// headers must hold at least one entry, since the last index is taken from their count.
QTableWidget* makeTable(const QStringList& headers, int rowHeight, int actionWidth, QWidget* parent)
{
    auto* t = new QTableWidget(0, int(headers.size()), parent);
    t->setHorizontalHeaderLabels(headers);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionMode(QAbstractItemView::NoSelection);
    t->setFocusPolicy(Qt::NoFocus);
    t->verticalHeader()->setVisible(false);
    t->verticalHeader()->setDefaultSectionSize(rowHeight);
    t->setAlternatingRowColors(true);
    t->setShowGrid(false);
    t->horizontalHeader()->setFixedHeight(32);
    t->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    const int last = int(headers.size()) - 1;
    // This has to follow the call that stretches the whole header, which would otherwise overwrite
    // the fixed mode of this one column.
    t->horizontalHeader()->setSectionResizeMode(last, QHeaderView::Fixed);
    t->setColumnWidth(last, actionWidth);
    t->setStyleSheet(tableStyle());
    return t;
}

QTableWidgetItem* transferCell(const QString& text, bool right = false)
{
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment((right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    return item;
}

// The object name chooses the style rule in pageStyle(), so many buttons share one name. Buttons
// that need an identity of their own get it through setAccessibleName().
QPushButton* transferButton(const QString& text, bool primary, int height, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(primary ? QStringLiteral("btnPrimary") : QStringLiteral("btnSecondary"));
    b->setFixedHeight(height);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// A small caption above its field, as one column of a form row.
QVBoxLayout* transferField(const QString& caption, QWidget* widget, QWidget* parent)
{
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QStringLiteral("fieldCaption"));
    column->addWidget(label);
    // Without a widget the column holds only its caption, and the caller adds its own row beneath.
    // An empty caption still takes up a line, which keeps a button level with the fields next to
    // it.
    if (widget)
        column->addWidget(widget);
    return column;
}

// How a transfer status appears in the history: the wording shown and its text colour.
struct StatusLook
{
    QString text;
    QString colour;
};

// Maps a stored status to its wording and colour. A status not listed here is shown unchanged in
// grey, which is how "Draft" appears; the stored value itself stays the one compared when
// reloadHistory() chooses a button.
StatusLook statusLook(const QString& status)
{
    if (status == QLatin1String("Received"))
        return {QStringLiteral("Received"), QStringLiteral("#059669")};
    if (status == QLatin1String("InTransit"))
        return {QStringLiteral("In Transit"), QStringLiteral("#D97706")};
    if (status == QLatin1String("PartiallyReceived"))
        return {QStringLiteral("Partially Received"), QStringLiteral("#D97706")};
    if (status == QLatin1String("Cancelled") || status == QLatin1String("Rejected"))
        return {status, QStringLiteral("#DC2626")};
    return {status, QStringLiteral("#475569")};
}

} // namespace

// The sync connection uses this widget as its context, so Qt drops it when the widget is
// destroyed. Its handler reloads in the same order as refresh(), but does nothing after a failed
// sync or while the page is hidden.
BranchTransferWidget::BranchTransferWidget(QWidget* parent)
    : QWidget(parent)
{
    setupUI();
    connect(&SyncManager::instance(), &SyncManager::autoSyncFinished, this, [this](bool ok, const QString&) {
        // Branches, stock and transfers may have arrived; the product suggestions follow
        // the user's typing and the source branch, not the sync.
        if (!ok || !isVisible())
            return;
        reloadBranches();
        if (sourceBranchId() != m_itemsSource)
            reloadItems();
        reloadLines();
        reloadHistory();
        updateAvailableLabel();
    });
}

BranchTransferWidget::~BranchTransferWidget() = default;

// Builds the page once, then makes the connections at the end, so the starting values set on the
// fields do not run handlers that need widgets created later. The branch and product boxes stay
// empty until reloadBranches() and reloadItems() fill them.
void BranchTransferWidget::setupUI()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);

    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("branchTransferContent"));
    content->setStyleSheet(pageStyle());
    scroll->setWidget(content);
    auto* root = new QVBoxLayout(content);
    root->setContentsMargins(20, 16, 20, 16);
    root->setSpacing(12);

    auto* title = new QLabel(kTransferTitle, content);
    title->setStyleSheet(UiStyle::pageTitle());
    root->addWidget(title);
    auto* subtitle = new QLabel(
        QStringLiteral("Move stock from one branch to another. Total stock stays the same; only the branch split "
                       "changes."),
        content);
    subtitle->setWordWrap(true);
    subtitle->setStyleSheet(QStringLiteral("color:#64748B;font-size:12px;background:transparent;border:none;"));
    root->addWidget(subtitle);

    // Hidden at first; reloadBranches() shows it whenever fewer than two branches are found.
    m_hint = new QLabel(content);
    m_hint->setObjectName(QStringLiteral("transferHint"));
    m_hint->setWordWrap(true);
    m_hint->setTextFormat(Qt::PlainText);
    m_hint->setStyleSheet(QStringLiteral("QLabel{color:#92400E;background:#FEF3C7;border:1px solid #FDE68A;"
                                         "border-radius:8px;padding:8px 12px;}"));
    m_hint->hide();
    root->addWidget(m_hint);

    auto* card = new QFrame(content);
    card->setObjectName(QStringLiteral("transferCard"));
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(16, 14, 16, 14);
    cardLayout->setSpacing(10);

    // Source, swap, destination and note.
    auto* first = new QHBoxLayout;
    first->setSpacing(10);
    m_from = new QComboBox(card);
    m_from->setObjectName(QStringLiteral("transferFrom"));
    first->addLayout(transferField(QStringLiteral("From Branch"), m_from, card), 2);
    auto* swap = transferButton(QStringLiteral("\u21C4"), false, 36, card);
    swap->setObjectName(QStringLiteral("btnSecondary"));
    swap->setAccessibleName(QStringLiteral("transferSwap"));
    swap->setFixedWidth(36);
    swap->setToolTip(QStringLiteral("Swap From / To"));
    first->addLayout(transferField(QString(), swap, card), 0);
    m_to = new QComboBox(card);
    m_to->setObjectName(QStringLiteral("transferTo"));
    first->addLayout(transferField(QStringLiteral("To Branch"), m_to, card), 2);
    m_notes = new QLineEdit(card);
    m_notes->setObjectName(QStringLiteral("transferNotes"));
    m_notes->setPlaceholderText(QStringLiteral("Optional note"));
    first->addLayout(transferField(QStringLiteral("Note"), m_notes, card), 3);
    cardLayout->addLayout(first);

    // Product, quantity and "+ Add".
    auto* second = new QHBoxLayout;
    second->setSpacing(10);
    m_item = new QComboBox(card);
    m_item->setObjectName(QStringLiteral("transferItem"));
    // This comes before any use of lineEdit(), which is null on a box that is not editable, and
    // before setCompleter(), which needs the line edit too. NoInsert then keeps Enter from adding
    // the typed text as a product of its own.
    m_item->setEditable(true);
    m_item->setInsertPolicy(QComboBox::NoInsert);
    m_item->setMinimumWidth(280);
    m_item->lineEdit()->setPlaceholderText(QStringLiteral("Search product by name or SKU"));
    // The completer works on its own list of texts, which reloadItems() fills beside the box. A
    // pick from the popup therefore arrives as text and has to be matched back to an entry.
    m_itemCompleterModel = new QStringListModel(this);
    m_itemCompleter = new QCompleter(m_itemCompleterModel, this);
    m_itemCompleter->setFilterMode(Qt::MatchContains);
    m_itemCompleter->setCaseSensitivity(Qt::CaseInsensitive);
    m_itemCompleter->setCompletionMode(QCompleter::PopupCompletion);
    m_item->setCompleter(m_itemCompleter);
    second->addLayout(transferField(QStringLiteral("Product"), m_item, card), 4);
    m_qty = new QDoubleSpinBox(card);
    m_qty->setObjectName(QStringLiteral("transferQty"));
    m_qty->setDecimals(2);
    // The box accepts zero, so onAddLine() has to refuse it.
    m_qty->setRange(0, 1000000);
    m_qty->setValue(1);
    m_qty->setButtonSymbols(QAbstractSpinBox::NoButtons);
    m_qty->setFixedWidth(110);
    second->addLayout(transferField(QStringLiteral("Quantity"), m_qty, card), 0);
    // Passing no widget leaves room under the blank caption for a row that holds both the button
    // and the stock label.
    auto* addColumn = transferField(QString(), nullptr, card);
    auto* addRow = new QHBoxLayout;
    addRow->setSpacing(10);
    auto* add = transferButton(QStringLiteral("+ Add"), true, 36, card);
    add->setAccessibleName(QStringLiteral("transferAdd"));
    addRow->addWidget(add);
    m_avail = new QLabel(card);
    m_avail->setObjectName(QStringLiteral("transferAvailable"));
    // The label includes a unit name that comes from data, so plain text makes sure any markup
    // characters in it are shown as they are.
    m_avail->setTextFormat(Qt::PlainText);
    m_avail->setMinimumWidth(150);
    addRow->addWidget(m_avail, 1);
    addColumn->addLayout(addRow);
    second->addLayout(addColumn, 2);
    cardLayout->addLayout(second);

    m_lines = makeTable({QStringLiteral("PRODUCT"), QStringLiteral("SKU"), QStringLiteral("AVAILABLE (SOURCE)"),
                         QStringLiteral("TRANSFER QTY"), QString()},
                        36, 90, card);
    m_lines->setObjectName(QStringLiteral("transferLines"));
    m_lines->setMinimumHeight(150);
    m_lines->setMaximumHeight(240);
    cardLayout->addWidget(m_lines);

    auto* last = new QHBoxLayout;
    m_instant = new QCheckBox(QStringLiteral("Receive immediately at the destination branch"), card);
    m_instant->setObjectName(QStringLiteral("transferInstant"));
    // Ticked by default, so a transfer is sent and received in one step unless the user unticks
    // it. onTransfer() reads the box when it sends.
    m_instant->setChecked(true);
    m_instant->setToolTip(QStringLiteral(
        "Untick to send the stock \"In Transit\" first; the destination branch then confirms with Receive."));
    last->addWidget(m_instant);
    last->addStretch(1);
    m_btnTransfer = transferButton(QStringLiteral("Transfer Stock"), true, 38, card);
    m_btnTransfer->setAccessibleName(QStringLiteral("transferButton"));
    last->addWidget(m_btnTransfer);
    cardLayout->addLayout(last);
    root->addWidget(card);

    auto* heading = new QLabel(QStringLiteral("Recent Branch Transfers"), content);
    heading->setStyleSheet(QStringLiteral("font-size:15px;font-weight:700;color:#0F172A;background:transparent;"
                                          "border:none;"));
    root->addWidget(heading);
    m_history = makeTable({QStringLiteral("TRANSFER NO"), QStringLiteral("DATE"), QStringLiteral("FROM"),
                           QStringLiteral("TO"), QStringLiteral("QTY"), QStringLiteral("STATUS"),
                           QStringLiteral("ACTION")},
                          40, 170, content);
    m_history->setObjectName(QStringLiteral("transferHistory"));
    // A transfer number is told apart by its time stamp and its last six characters.
    m_history->setWordWrap(false);
    m_history->setTextElideMode(Qt::ElideMiddle);
    m_history->setMinimumHeight(220);
    root->addWidget(m_history, 1);

    m_searchTimer = new QTimer(this);
    m_searchTimer->setSingleShot(true);
    m_searchTimer->setInterval(kTransferSearchDelayMs);
    connect(m_searchTimer, &QTimer::timeout, this, [this] { reloadItems(true); });
    // textEdited is emitted for the user's own edits only, so the setEditText() call below does
    // not bring control back here. A changed search text only restarts the timer; the query itself
    // runs in reloadItems(true).
    connect(m_item->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
        // Typing over a chosen product un-chooses it, so "+ Add" never takes a product the
        // box no longer shows.
        if (m_item->currentIndex() >= 0) {
            // Dropping the selection clears the edit text and writing it back puts the cursor at
            // the end. Without saving the position, a letter typed in the middle of a word would
            // make the cursor jump.
            const int cursor = m_item->lineEdit()->cursorPosition();
            {
                // With signals blocked onItemChanged() does not run halfway through; the label is
                // updated once below, when the box has its final state.
                const QSignalBlocker block(m_item);
                m_item->setCurrentIndex(-1);
                m_item->setEditText(text);
            }
            m_item->lineEdit()->setCursorPosition(cursor);
            updateAvailableLabel();
        }
        m_searchText = text.trimmed();
        m_searchTimer->start();
    });

    connect(add, &QPushButton::clicked, this, &BranchTransferWidget::onAddLine);
    connect(m_btnTransfer, &QPushButton::clicked, this, &BranchTransferWidget::onTransfer);
    connect(swap, &QPushButton::clicked, this, &BranchTransferWidget::onSwap);
    connect(m_from, &QComboBox::currentIndexChanged, this, &BranchTransferWidget::onFromChanged);
    connect(m_item, &QComboBox::currentIndexChanged, this, &BranchTransferWidget::onItemChanged);
    connect(m_qty, &QDoubleSpinBox::editingFinished, this, &BranchTransferWidget::updateAvailableLabel);
    // Turns the text picked in the popup into a real selection, so currentData() delivers the
    // product's id, price and unit. The change of index then runs onItemChanged() and updates the
    // stock label.
    connect(m_itemCompleter, qOverload<const QString&>(&QCompleter::activated), this, [this](const QString& text) {
        for (int i = 0; i < m_item->count(); ++i) {
            if (m_item->itemText(i) == text) {
                m_item->setCurrentIndex(i);
                return;
            }
        }
    });

    // reloadBranches() sets the enabled state of this button again, so it has to ask for the same
    // permission each time.
    gateWidget(m_btnTransfer, QStringLiteral("inventory"), QStringLiteral("edit"));
}

// Loads the branches first because the later steps read the source from the box. The cart is kept,
// and its stock figures are read again.
void BranchTransferWidget::refresh()
{
    reloadBranches();
    // The suggestions are read again when the source changed; otherwise they follow typing.
    if (sourceBranchId() != m_itemsSource)
        reloadItems();
    reloadLines();
    reloadHistory();
    updateAvailableLabel();
}

// Returns 0 when no branch is chosen, and callers treat any id below 1 as "none".
int BranchTransferWidget::sourceBranchId() const
{
    return m_from->currentIndex() >= 0 ? m_from->currentData(IdRole).toInt() : 0;
}

// The id comes from the selected entry, not from the text. Typed text that merely looks like a
// product gives 0, and onAddLine() then asks for a pick.
int BranchTransferWidget::selectedItemId() const
{
    return m_item->currentIndex() >= 0 ? m_item->currentData(IdRole).toInt() : 0;
}

// Refills both branch boxes and keeps the user's choices by id, since positions may shift when
// branches are added, removed or renamed. Both boxes get the same entries in the same order, which
// onFromChanged() and onSwap() rely on when they compare or exchange indexes.
void BranchTransferWidget::reloadBranches()
{
    const QList<QVariantMap> branches = DatabaseManager::instance().getBranches(true);
    const int fromId = sourceBranchId();
    const int toId = m_to->currentIndex() >= 0 ? m_to->currentData(IdRole).toInt() : 0;
    {
        // Clearing and filling would otherwise emit index changes and run onFromChanged(), which
        // empties the cart. With signals blocked a sync or refresh leaves the user's lines in
        // place.
        const QSignalBlocker blockFrom(m_from);
        const QSignalBlocker blockTo(m_to);
        m_from->clear();
        m_to->clear();
        for (const QVariantMap& b : branches) {
            QString text = b.value(QStringLiteral("name")).toString();
            if (b.value(QStringLiteral("is_main")).toInt() == 1)
                text += QStringLiteral(" (Main)");
            const int id = b.value(QStringLiteral("id")).toInt();
            m_from->addItem(text, id);
            m_to->addItem(text, id);
        }
        // A branch that is no longer listed, or no earlier choice, gives -1 from findData and
        // falls back to the first entry.
        const int fromIndex = qMax(0, m_from->findData(fromId, IdRole));
        m_from->setCurrentIndex(branches.isEmpty() ? -1 : fromIndex);
        int toIndex = m_to->findData(toId, IdRole);
        // The destination must differ from the source where that is possible. With three branches
        // and no usable destination, source 0 gives destination 1 and source 2 gives destination
        // 0. With a single branch both boxes show it, and the button is disabled below.
        if (toIndex < 0 || toIndex == fromIndex)
            toIndex = fromIndex == 0 && m_to->count() >= 2 ? 1 : 0;
        m_to->setCurrentIndex(branches.isEmpty() ? -1 : toIndex);
    }
    const bool enough = branches.size() >= 2;
    // Both conditions are needed: a second branch and the right to edit inventory. Setting only
    // the first would enable the button again for a user who lacks the permission.
    m_btnTransfer->setEnabled(enough && canDo(QStringLiteral("inventory"), QStringLiteral("edit")));
    m_hint->setText(QStringLiteral(
        "You need at least two active branches to transfer stock. Add a branch from Settings \u2192 Multi-Branch."));
    m_hint->setVisible(!enough);
}

// Reads one page of products for the source branch and rebuilds the box and the completer from it.
// With typing set it keeps the user's text, selects nothing and opens the popup; otherwise it
// selects the earlier product again if the new page still contains it, and blanks the box if not.
void BranchTransferWidget::reloadItems(bool typing)
{
    // The selection and the text are read now because clear() below wipes both.
    const int remembered = selectedItemId();
    const QString typed = m_item->lineEdit()->text();
    const int source = sourceBranchId();
    // Records which source the suggestions belong to. refresh() and the sync handler compare it
    // with the current source and skip the query when they match.
    m_itemsSource = source;
    const QList<QVariantMap> rows = TransferItems::sourcePage(source, m_searchText, kItemPage);

    QStringList texts;
    {
        const QSignalBlocker block(m_item);
        m_item->clear();
        for (const QVariantMap& row : rows) {
            const QString name = row.value(QStringLiteral("name")).toString();
            const QString sku = row.value(QStringLiteral("sku")).toString();
            // The completer matches anywhere in this text, so putting the SKU into it lets a user
            // find a product by either name or SKU.
            const QString text = sku.isEmpty() ? name : QStringLiteral("%1  [%2]").arg(name, sku);
            m_item->addItem(text);
            const int index = m_item->count() - 1;
            m_item->setItemData(index, row.value(QStringLiteral("id")).toInt(), IdRole);
            m_item->setItemData(index, name, NameRole);
            m_item->setItemData(index, sku, SkuRole);
            m_item->setItemData(index, row.value(QStringLiteral("unit_short")).toString(), UnitRole);
            // The source branch's purchase price, or the catalogue's where the branch has none.
            m_item->setItemData(index, row.value(QStringLiteral("purchase_price")).toDouble(), CostRole);
            texts << text;
        }
        m_itemCompleterModel->setStringList(texts);
        const int again = remembered > 0 ? m_item->findData(remembered, IdRole) : -1;
        // Adding to an empty box makes Qt select its first entry, so the index has to be set even
        // when nothing should be chosen. Otherwise "+ Add" could take a product the user never
        // picked.
        m_item->setCurrentIndex(typing ? -1 : again);
        if (typing) {
            m_item->setEditText(typed);
        } else if (again < 0) {
            m_item->setEditText(QString());
        }
    }
    // The timer may fire after the user has moved to another field, and a popup opening then would
    // get in the way. With no matches there is nothing to show.
    if (typing && m_item->lineEdit()->hasFocus() && !texts.isEmpty()) {
        m_itemCompleter->setCompletionPrefix(typed);
        m_itemCompleter->complete();
    }
}

double BranchTransferWidget::availableAt(int itemId, int branchId) const
{
    return DatabaseManager::instance().branchStock(itemId, branchId);
}

// Adds up every cart line of the product, whatever its variant. Lines of 3 and 2 for the same
// product give 5.
double BranchTransferWidget::lineQty(int itemId) const
{
    double sum = 0;
    for (const Line& line : m_cart) {
        if (line.itemId == itemId)
            sum += line.qty;
    }
    return sum;
}

// Shows the stock of the chosen product at the source, and clears the label when either is
// missing. The figure does not take off what is already in the cart: with 10 in stock and 4 in the
// cart it reads 10, and onAddLine() does that sum. Zero or less is shown in red.
void BranchTransferWidget::updateAvailableLabel()
{
    const int item = selectedItemId();
    const int source = sourceBranchId();
    if (item < 1 || source < 1) {
        m_avail->clear();
        return;
    }
    const double have = availableAt(item, source);
    m_avail->setText(QStringLiteral("Available: %1 %2")
                         .arg(fmtQty(have), m_item->currentData(UnitRole).toString())
                         .trimmed());
    m_avail->setStyleSheet(have > 0 ? QStringLiteral("color:#64748B;font-size:12px;")
                                    : QStringLiteral("color:#DC2626;font-size:12px;font-weight:600;"));
}

// Keeps the two branches different and starts the cart again, because its lines were added against
// the stock and prices of the previous source.
void BranchTransferWidget::onFromChanged()
{
    const int from = m_from->currentIndex();
    if (from >= 0 && from == m_to->currentIndex() && m_to->count() > 1) {
        const QSignalBlocker block(m_to);
        // Moves the destination to the next entry and wraps at the end. With three branches,
        // choosing the last as source (index 2) gives (2 + 1) % 3 = 0, the first.
        m_to->setCurrentIndex((from + 1) % m_to->count());
    }
    if (!m_cart.isEmpty()) {
        m_cart.clear();
        reloadLines();
    }
    reloadItems();
    updateAvailableLabel();
}

void BranchTransferWidget::onItemChanged()
{
    updateAvailableLabel();
}

// Exchanges the two indexes, which works because both boxes list the branches in the same order.
// The source changes as well, so the cart is emptied and the products are read again, as in
// onFromChanged().
void BranchTransferWidget::onSwap()
{
    {
        // After the first assignment both boxes briefly show the same branch. Unblocked,
        // onFromChanged() would react to that by moving the destination and reading the products,
        // work that is done once below.
        const QSignalBlocker blockFrom(m_from);
        const QSignalBlocker blockTo(m_to);
        const int from = m_from->currentIndex();
        m_from->setCurrentIndex(m_to->currentIndex());
        m_to->setCurrentIndex(from);
    }
    if (!m_cart.isEmpty()) {
        m_cart.clear();
        reloadLines();
    }
    reloadItems();
    updateAvailableLabel();
}

// Adds the chosen product to the cart and keeps one line per product and variant. Variants go
// through a picker when the source is the current branch; otherwise the quantity is checked
// against the branch's stock and added as one plain line.
void BranchTransferWidget::onAddLine()
{
    const int item = selectedItemId();
    const int source = sourceBranchId();
    const double qty = m_qty->value();
    if (item < 1) {
        Dialogs::information(this, kTransferTitle, QStringLiteral("Pick a product from the list first."));
        return;
    }
    if (qty <= 0) {
        Dialogs::information(this, kTransferTitle, QStringLiteral("Enter a quantity greater than zero."));
        return;
    }
    const QString name = m_item->currentData(NameRole).toString();
    // A product kept by size and colour goes one variant at a time, each from its own stock.
    if (source == BranchContext::instance().branchId() && Variant::VariantService::instance().itemHasVariants(item)) {
        VariantPickDialog picker(item, name, qty, true, this, false);
        picker.setConfirmText(QStringLiteral("Add to Transfer"));
        if (Dialogs::exec(&picker) != QDialog::Accepted)
            return;
        for (const VariantPickDialog::Pick& pick : picker.selections()) {
            bool merged = false;
            for (Line& line : m_cart) {
                // Adding the same variant again raises its line: 2 in the cart and a pick of 3
                // become one line of 5. The Remove button depends on this, as it finds a line by
                // product and variant.
                if (line.itemId == item && line.variantId == pick.variantId) {
                    line.qty += pick.qty;
                    merged = true;
                }
            }
            if (merged)
                continue;
            Line line;
            line.itemId = item;
            line.variantId = pick.variantId;
            line.variantSize = pick.size;
            line.variantColor = pick.color;
            line.name = QStringLiteral("%1 (%2 / %3)").arg(name, pick.size, pick.color);
            line.sku = pick.variant.value(QStringLiteral("sku")).toString();
            line.unit = m_item->currentData(UnitRole).toString();
            line.qty = pick.qty;
            const double cost = pick.variant.value(QStringLiteral("purchase_price")).toDouble();
            // A variant without a price of its own takes the product's. A variant price of 0 with
            // a product price of 12.50 gives a cost of 12.50.
            line.cost = cost > 0 ? cost : m_item->currentData(CostRole).toDouble();
            m_cart << line;
        }
        // The product stays selected after this path, unlike the plain one below, so further
        // variants of it can be added straight away.
        reloadLines();
        m_qty->setValue(1);
        updateAvailableLabel();
        return;
    }
    const double have = availableAt(item, source);
    // What the cart already holds counts against the stock. With 10 available and 7 in the cart,
    // adding 4 makes 11 and is refused, while adding 3 is accepted.
    const double already = lineQty(item);
    // The small allowance absorbs floating-point error. With 0.3 in stock, 0.1 in the cart and 0.2
    // added, the sum comes out slightly above 0.3 and would be refused without it.
    if (qty + already > have + 1e-9) {
        Dialogs::warning(this, QStringLiteral("Insufficient stock"),
                         QStringLiteral("%1 has only %2 in the source branch (already in this transfer: %3).")
                             .arg(name, fmtQty(have), fmtQty(already)));
        return;
    }
    bool merged = false;
    for (Line& line : m_cart) {
        // A variant id of 0 marks a plain line, so a plain quantity is never added to a line that
        // stands for one size and colour.
        if (line.itemId == item && line.variantId == 0) {
            line.qty += qty;
            merged = true;
            break;
        }
    }
    if (!merged) {
        Line line;
        line.itemId = item;
        line.name = name;
        line.sku = m_item->currentData(SkuRole).toString();
        line.unit = m_item->currentData(UnitRole).toString();
        line.qty = qty;
        line.cost = m_item->currentData(CostRole).toDouble();
        m_cart << line;
    }
    reloadLines();
    {
        // Clears the box for the next product without running onItemChanged(); the label is
        // updated below, once the quantity is back at 1.
        const QSignalBlocker block(m_item);
        m_item->setCurrentIndex(-1);
        m_item->setEditText(QString());
    }
    m_qty->setValue(1);
    updateAvailableLabel();
    m_item->setFocus();
}

// Redraws the cart table from m_cart and reads the stock anew, so the AVAILABLE column also
// follows a sync.
void BranchTransferWidget::reloadLines()
{
    const int source = sourceBranchId();
    // Going through zero rows deletes the old cells and their Remove buttons before new ones are
    // made.
    m_lines->setRowCount(0);
    m_lines->setRowCount(int(m_cart.size()));
    for (int row = 0; row < m_cart.size(); ++row) {
        const Line& line = m_cart.at(row);
        m_lines->setItem(row, 0, transferCell(line.name));
        m_lines->setItem(row, 1, transferCell(line.sku));
        // A variant line shows the stock of that variant; a plain line shows the product's stock
        // at the source branch.
        const double have = line.variantId > 0
            ? Variant::VariantService::instance().availableVariantStock(line.variantId, 0)
            : availableAt(line.itemId, source);
        m_lines->setItem(row, 2, transferCell(QStringLiteral("%1 %2").arg(fmtQty(have), line.unit).trimmed(), true));
        m_lines->setItem(row, 3, transferCell(QStringLiteral("%1 %2").arg(fmtQty(line.qty), line.unit).trimmed(), true));
        auto* remove = transferButton(QStringLiteral("Remove"), false, 26, m_lines);
        // The button remembers the product and variant, not its row number, because rows move up
        // when an earlier line is removed. A second click before the redraw finds no match and
        // changes nothing.
        const int itemId = line.itemId;
        const int variantId = line.variantId;
        connect(remove, &QPushButton::clicked, this, [this, itemId, variantId] {
            for (int i = 0; i < m_cart.size(); ++i) {
                if (m_cart.at(i).itemId == itemId && m_cart.at(i).variantId == variantId) {
                    m_cart.removeAt(i);
                    break;
                }
            }
            // Redrawn after the click has finished with the button it came from.
            QTimer::singleShot(0, this, &BranchTransferWidget::reloadLines);
        });
        m_lines->setCellWidget(row, 4, remove);
    }
}

// Checks everything again, asks the user, then creates the transfer and sends it. Creating and
// sending are separate steps, so a transfer that cannot be sent is cancelled. The cart and note
// are cleared only after success, which leaves them ready for another try after a failure.
void BranchTransferWidget::onTransfer()
{
    if (!requireModuleAction(this, QStringLiteral("inventory"), QStringLiteral("edit")))
        return;
    const int from = sourceBranchId();
    const int to = m_to->currentIndex() >= 0 ? m_to->currentData(IdRole).toInt() : 0;
    // Equal branches are possible here when only one branch is listed, since both boxes then show
    // it.
    if (from < 1 || to < 1 || from == to) {
        Dialogs::warning(this, kTransferTitle, QStringLiteral("Choose two different branches."));
        return;
    }
    if (m_cart.isEmpty()) {
        Dialogs::information(this, kTransferTitle, QStringLiteral("Add at least one product to transfer."));
        return;
    }
    for (const Line& line : std::as_const(m_cart)) {
        // Stock may have fallen since the line was added, for instance after a sync, so each line
        // is compared with the present figure. The first line that no longer fits stops the
        // transfer, and the table is redrawn with the new numbers.
        const double have = line.variantId > 0
            ? Variant::VariantService::instance().availableVariantStock(line.variantId, 0)
            : availableAt(line.itemId, from);
        if (line.qty > have + 1e-9) {
            Dialogs::warning(this, QStringLiteral("Insufficient stock"),
                             QStringLiteral("%1: source branch now has only %2.").arg(line.name, fmtQty(have)));
            reloadLines();
            return;
        }
    }
    const QString fromText = m_from->currentText();
    const QString toText = m_to->currentText();
    if (Dialogs::question(this, QStringLiteral("Confirm transfer"),
                          tr("Transfer %n product(s) from \"%1\" to \"%2\"?", nullptr, int(m_cart.size()))
                              .arg(fromText, toText),
                          QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;

    QList<QVariantMap> lines;
    for (const Line& line : std::as_const(m_cart))
        lines << QVariantMap{{QStringLiteral("item_id"), line.itemId},
                             {QStringLiteral("item_name"), line.name},
                             {QStringLiteral("sku"), line.sku},
                             {QStringLiteral("qty"), line.qty},
                             {QStringLiteral("unit_cost"), line.cost},
                             {QStringLiteral("variant_id"), line.variantId},
                             {QStringLiteral("variant_size"), line.variantSize},
                             {QStringLiteral("variant_color"), line.variantColor}};
    StockTransferService& service = StockTransferService::instance();
    QString err;
    // An empty number means that no transfer was created, and the reason is then in err. The later
    // service calls report theirs through lastError().
    const QString number = service.createTransfer(from, to, 0, 0, lines, m_notes->text().trimmed(), &err);
    if (number.isEmpty()) {
        Dialogs::critical(this, kTransferTitle, QStringLiteral("Could not create the transfer.\n%1").arg(err));
        return;
    }
    const bool instant = m_instant->isChecked();
    // The immediate receipt is one operation with the dispatch: either the stock arrived or
    // it never left.
    const bool sent = instant ? service.dispatchAndReceive(number, QStringLiteral("User"))
                              : service.dispatch(number, QStringLiteral("User"));
    if (!sent) {
        // The reason is read before cancel() runs on the same service, so the message tells why
        // the sending failed and not how the cancelling went.
        const QString reason = service.lastError();
        service.cancel(number, reason);
        Dialogs::critical(this, kTransferTitle,
                          QStringLiteral("Could not send the stock.\n%1")
                              .arg(reason.isEmpty() ? QStringLiteral("No further details were returned.") : reason));
        reloadHistory();
        return;
    }
    const QString message =
        instant ? QStringLiteral("Transfer %1 completed. Stock moved to %2.").arg(number, toText)
                : QStringLiteral("Transfer %1 sent. It is In Transit until the destination branch receives it.")
                      .arg(number);
    m_cart.clear();
    m_notes->clear();
    // The source's stock changed: the suggestions are read again.
    m_itemsSource = -1;
    refresh();
    Dialogs::information(this, kTransferTitle, message);
}

// Reads up to 100 of the newest transfers between branches that the scope condition admits, and
// rebuilds the table with a button where the user may act. The rows are collected first, and the
// table is filled from that list.
void BranchTransferWidget::reloadHistory()
{
    // One history line as read from the query. The branch ids are not displayed; they decide who
    // is offered Receive or Cancel.
    struct Row
    {
        QString no;
        QString date;
        QString status;
        QString from;
        QString to;
        double qty = 0;
        int fromBranchId = 0;
        int toBranchId = 0;
    };
    QList<Row> rows;
    QVariantList binds;
    // The scope text refers to the transfers table by the alias passed here, so "t" must stay the
    // same as in the query. Its values are collected in binds.
    const QString scope = StockTransferService::instance().visibleScopeSql(QStringLiteral("t"), &binds);
    QSqlQuery q(DatabaseManager::instance().database());
    // The brackets hold the OR together, so a condition added after them with AND applies to both
    // halves. COALESCE makes a missing branch count as 0: none against branch 3 differs and is
    // listed, none against none does not. The left joins keep a transfer whose branch row is gone,
    // with a blank name, and a transfer without lines has a quantity of 0.
    q.prepare(QStringLiteral(
                  "SELECT t.transfer_no, t.transfer_date, t.status, t.from_branch_id, t.to_branch_id,  bf.name, "
                  "bt.name, COALESCE((SELECT SUM(l.qty) FROM stock_transfer_lines l WHERE l.transfer_id=t.id),0) "
                  "FROM stock_transfers t LEFT JOIN branches bf ON bf.id=t.from_branch_id LEFT JOIN branches bt "
                  "ON bt.id=t.to_branch_id WHERE (t.transfer_type='InterBranch' OR "
                  "COALESCE(t.from_branch_id,0)<>COALESCE(t.to_branch_id,0))")
              + scope + QStringLiteral(" ORDER BY t.id DESC LIMIT 100"));
    // The values are bound by position, in the order in which the scope text uses them. The query
    // has no placeholders of its own, so a new one placed before the scope would have to be bound
    // first.
    for (const QVariant& v : std::as_const(binds))
        q.addBindValue(v);
    if (q.exec()) {
        while (q.next()) {
            Row row;
            row.no = q.value(0).toString();
            // Sixteen characters cover a date with hours and minutes, so a stamp in the form
            // yyyy-MM-dd HH:mm:ss loses its seconds.
            row.date = q.value(1).toString().left(16);
            row.status = q.value(2).toString();
            row.fromBranchId = q.value(3).toInt();
            row.toBranchId = q.value(4).toInt();
            row.from = q.value(5).toString();
            row.to = q.value(6).toString();
            row.qty = q.value(7).toDouble();
            rows << row;
        }
    }

    const bool mayEdit = canDo(QStringLiteral("inventory"), QStringLiteral("edit"));
    const BranchContext& ctx = BranchContext::instance();
    m_history->setRowCount(0);
    m_history->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const Row& row = rows.at(r);
        auto* noCell = transferCell(row.no);
        // The column may shorten a long number in the middle, so the tooltip gives it in full.
        noCell->setToolTip(row.no);
        m_history->setItem(r, 0, noCell);
        m_history->setItem(r, 1, transferCell(row.date));
        m_history->setItem(r, 2, transferCell(row.from));
        m_history->setItem(r, 3, transferCell(row.to));
        m_history->setItem(r, 4, transferCell(fmtQty(row.qty), true));
        const StatusLook look = statusLook(row.status);
        auto* status = transferCell(look.text);
        QFont bold = status->font();
        bold.setBold(true);
        status->setFont(bold);
        status->setForeground(QColor(look.colour));
        m_history->setItem(r, 5, status);
        // Users without the edit permission still see the history, just without buttons.
        if (!mayEdit)
            continue;
        // The handlers below hold their own copy of the number, because the list of rows is gone
        // by the time a button is clicked.
        const QString number = row.no;
        const bool receivable = row.status == QLatin1String("InTransit")
                                || row.status == QLatin1String("PartiallyReceived");
        QPushButton* action = nullptr;
        // Receiving takes access to the destination branch and cancelling a draft takes access to
        // the source. Any other combination leaves the action cell empty.
        if (receivable && ctx.canAccessBranch(row.toBranchId)) {
            action = transferButton(QStringLiteral("Receive"), true, 28, m_history);
            connect(action, &QPushButton::clicked, this, [this, number] {
                // Both actions end in refresh(), which deletes the buttons of this table. Waiting
                // for the next turn of the event loop lets the click finish before its button goes
                // away.
                QTimer::singleShot(0, this, [this, number] { receiveTransfer(number); });
            });
        } else if (row.status == QLatin1String("Draft") && ctx.canAccessBranch(row.fromBranchId)) {
            action = transferButton(QStringLiteral("Cancel"), false, 28, m_history);
            connect(action, &QPushButton::clicked, this, [this, number] {
                QTimer::singleShot(0, this, [this, number] { cancelTransfer(number); });
            });
        }
        if (!action)
            continue;
        // The holder's margins keep the button clear of the cell's edges. The table owns the
        // holder, so clearing the rows deletes it together with its button.
        auto* holder = new QWidget(m_history);
        auto* layout = new QHBoxLayout(holder);
        layout->setContentsMargins(8, 0, 8, 0);
        layout->addWidget(action);
        m_history->setCellWidget(r, 6, holder);
    }
}

// Receives everything still open on a transfer. The permission is checked again because the button
// was drawn earlier, and an unknown transfer number ends the call without a message.
void BranchTransferWidget::receiveTransfer(const QString& transferNo)
{
    if (!requireModuleAction(this, QStringLiteral("inventory"), QStringLiteral("edit")))
        return;
    StockTransferService& service = StockTransferService::instance();
    if (service.getTransfer(transferNo).isEmpty())
        return;
    QList<QVariantMap> received;
    for (const QVariantMap& line : service.getTransferLines(transferNo)) {
        // What remains is the quantity sent less what has been received, damaged or found short.
        // With 10 sent, 4 received, 1 damaged and 1 short, 10 - 4 - 1 - 1 = 4 are received now.
        const double rest = line.value(QStringLiteral("qty")).toDouble()
                            - line.value(QStringLiteral("received_qty")).toDouble()
                            - line.value(QStringLiteral("damaged_qty")).toDouble()
                            - line.value(QStringLiteral("shortage_qty")).toDouble();
        // Lines already settled are left out. The remainder is booked entirely as received, with
        // nothing damaged or short.
        if (rest > 0)
            received << QVariantMap{{QStringLiteral("item_id"), line.value(QStringLiteral("item_id")).toInt()},
                                    {QStringLiteral("variant_id"), line.value(QStringLiteral("variant_id")).toInt()},
                                    {QStringLiteral("received_qty"), rest},
                                    {QStringLiteral("damaged_qty"), 0.0},
                                    {QStringLiteral("shortage_qty"), 0.0}};
    }
    // Nothing is left to receive, for example because it was received elsewhere after the table
    // was drawn, so the page is simply brought up to date.
    if (received.isEmpty()) {
        refresh();
        return;
    }
    if (Dialogs::question(this, QStringLiteral("Receive transfer"),
                          QStringLiteral("Receive all remaining items of %1 into the destination branch?")
                              .arg(transferNo),
                          QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    if (!service.receive(transferNo, received, QStringLiteral("User")))
        Dialogs::critical(this, kTransferTitle,
                          QStringLiteral("Could not receive this transfer.\n%1").arg(service.lastError()));
    // Runs after a failure too, so the table shows the state the transfer is in now.
    refresh();
}

// Reached from the Cancel button that reloadHistory() gives to drafts. It checks the permission
// again, asks for confirmation, and refreshes whether or not the service accepts the request.
void BranchTransferWidget::cancelTransfer(const QString& transferNo)
{
    if (!requireModuleAction(this, QStringLiteral("inventory"), QStringLiteral("edit")))
        return;
    if (Dialogs::question(this, QStringLiteral("Cancel transfer"), QStringLiteral("Cancel transfer %1?").arg(transferNo),
                          QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    StockTransferService& service = StockTransferService::instance();
    if (!service.cancel(transferNo, QString()))
        Dialogs::critical(this, kTransferTitle,
                          QStringLiteral("Could not cancel this transfer.\n%1").arg(service.lastError()));
    refresh();
}
