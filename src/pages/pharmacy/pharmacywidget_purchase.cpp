// The workspace's "Purchase" tab: a supplier's delivery entered batch by batch in any of the
// medicine's verified units, converted to its base unit, and posted in one go.

#include "pages/pharmacy/pharmacywidget.h"
#include "ui/combokeys.h"

#include "data/databasemanager.h"
#include "pages/pharmacy/pharmacyentryunits.h"
#include "pages/pharmacy/pharmacytablekit.h"
#include "pharmacy/pharmacycatalog.h"
#include "ui/dialogs.h"
#include "ui/permissionguard.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

using PharmacyTableKit::btn;
using PharmacyTableKit::fill;
using PharmacyTableKit::fmt;
using PharmacyTableKit::makeTable;

namespace {

constexpr double kPurchaseMax = 1000000000;
constexpr int kPurchaseSearchLimit = 40;

// Makes a box for amounts and quantities from 0 upwards, so neither can be entered as negative.
// The range must be raised explicitly because a QDoubleSpinBox otherwise ends at 99.99. The parent
// owns the box.
QDoubleSpinBox* purchaseNumber(QWidget* parent, const char* name)
{
    auto* box = new QDoubleSpinBox(parent);
    box->setRange(0, kPurchaseMax);
    box->setDecimals(2);
    box->setValue(0);
    box->setObjectName(QLatin1String(name));
    return box;
}

// Refills `combo` from `rows`, keeping the entry whose data was current.
void refillKeeping(QComboBox* combo, const QString& firstText, const QVariant& firstData,
                   const QList<QVariantMap>& rows, const QString& textKey, const QString& dataKey)
{
    // Taken before clear(), which would lose it. An empty combo gives an invalid value and then
    // falls back to the first entry.
    const QVariant kept = combo->currentData();
    // Keeps listeners from seeing the intermediate states while the list is emptied and refilled.
    const QSignalBlocker block(combo);
    combo->clear();
    combo->addItem(firstText, firstData);
    for (const QVariantMap& r : rows)
        combo->addItem(r.value(textKey).toString(), r.value(dataKey));
    // The first entry is the neutral choice at position 0, so the kept one counts as found from
    // position 1 on. If supplier 7 was chosen and is still in the rows it stays chosen; if it has
    // gone, the box returns to the neutral entry.
    const int at = kept.isValid() ? combo->findData(kept) : -1;
    combo->setCurrentIndex(at > 0 ? at : 0);
}

} // namespace

// Builds the entry form of the tab. Lines gather in m_purchLines through the add dialog, the table
// is redrawn from that list, and nothing is posted until Save Purchase hands the whole list over.
QWidget* PharmacyWidget::buildPurchase()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(tr("Supplier"), page));
    m_supplier = new QComboBox(page);
    m_supplier->setObjectName(QStringLiteral("purchSupplier"));
    m_supplier->setMinimumWidth(240);
    // The empty string as data is what purchaseSave recognises as a purchase without a supplier;
    // the visible text is never used for that test.
    m_supplier->addItem(tr("— no supplier —"), QString());
    top->addWidget(m_supplier);
    m_invoiceNo = new QLineEdit(page);
    m_invoiceNo->setObjectName(QStringLiteral("purchInvoice"));
    m_invoiceNo->setPlaceholderText(tr("Supplier invoice no"));
    top->addWidget(m_invoiceNo);
    top->addStretch();
    QPushButton* add = btn(tr("+ Add Medicine Line"), page);
    QPushButton* remove = btn(tr("Remove Line"), page);
    top->addWidget(add);
    top->addWidget(remove);
    layout->addLayout(top);

    m_purchTable = makeTable();
    m_purchTable->setObjectName(QStringLiteral("purchTable"));
    layout->addWidget(m_purchTable, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(tr("Discount"), page));
    m_purchDiscount = purchaseNumber(page, "purchDiscount");
    bottom->addWidget(m_purchDiscount);
    bottom->addWidget(new QLabel(tr("Paid"), page));
    m_purchPaid = purchaseNumber(page, "purchPaid");
    bottom->addWidget(m_purchPaid);
    // A paid purchase needs the account the money leaves.
    m_purchAccount = new QComboBox(page);
    m_purchAccount->setObjectName(QStringLiteral("purchAccount"));
    // Data 0 marks that no account is chosen, the same value purchaseSave sends for an unpaid
    // purchase.
    m_purchAccount->addItem(tr("Select payment account"), 0);
    bottom->addWidget(m_purchAccount);
    bottom->addStretch();
    m_purchTotal = new QLabel(page);
    m_purchTotal->setObjectName(QStringLiteral("purchTotal"));
    bottom->addWidget(m_purchTotal);
    QPushButton* save = btn(tr("Save Purchase"), page);
    save->setStyleSheet(QStringLiteral("font-weight:bold;padding:8px 20px"));
    bottom->addWidget(save);
    layout->addLayout(bottom);

    connect(add, &QPushButton::clicked, this, &PharmacyWidget::purchaseAddLine);
    connect(remove, &QPushButton::clicked, this, &PharmacyWidget::purchaseRemoveLine);
    connect(save, &QPushButton::clicked, this, &PharmacyWidget::purchaseSave);
    // Loading waits for the next pass of the event loop and for a successful initialize. If that
    // fails, both boxes keep just their neutral entry. The context object cancels the call when
    // the widget is destroyed first.
    QTimer::singleShot(0, this, [this] {
        if (Pharmacy::PharmacyService::instance().initialize())
            purchaseReloadLists();
    });
    return page;
}

