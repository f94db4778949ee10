// Models of a product in the form: the chips, the picker of the brand's models and the
// model stock and price table. The working copy is written only by the save.

#include "pages/inventory/itemwidget.h"

#include "data/databasemanager.h"
#include "ui/dialogs.h"
#include "ui/uistyle.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

// The chosen models are held as a working copy in two members that must agree: a list of ids,
// which gives the order, and a map from id to the row with name, stock and prices. The picker
// replaces both when accepted, a chip's button removes one id from both, and the stock table
// writes its figures into the map. The chips and the button text are drawn from these members, so
// a change to the selection is followed by a rebuild of the chips. Models are picked first,
// because the table has one line for each chosen id.
void ItemWidget::clearModelSelection()
{
    // The mark of an accepted edit is dropped with the rows it belongs to.
    m_modelStockEdited = false;
    m_selectedModelIds.clear();
    m_modelRows.clear();
    rebuildModelChips();
}

// Joins the names in the order of the id list. An id without a row would add an empty name, which
// is why list and map change together.
QString ItemWidget::selectedModelNames() const
{
    QStringList names;
    for (int id : m_selectedModelIds)
        names << m_modelRows.value(id).value(QStringLiteral("name")).toString();
    return names.join(QStringLiteral(", "));
}

// Draws the chips anew from the id list instead of patching them, then adapts the scroll area and
// the button text to the count.
void ItemWidget::rebuildModelChips()
{
    if (!modelChipHost)
        return;
    QLayout* lay = modelChipHost->layout();
    if (lay) {
        // The layout is emptied first because the loop adds a chip for each id, including those
        // already shown.
        UiStyle::clearLayout(lay, true);
        for (int id : std::as_const(m_selectedModelIds)) {
            auto* chip = new QFrame;
            chip->setObjectName(QStringLiteral("modelChip"));
            chip->setFixedHeight(26);
            chip->setStyleSheet(QStringLiteral("QFrame#modelChip { background:#DBEAFE; border:1px solid #BFDBFE; "
                                               "border-radius:13px; }"));
            auto* h = new QHBoxLayout(chip);
            h->setContentsMargins(10, 0, 4, 0);
            h->setSpacing(4);
            auto* name = new QLabel(m_modelRows.value(id).value(QStringLiteral("name")).toString());
            // Plain text keeps a model name that contains markup characters from being read as
            // HTML.
            name->setTextFormat(Qt::PlainText);
            name->setStyleSheet(QStringLiteral("color:#1E40AF; font-size:12px; font-weight:600; border:none; "
                                               "background:transparent;"));
            h->addWidget(name);
            auto* remove = new QToolButton;
            remove->setObjectName(QStringLiteral("modelChipRemove"));
            remove->setText(QStringLiteral("\u2715"));
            remove->setCursor(Qt::PointingHandCursor);
            remove->setFixedSize(18, 18);
            remove->setStyleSheet(QStringLiteral("QToolButton { border:none; background:transparent; color:#1E40AF; "
                                                 "font-size:11px; } QToolButton:hover { color:#DC2626; }"));
            h->addWidget(remove);
            // The id is captured by value, as the loop variable is gone when the click comes. The
            // list and the map lose the entry together.
            connect(remove, &QToolButton::clicked, this, [this, id] {
                m_selectedModelIds.removeAll(id);
                m_modelRows.remove(id);
                rebuildModelChips();
            });
            lay->addWidget(chip);
        }
    }
    // A QScrollArea places its widget inside a viewport, so the scroll area is the grandparent of
    // the chip host.
    QWidget* viewport = modelChipHost->parentWidget();
    if (auto* scroll = viewport ? qobject_cast<QScrollArea*>(viewport->parentWidget()) : nullptr) {
        scroll->setVisible(!m_selectedModelIds.isEmpty());
        // One or two models get the 40 pixel height, three or more get 72. With none the area is
        // hidden.
        scroll->setFixedHeight(m_selectedModelIds.size() > 2 ? 72 : 40);
    }
    modelChipHost->updateGeometry();
    if (btnPickModels)
        btnPickModels->setText(m_selectedModelIds.isEmpty()
                                   ? tr("Select Models  \u25BE")
                                   : tr("%1 model(s) selected  \u25BE").arg(m_selectedModelIds.size()));
}

