// The four report tabs of the Expiry Exchange page and the disposal of expired stock.

#include "pages/expiry/expiryexchangewidget.h"

#include "data/reports/backgroundread.h"
#include "expiry/expiryservice.h"
#include "pages/expiry/expirypagekit.h"
#include "pages/shared/listpagekit.h"
#include "ui/dialogs.h"
#include "ui/lazyhost.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"

#include <QDate>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QAbstractItemModel>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

using namespace ExpiryPageKit;

namespace {

using ExpiryReportRows = ExpiryExchangeWidget::ReportResult;

// A missing key or a value that is not a number reads as 0, so it adds nothing to the totals
// summed from these rows.
double expiryNumber(const QVariantMap& row, const char* key)
{
    return row.value(QLatin1String(key)).toDouble();
}

// A missing or null value reads as an empty string and gives a blank cell.
QString expiryText(const QVariantMap& row, const char* key)
{
    return row.value(QLatin1String(key)).toString();
}

// The phrase is translated with its placeholders in place and the numbers go in afterwards. In
// English, 12 and 340.5 give "Total qty: 12   |   Total replacement cost: 340.50".
QString expiryReplacementTotals(double qty, double cost)
{
    return said("Total qty: %1   |   Total replacement cost: %2").arg(qtyText(qty), moneyText(cost));
}

} // namespace

