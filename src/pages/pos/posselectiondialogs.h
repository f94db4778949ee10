#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QVariantMap>

class QComboBox;

// The point-of-sale page's own question while a medicine goes into the cart: which batch.
// The brand model and the unit are asked by the shared dialogs (itempickdialogs.h).

// "Automatic (FEFO)" or one of the sellable batches, earliest expiry first.
class PosBatchPickDialog : public QDialog
{
    Q_OBJECT

public:
    PosBatchPickDialog(const QString& itemName, const QList<QVariantMap>& sellable, QWidget* parent);

    // 0 for the automatic entry.
    qint64 batchId() const;
    QComboBox* batchBox() const { return m_batch; }

private:
    QComboBox* m_batch = nullptr;
};

namespace PosSelection {

// The batches a cashier may sell from, in the engine's order: active, not expired, with
// good stock.
QList<QVariantMap> sellableBatches(const QList<QVariantMap>& batches);

} // namespace PosSelection
