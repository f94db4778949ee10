/*
 * Lets the user keep a customer's own price per product, in a modal dialog with a search field
 * above a table of the prices already set. Typing starts a pause timer, its timeout queries
 * matching products into a completer, and picking one stores its id in m_selectedItemId and
 * proposes a price. Saving needs that id, so any further typing clears it. Adding and removing
 * write to the database at once, then rebuild the table from it, and the Close button has nothing
 * left to commit.
 */
#include "pages/parties/customerpricesdialog.h"

#include "data/databasemanager.h"
#include "data/parties/customerprices.h"
#include "pages/shared/listpagekit.h"
#include "ui/dialogs.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Holds the bare product name beside the id in Qt::UserRole, because the row's visible text also
// contains SKU and price.
constexpr int kNameRole = Qt::UserRole + 1;
// Upper limit on products fetched for one search, so a short query cannot flood the popup.
constexpr int kProductRows = 80;

// The # selectors match object names set in the constructor, so renaming a widget there silently
// drops its look. Equal minimum and maximum heights keep the text and price fields level.
const char* const kDialogStyle =
    "QDialog { background:#f1f5f9; }"
    "QFrame#card { background:#ffffff; border:1px solid #e2e8f0; border-radius:12px; }"
    "QFrame#infoCard { background:#eff6ff; border:1px solid #bfdbfe; border-radius:12px; }"
    "QLabel#fieldLabel { color:#64748b; font-size:11px; font-weight:700; }"
    "QLineEdit, QDoubleSpinBox { min-height:38px; max-height:38px; padding:0 10px; border:1px solid #cbd5e1; "
    "border-radius:8px; background:#ffffff; font-size:13px; }"
    "QLineEdit:focus, QDoubleSpinBox:focus { border:1px solid #2563eb; }"
    "QTableWidget { background:#ffffff; border:none; alternate-background-color:#f8fafc; font-size:13px; }"
    "QHeaderView::section { background:#f8fafc; color:#475569; font-weight:700; border:none; "
    "border-bottom:1px solid #e2e8f0; padding:8px; }";

// Fixed notation with two decimals, never an exponent: 1234.5 becomes "1234.50". No thousands
// separators are added.
QString fixed2(double v)
{
    return QString::number(v, 'f', 2);
}

// The tooltip repeats the text so that a value cut short by a narrow column can still be read. The
// table takes ownership once the item is placed with setItem.
QTableWidgetItem* priceCell(const QString& text, const QString& colour = QString(), bool bold = false)
{
    auto* item = new QTableWidgetItem(text);
    item->setToolTip(text);
    if (!colour.isEmpty())
        item->setForeground(QColor(colour));
    if (bold) {
        QFont font = item->font();
        font.setBold(true);
        item->setFont(font);
    }
    return item;
}

} // namespace