// Can be called again at any time: refillKeeping holds on to the chosen supplier and account as
// long as they are still listed.
void PharmacyWidget::purchaseReloadLists()
{
    DatabaseManager& dm = DatabaseManager::instance();
    refillKeeping(m_supplier, tr("— no supplier —"), QString(), dm.getAllSuppliers(QString(), -1, 0),
                  QStringLiteral("name"), QStringLiteral("supplier_id"));
    refillKeeping(m_purchAccount, tr("Select payment account"), 0, dm.getOpenPaymentAccounts(), QStringLiteral("name"),
                  QStringLiteral("id"));
}

void PharmacyWidget::purchaseRemoveLine()
{
    const int row = m_purchTable->currentRow();
    // The table row doubles as the index into m_purchLines, which holds because purchaseRedraw
    // writes one row per line in list order. An empty table or no selection gives -1 and is
    // ignored.
    if (row < 0 || row >= m_purchLines.size())
        return;
    m_purchLines.removeAt(row);
    purchaseRedraw();
}

// Collects one batch of one medicine and appends it to m_purchLines in base units. The search
// fills the medicine box, and a change of medicine fills the units, generic and maker, so those
// three follow the selection without a separate step. Cancelling leaves the list untouched.
void PharmacyWidget::purchaseAddLine()
{
    const QSqlDatabase db = Pharmacy::PharmacyService::instance().db();
    QDialog dlg(this);
    dlg.setObjectName(QStringLiteral("purchaseLineDialog"));
    dlg.setWindowTitle(tr("Purchase line"));
    // The rows scroll inside the dialog; OK and Cancel stay in view below them.
    QVBoxLayout* outer = nullptr;
    QFormLayout* form = PharmacyTableKit::scrollingForm(&dlg, &outer);
    auto* search = new QLineEdit(&dlg);
    search->setObjectName(QStringLiteral("plSearch"));
    auto* medicine = new QComboBox(&dlg);
    medicine->setObjectName(QStringLiteral("plMedicine"));
    medicine->setMinimumWidth(320);
    auto* generic = new QLabel(&dlg);
    generic->setObjectName(QStringLiteral("plGeneric"));
    auto* maker = new QLabel(&dlg);
    maker->setObjectName(QStringLiteral("plManufacturer"));
    // These names are data, so they are shown literally; a QLabel would otherwise guess whether
    // the text is rich text.
    for (QLabel* l : {generic, maker})
        l->setTextFormat(Qt::PlainText);
    auto* batch = new QLineEdit(&dlg);
    batch->setObjectName(QStringLiteral("plBatch"));
    auto* mfg = new QLineEdit(&dlg);
    mfg->setObjectName(QStringLiteral("plMfg"));
    mfg->setPlaceholderText(tr("YYYY-MM-DD / MM/YYYY"));
    auto* expiry = new QLineEdit(&dlg);
    expiry->setObjectName(QStringLiteral("plExpiry"));
    expiry->setPlaceholderText(tr("MM/YYYY or YYYY-MM-DD"));
    auto* unit = new QComboBox(&dlg);
    unit->setObjectName(QStringLiteral("plUnit"));
    QDoubleSpinBox* qty = purchaseNumber(&dlg, "plQty");
    QDoubleSpinBox* free = purchaseNumber(&dlg, "plFree");
    QDoubleSpinBox* rate = purchaseNumber(&dlg, "plRate");
    QDoubleSpinBox* discount = purchaseNumber(&dlg, "plDiscount");
    QDoubleSpinBox* mrp = purchaseNumber(&dlg, "plMrp");
    form->addRow(tr("Search medicine"), search);
    form->addRow(tr("Medicine"), medicine);
    form->addRow(tr("Generic"), generic);
    form->addRow(tr("Manufacturer"), maker);
    form->addRow(tr("Batch number *"), batch);
    form->addRow(tr("Manufacturing date"), mfg);
    form->addRow(tr("Expiry date *"), expiry);
    form->addRow(tr("Quantity unit"), unit);
    form->addRow(tr("Quantity"), qty);
    form->addRow(tr("Free quantity (same unit)"), free);
    form->addRow(tr("Purchase rate per selected unit"), rate);
    form->addRow(tr("Trade discount (total)"), discount);
    form->addRow(tr("MRP per selected unit"), mrp);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    outer->addWidget(box);
    dlg.resize(580, 600);
    connect(box, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);

    // The catalogue match costs a sellable sum per hit: it runs after a pause in the typing
    // (and at once on Return).
    QTimer* pause = ListPageKit::searchPause(&dlg);
    // The lambda copies the pointers and the database handle, so it stays valid after this
    // statement; the widgets belong to the dialog, which outlives the connections made to it.
    const auto runSearch = [=] {
        // Return can come while the countdown is still running. Stopping it here prevents a second
        // identical search that would also reset the medicine just chosen.
        pause->stop();
        // Emptying and refilling the box drives the rest of the form: the first entry added to an
        // empty combo becomes current and emits the index change handled below.
        medicine->clear();
        for (const QVariantMap& m : Pharmacy::MedicineCatalog(db).search(search->text(), 0, kPurchaseSearchLimit))
            medicine->addItem(QStringLiteral("%1 %2 — %3")
                                  .arg(m.value(QStringLiteral("name")).toString(),
                                       m.value(QStringLiteral("strength")).toString(),
                                       m.value(QStringLiteral("generic_name")).toString()),
                              m.value(QStringLiteral("item_id")));
        // With no hit there is no new selection to update the details, so they are cleared here.
        // Otherwise the unit and names of the previous medicine could remain beside an empty box.
        if (medicine->count() == 0) {
            unit->clear();
            generic->clear();
            maker->clear();
        }
    };
    connect(search, &QLineEdit::textChanged, pause, qOverload<>(&QTimer::start));
    connect(pause, &QTimer::timeout, &dlg, runSearch);
    connect(search, &QLineEdit::returnPressed, &dlg, runSearch);
    // Runs for a choice made by the user and for those made by the search. With no current entry
    // the id reads as 0, the catalogue is not asked, and the empty map blanks both labels.
    connect(medicine, &QComboBox::currentIndexChanged, &dlg, [=] {
        const int itemId = medicine->currentData().toInt();
        PharmacyEntryUnits::populateEntryUnits(unit, itemId);
        const QVariantMap m = itemId > 0 ? Pharmacy::MedicineCatalog(db).load(itemId) : QVariantMap();
        generic->setText(m.value(QStringLiteral("generic_name")).toString());
        maker->setText(m.value(QStringLiteral("manufacturer_name")).toString());
    });

    if (Dialogs::exec(&dlg) != QDialog::Accepted)
        return;
    const int itemId = medicine->currentData().toInt();
    // Accepting the dialog with no medicine selected adds nothing.
    if (itemId <= 0)
        return;
    const double factor = PharmacyEntryUnits::selectedUnitRate(unit);
    // Must come before the conversions below, two of which divide by this factor.
    if (factor <= 0) {
        error(tr("This medicine has no valid active unit. Set its primary unit first."));
        return;
    }
    Pharmacy::PurchaseLineIn line;
    line.itemId = itemId;
    line.batchNo = batch->text();
    line.mfgDate = mfg->text();
    line.expiryDate = expiry->text();
    // Quantities are multiplied by the factor and prices divided by it. Five packs of 10 plus one
    // free pack at a rate of 80.00 and an MRP of 100.00 become quantity 50, free quantity 10, rate
    // 8.00 and MRP 10.00 per base unit.
    line.qty = qty->value() * factor;
    line.freeQty = free->value() * factor;
    line.rate = rate->value() / factor;
    // Not converted, because it is an amount for the whole line and does not depend on the unit
    // chosen.
    line.tradeDiscount = discount->value();
    line.mrp = mrp->value() / factor;
    // The unit as the medicine names it, not as Bangla shows it.
    line.entryUnit = ComboKeys::english(unit->currentText());
    // The quantity as typed is kept beside the converted one so that the table can show both, for
    // example 5 packs in Entered and 50 in the units column. It leaves out the free quantity.
    line.entryQty = qty->value();
    m_purchLines << line;
    purchaseRedraw();
}

