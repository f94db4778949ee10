/*
 * Lets the cashier choose a batch for an item or leave the choice automatic. sellableBatches picks
 * out the rows fit for sale, the dialog lists the rows it is given without filtering them again,
 * and batchId reports the choice.
 */
#include "pages/pos/posselectiondialogs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

PosBatchPickDialog::PosBatchPickDialog(const QString& itemName, const QList<QVariantMap>& sellable, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Select Batch — %1").arg(itemName));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Batch"), this));
    m_batch = new QComboBox(this);
    // Comes first and so is preselected; its data 0 is what batchId returns for the automatic
    // choice.
    m_batch->addItem(tr("Automatic (FEFO)"), qint64(0));
    for (const QVariantMap& b : sellable) {
        // The quantity is shown without decimals, so 12.4 reads as 12.
        m_batch->addItem(QStringLiteral("%1  |  Exp %2  |  Qty %3")
                             .arg(b.value(QStringLiteral("batch_no")).toString(),
                                  b.value(QStringLiteral("expiry_date")).toString(),
                                  QString::number(b.value(QStringLiteral("qty_good")).toDouble(), 'f', 0)),
                         b.value(QStringLiteral("batch_id")).toLongLong());
    }
    layout->addWidget(m_batch);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Returns the current entry even after Cancel, so the dialog result has to be checked first.
qint64 PosBatchPickDialog::batchId() const
{
    return m_batch->currentData().toLongLong();
}

namespace PosSelection {

// Keeps the order of the input. A row without a status or quantity is dropped, since the missing
// values read as an empty text and 0, while one without expiry_state passes that test.
QList<QVariantMap> sellableBatches(const QList<QVariantMap>& batches)
{
    QList<QVariantMap> out;
    for (const QVariantMap& b : batches) {
        if (b.value(QStringLiteral("status")).toString() == QLatin1String("Active")
            && b.value(QStringLiteral("expiry_state")).toString() != QLatin1String("Expired")
            && b.value(QStringLiteral("qty_good")).toDouble() > 0)
            out.append(b);
    }
    return out;
}

} // namespace PosSelection
