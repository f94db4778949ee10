#include "pages/pharmacy/pharmacytablekit.h"

#include <QDialog>
#include <QFormLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

namespace PharmacyTableKit {

QString fmt(const QVariant& v)
{
    if (v.isNull())
        return QString();
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return v.toString();
    const double whole = std::round(d);
    if (std::fabs(d - whole) < 0.00005)
        return QString::number(std::llround(d));
    return QString::number(d, 'f', 2);
}

void fill(QTableWidget* t, const QStringList& heads, const QStringList& keys, const QList<QVariantMap>& rows,
          const QString& idKey)
{
    if (!t)
        return;
    t->setSortingEnabled(false);
    t->clear();
    t->setColumnCount(int(heads.size()));
    t->setHorizontalHeaderLabels(heads);
    t->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const QVariantMap& row = rows.at(r);
        for (int c = 0; c < keys.size(); ++c) {
            const QVariant value = row.value(keys.at(c));
            auto* item = new QTableWidgetItem(fmt(value));
            item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            if (c == 0 && !idKey.isEmpty())
                item->setData(Qt::UserRole, row.value(idKey));
            const int type = value.typeId();
            if (type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::Double)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            t->setItem(r, c, item);
        }
    }
    // Sized to the contents first, so the last column can then take the width left over.
    t->horizontalHeader()->setStretchLastSection(false);
    t->resizeColumnsToContents();
    t->horizontalHeader()->setStretchLastSection(true);
}

QTableWidget* makeTable()
{
    auto* t = new QTableWidget;
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->setAlternatingRowColors(true);
    t->verticalHeader()->setVisible(false);
    return t;
}

QPushButton* btn(const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QFormLayout* scrollingForm(QDialog* dlg, QVBoxLayout** outer)
{
    *outer = new QVBoxLayout(dlg);
    auto* scroll = new QScrollArea(dlg);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    scroll->setWidget(body);
    (*outer)->addWidget(scroll, 1);
    return new QFormLayout(body);
}

} // namespace PharmacyTableKit
