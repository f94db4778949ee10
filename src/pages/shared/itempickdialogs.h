#pragma once

#include <QDialog>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

class QComboBox;
class QDoubleSpinBox;
class QListWidget;

// The questions the point of sale and the invoice form ask while a product goes onto a
// sale: which brand model, and which unit with how many of it. Each dialog only collects
// the answer; the page runs it through the dialog seam and acts on it.

// One row per brand model with what is still available after the sale's own share; models
// with nothing left are shown but cannot be chosen.
class ModelPickDialog : public QDialog
{
    Q_OBJECT

public:
    // `reserved`: per model id, what the sale on screen already holds of that model in
    // primary units (less what a stored sale being edited gives back).
    ModelPickDialog(const QString& itemName, const QList<QVariantMap>& models, const QHash<int, double>& reserved,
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
// and a quantity in the chosen unit with `decimals` places.
class UnitQtyDialog : public QDialog
{
    Q_OBJECT

public:
    UnitQtyDialog(const QVariantMap& item, const QString& title, int decimals, QWidget* parent);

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
