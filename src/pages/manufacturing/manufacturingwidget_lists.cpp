// Section switching and the lists of the material side: raw materials, material
// purchases and purchase returns.

#include "pages/manufacturing/manufacturingwidget.h"

#include "data/databasemanager.h"
#include "data/manufacturing/mfglists.h"
#include "data/reports/backgroundread.h"
#include "pages/manufacturing/mfgkit.h"
#include "pages/manufacturing/mfglistmodel.h"
#include "ui/languagemanager.h"

#include <QComboBox>
#include <QDebug>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTableView>

namespace {

constexpr int kMfgTablePage = 0;
constexpr int kMfgFinishedPage = 1;
constexpr int kMfgReportPage = 2;
// The kit's row button and a margin on each side.
constexpr int kMfgActionColumnWidth = 104;

} // namespace

void ManufacturingWidget::loadSection(const QString& key)
{
    for (int row = 0; row < m_sidebar->count(); ++row) {
        if (m_sidebar->item(row)->data(Qt::UserRole).toString() == key) {
            const QSignalBlocker quiet(m_sidebar);
            m_sidebar->setCurrentRow(row);
            break;
        }
    }
    m_title->setText(LanguageManager::currentText(m_sectionTitles.value(key, key)));
    const bool finished = key == QLatin1String("finished");
    const bool reports = key == QLatin1String("reports");
    m_addBtn->setVisible(!finished && !reports);
    m_search->setVisible(!reports);
    m_dateBar->setVisible(key == QLatin1String("purchase") || key == QLatin1String("production"));
    // Another section starts from the default dates; reloading the same one keeps the
    // user's.
    if (m_dateBar->property("sectionKey").toString() != key) {
        m_dateBar->setProperty("sectionKey", key);
        resetDateFilter();
    }
    m_stack->setCurrentIndex(reports ? kMfgReportPage : finished ? kMfgFinishedPage : kMfgTablePage);

    if (key == QLatin1String("raw"))
        loadRawMaterials();
    else if (key == QLatin1String("purchase"))
        loadMaterialPurchase();
    else if (key == QLatin1String("return"))
        loadPurchaseReturns();
    else if (key == QLatin1String("recipe"))
        loadRecipes();
    else if (key == QLatin1String("production"))
        loadProduction();
    else if (finished)
        loadFinishedProducts();
    else if (reports)
        loadReports();
}

void ManufacturingWidget::setHint(const QString& english)
{
    // Set at every section switch, long after the window's last language pass.
    m_hint->setText(LanguageManager::currentText(english));
}

void ManufacturingWidget::clearList()
{
    m_actionColumn = -1;
    m_model->clear();
    m_count->setText(QStringLiteral("0"));
}

void ManufacturingWidget::showList(const MfgLists::ListQuery& query, QStringList headers, const QList<int>& giveWay,
                                   bool rowButtons)
{
    // The rows' menu, reached from a button on each row as well as by a right-click. The
    // statement has no column of its own for it: its cells hold nothing but the button.
    if (rowButtons)
        headers << QStringLiteral("Actions");
    m_actionColumn = -1;
    if (!m_model->setStatement(query.rows, headers)) {
        qWarning().noquote() << "Could not load the manufacturing list:" << m_model->lastError();
        clearList();
        return;
    }
    // The model reads the rows a page at a time as the list scrolls; the badge counts them all.
    if (m_countRead)
        m_countRead->cancel();
    m_table->setColumnHidden(0, true);
    m_actionColumn = rowButtons ? int(headers.size()) - 1 : -1;
    placeRowButtons(0, m_model->rowCount() - 1);
    MfgKit::fitColumnsWithin(m_table, giveWay, m_actionColumn, kMfgActionColumnWidth);
    const bool searching = m_search && !m_search->text().trimmed().isEmpty();
    if (searching && !m_model->canFetchMore(QModelIndex())) {
        // The first page holds every match.
        m_count->setText(QString::number(m_model->rowCount()));
        return;
    }
    if (searching) {
        // Counting a search's matches walks every row of the list (a short text has no index
        // to narrow it): the first page is shown at once, its count follows.
        m_count->setText(QString::number(m_model->rowCount()) + QLatin1Char('+'));
        if (!m_countRead)
            m_countRead = std::make_unique<BackgroundRead>(this);
        const MfgLists::Statement statement = query.count;
        m_countRead->run(
            [statement](const QSqlDatabase& db) -> QVariant {
                QSqlQuery count(db);
                return MfgLists::run(count, statement) && count.next() ? count.value(0).toLongLong() : 0;
            },
            [this](const QVariant& total) { m_count->setText(QString::number(total.toLongLong())); });
        return;
    }
    QSqlQuery count(DatabaseManager::instance().database());
    const qlonglong total = MfgLists::run(count, query.count) && count.next() ? count.value(0).toLongLong() : 0;
    m_count->setText(QString::number(total));
}

void ManufacturingWidget::loadRawMaterials()
{
    setHint(m_kitchenWords
                        ? QStringLiteral("Ingredients — list, current stock, average purchase price & stock value")
                        : QStringLiteral("Raw Materials — list, current stock, average purchase price & stock value"));
    const int branch = MfgKit::manufacturingBranch(false);
    if (branch <= 0) {
        clearList();
        return;
    }
    showList(MfgLists::rawMaterials(branch, m_search->text()),
             {QStringLiteral("ID"), QStringLiteral("Code"), QStringLiteral("Name"), QStringLiteral("Category"),
              QStringLiteral("Unit"), QStringLiteral("Opening Stock"), QStringLiteral("Current Stock"),
              QStringLiteral("Avg Cost"), QStringLiteral("Stock Value"), QStringLiteral("Active")},
             // Nine figures and names leave no room for a column of buttons at 1280 pixels:
             // a material opens with a double-click, its menu with a right-click.
             {2, 3}, false);
}

void ManufacturingWidget::loadMaterialPurchase()
{
    setHint(QStringLiteral("Material Purchase — payment is deducted from the selected account. Draft does not "
                                   "change stock; Finalize updates stock & average cost. Use Due Payment from the row "
                                   "menu for any remaining due."));
    const int branch = MfgKit::manufacturingBranch(false);
    if (branch <= 0) {
        clearList();
        return;
    }
    const bool dated = dateFilterActive();
    showList(MfgLists::purchases(branch, m_search->text(), dated ? dateFilterFrom() : QString(),
                                 dated ? dateFilterTo() : QString()),
             {QStringLiteral("ID"), QStringLiteral("Purchase No"), QStringLiteral("Date"), QStringLiteral("Supplier"),
              QStringLiteral("Net Total"), QStringLiteral("Paid"), QStringLiteral("Due"), QStringLiteral("Status"),
              QStringLiteral("Returned")},
             {3});
}

void ManufacturingWidget::loadPurchaseReturns()
{
    setHint(QStringLiteral("Purchase Return — double-click to view full details. The row's Actions menu (or a "
                                   "right-click) has View / Edit / Delete. New returns are supplier wise: pick a supplier, enter quantities, and "
                                   "stock, invoice due/paid and the account refund are adjusted automatically."));
    const int branch = MfgKit::manufacturingBranch(false);
    if (branch <= 0) {
        clearList();
        return;
    }
    showList(MfgLists::returns(branch, m_search->text()),
             {QStringLiteral("ID"), QStringLiteral("Return No"), QStringLiteral("Date"), QStringLiteral("Purchase No"),
              QStringLiteral("Supplier"), QStringLiteral("Items"), QStringLiteral("Return Amount"),
              QStringLiteral("Refunded"), QStringLiteral("Refund Method")},
             {4});
}