// Builds the widgets first, then connects them, and loads the prices last, because reloadPrices
// uses the table, the empty label and the counter.
CustomerPricesDialog::CustomerPricesDialog(const QString& customerId, const QString& customerName, QWidget* parent)
    : QDialog(parent)
    , m_customerId(customerId)
{
    setObjectName(QStringLiteral("customerPricesDialog"));
    setWindowTitle(QStringLiteral("Special Product Prices - ") + customerName);
    setModal(true);
    setMinimumSize(820, 560);
    resize(900, 600);
    setStyleSheet(QLatin1String(kDialogStyle));

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(20, 18, 20, 18);
    lay->setSpacing(14);

    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    auto* title = new QLabel(QStringLiteral("Special Product Prices"), this);
    title->setStyleSheet(QStringLiteral("font-size:20px; font-weight:800; color:#0f172a;"));
    auto* subtitle = new QLabel(QStringLiteral("Set custom prices for individual products for this customer"), this);
    subtitle->setStyleSheet(QStringLiteral("font-size:12px; color:#64748b;"));
    titles->addWidget(title);
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    auto* badge = new QLabel(customerName, this);
    badge->setObjectName(QStringLiteral("customerBadge"));
    // Plain text keeps a customer name that contains something like <b> from being rendered as
    // markup.
    badge->setTextFormat(Qt::PlainText);
    badge->setStyleSheet(QStringLiteral("background:#2563eb; color:#ffffff; font-size:13px; font-weight:700; "
                                        "border-radius:14px; padding:6px 16px;"));
    header->addWidget(badge, 0, Qt::AlignVCenter);
    lay->addLayout(header);

    auto* infoCard = new QFrame(this);
    infoCard->setObjectName(QStringLiteral("infoCard"));
    auto* infoLay = new QVBoxLayout(infoCard);
    infoLay->setContentsMargins(14, 10, 14, 10);
    auto* info = new QLabel(QStringLiteral("When this customer is selected in POS or Sales, these prices are applied "
                                           "automatically and take priority over Wholesale / Retail prices."),
                            infoCard);
    info->setWordWrap(true);
    info->setStyleSheet(QStringLiteral("color:#1e40af; font-size:12px;"));
    infoLay->addWidget(info);
    lay->addWidget(infoCard);

    auto* entry = new QFrame(this);
    entry->setObjectName(QStringLiteral("card"));
    auto* grid = new QGridLayout(entry);
    grid->setContentsMargins(16, 14, 16, 16);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(6);
    auto caption = [entry](const QString& text) {
        auto* label = new QLabel(text, entry);
        label->setObjectName(QStringLiteral("fieldLabel"));
        return label;
    };
    grid->addWidget(caption(QStringLiteral("PRODUCT")), 0, 0);
    grid->addWidget(caption(QStringLiteral("SPECIAL PRICE")), 0, 1);
    m_search = new QLineEdit(entry);
    m_search->setObjectName(QStringLiteral("priceProductSearch"));
    m_search->setPlaceholderText(QStringLiteral("Type name, SKU or barcode, then pick a product..."));
    m_search->setClearButtonEnabled(true);
    m_search->setMinimumWidth(320);
    m_price = new QDoubleSpinBox(entry);
    m_price->setObjectName(QStringLiteral("specialPrice"));
    // The lower bound keeps negative prices out; zero can be entered and is a valid special price.
    m_price->setRange(0, 999999999);
    m_price->setDecimals(2);
    UiStyle::applyMoneySpin(m_price);
    m_price->setGroupSeparatorShown(true);
    m_price->setButtonSymbols(QAbstractSpinBox::NoButtons);
    m_price->setMinimumWidth(130);
    m_btnSave = new QPushButton(QStringLiteral("+  Add / Update"), entry);
    m_btnSave->setObjectName(QStringLiteral("btnPrimary"));
    m_btnSave->setMinimumHeight(38);
    m_btnSave->setCursor(Qt::PointingHandCursor);
    m_btnSave->setStyleSheet(QStringLiteral("QPushButton { background:#2563eb; color:#ffffff; font-weight:700; "
                                            "border:none; border-radius:8px; padding:0 18px; }"
                                            "QPushButton:hover { background:#1d4ed8; }"
                                            "QPushButton:disabled { background:#93c5fd; }"));
    // Ties the button to the edit right on customers; savePrice asks for the same right again at
    // the click.
    gateWidget(m_btnSave, QStringLiteral("customers"), QStringLiteral("edit"));
    grid->addWidget(m_search, 1, 0);
    grid->addWidget(m_price, 1, 1);
    grid->addWidget(m_btnSave, 1, 2);
    grid->setColumnStretch(0, 5);
    grid->setColumnStretch(1, 1);
    lay->addWidget(entry);

    auto* tableCard = new QFrame(this);
    tableCard->setObjectName(QStringLiteral("card"));
    // Table and empty label share one place, one visible at a time. reloadPrices casts the layout
    // of the table's parent back to QStackedLayout, so the table must stay a direct child of this
    // card and the card must keep this layout type.
    auto* stacked = new QStackedLayout(tableCard);
    stacked->setContentsMargins(1, 1, 1, 1);
    stacked->setSpacing(0);
    m_table = new QTableWidget(0, 6, tableCard);
    m_table->setObjectName(QStringLiteral("specialPriceTable"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("SL"), QStringLiteral("Product"), QStringLiteral("SKU"),
                                        QStringLiteral("Special Price"), QStringLiteral("Retail / Wholesale"),
                                        QStringLiteral("Action")});
    QHeaderView* h = m_table->horizontalHeader();
    h->setSectionResizeMode(0, QHeaderView::Fixed);
    m_table->setColumnWidth(0, 50);
    // The product name takes the spare width, while the number and action columns stay fixed and
    // the middle three fit their contents.
    h->setSectionResizeMode(1, QHeaderView::Stretch);
    for (int c = 2; c <= 4; ++c)
        h->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    h->setSectionResizeMode(5, QHeaderView::Fixed);
    m_table->setColumnWidth(5, 110);
    h->setStretchLastSection(false);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setShowGrid(false);
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->verticalHeader()->setVisible(false);
    m_table->setAlternatingRowColors(true);
    m_empty = new QLabel(QStringLiteral("No special prices yet\nPick a product above and click \"Add / Update\" to "
                                        "create one."),
                         tableCard);
    m_empty->setObjectName(QStringLiteral("specialPriceEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setStyleSheet(QStringLiteral("color:#94a3b8; font-size:13px; padding:40px;"));
    stacked->addWidget(m_table);
    stacked->addWidget(m_empty);
    lay->addWidget(tableCard, 1);

    auto* footer = new QHBoxLayout;
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("specialPriceCount"));
    m_count->setStyleSheet(QStringLiteral("color:#64748b; font-size:12px; font-weight:600;"));
    auto* btnClose = new QPushButton(QStringLiteral("Close"), this);
    btnClose->setMinimumHeight(38);
    btnClose->setMinimumWidth(100);
    footer->addWidget(m_count);
    footer->addStretch();
    footer->addWidget(btnClose);
    lay->addLayout(footer);

    m_productModel = new QStandardItemModel(this);
    m_completer = new QCompleter(m_productModel, this);
    // The database has already done the matching. The completer's own filter compares the row text
    // with what was typed, and would hide a product found by its SKU or barcode, since its row
    // begins with the name.
    m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    m_completer->setCaseSensitivity(Qt::CaseInsensitive);
    m_completer->setMaxVisibleItems(8);
    m_search->setCompleter(m_completer);
    // Restarted by each edit that leaves some text, so the query waits for a break in the typing
    // instead of running for every letter.
    m_searchPause = ListPageKit::searchPause(this);

    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_btnSave, &QPushButton::clicked, this, &CustomerPricesDialog::savePrice);
    connect(m_searchPause, &QTimer::timeout, this, &CustomerPricesDialog::reloadProducts);
    // Only the user's own typing drops the pick; the text the program writes does not.
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString& text) {
        // Without this, a price could be saved to the product picked earlier while the field
        // already shows other text.
        m_selectedItemId = 0;
        if (text.trimmed().isEmpty()) {
            // An emptied field needs no search, so the pending one is cancelled and the proposed
            // price goes too.
            m_searchPause->stop();
            m_price->setValue(0);
            return;
        }
        m_searchPause->start();
    });
    // The signal also exists with a string argument; the index version is needed because the
    // product id is stored in the row's data, not in its text.
    connect(m_completer, qOverload<const QModelIndex&>(&QCompleter::activated), this,
            &CustomerPricesDialog::pickProduct);

    reloadPrices();
}

