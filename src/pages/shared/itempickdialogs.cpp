/*
 * Builds two modal questions and hands back the answers. Each constructor fills its widgets from
 * the record maps it is given and stores what the caller will need as item data: the whole model
 * map on a list row, the id, rate and short name on a unit entry. The accessors then read that
 * data off the current row or entry, so they are meant to be called after the dialog has been
 * accepted. Nothing here writes to stock or to a sale.
 */
#include "pages/shared/itempickdialogs.h"

#include "ui/uistyle.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include <cmath>

ModelPickDialog::ModelPickDialog(const QString& itemName, const QList<QVariantMap>& models,
                                       const QHash<int, double>& reserved, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Select Model"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 14);
    layout->setSpacing(8);

    auto* caption = new QLabel(tr("%1 — select model").arg(itemName), this);
    // Model and item names are typed by users, so the caption must not be read as markup.
    caption->setTextFormat(Qt::PlainText);
    layout->addWidget(caption);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("modelList"));
    for (const QVariantMap& model : models) {
        const int modelId = model.value(QStringLiteral("model_id")).toInt();
        // With 5 in stock and 2 already on the sale, the row offers 3. A model that has no entry
        // in `reserved` keeps its full stock.
        const double available = model.value(QStringLiteral("stock")).toDouble() - reserved.value(modelId, 0.0);
        auto* row = new QListWidgetItem(QStringLiteral("%1  –  %2 Pcs Available")
                                            .arg(model.value(QStringLiteral("name")).toString(),
                                                 availableText(available)),
                                        m_list);
        row->setData(Qt::UserRole, model);
        // The small tolerance makes a remainder left by floating-point subtraction count as
        // nothing left. A negative result is disabled too.
        if (available <= 1e-6)
            row->setFlags(row->flags() & ~Qt::ItemIsEnabled);
    }
    layout->addWidget(m_list, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    UiStyle::styleModelPicker(this, caption, m_list, buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A double click answers the dialog in one step, but it must not accept a row that has nothing
    // left.
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* row) {
        if (row && (row->flags() & Qt::ItemIsEnabled))
            accept();
    });
}

// OK can be pressed with no row chosen, so an accepted dialog may still return an empty map;
// callers have to test for that.
QVariantMap ModelPickDialog::chosenModel() const
{
    const QListWidgetItem* row = m_list->currentItem();
    if (!row || !(row->flags() & Qt::ItemIsEnabled))
        return {};
    return row->data(Qt::UserRole).toMap();
}

// The tolerance lets 2.9999999999 print as "3", while 2.5 prints as "2.50".
QString ModelPickDialog::availableText(double available)
{
    const bool whole = std::fabs(available - std::round(available)) < 1e-9;
    return QString::number(available, 'f', whole ? 0 : 2);
}

UnitQtyDialog::UnitQtyDialog(const QVariantMap& item, const QString& title, int decimals, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(title);
    // Wide enough for its title: a window manager cuts a title the window is narrower than.
    setMinimumWidth(qMax(340, QFontMetrics(font()).horizontalAdvance(title) + 140));
    auto* form = new QFormLayout(this);

    m_unit = new QComboBox(this);
    m_unit->setObjectName(QStringLiteral("unitChoice"));
    const QString primaryShort = item.value(QStringLiteral("unit_short")).toString();
    const QString secondaryShort = item.value(QStringLiteral("secondary_unit_short")).toString();
    // An item without a short name shows a general label, but the stored "short" stays empty, so
    // unitShort() returns an empty string rather than the label.
    m_unit->addItem(primaryShort.isEmpty() ? tr("Base Unit") : primaryShort, QVariantMap{{QStringLiteral("id"), item.value(QStringLiteral("unit_id")).toInt()},
                                              {QStringLiteral("rate"), 1.0},
                                              {QStringLiteral("short"), primaryShort}});
    // Both entries carry the same three keys, because unitId(), rate() and unitShort() read
    // whichever entry is current.
    m_unit->addItem(secondaryShort.isEmpty() ? tr("Secondary Unit") : secondaryShort,
                    QVariantMap{{QStringLiteral("id"), item.value(QStringLiteral("secondary_unit_id")).toInt()},
                                {QStringLiteral("rate"), item.value(QStringLiteral("conversion_rate")).toDouble()},
                                {QStringLiteral("short"), secondaryShort}});
    m_unit->setCurrentIndex(0);
    form->addRow(tr("Unit"), m_unit);

    m_qty = new UiStyle::ZeroAwareDoubleSpinBox(this);
    m_qty->setObjectName(QStringLiteral("unitQty"));
    m_qty->setRange(0.01, 100000);
    m_qty->setDecimals(decimals);
    m_qty->setValue(1);
    form->addRow(tr("Quantity"), m_qty);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

int UnitQtyDialog::unitId() const
{
    return m_unit->currentData().toMap().value(QStringLiteral("id")).toInt();
}

double UnitQtyDialog::rate() const
{
    return m_unit->currentData().toMap().value(QStringLiteral("rate")).toDouble();
}

QString UnitQtyDialog::unitShort() const
{
    return m_unit->currentData().toMap().value(QStringLiteral("short")).toString();
}

// The figure is in the chosen unit and is not converted here; the caller combines it with rate().
double UnitQtyDialog::quantity() const
{
    return m_qty->value();
}