// Rebuilds the table and the total from m_purchLines. It has to follow each change of the list, as
// the remove button depends on matching row numbers.
void PharmacyWidget::purchaseRedraw()
{
    DatabaseManager& dm = DatabaseManager::instance();
    QList<QVariantMap> rows;
    double sum = 0;
    for (const Pharmacy::PurchaseLineIn& l : std::as_const(m_purchLines)) {
        // Free goods add nothing to the amount, and the trade discount is taken off once per line:
        // 50 units at 8.00 less 20.00 make 380.00. The free quantity enters the effective cost
        // instead, which is passed both quantities.
        const double total = l.rate * l.qty - l.tradeDiscount;
        sum += total;
        rows << QVariantMap{
            {QStringLiteral("name"), dm.getItem(l.itemId, false).value(QStringLiteral("name"))},
            {QStringLiteral("batch"), l.batchNo},
            {QStringLiteral("exp"), l.expiryDate},
            {QStringLiteral("entry"), QStringLiteral("%1 %2").arg(fmt(l.entryQty), l.entryUnit)},
            {QStringLiteral("qty"), l.qty},
            {QStringLiteral("free"), l.freeQty},
            {QStringLiteral("rate"), l.rate},
            {QStringLiteral("disc"), l.tradeDiscount},
            {QStringLiteral("eff"), Pharmacy::StockEngine::effectiveUnitCost(l.qty, l.freeQty, l.rate, l.tradeDiscount)},
            {QStringLiteral("mrp"), l.mrp},
            {QStringLiteral("total"), total}};
    }
    // Headings and keys are two parallel lists of eleven entries, and the keys must also match the
    // names used in the row maps above. The last argument is empty because rows are identified by
    // position here, not by an id.
    fill(m_purchTable,
         {tr("Medicine"), tr("Batch"), tr("Expiry"), tr("Entered"), tr("Qty (units)"), tr("Free (units)"), tr("Rate/unit"),
          tr("Trade Disc."), tr("Effective cost"), tr("MRP"), tr("Line total")},
         {QStringLiteral("name"), QStringLiteral("batch"), QStringLiteral("exp"), QStringLiteral("entry"),
          QStringLiteral("qty"), QStringLiteral("free"), QStringLiteral("rate"), QStringLiteral("disc"),
          QStringLiteral("eff"), QStringLiteral("mrp"), QStringLiteral("total")},
         rows, QString());
    // The discount taken off here is the one for the whole purchase, on top of the trade discounts
    // already inside each line total. Lines of 380.00 and a discount of 10.00 show 370.00.
    m_purchTotal->setText(tr("<b>Total: %1</b>").arg(QString::number(sum - m_purchDiscount->value(), 'f', 2)));
}