// Rebuilds the whole table from the database, on opening and after each successful save or
// removal, so the numbering, the count and the empty message stay in step with what is stored.
void CustomerPricesDialog::reloadPrices()
{
    const QList<QVariantMap> rows = CustomerPrices::getCustomerProductPrices(m_customerId);
    auto* stacked = static_cast<QStackedLayout*>(m_table->parentWidget()->layout());
    // The cast gives both branches of the conditional a common type, as a label pointer and a
    // table pointer have none that the compiler would choose.
    stacked->setCurrentWidget(rows.isEmpty() ? static_cast<QWidget*>(m_empty) : m_table);
    // One row reads "1 special price"; zero and all other counts take the plural s.
    m_count->setText(QStringLiteral("%1 special price%2")
                         .arg(rows.size())
                         .arg(rows.size() == 1 ? QString() : QStringLiteral("s")));
    // Dropping to zero first discards the old items and Remove buttons, whose handlers hold the
    // item ids of the previous listing.
    m_table->setRowCount(0);
    m_table->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const QVariantMap& row = rows.at(r);
        const int itemId = row.value(QStringLiteral("item_id")).toInt();
        auto* sl = priceCell(QString::number(r + 1), QStringLiteral("#64748b"));
        sl->setTextAlignment(Qt::AlignCenter);
        m_table->setItem(r, 0, sl);
        m_table->setItem(r, 1, priceCell(row.value(QStringLiteral("item_name")).toString(), QString(), true));
        m_table->setItem(r, 2, priceCell(row.value(QStringLiteral("sku")).toString(), QStringLiteral("#64748b")));
        auto* price = priceCell(QStringLiteral("৳ ") + fixed2(row.value(QStringLiteral("price")).toDouble()),
                               QStringLiteral("#047857"), true);
        price->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        price->setData(Qt::UserRole, itemId);
        m_table->setItem(r, 3, price);
        // The regular prices stand beside the special one for comparison; they are display only
        // and cannot be edited here.
        m_table->setItem(r, 4,
                         priceCell(QStringLiteral("Retail ৳%1  ·  Wholesale ৳%2")
                                      .arg(fixed2(row.value(QStringLiteral("sale_price")).toDouble()),
                                           fixed2(row.value(QStringLiteral("wholesale_price")).toDouble())),
                                  QStringLiteral("#64748b")));
        // The holder gives the button margins inside the cell, which a button set directly as the
        // cell widget would not have. The table owns the holder, and the holder owns the button.
        auto* holder = new QWidget(m_table);
        auto* holderLay = new QHBoxLayout(holder);
        holderLay->setContentsMargins(8, 4, 8, 4);
        auto* remove = new QPushButton(QStringLiteral("Remove"), holder);
        remove->setObjectName(QStringLiteral("removeSpecialPrice"));
        remove->setCursor(Qt::PointingHandCursor);
        remove->setStyleSheet(QStringLiteral("QPushButton { background:#fef2f2; color:#dc2626; border:1px solid #fecaca; "
                                             "border-radius:7px; font-size:12px; font-weight:700; padding:4px 12px; }"
                                             "QPushButton:hover { background:#fee2e2; }"
                                             "QPushButton:disabled { color:#fca5a5; }"));
        gateWidget(remove, QStringLiteral("customers"), QStringLiteral("edit"));
        holderLay->addWidget(remove);
        m_table->setCellWidget(r, 5, holder);
        // Bound to the item id and not the row number, which would point at a different product
        // once the rows shift.
        connect(remove, &QPushButton::clicked, this, [this, itemId] { removePrice(itemId); });
        // Leaves room for the button and the holder's margins of 4 above and below.
        m_table->setRowHeight(r, 44);
    }
}

