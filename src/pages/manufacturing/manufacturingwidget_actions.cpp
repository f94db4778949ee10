// Add New and the double-click on a row open the raw material and purchase dialogs; the
// other sections' dialogs and the row menu come with their own screens, and until then
// each says so plainly and changes nothing.

#include "pages/manufacturing/manufacturingwidget.h"

#include "pages/manufacturing/mfglistmodel.h"
#include "ui/dialogs.h"

#include <QModelIndex>
#include <QPoint>
#include <QTableView>

namespace {

void mfgActionNotAvailable(QWidget* page, const QString& what)
{
    Dialogs::information(page, QStringLiteral("Manufacturing"),
                         QStringLiteral("%1 is not available yet in this version.").arg(what));
}

} // namespace

void ManufacturingWidget::onAddClicked()
{
    const QString key = currentSectionKey();
    if (key == QLatin1String("raw"))
        showRawMaterialDialog(-1);
    else if (key == QLatin1String("purchase"))
        showPurchaseDialog(QString());
    else
        return mfgActionNotAvailable(this, QStringLiteral("Adding to %1").arg(m_sectionTitles.value(key)));
    refreshData();
}

void ManufacturingWidget::onTableDoubleClicked(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    const QString key = currentSectionKey();
    if (key == QLatin1String("raw"))
        showRawMaterialDialog(m_model->value(index.row(), 0).toInt());
    else if (key == QLatin1String("purchase"))
        showPurchaseDialog(m_model->value(index.row(), 1).toString());
    else
        return mfgActionNotAvailable(this, QStringLiteral("Opening a row of %1").arg(m_sectionTitles.value(key)));
    refreshData();
}

void ManufacturingWidget::showRowContextMenu(const QPoint& pos)
{
    const QString key = currentSectionKey();
    if (!m_table->indexAt(pos).isValid() || key == QLatin1String("finished") || key == QLatin1String("reports"))
        return;
    mfgActionNotAvailable(this, QStringLiteral("The row menu of %1").arg(m_sectionTitles.value(key)));
}
