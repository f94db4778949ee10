// The opening page's global search line with its result list, and the sales invoices
// dialog that the sales card opens.

#include "pages/dashboard/dashboardwidget.h"

#include "auth/rolemanager.h"
#include "data/dashboard/dashboardlists.h"
#include "data/databasemanager.h"
#include "data/reports/reportjob.h"
#include "pages/shared/salesdockit.h"
#include "ui/dialogs.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

// Lets the result list travel inside a QVariant: startSearchJob packs it with fromValue and
// onSearchFinished takes it out with value. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(QList<DashboardLists::SearchGroup>)

namespace {

// Used for the first page and for each later one, so "Load More" adds at most this many rows if
// the read keeps to it.
constexpr int kDashboardInvoicePageSize = 200;
// Must match the header labels and the column numbers used in openSalesInvoices; the message for
// an empty period spans this many columns.
constexpr int kDashboardInvoiceColumns = 10;

// The caller owns the item until it hands it to a table with setItem, which then deletes it.
QTableWidgetItem* dashboardInvoiceCell(const QString& text, bool bold = false)
{
    auto* item = new QTableWidgetItem(text);
    if (bold) {
        QFont f = item->font();
        f.setBold(true);
        item->setFont(f);
    }
    return item;
}

QTableWidgetItem* dashboardInvoiceMoneyCell(double amount, bool bold = false)
{
    QTableWidgetItem* item = dashboardInvoiceCell(UiStyle::money(amount), bold);
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

} // namespace

// Serves two watched widgets, the sales card and the search line. Returning true keeps the event
// from the widget; whatever is not used here goes on to the base class.
bool DashboardWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == totalSalesCard && event->type() == QEvent::MouseButtonRelease) {
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            openSalesInvoices();
            return true;
        }
    }
    // The null checks cover events that arrive while the search line or its popup does not exist.
    if (watched == globalSearch && globalSearch && searchPopup) {
        switch (event->type()) {
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            const bool open = searchPopup->isVisible();
            if (key == Qt::Key_Down || key == Qt::Key_Up) {
                // A closed list that still has results is opened first by an arrow key; once it is
                // open, the arrows move the selection. With no results the move does nothing.
                if (!open && searchPopup->count() > 0)
                    positionSearchPopup();
                else
                    moveSearchSelection(key == Qt::Key_Down ? 1 : -1);
                return true;
            }
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                // A running timer means the text changed after the list was filled. Enter then
                // searches at once instead of opening a hit that belongs to the older text.
                if (searchTimer->isActive()) {
                    searchTimer->stop();
                    runGlobalSearch();
                    return true;
                }
                if (open) {
                    QListWidgetItem* current = searchPopup->currentItem();
                    // Group headers and the "No results" line are not selectable, so Enter does
                    // nothing on them, but the key is still used up while the list is open.
                    if (current && (current->flags() & Qt::ItemIsSelectable))
                        activateSearchItem(current);
                    return true;
                }
                break;
            }
            // With the list closed, Escape is left to the search line and whatever lies behind it.
            if (key == Qt::Key_Escape && open) {
                searchPopup->hide();
                return true;
            }
            break;
        }
        case QEvent::FocusIn:
            // Coming back to the line shows the kept results again without a new search, as long
            // as two characters are still there.
            if (globalSearch->text().trimmed().size() >= 2 && searchPopup->count() > 0)
                positionSearchPopup();
            break;
        case QEvent::FocusOut:
            // The event is passed on after hiding, because the line needs its own focus handling.
            searchPopup->hide();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void DashboardWidget::runGlobalSearch()
{
    const QString q = globalSearch->text().trimmed();
    // Dropping the waiting text stops a later start. A search already running is left to end, and
    // showSearchResults discards its result because the text no longer matches.
    if (q.size() < 2) {
        m_pendingSearch.clear();
        searchPopup->hide();
        return;
    }
    // Set before the check below, since onSearchFinished looks here for what to run next. Newer
    // text overwrites older: typing "asp" and then "aspi" during one run leaves "aspi" alone
    // waiting.
    m_pendingSearch = q;
    // One read at a time: a running one is stopped, and its end starts this one.
    if (m_searchJob->isRunning()) {
        m_searchJob->cancel();
        return;
    }
    startSearchJob();
}