// Each tab hands over a function that calls makeReport with the headers, the columns to align
// right, whether dates are shown, and a loader. The loader turns query rows into cell text and a
// totals line; reloadReport runs it and fillReportRows shows the result.
void ExpiryExchangeWidget::buildReportTabs()
{
    // A visit opens on the exchanges: each report's tab is made when it is first opened, and
    // its panel stays empty (null) until then.
    const auto lazyTab = [this](const QString& title, const QString& name, std::function<ReportPanel*()> make) {
        // make and name are captured by value because this runs when the tab is opened, long after
        // the locals here are gone.
        m_tabs->addTab(new LazyHost([make, name](QWidget*) {
                           ReportPanel* panel = make();
                           panel->page->setObjectName(QStringLiteral("expiryReport_") + name);
                           return panel->page;
                       }),
                       title);
    };
    lazyTab(tr("Customer-wise"), QStringLiteral("customer"), [this] {
        // Right-aligned columns are counted from 0, so 2, 3 and 4 are Exchanges, Expired Qty and
        // Replacement Cost. Moving a header means changing this list and the loader's cells as
        // well.
        m_repCustomer = makeReport(
            {tr("Customer"), tr("Phone"), tr("Exchanges"), tr("Expired Qty"), tr("Replacement Cost"), tr("Last Date")},
            {2, 3, 4}, true, [](const QSqlDatabase& db, const Expiry::ReportScope& scope, const QString& from, const QString& to,
                               const QString& search) {
                // The loader works only from its arguments and touches no widget, because it runs
                // as the work of a background read.
                ExpiryReportRows result;
                double qty = 0, cost = 0;
                for (const QVariantMap& r : Expiry::reportByCustomer(db, scope, from, to, search)) {
                    // Cells must stand in header order: fillReportRows puts the first in column 0,
                    // the second in column 1, and so on.
                    result.rows.append({expiryText(r, "customer_name"), expiryText(r, "customer_phone"),
                                        expiryText(r, "exchanges"), qtyText(expiryNumber(r, "qty")),
                                        moneyText(expiryNumber(r, "cost")), expiryText(r, "last_date")});
                    // The raw numbers are summed, not the rounded cell texts. Two costs of 0.004
                    // each show as 0.00, yet their total of 0.008 shows as 0.01.
                    qty += expiryNumber(r, "qty");
                    cost += expiryNumber(r, "cost");
                }
                result.totals = expiryReplacementTotals(qty, cost);
                return result;
            });
        return m_repCustomer;
    });
    lazyTab(tr("Product-wise"), QStringLiteral("product"), [this] {
        m_repProduct = makeReport(
            {tr("Product"), tr("Exchanges"), tr("Sold Qty"), tr("Expired Qty"), tr("Expiry Rate %"), tr("Replacement Cost")},
            {1, 2, 3, 4, 5}, true, [](const QSqlDatabase& db, const Expiry::ReportScope& scope, const QString& from, const QString& to,
                                   const QString& search) {
                ExpiryReportRows result;
                double qty = 0, cost = 0;
                for (const QVariantMap& r : Expiry::reportByProduct(db, scope, from, to, search)) {
                    // The rate is printed as it comes, with one decimal and a percent sign, so the
                    // query must already give a percentage: 12.34 shows as "12.3%".
                    result.rows.append({expiryText(r, "display_name"), expiryText(r, "exchanges"),
                                        qtyText(expiryNumber(r, "sold_qty")), qtyText(expiryNumber(r, "qty")),
                                        QString::number(expiryNumber(r, "rate"), 'f', 1) + QLatin1Char('%'),
                                        moneyText(expiryNumber(r, "cost"))});
                    qty += expiryNumber(r, "qty");
                    cost += expiryNumber(r, "cost");
                }
                result.totals = expiryReplacementTotals(qty, cost);
                return result;
            });
        return m_repProduct;
    });
    lazyTab(tr("Monthly Loss"), QStringLiteral("monthly"), [this] {
        // The loader leaves its search argument unnamed because reportMonthly takes only the scope
        // and the dates.
        m_repMonthly = makeReport({tr("Month"), tr("Exchanges"), tr("Expired Qty"), tr("Replacement Cost (Loss)")}, {1, 2, 3},
                                  true, [](const QSqlDatabase& db, const Expiry::ReportScope& scope, const QString& from,
                                           const QString& to, const QString&) {
                                      ExpiryReportRows result;
                                      double qty = 0, cost = 0;
                                      for (const QVariantMap& r : Expiry::reportMonthly(db, scope, from, to)) {
                                          result.rows.append({expiryText(r, "month"), expiryText(r, "exchanges"),
                                                              qtyText(expiryNumber(r, "qty")),
                                                              moneyText(expiryNumber(r, "cost"))});
                                          qty += expiryNumber(r, "qty");
                                          cost += expiryNumber(r, "cost");
                                      }
                                      result.totals = said("Total qty: %1   |   Total loss: %2")
                                                          .arg(qtyText(qty), moneyText(cost));
                                      return result;
                                  });
        // Hidden rather than left out, since reloadReport reads the text of every panel's search
        // field.
        m_repMonthly->search->hide();
        return m_repMonthly;
    });
    lazyTab(tr("Expired Stock"), QStringLiteral("expired"), [this] {
        // This report shows stock as it stands, so the date fields are hidden and the loader
        // ignores both dates. Only the search text narrows it.
        m_repExpired = makeReport(
            {tr("Product"), tr("Expired Qty (in Expired Stock)"), tr("Cost Value"), tr("Last Updated")}, {1, 2}, false,
            [](const QSqlDatabase& db, const Expiry::ReportScope& scope, const QString&, const QString&,
               const QString& search) {
                ExpiryReportRows result;
                double qty = 0, value = 0;
                for (const QVariantMap& r : Expiry::reportExpiredStock(db, scope, search)) {
                    result.rows.append({expiryText(r, "item_name"), qtyText(expiryNumber(r, "qty")),
                                        moneyText(expiryNumber(r, "cost_value")), expiryText(r, "updated_at")});
                    // The whole record is kept beside its row, at the same index, because
                    // disposeSelected needs the ids and the unformatted quantity, which the cells
                    // don't hold. Appending to one list without the other would attach records to
                    // the wrong products.
                    result.meta.append(r);
                    qty += expiryNumber(r, "qty");
                    value += expiryNumber(r, "cost_value");
                }
                result.totals = said("Expired stock: %1 pcs   |   Value: %2  (kept apart from sellable stock)")
                                    .arg(qtyText(qty), moneyText(value));
                return result;
            });
        m_btnDispose = pageButton(tr("Dispose / Destroy Selected"), false);
        m_btnDispose->setObjectName(QStringLiteral("expiryDispose"));
        // disposeSelected checks the same module and action again at the click, so change the two
        // together.
        gateWidget(m_btnDispose, QStringLiteral("inventory"), QStringLiteral("edit"));
        m_repExpired->buttonBar->layout()->addWidget(m_btnDispose);
        // m_repExpired is already set when the button can first be clicked, and disposeSelected
        // relies on that.
        connect(m_btnDispose, &QPushButton::clicked, this, &ExpiryExchangeWidget::disposeSelected);
        return m_repExpired;
    });
}