// Hands the collected lines to the service as one purchase. The form is cleared only after the
// service has returned an id, so a refused purchase stays on screen with all its lines and can be
// corrected and saved again.
void PharmacyWidget::purchaseSave()
{
    if (!requireModuleAction(this, QStringLiteral("purchase"), QStringLiteral("create")))
        return;
    Pharmacy::PurchaseIn in;
    in.supplierId = m_supplier->currentData().toString();
    // Without this test the text of the neutral entry would be passed on as the name of a
    // supplier.
    in.supplierName = in.supplierId.isEmpty() ? QString() : m_supplier->currentText();
    in.invoiceNo = m_invoiceNo->text();
    in.discount = m_purchDiscount->value();
    in.paid = m_purchPaid->value();
    // The account matters only for money that leaves it.
    in.accountId = in.paid > 0 ? m_purchAccount->currentData().toInt() : 0;
    in.lines = m_purchLines;
    QString err;
    const QString id = Pharmacy::PharmacyService::instance().purchase(in, &err);
    // An empty id is how the service reports failure, with the reason in err.
    if (id.isEmpty()) {
        error(err);
        return;
    }
    Dialogs::information(this, tr("Pharmacy"), tr("Purchase %1 saved. Batch stock updated.").arg(id));
    // The list is cleared together with the table, otherwise the next redraw would bring back
    // lines that are already posted. Supplier and payment account are left as they are for the
    // next invoice.
    m_purchLines.clear();
    m_purchTable->setRowCount(0);
    m_purchTotal->clear();
    m_invoiceNo->clear();
    m_purchDiscount->setValue(0);
    m_purchPaid->setValue(0);
}