void DashboardWidget::startSearchJob()
{
    // Taking the text also empties the member. If it stayed, onSearchFinished would find it again
    // and repeat the same search without end.
    const QString q = std::exchange(m_pendingSearch, QString());
    const QList<DashboardLists::SearchStatement> statements = DashboardLists::globalSearchStatements(q);
    // Kept because the result arrives without its text, and onSearchFinished needs it to tell
    // showSearchResults what was searched.
    m_runningSearch = q;
    const bool started =
        m_searchJob->start(DatabaseManager::instance().databasePath(),
                           [statements](const QSqlDatabase& db, const ReportJob::Control& control) {
                               // The statements are captured by value, as the job may still be
                               // running after this function has returned. The stop check is
                               // passed on so that a cancel can end the read early.
                               return QVariant::fromValue(DashboardLists::runGlobalSearch(
                                   db, statements, [&control] { return control.stopped(); }));
                           });
    // Without a file to open a second connection on, the search reads here.
    if (!started)
        showSearchResults(q, DashboardLists::runGlobalSearch(DatabaseManager::instance().database(), statements));
}

// Waiting text goes first: the result that just came is dropped and the newer search starts. A
// cancelled run with nothing waiting shows nothing and leaves the list as it was.
void DashboardWidget::onSearchFinished(const QVariant& result, bool cancelled)
{
    if (!m_pendingSearch.isEmpty()) {
        startSearchJob();
        return;
    }
    if (!cancelled)
        showSearchResults(m_runningSearch, result.value<QList<DashboardLists::SearchGroup>>());
}

void DashboardWidget::showSearchResults(const QString& text, const QList<DashboardLists::SearchGroup>& groups)
{
    // The user may have typed on while the search ran. Both sides are trimmed, so a trailing space
    // does not discard a good result.
    if (text != globalSearch->text().trimmed())
        return;
    searchPopup->clear();
    QFont headerFont = searchPopup->font();
    headerFont.setBold(true);
    // One point smaller than the list, but not below 7: 9 becomes 8. A font sized in pixels
    // reports -1 here and ends up at 7.
    headerFont.setPointSizeF(std::max(7.0, headerFont.pointSizeF() - 1.0));
    for (const DashboardLists::SearchGroup& group : groups) {
        auto* header = new QListWidgetItem(group.label.toUpper(), searchPopup);
        // Without flags the header can be neither chosen nor clicked as a hit, and
        // moveSearchSelection steps over it.
        header->setFlags(Qt::NoItemFlags);
        header->setFont(headerFont);
        header->setForeground(QColor(QStringLiteral("#6c757d")));
        for (const DashboardLists::SearchHit& hit : group.hits) {
            QString line2 = hit.detail;
            // The amount is optional; when there is one it is put in front of the detail on the
            // second line. With neither, the hit keeps a single line.
            if (hit.amount)
                line2 = UiStyle::moneyOrZero(*hit.amount, -1) + QStringLiteral("   ") + hit.detail;
            auto* item = new QListWidgetItem(line2.isEmpty() ? hit.line1 : hit.line1 + QLatin1Char('\n') + line2,
                                             searchPopup);
            // These three roles are what activateSearchItem reads back: type, id and name. Headers
            // carry none of them.
            item->setData(Qt::UserRole, group.type);
            item->setData(Qt::UserRole + 1, hit.id);
            item->setData(Qt::UserRole + 2, hit.name);
        }
    }
    // This line also keeps the count above zero, without which positionSearchPopup would return
    // and the user would get no answer.
    if (searchPopup->count() == 0) {
        auto* none = new QListWidgetItem(QStringLiteral("No results for \"%1\"").arg(text), searchPopup);
        none->setFlags(Qt::NoItemFlags);
        none->setForeground(QColor(QStringLiteral("#6c757d")));
    }
    // Clearing the current row makes positionSearchPopup choose the first hit afresh.
    searchPopup->setCurrentRow(-1);
    positionSearchPopup();
}

void DashboardWidget::positionSearchPopup()
{
    if (!globalSearch || !searchPopup || searchPopup->count() == 0)
        return;
    // The position is worked out in this widget's own coordinates, 4 pixels below the search line.
    const QPoint topLeft = globalSearch->mapTo(this, QPoint(0, globalSearch->height() + 4));
    int height = 10;
    for (int r = 0; r < searchPopup->count(); ++r)
        height += std::max(24, searchPopup->sizeHintForRow(r));
    const int available = this->height() - topLeft.y() - 16;
    const int allowed = std::max(120, available);
    // The list is as tall as its rows, within limits. Three rows of 24 give 82. Thirty give 730,
    // and with 484 pixels free that is cut to 484 and then to 420. Where little room is left, up
    // to 120 is still allowed.
    height = std::min(std::clamp(height, 60, std::max(60, allowed)), 420);
    const int width = std::max(globalSearch->width(), 440);
    searchPopup->setGeometry(topLeft.x(), topLeft.y(), width, height);
    // Raised so that the cards and tables next to it do not cover the list.
    searchPopup->raise();
    searchPopup->show();
    QListWidgetItem* current = searchPopup->currentItem();
    // An earlier choice is kept when the list is opened again. Otherwise this moves from row -1
    // past the first header to the first hit.
    if (!current || !(current->flags() & Qt::ItemIsSelectable))
        moveSearchSelection(1);
}

