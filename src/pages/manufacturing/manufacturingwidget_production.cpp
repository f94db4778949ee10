// The recipe and production lists, the reports, and finalizing and reversing a run from
// the production list.

#include "pages/manufacturing/manufacturingwidget.h"

#include "data/databasemanager.h"
#include "data/manufacturing/mfglists.h"
#include "data/manufacturing/mfgproductions.h"
#include "data/manufacturing/mfgreports.h"
#include "pages/manufacturing/mfgkit.h"
#include "pages/manufacturing/mfglistmodel.h"
#include "ui/dialogs.h"

#include <QComboBox>
#include <QDebug>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Index of the report page in m_stack. loadSection switches the same stack with its own constant
// of the same value, so the two must change together.
constexpr int kMfgReportStackPage = 2;

} // namespace

// Recipes are listed without asking for a branch, unlike productions, so this list also fills when
// no branch is usable. The kitchen wording changes the hint and one heading; the query stays the
// same.
void ManufacturingWidget::loadRecipes()
{
    setHint(m_kitchenWords
                        ? QStringLiteral("Recipes — the ingredients of a batch of a dish and how many plates it makes. "
                                         "Add the dish under Menu Items first, then choose it here; the dish's orders "
                                         "then take these ingredients out of stock.")
                        : QStringLiteral("Recipes — save multiple raw materials and finished products with estimated "
                                         "batch cost."));
    // The headings follow the order of the query's columns, and showList hides column 0, the ID.
    // The positions in the last list count that hidden column, so 2 and 3 are the recipe name and
    // the product.
    showList(MfgLists::recipes(m_search->text()),
             {QStringLiteral("ID"), QStringLiteral("Recipe Code"), QStringLiteral("Recipe Name"),
              m_kitchenWords ? QStringLiteral("Dish") : QStringLiteral("Finished Product"), QStringLiteral("Batch Size"),
              QStringLiteral("Est. Cost"), QStringLiteral("Allocation"), QStringLiteral("Status")},
             {2, 3});
}

void ManufacturingWidget::loadProduction()
{
    // A run always consumes raw materials (the save refuses one without): the hint says so.
    setHint(QStringLiteral("Production — use a saved recipe, or enter directly the raw materials consumed (at least "
                           "one) and the finished products made."));
    const int branch = MfgKit::manufacturingBranch(false);
    if (branch <= 0) {
        clearList();
        return;
    }
    // The dates are passed on only while the filter is active; otherwise both ends go as empty
    // strings.
    const bool dated = dateFilterActive();
    showList(MfgLists::productions(branch, m_search->text(), dated ? dateFilterFrom() : QString(),
                                   dated ? dateFilterTo() : QString()),
             {QStringLiteral("ID"), QStringLiteral("Production No"), QStringLiteral("Date"),
              QStringLiteral("Finished Product"), QStringLiteral("Total Cost"), QStringLiteral("Allocation"),
              QStringLiteral("Status"), QStringLiteral("Batch / Expiry")},
             {3});
}

// The report shown is the one chosen in the drop-down, whose item data holds the report key. The
// drop-down is found by its object name, so renaming it would make this method fall back to the
// stock report each time.
void ManufacturingWidget::loadReports()
{
    setHint(QStringLiteral("Reports — Raw Material Stock, Purchases, Production, Cost & Waste"));
    m_addBtn->setVisible(false);
    const auto* select = m_reportPage->findChild<QComboBox*>(QStringLiteral("mfgReportSelect"));
    showReport(select ? select->currentData().toString() : QStringLiteral("stock"));
}

// Fills the report table for one key. Without a usable branch the rows and the badge are emptied
// and the method stops before it touches the title or the page.
void ManufacturingWidget::showReport(const QString& key)
{
    const int branch = MfgKit::manufacturingBranch(false);
    if (branch <= 0) {
        m_reportModel->clear();
        m_count->setText(QStringLiteral("0"));
        return;
    }
    m_stack->setCurrentIndex(kMfgReportStackPage);
    // The report carries both the statement for the rows and the one for the count, so table and
    // badge come from the same definition.
    const MfgReports::Report report = MfgReports::report(key, branch);
    m_reportTitle->setText(report.title);
    QStringList headers;
    for (const QString& column : report.columns)
        headers << MfgReports::headerOf(column);
    // The new title is already set at this point. On failure the model is cleared as well, so that
    // rows of the previous report do not stay under it.
    if (!m_reportModel->setStatement(report.statement, headers)) {
        qWarning().noquote() << "Could not run the manufacturing report:" << m_reportModel->lastError();
        m_reportModel->clear();
        m_count->setText(QStringLiteral("0"));
        return;
    }
    MfgKit::fitColumns(m_reportTable);
    // The table reads its rows a page at a time; the badge counts them all.
    QSqlQuery count(DatabaseManager::instance().database());
    // A count that fails to run or returns no row shows as 0 in the badge, even though the table
    // may have rows.
    const qlonglong total = MfgLists::run(count, report.count) && count.next() ? count.value(0).toLongLong() : 0;
    m_count->setText(QString::number(total));
}

// Passes the run's id on and returns the outcome, with the reason for a failure in error. The list
// on screen is not reloaded here.
bool ManufacturingWidget::finalizeProduction(int id, QString* error)
{
    return MfgProductions::finalize(id, error);
}

// The counterpart of finalizeProduction, with the same way of reporting failure and likewise no
// reload of the list.
bool ManufacturingWidget::reverseProduction(int id, QString* error)
{
    return MfgProductions::reverse(id, error);
}
