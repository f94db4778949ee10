#include "pages/shared/stockindialog.h"

#include "data/databasemanager.h"
#include "pages/shared/serialinputwidget.h"
#include "ui/dialogs.h"
#include "ui/uistyle.h"
#include "variant/variantservice.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

StockInDialog::StockInDialog(int itemId, QWidget* parent)
    : QDialog(parent)
    , m_itemId(itemId)
{
    DatabaseManager& dm = DatabaseManager::instance();
    m_item = dm.getItem(itemId, false);
    m_trackSerial = dm.isSerialTrackingEnabled() && m_item.value(QStringLiteral("track_serial")).toInt() != 0;

    setWindowTitle(QStringLiteral("Stock In — ") + m_item.value(QStringLiteral("name")).toString());
    setMinimumWidth(460);
    auto* root = new QVBoxLayout(this);
    root->setSpacing(12);

    auto* header = new QLabel(this);
    header->setObjectName(QStringLiteral("stockInHeader"));
    header->setTextFormat(Qt::RichText);
    header->setStyleSheet(QStringLiteral("background:transparent; border:none;"));
    const QString stock = UiStyle::stockQty(m_item.value(QStringLiteral("stock")).toDouble(),
                                            m_item.value(QStringLiteral("unit_short")).toString(),
                                            m_item.value(QStringLiteral("conversion_rate")).toDouble(),
                                            m_item.value(QStringLiteral("secondary_unit_short")).toString());
    header->setText(QStringLiteral("SKU: <b>%1</b>  \u00B7  Current stock: <b>%2</b>")
                        .arg(m_item.value(QStringLiteral("sku")).toString().toHtmlEscaped(), stock.toHtmlEscaped()));
    root->addWidget(header);

    Variant::VariantService& variants = Variant::VariantService::instance();
    m_hasVariants = variants.itemHasVariants(m_itemId);
    auto* form = new QFormLayout;
    form->setSpacing(10);

    if (m_hasVariants) {
        variantCombo = new QComboBox(this);
        variantCombo->setMinimumHeight(36);
        const QList<QVariantMap> list = variants.variantsForItem(m_itemId, true);
        for (const QVariantMap& v : list) {
            variantCombo->addItem(QStringLiteral("%1 / %2  \u00B7  SKU %3  \u00B7  Stock %4")
                                      .arg(v.value(QStringLiteral("size")).toString(),
                                           v.value(QStringLiteral("color")).toString(),
                                           v.value(QStringLiteral("sku")).toString(),
                                           QString::number(v.value(QStringLiteral("stock")).toDouble(), 'g', 6)),
                                  v.value(QStringLiteral("id")).toInt());
        }
        form->addRow(QStringLiteral("Size / Colour *"), variantCombo);
        variantStockLabel = new QLabel(this);
        variantStockLabel->setStyleSheet(QStringLiteral("color:#64748b; font-size:12px;"));
        if (variantCombo->count() == 0)
            variantStockLabel->setText(
                QStringLiteral("No active variants — create Size × Colour matrix on the product first."));
        form->addRow(QString(), variantStockLabel);
        m_trackSerial = false;
    }

    spinQty = new UiStyle::ZeroAwareDoubleSpinBox(this);
    spinQty->setRange(0.01, 1000000);
    spinQty->setDecimals(m_trackSerial ? 0 : 2);
    spinQty->setValue(1);
    spinQty->setMinimumHeight(36);
    form->addRow(QStringLiteral("Quantity *"), spinQty);

    spinCost = new UiStyle::ZeroAwareDoubleSpinBox(this);
    spinCost->setRange(0, 100000000);
    spinCost->setDecimals(2);
    UiStyle::applyMoneySpin(spinCost);
    spinCost->setValue(m_item.value(QStringLiteral("purchase_price")).toDouble());
    spinCost->setMinimumHeight(36);
    form->addRow(QStringLiteral("Unit cost"), spinCost);

    supplierCombo = new QComboBox(this);
    supplierCombo->addItem(QStringLiteral("Select Supplier"), QString());
    const QList<QVariantMap> suppliers = dm.getAllSuppliers(QString(), -1, 0);
    for (const QVariantMap& s : suppliers)
        supplierCombo->addItem(s.value(QStringLiteral("name")).toString(),
                               s.value(QStringLiteral("supplier_id")).toString());
    const QString productSupplier = m_item.value(QStringLiteral("supplier_id")).toString();
    if (!productSupplier.isEmpty()) {
        int idx = -1;
        for (int i = 0; i < supplierCombo->count(); ++i) {
            if (supplierCombo->itemData(i).toString() == productSupplier) {
                idx = i;
                break;
            }
        }
        if (idx < 0) {
            supplierCombo->addItem(m_item.value(QStringLiteral("supplier_name")).toString(), productSupplier);
            idx = supplierCombo->count() - 1;
        }
        supplierCombo->setCurrentIndex(idx);
    }
    supplierCombo->setMinimumHeight(36);
    form->addRow(QStringLiteral("Supplier (product tracking only)"), supplierCombo);

    editNote = new QLineEdit(this);
    editNote->setPlaceholderText(QStringLiteral("Note / invoice no (optional)"));
    editNote->setMinimumHeight(36);
    form->addRow(QStringLiteral("Note"), editNote);
    root->addLayout(form);

    auto* info = new QLabel(
        QStringLiteral("Supplier is saved on the product only; no purchase or ledger transaction is created. The stock "
                       "comes in as opening stock; stock found or lost in a count goes through Stock Adjustment."),
        this);
    info->setWordWrap(true);
    info->setStyleSheet(QStringLiteral("color:#6B7280; background:transparent; border:none;"));
    root->addWidget(info);

    serialLabel = new QLabel(QStringLiteral("Serial numbers * (one row per unit — add rows to increase qty)"), this);
    serialLabel->setStyleSheet(UiStyle::labelStyle());
    serialInput = new SerialInputWidget(this);
    root->addWidget(serialLabel);
    root->addWidget(serialInput);
    serialLabel->setVisible(m_trackSerial);
    serialInput->setVisible(m_trackSerial);
    if (m_trackSerial)
        serialInput->setExpected(int(spinQty->value()));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("btnSecondary"));
    cancel->setMinimumSize(100, 38);
    btnOk = new QPushButton(QStringLiteral("Add Stock"), this);
    btnOk->setObjectName(QStringLiteral("btnPrimary"));
    btnOk->setMinimumSize(140, 38);
    buttons->addWidget(cancel);
    buttons->addWidget(btnOk);
    root->addLayout(buttons);

    setStyleSheet(UiStyle::buttons() + UiStyle::fields());
    connect(spinQty, &QDoubleSpinBox::valueChanged, this, &StockInDialog::onQtyChanged);
    connect(serialInput, &SerialInputWidget::rowCountChanged, this, &StockInDialog::onSerialRowsChanged);
    connect(btnOk, &QPushButton::clicked, this, &StockInDialog::onAccept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

StockInDialog::~StockInDialog() = default;

QWidget* StockInDialog::guideField(const QString& key) const
{
    if (key == QLatin1String("qty"))
        return spinQty;
    if (key == QLatin1String("cost"))
        return spinCost;
    if (key == QLatin1String("supplier"))
        return supplierCombo;
    if (key == QLatin1String("note"))
        return editNote;
    if (key == QLatin1String("serial"))
        return serialInput;
    if (key == QLatin1String("ok"))
        return btnOk;
    return nullptr;
}

void StockInDialog::onQtyChanged(double v)
{
    if (m_syncing || !m_trackSerial)
        return;
    m_syncing = true;
    serialInput->setExpected(int(v));
    m_syncing = false;
}

void StockInDialog::onSerialRowsChanged(int count)
{
    if (m_syncing || !m_trackSerial)
        return;
    m_syncing = true;
    if (count > 0)
        spinQty->setValue(count);
    m_syncing = false;
}

void StockInDialog::onAccept()
{
    const double qty = spinQty->value();
    if (!(qty > 0)) {
        Dialogs::warning(this, QStringLiteral("Validation"), QStringLiteral("Quantity must be greater than 0."));
        return;
    }
    QStringList serials;
    if (m_trackSerial) {
        const QString error = serialInput->validationError();
        if (!error.isEmpty()) {
            Dialogs::warning(this, QStringLiteral("Serial validation"), error);
            return;
        }
        serials = serialInput->serials();
    }

    QString err;
    if (m_hasVariants) {
        const int variantId = variantCombo->currentData().toInt();
        if (variantId <= 0) {
            Dialogs::warning(this, QStringLiteral("Validation"), QStringLiteral("Select a Size / Colour variant."));
            return;
        }
        QString note = editNote->text().trimmed();
        if (note.isEmpty())
            note = QStringLiteral("Stock In");
        Variant::VariantService& variants = Variant::VariantService::instance();
        if (!variants.adjustVariantStock(variantId, qty, 0, note, spinCost->value(), &err)) {
            Dialogs::warning(this, QStringLiteral("Failed"), err);
            return;
        }
        // The stock is in; a failed price update leaves the variant's previous price.
        if (spinCost->value() > 0)
            variants.updateVariant(variantId, {{QStringLiteral("purchase_price"), spinCost->value()}});
        accept();
        return;
    }

    if (!DatabaseManager::instance().stockIn(m_itemId, qty, spinCost->value(), editNote->text().trimmed(), serials,
                                             &err, supplierCombo->currentData().toString())) {
        Dialogs::warning(this, QStringLiteral("Failed"), err);
        return;
    }
    accept();
}