// Walks in the given direction and wraps at both ends until it meets a selectable row. From the
// first hit in row 1, Up passes the header in row 0 and lands on the last row.
void DashboardWidget::moveSearchSelection(int step)
{
    const int count = searchPopup->count();
    if (count == 0)
        return;
    int row = searchPopup->currentRow();
    // At most one full round, so a list holding just "No results" ends the loop with its selection
    // unchanged.
    for (int i = 0; i < count; ++i) {
        row += step;
        if (row < 0)
            row = count - 1;
        else if (row >= count)
            row = 0;
        if (searchPopup->item(row)->flags() & Qt::ItemIsSelectable) {
            searchPopup->setCurrentRow(row);
            return;
        }
    }
}

void DashboardWidget::activateSearchItem(QListWidgetItem* item)
{
    if (!item)
        return;
    const QString type = item->data(Qt::UserRole).toString();
    // Headers and the "No results" line have no type, so activating one leaves the popup and the
    // text alone.
    if (type.isEmpty())
        return;
    // Copied before the popup is cleared, because clearing deletes the item these texts come from.
    const QString id = item->data(Qt::UserRole + 1).toString();
    const QString name = item->data(Qt::UserRole + 2).toString();
    searchPopup->hide();
    {
        // Signals are blocked so that emptying the line is not taken for typing by whatever
        // listens to its text.
        const QSignalBlocker blocker(globalSearch);
        globalSearch->clear();
    }
    // A search still waiting on the timer would otherwise run after the hit was opened.
    searchTimer->stop();
    searchPopup->clear();
    // Sent last, when the search line and list are already reset, so a receiver that changes the
    // page finds them tidy.
    emit searchResultActivated(type, id, name);
}

