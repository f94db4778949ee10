#include "pages/shared/variantpickdialog.h"

#include "ui/dialogs.h"
#include "variant/variantservice.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

VariantPickDialog::VariantPickDialog(int itemId, const QString& itemName, double defaultQty, bool allowQtyEdit,
                                     QWidget* parent, bool allowOutOfStock)
    : QDialog(parent)
{
    setWindowTitle(tr("Variant"));
    auto* layout = new QVBoxLayout(this);
    auto* caption = new QLabel(itemName, this);
    caption->setTextFormat(Qt::PlainText);
    layout->addWidget(caption);

    m_variants = Variant::VariantService::instance().variantsForItem(itemId, true);
    m_table = new QTableWidget(int(m_variants.size()), 4, this);
    m_table->setHorizontalHeaderLabels({tr("Size"), tr("Colour"), tr("Stock"), tr("Quantity")});
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    const double firstQty = defaultQty > 0 ? defaultQty : 1.0;
    for (int row = 0; row < m_variants.size(); ++row) {
        const QVariantMap& v = m_variants.at(row);
        const double stock = qMax(0.0, v.value(QStringLiteral("stock")).toDouble());
        m_table->setItem(row, 0, new QTableWidgetItem(v.value(QStringLiteral("size")).toString()));
        m_table->setItem(row, 1, new QTableWidgetItem(v.value(QStringLiteral("color")).toString()));
        m_table->setItem(row, 2, new QTableWidgetItem(QString::number(stock, 'g', 10)));
        auto* qty = new QDoubleSpinBox(m_table);
        qty->setDecimals(2);
        qty->setRange(0, allowOutOfStock ? 1e9 : stock);
        qty->setValue(row == 0 ? qMin(firstQty, qty->maximum()) : 0);
        qty->setEnabled(allowQtyEdit);
        m_table->setCellWidget(row, 3, qty);
    }
    layout->addWidget(m_table, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    m_confirm = buttons->addButton(tr("OK"), QDialogButtonBox::AcceptRole);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &VariantPickDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void VariantPickDialog::setConfirmText(const QString& text)
{
    m_confirm->setText(text);
}

QDoubleSpinBox* VariantPickDialog::qtyBox(int row) const
{
    return qobject_cast<QDoubleSpinBox*>(m_table->cellWidget(row, 3));
}

void VariantPickDialog::accept()
{
    QList<Pick> picks;
    for (int row = 0; row < m_variants.size(); ++row) {
        const double qty = qtyBox(row) ? qtyBox(row)->value() : 0.0;
        if (qty <= 0)
            continue;
        const QVariantMap& v = m_variants.at(row);
        Pick p;
        p.variantId = v.value(QStringLiteral("id")).toInt();
        p.size = v.value(QStringLiteral("size")).toString();
        p.color = v.value(QStringLiteral("color")).toString();
        p.qty = qty;
        p.variant = v;
        picks.append(p);
    }
    if (picks.isEmpty()) {
        Dialogs::warning(this, tr("Variant"), tr("Please select at least one size / colour."));
        return;
    }
    m_picks = picks;
    QDialog::accept();
}