// Works on check boxes in a local dialog and touches the members only after OK. The brand combo
// and the three price boxes must exist, as they are used without a check.
void ItemWidget::openModelPicker()
{
    // The combo's item data is the brand id. A missing value reads as 0 and leads to the message.
    const int brandId = comboBrand->currentData().toInt();
    if (brandId <= 0) {
        Dialogs::information(msgParent(), tr("Models"), tr("Select a Brand first."));
        return;
    }
    const QList<QVariantMap> models = DatabaseManager::instance().getBrandModels(brandId);
    if (models.isEmpty()) {
        Dialogs::information(msgParent(), tr("Models"),
                             tr("This brand has no models yet.\nAdd them from Item \u2192 Brands \u2192 Brand Models."));
        return;
    }
    // The dialog lives on the stack and owns its widgets through the layouts, so the list can
    // still be read after it closes and everything goes when the method returns.
    QDialog dialog(msgParent());
    dialog.setObjectName(QStringLiteral("modelPicker"));
    dialog.setWindowTitle(tr("Select Models"));
    dialog.resize(380, 480);
    auto* v = new QVBoxLayout(&dialog);
    auto* search = new QLineEdit;
    search->setObjectName(QStringLiteral("modelPickerSearch"));
    search->setPlaceholderText(tr("Search models..."));
    search->setClearButtonEnabled(true);
    v->addWidget(search);
    auto* list = new QListWidget;
    list->setObjectName(QStringLiteral("modelPickerList"));
    for (const QVariantMap& m : models) {
        auto* item = new QListWidgetItem(m.value(QStringLiteral("name")).toString(), list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        const int id = m.value(QStringLiteral("id")).toInt();
        // The id travels with the entry, so reading the choice back does not depend on names being
        // unique.
        item->setData(Qt::UserRole, id);
        item->setCheckState(m_selectedModelIds.contains(id) ? Qt::Checked : Qt::Unchecked);
    }
    v->addWidget(list, 1);
    auto* row = new QHBoxLayout;
    auto* all = new QPushButton(tr("Select All"));
    all->setObjectName(QStringLiteral("modelPickerAll"));
    auto* none = new QPushButton(tr("Clear All"));
    none->setObjectName(QStringLiteral("modelPickerNone"));
    row->addWidget(all);
    row->addWidget(none);
    row->addStretch();
    v->addLayout(row);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    v->addWidget(box);
    connect(box, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // The filter hides entries and does not remove them, so their check marks survive a search and
    // still count on OK.
    connect(search, &QLineEdit::textChanged, &dialog, [list](const QString& text) {
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setHidden(!text.isEmpty() && !list->item(i)->text().contains(text, Qt::CaseInsensitive));
    });
    // Checks only what the filter leaves on show. With 20 models of which 3 match the search, 3
    // get checked and the other 17 keep their state.
    connect(all, &QPushButton::clicked, &dialog, [list] {
        for (int i = 0; i < list->count(); ++i) {
            if (!list->item(i)->isHidden())
                list->item(i)->setCheckState(Qt::Checked);
        }
    });
    // Unlike Select All this also reaches hidden entries, so nothing stays checked out of sight.
    connect(none, &QPushButton::clicked, &dialog, [list] {
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setCheckState(Qt::Unchecked);
    });
    if (Dialogs::exec(&dialog) != QDialog::Accepted)
        return;
    // The new selection is collected aside, in the order of the dialog's list and not in the order
    // of clicking.
    QList<int> ids;
    QMap<int, QVariantMap> rows;
    for (int i = 0; i < list->count(); ++i) {
        const QListWidgetItem* item = list->item(i);
        if (item->checkState() != Qt::Checked)
            continue;
        const int id = item->data(Qt::UserRole).toInt();
        ids.append(id);
        // A model chosen before keeps its row, and with it any stock and prices already entered in
        // the table.
        if (m_modelRows.contains(id)) {
            rows.insert(id, m_modelRows.value(id));
        } else {
            // A newly chosen model starts with no stock and the prices now in the product form.
            // With a sale price of 500 there, its row starts at 500 and can be changed in the
            // table.
            rows.insert(id, QVariantMap{{QStringLiteral("model_id"), id},
                                        {QStringLiteral("name"), item->text()},
                                        {QStringLiteral("stock"), 0.0},
                                        {QStringLiteral("purchase_price"), spinPurchase->value()},
                                        {QStringLiteral("sale_price"), spinSale->value()},
                                        {QStringLiteral("wholesale_price"), spinWholesale->value()}});
        }
    }
    // The selection is replaced, not merged: a model that was unchecked, or that is not in this
    // brand's list, drops out with its row.
    m_selectedModelIds = ids;
    m_modelRows = rows;
    rebuildModelChips();
}

// Shows one line per chosen model and returns true only when the figures were taken into the
// working copy. With no model chosen, on Cancel, or when the total is too high, it returns false
// and the rows stay as they were. A new item skips the check against stored stock.
bool ItemWidget::editModelStockPrices(bool newItem)
{
    if (m_selectedModelIds.isEmpty()) {
        Dialogs::information(msgParent(), tr("Models"), tr("Select at least one model first."));
        return false;
    }
    QDialog dialog(msgParent());
    dialog.setObjectName(QStringLiteral("modelStockDialog"));
    dialog.setWindowTitle(tr("Model Stock & Prices"));
    dialog.setStyleSheet(QStringLiteral("QDialog { background:white; }"));
    const int n = int(m_selectedModelIds.size());
    // The height grows with the lines up to ten: 3 models give 46 * 3 + 150 = 288, and 10 or more
    // give 610. The 46 is the row height set below.
    dialog.resize(720, 46 * std::min(n, 10) + 150);
    auto* v = new QVBoxLayout(&dialog);
    v->setContentsMargins(16, 16, 16, 12);
    v->setSpacing(10);
    auto* table = new QTableWidget(n, 5);
    table->setObjectName(QStringLiteral("modelStockTable"));
    table->setHorizontalHeaderLabels({tr("Model"), tr("Stock"), tr("Purchase Price"), tr("Sale Price"), tr("Wholesale")});
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 1; c < 5; ++c) {
        table->horizontalHeader()->setSectionResizeMode(c, QHeaderView::Fixed);
        table->setColumnWidth(c, 112);
    }
    table->horizontalHeader()->setFixedHeight(38);
    table->verticalHeader()->setVisible(false);
    table->verticalHeader()->setDefaultSectionSize(46);
    table->setShowGrid(false);
    table->setAlternatingRowColors(true);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setFocusPolicy(Qt::StrongFocus);
    // The cells themselves are not edited; the figures are typed into spin boxes placed in them.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setStyleSheet(QStringLiteral(
        "QTableWidget { background:white; alternate-background-color:#F8FAFC; border:1px solid #E2E8F0; "
        "border-radius:8px; font-size:13px; color:#111827; } QTableWidget::item { padding-left:10px; "
        "border-bottom:1px solid #EEF2F7; } QHeaderView::section { background:#F1F5F9; color:#475569; "
        "font-size:12px; font-weight:600; border:none; border-bottom:1px solid #E2E8F0; padding:0 8px; }"));
    // Column c holds keys[c - 1], since column 0 is the name. The order must follow the header
    // labels, or figures would be stored under the wrong key.
    const char* keys[] = {"stock", "purchase_price", "sale_price", "wholesale_price"};
    const QString boxStyle = QStringLiteral(
        "QDoubleSpinBox { background:white; border:1px solid #D1D5DB; border-radius:6px; padding:0 8px; } "
        "QDoubleSpinBox:focus { border-color:#2563EB; } "
        "QDoubleSpinBox:disabled { background:#F1F5F9; color:#94A3B8; }");
    auto* total = new QLabel;
    total->setObjectName(QStringLiteral("modelStockTotal"));
    total->setStyleSheet(QStringLiteral("font-size:13px; font-weight:600; color:#334155;"));
    // The cell widget is a holder around the box, so the box is looked up as its child. The result
    // is used unchecked, which requires the cell to be filled already.
    auto boxAt = [table](int r, int c) { return table->cellWidget(r, c)->findChild<QDoubleSpinBox*>(); };
    auto sumStock = [table, boxAt] {
        double sum = 0;
        for (int r = 0; r < table->rowCount(); ++r)
            sum += boxAt(r, 1)->value();
        return sum;
    };
    auto updateTotal = [total, sumStock] {
        total->setText(QObject::tr("Total stock: %1").arg(QString::number(sumStock(), 'f', 2)));
    };
    for (int r = 0; r < n; ++r) {
        const QVariantMap rec = m_modelRows.value(m_selectedModelIds.at(r));
        auto* nameItem = new QTableWidgetItem(rec.value(QStringLiteral("name")).toString());
        nameItem->setFlags(nameItem->flags() & ~Qt::ItemIsEditable);
        table->setItem(r, 0, nameItem);
        for (int c = 1; c < 5; ++c) {
            // The holder supplies the margins: 46 pixels of row less 7 above and 7 below leave the
            // 32 of the box.
            auto* holder = new QWidget;
            auto* hl = new QHBoxLayout(holder);
            hl->setContentsMargins(6, 7, 6, 7);
            auto* box = new QDoubleSpinBox;
            // The range has to be set before the value, because a spin box cuts a value to its
            // range and the default maximum is 99.99.
            box->setRange(0, 999999999);
            box->setButtonSymbols(QAbstractSpinBox::NoButtons);
            box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            box->setFixedHeight(32);
            box->setStyleSheet(boxStyle);
            // The decimals also come before the value, which is rounded to them when set. Stock
            // uses 2, the prices use the money setting.
            box->setDecimals(c == 1 ? 2 : UiStyle::moneyDecimals());
            box->setValue(rec.value(QLatin1String(keys[c - 1])).toDouble());
            hl->addWidget(box);
            table->setCellWidget(r, c, holder);
            // Connected after setValue, so filling the table does not fire it. The total reads the
            // stock box of each row, and the later rows have none yet.
            if (c == 1)
                connect(box, &QDoubleSpinBox::valueChanged, &dialog, [updateTotal] { updateTotal(); });
        }
    }
    v->addWidget(table, 1);
    // The first total is set by hand, as no change signal was connected while the boxes were
    // filled.
    updateTotal();
    v->addWidget(total);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    v->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (Dialogs::exec(&dialog) != QDialog::Accepted)
        return false;
    // For an existing product the models only divide up stock it already has, so their total is
    // held against the stored figure, read afresh here.
    if (!newItem) {
        const double sum = sumStock();
        const double stock = DatabaseManager::instance().getItem(editingId, false).value(QStringLiteral("stock")).toDouble();
        // The small margin absorbs rounding of doubles: 0.1 + 0.2 comes out slightly above 0.3 and
        // must still fit a stock of 0.3. With a stock of 5, models of 2.5 and 2.5 pass, while 2.5
        // and 2.51 are refused.
        if (sum > stock + 0.0001) {
            Dialogs::warning(msgParent(), tr("Models"),
                             tr("Model stock total (%1) cannot be more than the product stock (%2).\nUse Purchase or "
                                "Stock Adjustment to add new stock.")
                                 .arg(QString::number(sum, 'f', 2), QString::number(stock, 'f', 2)));
            // Leaves before the rows are written. The dialog is closed by now, so the typed
            // figures are dropped and the next call starts from the former ones.
            return false;
        }
        m_modelStockEdited = true;
    }
    for (int r = 0; r < n; ++r) {
        const int id = m_selectedModelIds.at(r);
        // Starts from the present row so that the name and any other keys survive; only the id and
        // the four figures are set.
        QVariantMap rec = m_modelRows.value(id);
        rec.insert(QStringLiteral("model_id"), id);
        for (int c = 1; c < 5; ++c)
            rec.insert(QLatin1String(keys[c - 1]), boxAt(r, c)->value());
        m_modelRows.insert(id, rec);
    }
    return true;
}