// Runs when the typing pause ends: replaces the completer's rows with the products matching the
// current text and opens the popup. The timer is stopped first so that one pause leads to one
// search.
void CustomerPricesDialog::reloadProducts()
{
    m_searchPause->stop();
    m_productModel->clear();
    const QString query = m_search->text().trimmed();
    // Returns with the model already cleared, so a field holding only spaces offers no rows from
    // an earlier search.
    if (query.isEmpty())
        return;
    const QList<QVariantMap> items =
        DatabaseManager::instance().getAllItems(query, 0, 0, false, QString(), 0, 1, -1, kProductRows, false);
    for (const QVariantMap& it : items) {
        const QString name = it.value(QStringLiteral("name")).toString();
        // The three values are passed in one arg call, which replaces all places in a single pass;
        // with chained calls, a product name containing "%2" would be taken for a placeholder.
        auto* row = new QStandardItem(QStringLiteral("%1   |   %2   |   Retail %3")
                                          .arg(name, it.value(QStringLiteral("sku")).toString(),
                                               fixed2(it.value(QStringLiteral("sale_price")).toDouble())));
        // The id is what pickProduct reads back from the chosen row, and the name is what it
        // writes into the field.
        row->setData(it.value(QStringLiteral("id")).toInt(), Qt::UserRole);
        row->setData(name, kNameRole);
        row->setEditable(false);
        m_productModel->appendRow(row);
    }
    if (items.isEmpty()) {
        auto* none = new QStandardItem(QStringLiteral("No products found"));
        // Marks the row as no product twice over: without flags it cannot be selected, and
        // pickProduct turns away an id of 0.
        none->setData(0, Qt::UserRole);
        none->setFlags(Qt::NoItemFlags);
        m_productModel->appendRow(none);
    }
    // Opened by hand because the rows arrive after the keystroke that asked for them, when the
    // completer has already reacted to the typing.
    m_completer->complete();
}

