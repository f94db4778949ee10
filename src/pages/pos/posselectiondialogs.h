#pragma once

#include <QDialog>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

class QComboBox;
class QDoubleSpinBox;
class QListWidget;

// The small questions the point-of-sale page asks while a product goes into the cart:
// which brand model, which unit and quantity, which medicine batch. Each dialog only
// collects the answer; the page runs it through the dialog seam and acts on it.

// One row per brand model with what is still available after the cart's own share;
// models with nothing left are shown but cannot be chosen.
class PosModelPickDialog : public QDialog
{
    Q_OBJECT

public:
    // `reserved`: per model id, the cart's quantity of that model in primary units.
    PosModelPickDialog(const QString& itemName, const QList<QVariantMap>& models, const QHash<int, double>& reserved,
                       QWidget* parent);

    // The model record of the current row when it can be chosen; empty otherwise.
    QVariantMap chosenModel() const;
    QListWidget* list() const { return m_list; }

    // "3" for a whole number, "2.50" otherwise.
    static QString availableText(double available);

private:
    QListWidget* m_list = nullptr;
};

// The item's primary unit (rate 1) and its secondary unit (the item's conversion rate),
// and a quantity in the chosen unit.
class PosUnitQtyDialog : public QDialog
{
    Q_OBJECT

public:
    PosUnitQtyDialog(const QVariantMap& item, QWidget* parent);

    int unitId() const;
    double rate() const;
    QString unitShort() const;
    double quantity() const;

    QComboBox* unitBox() const { return m_unit; }
    QDoubleSpinBox* qtyBox() const { return m_qty; }

private:
    QComboBox* m_unit = nullptr;
    QDoubleSpinBox* m_qty = nullptr;
};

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
