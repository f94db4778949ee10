#include "pages/manufacturing/mfgoutputkit.h"

#include "ui/uistyle.h"

#include <QComboBox>
#include <QFormLayout>
#include <QTableWidgetItem>

QString mfgFixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

QString mfgAllocationHeader(const QString& key)
{
    if (key == QLatin1String("weight"))
        return QStringLiteral("Equivalent Weight");
    if (key == QLatin1String("manual"))
        return QStringLiteral("Allocated Cost");
    return QStringLiteral("Share %");
}

QTableWidgetItem* mfgOutputCell(const QString& text, bool editable)
{
    auto* item = new QTableWidgetItem(text);
    if (!editable)
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

UiStyle::ZeroAwareDoubleSpinBox* mfgMoneyField(QWidget* parent, const char* objectName)
{
    auto* box = new UiStyle::ZeroAwareDoubleSpinBox(parent);
    box->setObjectName(QLatin1String(objectName));
    box->setRange(0.0, 1000000000.0);
    box->setDecimals(2);
    UiStyle::applyMoneySpin(box);
    return box;
}

int mfgTypedItem(const QComboBox* combo)
{
    const QString typed = combo->currentText().trimmed();
    if (typed.isEmpty())
        return -1;
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemText(i).compare(typed, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// The labels would otherwise take the whole width of the column and leave the fields none.
void mfgStackForm(QFormLayout* form)
{
    form->setRowWrapPolicy(QFormLayout::WrapAllRows);
    form->setVerticalSpacing(6);
    for (int i = 0; i < form->rowCount(); ++i) {
        if (QLayoutItem* item = form->itemAt(i, QFormLayout::LabelRole)) {
            if (QWidget* label = item->widget()) {
                label->setMinimumWidth(0);
                label->setMinimumHeight(0);
            }
        }
    }
}