// Builds the panel and its wiring but reads no data; rows appear only once reloadReport is called
// for it. The signals are connected last, so setting the starting dates doesn't start a reload.
ExpiryExchangeWidget::ReportPanel* ExpiryExchangeWidget::makeReport(const QStringList& headers,
                                                                    const QList<int>& rightCols, bool showDates,
                                                                    ReportLoader loader)
{
    auto* panel = new ReportPanel;
    panel->loader = std::move(loader);
    // The page comes first because the read, the fields, the table and the pause timer are all
    // built on it.
    panel->page = new QWidget;
    panel->read = std::make_unique<BackgroundRead>(panel->page);
    auto* layout = new QVBoxLayout(panel->page);
    layout->setContentsMargins(14, 14, 14, 12);
    layout->setSpacing(12);

    auto* bar = new QHBoxLayout;
    panel->search = new QLineEdit(panel->page);
    panel->search->setObjectName(QStringLiteral("expiryReportSearch"));
    panel->search->setPlaceholderText(tr("Search\u2026"));
    panel->search->setClearButtonEnabled(true);
    fixFieldHeight(panel->search, 34);
    bar->addWidget(panel->search, 1);
    const auto dateEdit = [panel](const QDate& date, const char* name) {
        auto* edit = new QDateEdit(date, panel->page);
        edit->setObjectName(QLatin1String(name));
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        fixFieldHeight(edit, 34);
        edit->setMinimumWidth(160);
        return edit;
    };
    // The range starts as the last three months up to today. addMonths falls back to the month's
    // last day where needed, so from 31 May it starts at the end of February.
    panel->from = dateEdit(QDate::currentDate().addMonths(-3), "expiryReportFrom");
    panel->to = dateEdit(QDate::currentDate(), "expiryReportTo");
    auto* fromLabel = new QLabel(tr("From"), panel->page);
    auto* toLabel = new QLabel(tr("To"), panel->page);
    bar->addWidget(fromLabel);
    bar->addWidget(panel->from);
    bar->addWidget(toLabel);
    bar->addWidget(panel->to);
    // Labels and fields are hidden together. The casts give the braced list a single element type,
    // which it needs to compile. Hidden date fields keep their starting values.
    for (QWidget* w : {static_cast<QWidget*>(fromLabel), static_cast<QWidget*>(panel->from),
                       static_cast<QWidget*>(toLabel), static_cast<QWidget*>(panel->to)})
        w->setVisible(showDates);
    // Takes the room the search leaves when a tab has none.
    bar->addStretch();
    // An empty holder at the end of the bar, with a layout of its own, so that a tab can add
    // buttons after makeReport returns, as the expired stock tab does.
    panel->buttonBar = new QWidget(panel->page);
    auto* buttons = new QHBoxLayout(panel->buttonBar);
    buttons->setContentsMargins(0, 0, 0, 0);
    bar->addWidget(panel->buttonBar);
    layout->addLayout(bar);

    panel->table = new QTableWidget(0, int(headers.size()), panel->page);
    panel->table->setObjectName(QStringLiteral("expiryReportTable"));
    panel->table->setHorizontalHeaderLabels(headers);
    styleExpiryTable(panel->table);
    // The order matters: this call sets every column, and the next one then makes column 0 take
    // the spare width. The other way round, the stretch would be overwritten.
    panel->table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    panel->table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    // Kept on the table for fillReportRows, which reads it back under the same name and as the
    // same list type. With either one changed it would get an empty list and align every column
    // left.
    panel->table->setProperty("rightCols", QVariant::fromValue(rightCols));
    layout->addWidget(panel->table, 1);

    panel->totals = new QLabel(panel->page);
    panel->totals->setObjectName(QStringLiteral("expiryReportTotals"));
    panel->totals->setTextFormat(Qt::PlainText);
    panel->totals->setStyleSheet(QStringLiteral("font-weight:700; color:#1e40af;"));
    layout->addWidget(panel->totals);

    // Typing and date changes reload after a pause, not at every keystroke.
    panel->pause = ListPageKit::searchPause(panel->page);
    // start() has overloads, and qOverload<>() picks the one without arguments. Starting a running
    // timer begins its wait again, so the reload comes after the last change.
    connect(panel->search, &QLineEdit::textChanged, panel->pause, qOverload<>(&QTimer::start));
    connect(panel->from, &QDateEdit::dateChanged, panel->pause, qOverload<>(&QTimer::start));
    connect(panel->to, &QDateEdit::dateChanged, panel->pause, qOverload<>(&QTimer::start));
    // The lambda holds a plain pointer, so the panel must live as long as its timer can fire.
    connect(panel->pause, &QTimer::timeout, this, [this, panel] { reloadReport(panel); });
    return panel;
}

