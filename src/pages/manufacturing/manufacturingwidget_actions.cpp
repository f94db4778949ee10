// Add New, the double-click on a row and the row menu open the section's dialogs, which
// come with their own screens; until then each says so plainly and changes nothing.

#include "pages/manufacturing/manufacturingwidget.h"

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
    mfgActionNotAvailable(this, QStringLiteral("Adding to %1").arg(m_sectionTitles.value(currentSectionKey())));
}

void ManufacturingWidget::onTableDoubleClicked(const QModelIndex& index)
{
    if (index.isValid())
        mfgActionNotAvailable(this, QStringLiteral("Opening a row of %1").arg(m_sectionTitles.value(currentSectionKey())));
}

void ManufacturingWidget::showRowContextMenu(const QPoint& pos)
{
    const QString key = currentSectionKey();
    if (!m_table->indexAt(pos).isValid() || key == QLatin1String("finished") || key == QLatin1String("reports"))
        return;
    mfgActionNotAvailable(this, QStringLiteral("The row menu of %1").arg(m_sectionTitles.value(key)));
}
