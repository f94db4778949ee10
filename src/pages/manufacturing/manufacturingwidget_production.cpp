// The recipe, production, finished-products and report sections. Their screens come
// with the production side of the module; until then each section, dialog and posting
// says so plainly, lists nothing and changes nothing.

#include "pages/manufacturing/manufacturingwidget.h"

#include "pages/manufacturing/mfglistmodel.h"
#include "ui/dialogs.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

void ManufacturingWidget::showNotAvailable(const QString& what)
{
    m_model->clear();
    m_hint->setText(QStringLiteral("%1 is not available yet in this version.").arg(what));
    m_count->setText(QStringLiteral("0"));
}

void ManufacturingWidget::loadRecipes()
{
    showNotAvailable(QStringLiteral("Recipe"));
}

void ManufacturingWidget::loadProduction()
{
    showNotAvailable(QStringLiteral("Production"));
}

void ManufacturingWidget::loadFinishedProducts()
{
    showNotAvailable(QStringLiteral("Finished Products"));
    if (m_finishedScroll->widget())
        return;
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* note = new QLabel(QStringLiteral("Finished Products are not available yet in this version."), page);
    note->setObjectName(QStringLiteral("mfgFinishedNote"));
    note->setAlignment(Qt::AlignCenter);
    note->setStyleSheet(QStringLiteral("QLabel { color: #64748B; font-size: 14px; }"));
    layout->addWidget(note);
    layout->addStretch(1);
    m_finishedScroll->setWidget(page);
}

void ManufacturingWidget::loadReports()
{
    m_hint->setText(QStringLiteral("Reports — Raw Material Stock, Purchases, Production, Cost & Waste"));
    showReport(QString());
}

void ManufacturingWidget::showReport(const QString&)
{
    m_reportModel->clear();
    m_reportTitle->setText(QStringLiteral("Manufacturing reports are not available yet in this version."));
}

namespace {

QString mfgProductionNotYet(const QString& what)
{
    return QStringLiteral("%1 is not available yet in this version.").arg(what);
}

} // namespace

bool ManufacturingWidget::showRecipeDialog(const QString&)
{
    Dialogs::information(this, QStringLiteral("Manufacturing"), mfgProductionNotYet(QStringLiteral("The recipe dialog")));
    return false;
}

bool ManufacturingWidget::showProductionDialog(int)
{
    Dialogs::information(this, QStringLiteral("Manufacturing"),
                         mfgProductionNotYet(QStringLiteral("The production dialog")));
    return false;
}

bool ManufacturingWidget::finalizeProduction(int, QString* error)
{
    if (error)
        *error = mfgProductionNotYet(QStringLiteral("Finalizing a production"));
    return false;
}

bool ManufacturingWidget::reverseProduction(int, QString* error)
{
    if (error)
        *error = mfgProductionNotYet(QStringLiteral("Reversing a production"));
    return false;
}