// Destroying the panel destroys its BackgroundRead, which needs that type in full; it is included
// here.
ExpiryExchangeWidget::ReportPanel::~ReportPanel() = default;

namespace {

// Rows put in a report's table at once when its answer arrives, then in each later turn.
constexpr int kReportRowsAtOnce = 200;
// A small first slice shows something soon. A report of 5000 rows reaches 200, 2200, 4200 and then
// 5000, in four turns.
constexpr int kReportRowsASlice = 2000;

} // namespace

// Copies everything the query needs out of the widgets, runs the loader in the background, then
// starts filling the table from the answer.
void ExpiryExchangeWidget::reloadReport(ReportPanel* panel)
{
    // A null panel is a tab not opened yet, so there is nothing to reload.
    if (!panel)
        return;
    // Drops a reload still waiting on the pause, which would otherwise repeat this one with the
    // same inputs.
    panel->pause->stop();
    // Cleared when the read starts, not when it ends, so a mark set in between isn't wiped out by
    // this older read.
    panel->stale = false;
    // Read on a connection of its own; the branch the session is in is taken here, where it
    // is kept. A newer reload drops an older answer, and a fill still under way stops.
    const ReportLoader loader = panel->loader;
    const Expiry::ReportScope scope = Expiry::reportScope();
    const QString from = panel->from->date().toString(QStringLiteral("yyyy-MM-dd"));
    const QString to = panel->to->date().toString(QStringLiteral("yyyy-MM-dd"));
    const QString search = panel->search->text();
    // Shared by the two functions below: the first fills it and the second shows it, so it lives
    // until both are done with it.
    auto answer = std::make_shared<ReportResult>();
    // Stays true through the read and all slices of the fill; fillReportRows updates it after the
    // last one.
    panel->table->setProperty("readPending", true);
    panel->read->run(
        [loader, scope, from, to, search, answer](const QSqlDatabase& db) {
            *answer = loader(db, scope, from, to, search);
            // Only a token result, since the rows travel in answer.
            return QVariant(true);
        },
        [this, panel, answer](const QVariant&) {
            // The new number makes any slice still queued from an earlier fill return at its first
            // check.
            const quint64 run = ++panel->fillRun;
            panel->filling = answer;
            panel->filled = 0;
            QTableWidget* table = panel->table;
            // Going to 0 first removes the old cells and the records stored on them. Setting the
            // full count at once then gives the scroll bar its final length, with rows blank until
            // their slice arrives.
            table->setRowCount(0);
            table->setRowCount(int(answer->rows.size()));
            // The totals cover every row, including those not yet in the table.
            panel->totals->setText(answer->totals);
            fillReportRows(panel, run);
        });
}