// Turns the chosen row into the current pick: remembers the id, puts the plain name in the field,
// and proposes a price ready to be overtyped.
void CustomerPricesDialog::pickProduct(const QModelIndex& index)
{
    const int id = index.data(Qt::UserRole).toInt();
    if (id <= 0)
        return;
    m_selectedItemId = id;
    const QString name = index.data(kNameRole).toString();
    // The completer writes its own row text into the field after this signal; the name
    // replaces it on the next turn of the event loop.
    QPointer<QLineEdit> search(m_search);
    // setText does not emit textEdited, so writing the name leaves the id just stored in place.
    // The guarded pointer covers the field being gone by the time the call runs.
    QTimer::singleShot(0, this, [search, name] {
        if (search)
            search->setText(name);
    });
    DatabaseManager& db = DatabaseManager::instance();
    const double own = db.getCustomerProductPrice(m_customerId, id);
    // A negative answer is taken as no special price yet, so the product's sale price is proposed:
    // -1 with a sale price of 250 gives 250. An existing special price of 0 is kept as 0, which is
    // why the test is >= 0 and not > 0.
    m_price->setValue(own >= 0 ? own : db.getItem(id).value(QStringLiteral("sale_price")).toDouble());
    m_price->setFocus();
    // Selecting the figure lets the first digit typed replace it.
    m_price->selectAll();
}

// Checks the right, then the pick, then writes. Each refusal returns before the fields are reset,
// so the user's entry stays as it was for another try.
void CustomerPricesDialog::savePrice()
{
    if (!requireModuleAction(this, QStringLiteral("customers"), QStringLiteral("edit")))
        return;
    // Text alone is not enough: even a product name typed in full has no id until a row is picked
    // from the list.
    if (m_selectedItemId <= 0) {
        Dialogs::warning(this, QStringLiteral("Product"),
                         QStringLiteral("Please search and select a product from the list first."));
        m_search->setFocus();
        return;
    }
    DatabaseManager& db = DatabaseManager::instance();
    // Cleared beforehand so that a message read after a failure belongs to this attempt and not to
    // an earlier operation. If none was set, the general text is shown.
    db.setLastError(QString());
    if (!CustomerPrices::setCustomerProductPrice(m_customerId, m_selectedItemId, m_price->value(), QString())) {
        const QString err = db.lastError();
        Dialogs::warning(this, QStringLiteral("Error"), err.isEmpty() ? QStringLiteral("Could not save price.") : err);
        return;
    }
    reloadPrices();
    // Reset by hand because clear() does not emit textEdited, so the handler that drops the pick,
    // stops the timer and zeroes the price does not run. Focus returns to the search for the next
    // product.
    m_selectedItemId = 0;
    m_searchPause->stop();
    m_search->clear();
    m_price->setValue(0);
    m_search->setFocus();
}

// Works on the id held by the row's button, without asking for confirmation. The entry fields and
// the current pick are left alone, so a price being typed survives the removal of another.
void CustomerPricesDialog::removePrice(int itemId)
{
    if (!requireModuleAction(this, QStringLiteral("customers"), QStringLiteral("edit")))
        return;
    DatabaseManager& db = DatabaseManager::instance();
    // Same order as in savePrice: the old error is cleared before the call, so the one reported is
    // its own. On failure the table is not reloaded and the row stays.
    db.setLastError(QString());
    if (!CustomerPrices::removeCustomerProductPrice(m_customerId, itemId)) {
        const QString err = db.lastError();
        Dialogs::warning(this, QStringLiteral("Error"), err.isEmpty() ? QStringLiteral("Could not remove price.") : err);
        return;
    }
    reloadPrices();
}