// Reads the totals and the first page before building the dialog, lets the user browse further
// pages, and reports a chosen menu action after the dialog has closed.
void DashboardWidget::openSalesInvoices()
{
    if (!requireModuleAction(this, QStringLiteral("sales"), QStringLiteral("view")))
        return;
    const QString title = QStringLiteral("Sales invoices");
    QString error;
    const std::optional<DashboardLists::InvoiceTotals> totals =
        DashboardLists::invoiceTotals(m_filterFrom, m_filterTo, &error);
    // Skipped when the totals failed, so the message in `error` is still the one from the first
    // failure.
    std::optional<QList<DashboardLists::InvoiceRow>> first =
        totals ? DashboardLists::invoicePage(m_filterFrom, m_filterTo, 0, kDashboardInvoicePageSize, &error) : std::nullopt;
    if (!totals || !first) {
        Dialogs::warning(this, title, QStringLiteral("Could not load sales invoices:\n%1").arg(error));
        return;
    }

    // Lives on the stack until this function returns. The handlers below capture locals by
    // reference, which holds because they are tied to this dialog and it runs inside this call.
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("dashboardSalesInvoices"));
    dialog.setWindowTitle(QStringLiteral("Sales Invoices · %1 to %2")
                              .arg(m_filterFrom.toString(QStringLiteral("dd/MM/yyyy")),
                                   m_filterTo.toString(QStringLiteral("dd/MM/yyyy"))));
    const QWidget* top = window();
    // Follows the main window within limits: a window of 1366 by 768 gives 1266 by 648, one of 800
    // by 600 gives the minimum of 1000 by 500.
    dialog.resize(std::min(1500, std::max(1000, top->width() - 100)), std::min(780, std::max(500, top->height() - 120)));
    auto* layout = new QVBoxLayout(&dialog);

    auto* table = new QTableWidget(0, kDashboardInvoiceColumns, &dialog);
    table->setObjectName(QStringLiteral("dashboardInvoiceTable"));
    table->setHorizontalHeaderLabels({QStringLiteral("Ser"), QStringLiteral("Date"), QStringLiteral("Customer Name"),
                                      QStringLiteral("Invoice"), QStringLiteral("Total"), QStringLiteral("Paid"),
                                      QStringLiteral("Due"), QStringLiteral("Profit"), QStringLiteral("Created by"),
                                      QStringLiteral("Action")});
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setAlternatingRowColors(true);
    table->setShowGrid(false);
    table->verticalHeader()->setVisible(false);
    table->setStyleSheet(QStringLiteral("QHeaderView::section { background:#f4f8ff; color:#163a70; font-weight:bold; }"));
    QHeaderView* header = table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    // Columns 2 and 8, customer and creator, are missing here because they stretch over the
    // remaining width; column 9 is set below with its fixed size.
    const std::pair<int, int> widths[] = {{0, 55}, {1, 100}, {3, 125}, {4, 105}, {5, 105}, {6, 105}, {7, 105}};
    for (const auto& [column, width] : widths)
        table->setColumnWidth(column, width);
    header->setSectionResizeMode(2, QHeaderView::Stretch);
    header->setSectionResizeMode(8, QHeaderView::Stretch);
    header->setSectionResizeMode(9, QHeaderView::Fixed);
    table->setColumnWidth(9, 110);
    // A sale's profit is what it made over what its goods cost: for a role that may view purchases.
    table->setColumnHidden(7, !SalesDocKit::costShown());
    layout->addWidget(table, 1);

    // The menu actions fill these two and close the dialog; closing it any other way leaves them
    // empty.
    QString chosenSale;
    QString chosenAction;
    RoleManager& roles = RoleManager::instance();
    // One line of the Actions menu: its label, the name sent with salesActionRequested, the
    // permission it needs, and whether the invoice must still have a due.
    struct MenuEntry
    {
        const char* text;
        const char* action;
        const char* permission;
        bool needsDue;
    };
    static constexpr MenuEntry kDashboardInvoiceMenu[] = {
        {"View invoice", "view", "sales.view", false},     {"Edit invoice", "edit", "sales.edit", false},
        {"Collect due", "due", "sales.edit", true},        {"View payments", "payments", "sales.view", false},
        {"Print invoice", "print", "sales.print", false},  {"Sale Return", "return", "sales.create", false},
        {"Delete invoice", "delete", "sales.delete", false},
    };

    // Counts the invoices loaded so far. It gives the serial number in the first column and is
    // also the offset of the next page, so the totals row and the message row must not be counted.
    int shown = 0;
    // Invoice rows go above the totals row, which stays last.
    const auto appendRows = [&](const QList<DashboardLists::InvoiceRow>& rows) {
        for (const DashboardLists::InvoiceRow& inv : rows) {
            // The index of the totals row, so inserting there pushes the totals down by one. The
            // totals row must therefore exist before the first call.
            const int r = table->rowCount() - 1;
            table->insertRow(r);
            table->setItem(r, 0, dashboardInvoiceCell(QString::number(shown + 1)));
            table->setItem(r, 1, dashboardInvoiceCell(inv.date));
            table->setItem(r, 2, dashboardInvoiceCell(inv.customer));
            table->setItem(r, 3, dashboardInvoiceCell(inv.id, true));
            table->setItem(r, 4, dashboardInvoiceMoneyCell(inv.total));
            table->setItem(r, 5, dashboardInvoiceMoneyCell(inv.paid));
            table->setItem(r, 6, dashboardInvoiceMoneyCell(inv.due()));
            QTableWidgetItem* profit = dashboardInvoiceMoneyCell(inv.profit);
            // A profit of exactly zero is shown in green.
            profit->setForeground(QColor(inv.profit >= 0 ? QStringLiteral("#15803d") : QStringLiteral("#dc2626")));
            table->setItem(r, 7, profit);
            table->setItem(r, 8, dashboardInvoiceCell(inv.createdBy.isEmpty() ? QStringLiteral("—") : inv.createdBy));
            auto* button = new QPushButton(QStringLiteral("Actions  ▾"), table);
            button->setObjectName(QStringLiteral("dashboardInvoiceActions"));
            button->setCursor(Qt::PointingHandCursor);
            button->setStyleSheet(QStringLiteral(
                "QPushButton { background:#EFF6FF; color:#1D4ED8; border:1px solid #BFDBFE; border-radius:6px; "
                "padding:4px 8px; } QPushButton:hover { background:#DBEAFE; }"));
            // Parented to the button, which the table takes over as a cell widget, so the menus go
            // when the table goes.
            auto* menu = new QMenu(button);
            for (const MenuEntry& entry : kDashboardInvoiceMenu) {
                QAction* action = menu->addAction(QString::fromUtf8(entry.text));
                action->setData(QLatin1String(entry.action));
                // Entries without permission stay visible but greyed out. A remainder of 0.009 or
                // less counts as settled: a due of 0.005 leaves "Collect due" disabled, 0.5
                // enables it.
                action->setEnabled(roles.hasPermission(QLatin1String(entry.permission))
                                   && (!entry.needsDue || inv.due() > 0.009));
                // Copied into the handler because `inv` belongs to a page list that may be gone by
                // the time the menu is used.
                const QString saleId = inv.id;
                const QString name = QLatin1String(entry.action);
                connect(action, &QAction::triggered, &dialog, [&, saleId, name] {
                    chosenSale = saleId;
                    chosenAction = name;
                    // Ends Dialogs::exec below, after which the choice is sent on.
                    dialog.accept();
                });
            }
            button->setMenu(menu);
            table->setCellWidget(r, 9, button);
            ++shown;
        }
    };

    // The table starts with just the totals row, which appendRows relies on to find its place.
    table->setRowCount(1);
    const int totalsRow = 0;
    table->setItem(totalsRow, 0, dashboardInvoiceCell(QStringLiteral("Total"), true));
    // The label covers columns 0 to 3, so no items are made for 1 to 3, and the colouring loop
    // below skips those gaps.
    table->setSpan(totalsRow, 0, 1, 4);
    table->setItem(totalsRow, 4, dashboardInvoiceMoneyCell(totals->total, true));
    table->setItem(totalsRow, 5, dashboardInvoiceMoneyCell(totals->paid, true));
    table->setItem(totalsRow, 6, dashboardInvoiceMoneyCell(totals->due, true));
    table->setItem(totalsRow, 7, dashboardInvoiceMoneyCell(totals->profit, true));
    // Empty items, so that the background below reaches these two columns as well.
    table->setItem(totalsRow, 8, dashboardInvoiceCell(QString()));
    table->setItem(totalsRow, 9, dashboardInvoiceCell(QString()));
    for (int c = 0; c < kDashboardInvoiceColumns; ++c) {
        if (QTableWidgetItem* item = table->item(totalsRow, c))
            item->setBackground(QColor(QStringLiteral("#eff6ff")));
    }

    // The message goes above the totals and spans the whole width. The shown count stays 0 and
    // equals the total count, so "Load More" stays hidden.
    if (totals->count == 0) {
        table->insertRow(0);
        QTableWidgetItem* none = dashboardInvoiceCell(QStringLiteral("No invoices found for this period"));
        none->setTextAlignment(Qt::AlignCenter);
        table->setItem(0, 0, none);
        table->setSpan(0, 0, 1, kDashboardInvoiceColumns);
    } else {
        appendRows(*first);
    }

    // A long period is read a page at a time; the totals above cover all of it.
    auto* more = new QPushButton(&dialog);
    more->setObjectName(QStringLiteral("dashboardInvoiceMore"));
    // Run after each page. With 450 invoices the button reads 200 of 450, then 400 of 450, and
    // disappears once 450 are shown.
    const auto updateMore = [&] {
        more->setText(QStringLiteral("Load More (%1 of %2 shown)").arg(shown).arg(totals->count));
        more->setVisible(shown < totals->count);
    };
    updateMore();
    connect(more, &QPushButton::clicked, &dialog, [&] {
        QString pageError;
        const auto page = DashboardLists::invoicePage(m_filterFrom, m_filterTo, shown, kDashboardInvoicePageSize, &pageError);
        // A failed page changes nothing: the loaded rows and the button stay, and the user can
        // press it again.
        if (!page) {
            Dialogs::warning(&dialog, title, QStringLiteral("Could not load sales invoices:\n%1").arg(pageError));
            return;
        }
        appendRows(*page);
        // The count was read when the dialog opened, so invoices removed since then can leave
        // nothing more to load. Setting the two equal hides a button that would otherwise bring no
        // rows.
        if (page->isEmpty())
            shown = totals->count;
        updateMore();
    });
    layout->addWidget(more, 0, Qt::AlignLeft);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    Dialogs::exec(&dialog);
    // Sent after the dialog has ended, so whatever the receiver opens does not lie on top of the
    // invoice list. Closing without a choice sends nothing.
    if (!chosenSale.isEmpty() && !chosenAction.isEmpty())
        emit salesActionRequested(chosenSale, chosenAction);
}