// Puts in one slice from panel->filled onwards and queues itself for the next, so the window stays
// responsive between slices.
void ExpiryExchangeWidget::fillReportRows(ReportPanel* panel, quint64 run)
{
    if (run != panel->fillRun || !panel->filling)
        return;
    const ReportResult& result = *panel->filling;
    const QList<int> right = panel->table->property("rightCols").value<QList<int>>();
    QTableWidget* table = panel->table;
    const int rows = int(result.rows.size());
    // With no rows, end is 0: the loop and the change signal are skipped and the fill finishes in
    // this same call.
    const int end = std::min(rows, panel->filled + (panel->filled == 0 ? kReportRowsAtOnce : kReportRowsASlice));
    // Past the first rows, the columns sized to their contents hold their widths until the
    // last slice is in: sized afresh, each cell put in would measure the column again.
    QHeaderView* header = table->horizontalHeader();
    // True from the second slice on, once the first has set the widths. If a newer fill cuts this
    // one short, columnsHeld and heldColumns stay as they are, and the newer fill's last slice
    // restores the columns.
    if (panel->filled > 0 && !panel->columnsHeld) {
        panel->heldColumns.clear();
        for (int c = 0; c < table->columnCount(); ++c) {
            if (header->sectionResizeMode(c) == QHeaderView::ResizeToContents) {
                // Read before the mode changes and set again after it, so the column doesn't move.
                const int width = header->sectionSize(c);
                header->setSectionResizeMode(c, QHeaderView::Interactive);
                header->resizeSection(c, width);
                panel->heldColumns << c;
            }
        }
        panel->columnsHeld = true;
    }
    table->setUpdatesEnabled(false);
    {
        // Each cell put in would tell the view on its own, and the view works out where the
        // cell lies in every one of the rows to repaint it: the slice is told once instead.
        const QSignalBlocker quiet(table->model());
        for (int r = panel->filled; r < end; ++r) {
            const QStringList& cells = result.rows.at(r);
            // Bounded by both counts: a short row leaves its last cells empty, and surplus cells
            // are dropped.
            for (int c = 0; c < cells.size() && c < table->columnCount(); ++c)
                table->setItem(r, c, textCell(cells.at(c), right.contains(c)));
            // Reports that fill no meta skip this. The record sits on column 0, where
            // disposeSelected looks whichever cell of the row was clicked.
            if (r < result.meta.size() && table->item(r, 0))
                table->item(r, 0)->setData(Qt::UserRole, result.meta.at(r));
        }
    }
    // This must come after the blocker's scope, or the signal would be swallowed too. The last
    // index is inclusive, so the second slice of a long report announces rows 200 to 2199.
    if (end > panel->filled && table->columnCount() > 0) {
        QAbstractItemModel* model = table->model();
        emit model->dataChanged(model->index(panel->filled, 0), model->index(end - 1, table->columnCount() - 1));
    }
    table->setUpdatesEnabled(true);
    panel->filled = end;
    if (end < rows) {
        // With the page as context, Qt drops the call if the page is destroyed first. Passing the
        // same run lets a newer fill stop this one.
        QTimer::singleShot(0, panel->page, [this, panel, run] { fillReportRows(panel, run); });
        return;
    }
    // Lets go of the rows, which result refers to, so nothing below may use result.
    panel->filling.reset();
    // Back in their own mode, the columns are measured again with all rows in.
    if (panel->columnsHeld) {
        for (int c : std::as_const(panel->heldColumns))
            header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
        panel->columnsHeld = false;
    }
    // Done, unless a newer read is still to come.
    table->setProperty("readPending", panel->read->isRunning());
}

// Asks for the quantity and then a note. Cancelling either one leaves the stock untouched, as the
// service is called only after both.
void ExpiryExchangeWidget::disposeSelected()
{
    if (!requireModuleAction(this, QStringLiteral("inventory"), QStringLiteral("edit")))
        return;
    QTableWidget* table = m_repExpired->table;
    const int row = table->currentRow();
    // currentRow is -1 when nothing is selected, and the item is missing while the row's slice is
    // still to come.
    if (row < 0 || !table->item(row, 0)) {
        Dialogs::information(this, tr("Expired Stock"), tr("Select a product row first."));
        return;
    }
    // This is the record as last read, so the maximum offered below is the quantity held at that
    // time.
    const QVariantMap record = table->item(row, 0)->data(Qt::UserRole).toMap();
    const double held = record.value(QStringLiteral("qty")).toDouble();
    bool ok = false;
    // Starts at the whole quantity held and accepts 0.01 up to that amount, with two decimals.
    const double qty = Dialogs::getDouble(this, tr("Dispose expired stock"),
                                          tr("%1 \u2013 quantity to dispose (max %2):")
                                              .arg(record.value(QStringLiteral("item_name")).toString(), qtyText(held)),
                                          held, 0.01, held, 2, &ok);
    if (!ok)
        return;
    const QString note = Dialogs::getText(this, tr("Dispose expired stock"), tr("Note (e.g. destroyed / sent to supplier):"),
                                          QLineEdit::Normal, tr("Destroyed"), &ok);
    if (!ok)
        return;
    QString err;
    // A missing or null id converts to 0. On failure the service's message is shown and the page
    // is left as it was.
    if (!Expiry::disposeExpired(record.value(QStringLiteral("item_id")).toInt(),
                                record.value(QStringLiteral("variant_id")).toInt(), qty, note, &err)) {
        Dialogs::warning(this, tr("Expired Stock"), err);
        return;
    }
    // Until the report is read again, the row's record keeps the quantity from before the disposal
    // and would offer it as the maximum once more.
    refreshData();
}
