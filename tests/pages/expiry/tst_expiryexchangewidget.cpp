// The Expiry Exchange page: its first figures, the history's pages, the gated cancel, the
// challan and its A5 print, the form's quantity rules and save, and disposal from the pool.

#include "../../expiry/expiryfixture.h"
#include "support/pdfprobe.h"
#include "support/testmain.h"

#include "data/reports/backgroundread.h"
#include "pages/expiry/expiryexchangewidget.h"
#include "pages/expiry/expirypagekit.h"
#include "ui/machinesettings.h"
#include "ui/scripteddialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFile>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPointer>
#include <QPrinter>
#include <QPushButton>
#include <QStackedWidget>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QThread>

#include <atomic>

using namespace ExpiryFixture;

namespace {

// Finds a descendant of the page by object name, at any depth. It gives null when no such widget
// exists yet, which matters for the form and the report tabs, as they are made at their first
// opening. Most callers use the result without a check, so open the form or tab first.
template <typename T>
T* expiryChild(QWidget& page, const char* name)
{
    return page.findChild<T*>(QLatin1String(name));
}

// The label must already exist: a wrong name is a null dereference that ends the whole run, not a
// failed comparison.
QString labelText(QWidget& page, const char* name)
{
    return expiryChild<QLabel>(page, name)->text();
}

QTableWidget* historyTable(QWidget& page)
{
    return expiryChild<QTableWidget>(page, "expiryHistoryTable");
}

// Column 7 of the history holds a widget with the row's buttons instead of an item. The result is
// null when the cell has no such widget, and the button is looked up anew at each call because a
// refresh can replace the row's widget.
QPushButton* rowCancel(QWidget& page, int row)
{
    QWidget* actions = historyTable(page)->cellWidget(row, 7);
    return actions ? actions->findChild<QPushButton*>(QStringLiteral("expiryRowCancel")) : nullptr;
}

// Prints the preview's document into `pdf`, as its print button on a PDF printer would.
void printPreviewTo(QPrintPreviewDialog* preview, const QString& pdf)
{
    // The preview's own printer is switched to PDF first and handed back through the signal, so
    // the page's own paint code draws with the page size it chose. Format and file name have to be
    // set before the signal, since painting starts inside it.
    QPrinter* printer = preview->printer();
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(pdf);
    emit preview->paintRequested(printer);
}

// Presses the button of the first history row that reads `text`.
void pressRowButton(QWidget& page, const QString& text)
{
    // Row 0 must exist with its buttons in place. The match is on the visible caption, so it works
    // only while the page is in the language of `text`. A disabled button ignores click().
    QWidget* actions = historyTable(page)->cellWidget(0, 7);
    for (QPushButton* b : actions->findChildren<QPushButton*>()) {
        if (b->text() == text)
            b->click();
    }
}

// The report tables share one object name, so the search starts from the tab's own panel; from the
// page it could return another report's table. Null means that the tab has not been opened yet.
QTableWidget* reportTable(QWidget& page, const char* panel)
{
    QWidget* tab = expiryChild<QWidget>(page, panel);
    return tab ? tab->findChild<QTableWidget*>(QStringLiteral("expiryReportTable")) : nullptr;
}

// A report tab reads on a connection of its own: the table once its answer is all in.
bool reportRead(QTableWidget* table)
{
    // Runs the event loop while it waits, which lets the background answer arrive, and returns
    // false if the wait times out. A table without the property reads as not pending, so call this
    // after the tab has been opened or refreshed.
    return QTest::qWaitFor([table] { return !table->property("readPending").toBool(); });
}

// `n` stored exchanges of the branch, D-EXC-000001 first.
void storedExchanges(int n, int branchId)
{
    // Rows go straight into the table with no lines and no stock movement, which is enough for the
    // history but not for a cancel or a challan. Numbers are padded to six digits (7 gives
    // D-EXC-000007), while the customer's name keeps the plain number, which the search tests
    // count on.
    for (int i = 1; i <= n; ++i)
        exec(QStringLiteral("INSERT INTO expiry_exchanges (exchange_no, exchange_date, customer_name, total_qty, "
                            "total_new_qty, total_cost, status, branch_id) VALUES (?, '2026-03-10', ?, 1, 1, 2, 'Completed', ?)"),
             {QStringLiteral("D-EXC-%1").arg(i, 6, 10, QLatin1Char('0')), QStringLiteral("Customer %1").arg(i), branchId});
}

void addCustomer(const QString& id, const QString& name, const QString& phone)
{
    // Qt binds a null QString as SQL NULL, so a caller with no phone to give passes QString() and
    // an empty string is stored instead.
    exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES (?,?,?)"), {id, name, phone.isNull() ? QStringLiteral("") : phone});
}

// Chooses the customer in the form's box as a pick from its list does.
void chooseCustomer(QWidget& page, const QString& id)
{
    // Sets the index instead of typing text, because the form goes by the entry's data, the
    // customer id. An id that is not listed is added as its own entry. Choosing the entry that is
    // already current emits no change signal, so nothing would be loaded again.
    auto* box = expiryChild<QComboBox>(page, "expiryCustomer");
    int index = box->findData(id);
    if (index < 0) {
        box->addItem(id, id);
        index = box->count() - 1;
    }
    box->setCurrentIndex(index);
}

// Column 7 is the expired quantity taken back and column 8 the new quantity given. The result is
// null for a line whose boxes have not been made yet, which the long-account test uses as its
// sign.
QDoubleSpinBox* editor(QWidget& page, int row, int column)
{
    return qobject_cast<QDoubleSpinBox*>(expiryChild<QTableWidget>(page, "expiryLines")->cellWidget(row, column));
}

} // namespace

// Drives the real page through its named widgets against the session's database, with scripted
// answers in place of modal dialogs. Each test prepares its data first, then makes its own page,
// since the page reads the history while it is constructed. An answer has to be queued before the
// click that asks for it.
class TstExpiryExchangeWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    // Runs before each test and each data row. Several tests expect the first exchange saved to be
    // D-EXC-000001, which holds only when nothing is left over from the test before.
    void init() { m_session.reset(); }
    void cleanupTestCase() { m_session.env.reset(); }

    void freshPageShowsNothingYet()
    {
        ExpiryExchangeWidget page;
        QCOMPARE(labelText(page, "expiryCardMonth"), QStringLiteral("0"));
        QCOMPARE(labelText(page, "expiryCardCost"), QStringLiteral("0.00"));
        QCOMPARE(labelText(page, "expiryCardExpired"), QStringLiteral("0  (0.00)"));
        QCOMPARE(historyTable(page)->rowCount(), 0);
        QCOMPARE(labelText(page, "expiryHistoryCount"), QStringLiteral("0 exchange(s)"));
        // An empty history still counts as one page, so the pager reads 1 / 1 and not 1 / 0, with
        // both buttons off.
        QCOMPARE(labelText(page, "expiryPageInfo"), QStringLiteral("Page 1 / 1"));
        QVERIFY(!expiryChild<QPushButton>(page, "expiryPrev")->isEnabled());
        QVERIFY(!expiryChild<QPushButton>(page, "expiryNext")->isEnabled());
    }

    // The two rows sit on either side of the page size of 25: 25 exchanges fill one page exactly
    // and must not open an empty second one, while 26 leave one row for page two.
    void historyPages_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("info");
        QTest::addColumn<int>("lastPageRows");
        QTest::newRow("25 give one page") << 25 << "Page 1 / 1" << 25;
        QTest::newRow("26 give two") << 26 << "Page 1 / 2" << 1;
    }
    void historyPages()
    {
        QFETCH(int, stored);
        QFETCH(QString, info);
        QFETCH(int, lastPageRows);
        storedExchanges(stored, m_session.biz.mainBranch);
        ExpiryExchangeWidget page;
        QCOMPARE(labelText(page, "expiryPageInfo"), info);
        QCOMPARE(historyTable(page)->rowCount(), 25);
        auto* next = expiryChild<QPushButton>(page, "expiryNext");
        QCOMPARE(next->isEnabled(), stored > 25);
        // With 25 stored the button is off and the click does nothing, so the 25 rows of page one
        // are still there; with 26 the click shows the single row left.
        next->click();
        QCOMPARE(historyTable(page)->rowCount(), lastPageRows);
        QCOMPARE(labelText(page, "expiryHistoryCount"), QStringLiteral("%1 exchange(s)").arg(stored));

        // A search goes back to the first page once typing pauses.
        expiryChild<QLineEdit>(page, "expiryHistorySearch")->setText(QStringLiteral("Customer 2"));
        // The match is on part of the name: of 25 customers it finds 2 and 20 to 25, which is 7,
        // and customer 26 makes it 8. The wait is needed because the search starts only after a
        // pause in typing.
        QTRY_COMPARE(labelText(page, "expiryHistoryCount"), QStringLiteral("%1 exchange(s)").arg(stored > 25 ? 8 : 7));
        // In the 26 case the page was on 2 when the search began, and 8 matches have no second
        // page, so keeping the old page number would show an empty table.
        QCOMPARE(labelText(page, "expiryPageInfo"), QStringLiteral("Page 1 / 1"));
    }

    // A search of the history is read on a connection of its own: the rows shown stay until
    // its answer, and an answer overtaken by a newer read of the page is never shown.
    void historySearchIsReadApart()
    {
        storedExchanges(30, m_session.biz.mainBranch);
        ExpiryExchangeWidget page;
        QCOMPARE(historyTable(page)->rowCount(), 25);
        // Two semaphores hold a read at a known point: `reading` tells the test that a read has
        // begun, and `goOn` keeps it waiting until the test lets it finish. The flag is atomic
        // because the reading thread writes it and the test thread reads it.
        QSemaphore reading;
        QSemaphore goOn;
        std::atomic_bool apart{false};
        BackgroundRead::setProbe([&](const ReportJob::Control&) {
            apart = QThread::currentThread() != qApp->thread();
            reading.release();
            goOn.acquire();
        });
        // A failed check returns from the test at once, perhaps with a read still waiting in the
        // probe. The guard removes the probe and hands out plenty of permits. It is declared after
        // the page and the semaphores, so it runs before they are destroyed.
        const auto noProbe = qScopeGuard([&goOn] {
            BackgroundRead::setProbe({});
            goOn.release(100);
        });
        // The jobs are children of the page, so looking through them tells whether a read is still
        // running, including one whose answer is no longer wanted.
        const auto readsUnderWay = [&page] {
            for (const ReportJob* job : page.findChildren<ReportJob*>())
                if (job->isRunning())
                    return true;
            return false;
        };
        auto* search = expiryChild<QLineEdit>(page, "expiryHistorySearch");
        search->setText(QStringLiteral("Customer 2"));
        // Polled instead of acquired directly: a blocking acquire here would stop the event loop,
        // and the typing pause that starts the read would never end.
        QTRY_VERIFY(reading.available() > 0);
        // Takes the permit back, so that the next wait for `reading` answers to the second search
        // and not to this one.
        reading.acquire();
        QVERIFY(apart);
        // The read is held in the probe at this point, so the table has to show the 30 exchanges
        // from before, neither emptied nor half filled.
        QCOMPARE(historyTable(page)->rowCount(), 25);
        QCOMPARE(labelText(page, "expiryHistoryCount"), QStringLiteral("30 exchange(s)"));
        goOn.release();
        // Of 30 customers, 2 and 20 to 29 match, which makes 11, all on one page.
        QTRY_COMPARE(labelText(page, "expiryHistoryCount"), QStringLiteral("11 exchange(s)"));
        QCOMPARE(historyTable(page)->rowCount(), 11);
        QCOMPARE(historyTable(page)->item(0, 2)->text().left(10), QStringLiteral("Customer 2"));

        // This search would also give 11 rows (1 and 10 to 19). It is held in the probe while the
        // page is read again without a filter, so 11 in the count later on would mean that the
        // overtaken answer had been shown.
        search->setText(QStringLiteral("Customer 1"));
        QTRY_VERIFY(reading.available() > 0);
        reading.acquire();
        search->clear();
        // The refresh is checked without a wait: it fills the history before it returns, even
        // while the older read is still held.
        page.refreshData();
        QCOMPARE(historyTable(page)->rowCount(), 25);
        QCOMPARE(labelText(page, "expiryHistoryCount"), QStringLiteral("30 exchange(s)"));
        goOn.release();
        QTRY_VERIFY(!readsUnderWay());
        // A job that has stopped running may still have its answer queued for this thread.
        // Handling the events gives that answer its chance to arrive, without which the checks
        // below would pass too early.
        QCoreApplication::processEvents();
        QCOMPARE(historyTable(page)->rowCount(), 25);
        QCOMPARE(labelText(page, "expiryHistoryCount"), QStringLiteral("30 exchange(s)"));
    }

    // A refresh shows what changed and keeps the rows that did not: their widgets stay, a
    // changed exchange's row is made again, a new one comes on top and the last is pushed
    // to the next page.
    void refreshKeepsUnchangedRows()
    {
        storedExchanges(25, m_session.biz.mainBranch);
        ExpiryExchangeWidget page;
        QTableWidget* table = historyTable(page);
        QCOMPARE(table->rowCount(), 25);
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("D-EXC-000025"));
        // The old widgets are kept as QPointer, which turns null when its widget is deleted. With
        // plain pointers a new widget made at a freed address could pass for the old one.
        QHash<QString, QPointer<QWidget>> actions;
        for (int r = 0; r < table->rowCount(); ++r)
            actions.insert(table->item(r, 0)->text(), table->cellWidget(r, 7));

        // Both changes are made by SQL behind the page's back, so the page can learn of them only
        // by comparing what it shows with what it reads in refreshData().
        exec(QStringLiteral("UPDATE expiry_exchanges SET status='Cancelled', customer_name='Renamed' WHERE exchange_no=?"),
             {QStringLiteral("D-EXC-000020")});
        exec(QStringLiteral("INSERT INTO expiry_exchanges (exchange_no, exchange_date, customer_name, total_qty, "
                            "total_new_qty, total_cost, status, branch_id) VALUES ('D-EXC-000026', '2026-03-11', "
                            "'Newest', 3, 3, 6, 'Completed', ?)"),
             {m_session.biz.mainBranch});
        page.refreshData();

        QCOMPARE(table->rowCount(), 25);
        // The count covers the whole history while the table holds one page: 26 exchanges, 25
        // rows.
        QCOMPARE(labelText(page, "expiryHistoryCount"), QStringLiteral("26 exchange(s)"));
        QStringList numbers;
        for (int r = 0; r < table->rowCount(); ++r)
            numbers << table->item(r, 0)->text();
        // Newest first: 26 on top, then 25 down to 2, which again makes 25 rows. D-EXC-000001 is
        // the one pushed to page two.
        QStringList expected{QStringLiteral("D-EXC-000026")};
        for (int i = 25; i >= 2; --i)
            expected << QStringLiteral("D-EXC-%1").arg(i, 6, 10, QLatin1Char('0'));
        QCOMPARE(numbers, expected);
        QCOMPARE(table->item(0, 2)->text(), QStringLiteral("Newest"));
        QCOMPARE(table->item(0, 3)->text(), QStringLiteral("3"));
        QVERIFY(rowCancel(page, 0));
        // The row is looked up by number because the new exchange moved it down by one, from row 5
        // to row 6.
        const int changed = int(numbers.indexOf(QStringLiteral("D-EXC-000020")));
        QCOMPARE(table->item(changed, 2)->text(), QStringLiteral("Renamed"));
        QCOMPARE(table->item(changed, 6)->text(), QStringLiteral("Cancelled"));
        QVERIFY(!rowCancel(page, changed)->isEnabled());
        // The cancelled exchange needs another status and a Cancel that is off, so its buttons
        // must be a new widget and not the one remembered before the refresh.
        QVERIFY(table->cellWidget(changed, 7) != actions.value(QStringLiteral("D-EXC-000020")));
        // Starts at 1, as row 0 is the new exchange and has no earlier widget to compare with.
        for (int r = 1; r < table->rowCount(); ++r) {
            if (r == changed)
                continue;
            // The remembered pointer is tested for null first: a deleted widget and a cell without
            // a widget would otherwise compare as equal.
            QVERIFY2(actions.value(numbers.at(r)) && table->cellWidget(r, 7) == actions.value(numbers.at(r)),
                     qPrintable(numbers.at(r)));
            QVERIFY(rowCancel(page, r)->isEnabled());
        }
        // Waited for, as a widget taken out of a table may be deleted only once the event loop
        // runs again.
        QTRY_VERIFY(!actions.value(QStringLiteral("D-EXC-000001")));
        // A row's buttons act on its own exchange after the move.
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerButton(QMessageBox::No);
        // D-EXC-000025 was at row 0 before the refresh and is at row 1 now. A button that
        // remembered its row number would ask about D-EXC-000026 here. The answer is No, so
        // nothing is cancelled.
        rowCancel(page, 1)->click();
        QVERIFY(dialogs.requests(Dialogs::Kind::Question).last().text.startsWith(QStringLiteral("Cancel D-EXC-000025?")));
    }

    // Cancel needs sales.delete in its handler, not only on the button, and stays off on a
    // row that is no longer completed.
    void cancelIsGated()
    {
        const int main = m_session.biz.mainBranch;
        const int milk = stockedProduct(QStringLiteral("Milk"), 2, 10, main);
        QVERIFY(sold(QStringLiteral("INV-1"), QStringLiteral("C1"), main, QStringLiteral("2026-03-01 10:00:00"),
                     {{milk, 5}}));
        QString err;
        // Two exchanges of 1 each fit within the 5 sold. The first is cancelled before the page
        // opens, so the history has one completed and one cancelled row to compare.
        const QString first = Expiry::createExchange(exchangeHeader(QStringLiteral("C1")),
                                                     {exchangeLine(milk, QStringLiteral("INV-1"), 1)}, &err);
        const QString second = Expiry::createExchange(exchangeHeader(QStringLiteral("C1")),
                                                      {exchangeLine(milk, QStringLiteral("INV-1"), 1)}, &err);
        QVERIFY2(!second.isEmpty(), qPrintable(err));
        QVERIFY(Expiry::cancelExchange(first, &err));

        // The cashier is set before the page is made, so the buttons have to be right from the
        // first fill and not only after a change of rights.
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-2"), QStringLiteral("cashier"), main);
        Dialogs::ScriptedHandler dialogs;
        ExpiryExchangeWidget page;
        QCOMPARE(historyTable(page)->item(0, 0)->text(), second);
        QPushButton* cancel = rowCancel(page, 0);
        QVERIFY(!cancel->isEnabled());
        QVERIFY(!rowCancel(page, 1)->isEnabled());
        // Reached anyway (a shortcut, a stale button): the handler refuses.
        cancel->setEnabled(true);
        // The button had to be switched on first because click() on a disabled button does nothing
        // and would never reach the handler that is under test.
        cancel->click();
        QCOMPARE(dialogs.last().title, QStringLiteral("Permission denied"));
        QCOMPARE(Expiry::getExchange(second).value(QStringLiteral("status")).toString(), QStringLiteral("Completed"));

        // With the right, the completed row's Cancel comes on and the cancelled one's stays off.
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-1"), QStringLiteral("admin"), main);
        // The page sets its buttons again on this signal. They are fetched anew below instead of
        // through `cancel`, whose widget may have been replaced along with its row.
        emit RoleManager::instance().accessChanged();
        QVERIFY(rowCancel(page, 0)->isEnabled());
        QVERIFY(!rowCancel(page, 1)->isEnabled());
        QCOMPARE(historyTable(page)->item(1, 6)->text(), QStringLiteral("Cancelled"));

        // No comes first, to show that asking alone changes nothing, then Yes on the same row.
        // Both questions are recorded, which is why the text is taken from the last one.
        dialogs.answerButton(QMessageBox::No);
        rowCancel(page, 0)->click();
        QCOMPARE(Expiry::getExchange(second).value(QStringLiteral("status")).toString(), QStringLiteral("Completed"));
        dialogs.answerButton(QMessageBox::Yes);
        rowCancel(page, 0)->click();
        QCOMPARE(dialogs.requests(Dialogs::Kind::Question).last().text,
                 QStringLiteral("Cancel %1?\n\nMain stock will be restored, the expired qty will be removed from Expired "
                                "Stock and the replacement expense will be reversed.")
                     .arg(second));
        QCOMPARE(historyTable(page)->item(0, 6)->text(), QStringLiteral("Cancelled"));
        QVERIFY(!rowCancel(page, 0)->isEnabled());
    }

    // The challan shows names as text, marks a cancelled exchange and prints on A5.
    void challanEscapesAndPrintsOnA5()
    {
        const int main = m_session.biz.mainBranch;
        // The name carries markup characters and a %2. Text built with chained QString::arg calls
        // would put a later value in place of that %2, so it has to come out unchanged as well as
        // escaped.
        const int jam = stockedProduct(QStringLiteral("Jam & <Jelly> %2"), 2, 10, main);
        // A shop name of spaces only counts as none, and the heading falls back to "Bakery".
        exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('shop_name', '  ')"));
        QVERIFY(sold(QStringLiteral("INV-2"), QStringLiteral("C2"), main, QStringLiteral("2026-03-01 10:00:00"),
                     {{jam, 3}}));
        QString err;
        QVariantMap header = exchangeHeader(QStringLiteral("C2"));
        header.insert(QStringLiteral("notes"), QStringLiteral("<b>keep</b>"));
        // Takes back 2 and gives 1, which are the two different totals looked for below, so
        // swapped columns would show. The exchange is then cancelled to get the mark in the title.
        const QString no = Expiry::createExchange(header, {exchangeLine(jam, QStringLiteral("INV-2"), 2, 1)}, &err);
        QVERIFY2(!no.isEmpty(), qPrintable(err));
        QVERIFY(Expiry::cancelExchange(no, &err));
        const QString html = Expiry::challanHtml(no);
        QVERIFY(html.contains(QStringLiteral("<h2 align='center' style='margin:0'>Bakery</h2>")));
        QVERIFY(html.contains(QStringLiteral("Expiry Exchange Challan (CANCELLED)</h3>")));
        QVERIFY(html.contains(QStringLiteral("<td>Jam &amp; &lt;Jelly&gt; %2</td>")));
        QVERIFY(html.contains(QStringLiteral("<b>Notes:</b> &lt;b&gt;keep&lt;/b&gt;")));
        QVERIFY(html.contains(QStringLiteral("<td align='right'><b>2.00</b></td><td align='right'><b>1.00</b></td>")));
        QVERIFY(html.contains(QStringLiteral("Received By (Rahim)")));
        // An unknown number gives an empty text, not a challan with blank fields.
        QVERIFY(Expiry::challanHtml(QStringLiteral("D-EXC-999999")).isEmpty());

        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("challan.pdf"));
        Dialogs::ScriptedHandler dialogs;
        ExpiryExchangeWidget page;
        QString previewTitle;
        // The view shows the challan; its Print opens the A5 preview over it.
        dialogs.answerDialog([&](QDialog* view) {
            for (QPushButton* b : view->findChildren<QPushButton*>()) {
                if (b->text() == QLatin1String("Print"))
                    b->click();
            }
            return int(QDialog::Accepted);
        });
        // This second answer is used while the first is still running: the Print pressed inside
        // the view opens the preview before the view has returned. Both must therefore be queued
        // before the row's button is pressed.
        dialogs.answerDialog([&](QDialog* dialog) {
            // The title is kept and compared after the dialogs are done, because QCOMPARE leaves
            // with a plain return, which a lambda that returns an int cannot contain.
            previewTitle = dialog->windowTitle();
            printPreviewTo(qobject_cast<QPrintPreviewDialog*>(dialog), pdf);
            return int(QDialog::Rejected);
        });
        pressRowButton(page, QStringLiteral("View"));
        QCOMPARE(dialogs.requests(Dialogs::Kind::Exec).first().title, QStringLiteral("Expiry Exchange %1").arg(no));
        QCOMPARE(previewTitle, QStringLiteral("Expiry Exchange %1").arg(no));
        QFile file(pdf);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The raw bytes are searched for the page size. A5 is 148 by 210 mm; at 72 points to 25.4
        // mm that is 419.5 by 595.3, which the file gives in whole points.
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.startsWith("%PDF"));
        // A5 is 420 by 595 points.
        QVERIFY2(bytes.contains("/MediaBox [0 0 420.000000 595.000000]"), bytes.left(600).constData());
    }

    // The challan's preview opens at a readable size fitted to its width, and its PDF keeps
    // an invoice number, a batch and a date whole in their narrow columns.
    void challanPreviewFitsAndKeepsNumbersWhole()
    {
        const int main = m_session.biz.mainBranch;
        // The long name competes for width with the narrow columns, and the long invoice number
        // below is the one most likely to be broken over two lines.
        const int jam = stockedProduct(QStringLiteral("Mango jam in a large glass jar, family pack"), 2, 10, main);
        const QString invoice = QStringLiteral("DHN-INV-2026-000123");
        QVERIFY(sold(invoice, QStringLiteral("C2"), main, QStringLiteral("2026-03-01 10:00:00"), {{jam, 3}}));
        QString err;
        const QString no = Expiry::createExchange(exchangeHeader(QStringLiteral("C2"), QStringLiteral("2026-03-10")),
                                                  {exchangeLine(jam, invoice, 2, 1)}, &err);
        QVERIFY2(!no.isEmpty(), qPrintable(err));
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("challan.pdf"));
        Dialogs::ScriptedHandler dialogs;
        ExpiryExchangeWidget page;
        page.resize(1280, 720);
        page.show();
        // These starting values are ones the checks refuse, so the test also fails if the preview
        // never opened and the handler never ran.
        QPrintPreviewWidget::ZoomMode mode = QPrintPreviewWidget::CustomZoom;
        double zoom = 0;
        dialogs.answerDialog([&](QDialog* dialog) {
            auto* preview = qobject_cast<QPrintPreviewDialog*>(dialog);
            auto* view = preview->findChild<QPrintPreviewWidget*>();
            // The preview is shown here by hand, since its widget fits the page to the view only
            // once it has a real size. It is hidden again before the print.
            preview->show();
            // The page is laid out and fitted at the dialog's size.
            const bool fitted = QTest::qWaitFor([view] { return view->zoomFactor() > 0.3; });
            Q_UNUSED(fitted);
            mode = view->zoomMode();
            zoom = view->zoomFactor();
            preview->hide();
            printPreviewTo(preview, pdf);
            return int(QDialog::Rejected);
        });
        // The row's Print opens the preview directly, so one answer is enough, unlike View, which
        // puts a dialog of its own in between.
        pressRowButton(page, QStringLiteral("Print"));
        QCOMPARE(mode, QPrintPreviewWidget::FitToWidth);
        QVERIFY2(zoom > 0.3, qPrintable(QString::number(zoom)));
        // The text is taken back out of the PDF: a number wrapped inside its column would come out
        // in pieces, and contains() would not find it whole.
        const QString text = PdfProbe::text(pdf);
        QVERIFY2(text.contains(invoice), qPrintable(text));
        QVERIFY2(text.contains(no), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("2026-03-10")), qPrintable(text));
    }

    // A box offers no more than the exchange takes: its limit floored to its two decimals,
    // and a box with nothing to offer is off.
    void quantityBoxesKeepToWhatIsThere()
    {
        const int main = m_session.biz.mainBranch;
        // Stock and sold quantities are chosen apart, as they limit different boxes: what was sold
        // limits the expired box, and what is in main stock limits the new one. Each product has
        // one of them below a hundredth.
        const int salt = stockedProduct(QStringLiteral("Salt"), 1, 0.004, main);
        const int sugar = stockedProduct(QStringLiteral("Sugar"), 1, 5, main);
        addCustomer(QStringLiteral("C3"), QStringLiteral("Rahima"), QString());
        QVERIFY(sold(QStringLiteral("INV-3"), QStringLiteral("C3"), main, QStringLiteral("2026-03-01 10:00:00"),
                     {{salt, 0.335}, {sugar, 0.004}}));
        Dialogs::ScriptedHandler dialogs;
        ExpiryExchangeWidget page;
        expiryChild<QPushButton>(page, "expiryNew")->click();
        chooseCustomer(page, QStringLiteral("C3"));
        QCOMPARE(expiryChild<QTableWidget>(page, "expiryLines")->rowCount(), 2);
        // The order of the two lines is not taken for granted: the name in column 2 tells which
        // row is salt, and the other row is then sugar.
        const int saltRow = expiryChild<QTableWidget>(page, "expiryLines")->item(0, 2)->text() == QLatin1String("Salt") ? 0 : 1;
        const int sugarRow = 1 - saltRow;
        // 0.335 sold: 0.33 may be taken back, never a 0.34 the exchange would refuse.
        QCOMPARE(editor(page, saltRow, 7)->maximum(), 0.33);
        QVERIFY(editor(page, saltRow, 7)->isEnabled());
        // 0.004 in stock: no new salt can be given.
        QCOMPARE(editor(page, saltRow, 8)->maximum(), 0.0);
        QVERIFY(!editor(page, saltRow, 8)->isEnabled());
        // 0.004 sold: nothing to take back at two decimals.
        QCOMPARE(editor(page, sugarRow, 7)->maximum(), 0.0);
        QVERIFY(!editor(page, sugarRow, 7)->isEnabled());
        // Return only, then not: a box with nothing to offer stays off.
        auto* returnOnly = expiryChild<QCheckBox>(page, "expiryReturnOnly");
        returnOnly->setChecked(true);
        returnOnly->setChecked(false);
        // Unticking has to look at each box's limit again. Simply switching all the new boxes back
        // on would open this one with a maximum of 0.
        QVERIFY(!editor(page, saltRow, 8)->isEnabled());
    }

    // A customer added while the form was open is in its list once the page is shown again.
    void formListsCustomersAddedSinceItOpened()
    {
        addCustomer(QStringLiteral("C1"), QStringLiteral("Karim"), QString());
        Dialogs::ScriptedHandler dialogs;
        ExpiryExchangeWidget page;
        expiryChild<QPushButton>(page, "expiryNew")->click();
        auto* box = expiryChild<QComboBox>(page, "expiryCustomer");
        // Greater than 0, not merely found, because index 0 is the placeholder that stands for no
        // customer.
        QVERIFY(box->findData(QStringLiteral("C1")) > 0);
        addCustomer(QStringLiteral("C2"), QStringLiteral("Nasrin"), QString());
        // The open form keeps the list it was filled with. This check shows that the refresh below
        // is what brings the new customer in.
        QCOMPARE(box->findData(QStringLiteral("C2")), -1);
        page.refreshData(); // what a show of the page does
        QVERIFY(box->findData(QStringLiteral("C2")) > 0);
    }

    // The new quantity follows the expired one within the main stock until it is typed by
    // hand; "Return only" sets every new quantity to 0 and locked, and unticking it makes
    // them follow again. Saving asks when less is given, and keeps the customer's own name.
    void formQuantityRulesAndSave()
    {
        const int main = m_session.biz.mainBranch;
        const int cheese = stockedProduct(QStringLiteral("Cheese"), 2, 3, main);
        const int butter = stockedProduct(QStringLiteral("Butter"), 1, 10, main);
        addCustomer(QStringLiteral("C9"), QStringLiteral("Karim"), QStringLiteral("01711111111"));
        // sold() records the sale without taking from stock, so 6 cheeses can be sold with 3 in
        // stock. That is what makes the new quantity run into the stock limit before the expired
        // one runs into its own.
        QVERIFY(sold(QStringLiteral("INV-9"), QStringLiteral("C9"), main, QStringLiteral("2026-03-01 10:00:00"),
                     {{cheese, 6}, {butter, 4}}));
        Dialogs::ScriptedHandler dialogs;
        ExpiryExchangeWidget page;
        page.show();
        // The focus checks below need a window that is really on screen; on a hidden page
        // hasFocus() would stay false.
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        expiryChild<QPushButton>(page, "expiryNew")->click();
        auto* save = expiryChild<QPushButton>(page, "expirySave");
        QVERIFY(!save->isEnabled());
        chooseCustomer(page, QStringLiteral("C9"));
        QCOMPARE(expiryChild<QTableWidget>(page, "expiryLines")->rowCount(), 2);

        QDoubleSpinBox* expired = editor(page, 0, 7);
        QDoubleSpinBox* fresh = editor(page, 0, 8);
        // The new quantity follows to the smaller of 5 and the stock of 3, so it becomes 3 and the
        // difference reads 3 - 5 = -2.
        expired->setValue(5);
        QCOMPARE(fresh->value(), 3.0); // no more than main stock
        QVERIFY(labelText(page, "expiryFormTotals").contains(QStringLiteral("-2 (less given)")));
        QVERIFY(save->isEnabled());

        // The box has the focus while its value is set, as it would during typing, so the 1 counts
        // as entered by hand. The follow-up values elsewhere in this test arrive in the box
        // without the focus.
        fresh->setFocus();
        QTRY_VERIFY(fresh->hasFocus());
        fresh->setValue(1);
        expired->setFocus();
        // A box that still followed would go to 3, the smaller of 4 and the stock; staying at 1
        // shows that the entry by hand is kept.
        expired->setValue(4);
        QCOMPARE(fresh->value(), 1.0); // typed by hand: it no longer follows

        auto* returnOnly = expiryChild<QCheckBox>(page, "expiryReturnOnly");
        returnOnly->setChecked(true);
        QCOMPARE(fresh->value(), 0.0);
        QVERIFY(!fresh->isEnabled());
        // The loss is the cost of the new goods given, so giving none makes it 0.00 although 4 are
        // taken back.
        QVERIFY(labelText(page, "expiryFormTotals").contains(QStringLiteral("Loss: <b style='color:#dc2626'>0.00</b>")));
        returnOnly->setChecked(false);
        // Unticking drops the earlier hand entry of 1: the box goes to the smaller of 4 and 3, and
        // after the next change it follows down to 2.
        QCOMPARE(fresh->value(), 3.0);
        expired->setValue(2);
        QCOMPARE(fresh->value(), 2.0); // follows again
        // With butter's 1 added to cheese's 2, the expired total is the 3 that the question and
        // the closing message name.
        editor(page, 1, 7)->setValue(1);

        // The box's text edited over the chosen entry is not what is saved.
        expiryChild<QComboBox>(page, "expiryCustomer")->setEditText(QStringLiteral("Someone else"));
        // Sets both new quantities to 0, so less is given than taken and the save has to ask. The
        // Yes is queued before the click because the question is answered during it.
        returnOnly->setChecked(true);
        dialogs.answerButton(QMessageBox::Yes);
        save->click();
        QCOMPARE(dialogs.requests(Dialogs::Kind::Question).first().text,
                 QStringLiteral("Expired received: 3\nNew given: 0\n\nYou are giving LESS than you take back. Continue?"));
        QCOMPARE(dialogs.last().text, QStringLiteral("Saved as D-EXC-000001.\nExpired goods (3) moved to Expired Stock; new "
                                                     "goods (0) issued from Main stock."));
        const QVariantMap stored = Expiry::getExchange(QStringLiteral("D-EXC-000001"));
        // Name and phone come from the chosen customer's record, not from the text left in the
        // box.
        QCOMPARE(stored.value(QStringLiteral("customer_name")).toString(), QStringLiteral("Karim"));
        QCOMPARE(stored.value(QStringLiteral("customer_phone")).toString(), QStringLiteral("01711111111"));
        QCOMPARE(stored.value(QStringLiteral("total_new_qty")).toDouble(), 0.0);
        QCOMPARE(historyTable(page)->rowCount(), 1);
        // A save goes back to the history with the new exchange already in it.
        QVERIFY(historyTable(page)->isVisibleTo(&page));
    }

    // A busy account's lines: the first ones have their boxes at once, the others when they
    // come into view (scrolled to or found by the filter), made as the form stands then; a
    // line still without boxes has nothing entered, and what is entered is saved.
    void quantityBoxesAreMadeAsLinesComeIntoView()
    {
        const int main = m_session.biz.mainBranch;
        QList<SoldLine> lines;
        for (int i = 0; i < 60; ++i)
            lines.append({.itemId = stockedProduct(QStringLiteral("Line %1").arg(i, 2, 10, QLatin1Char('0')), 2, 5, main),
                          .qty = 1});
        addCustomer(QStringLiteral("C7"), QStringLiteral("Busy"), QStringLiteral("01700000007"));
        QVERIFY(sold(QStringLiteral("INV-7"), QStringLiteral("C7"), main, QStringLiteral("2026-03-01 10:00:00"), lines));
        Dialogs::ScriptedHandler dialogs;
        ExpiryExchangeWidget page;
        page.resize(1280, 720);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        expiryChild<QPushButton>(page, "expiryNew")->click();
        auto* returnOnly = expiryChild<QCheckBox>(page, "expiryReturnOnly");
        // Ticked before the lines exist: boxes made now and boxes made later must both take this
        // state from the form as they are created.
        returnOnly->setChecked(true);
        chooseCustomer(page, QStringLiteral("C7"));
        auto* table = expiryChild<QTableWidget>(page, "expiryLines");
        QCOMPARE(table->rowCount(), 60);
        // The rows up to 29 are checked at their ends for boxes made at once, while the last row
        // has none until it is scrolled to.
        QVERIFY(editor(page, 0, 7) && editor(page, 29, 8));
        QVERIFY(!editor(page, 59, 7) && !editor(page, 59, 8));

        table->scrollToBottom();
        QTRY_VERIFY(editor(page, 59, 7));
        QVERIFY(!editor(page, 59, 8)->isEnabled()); // made while "return only" was ticked
        editor(page, 59, 7)->setValue(1);
        QStringList expected{table->item(59, 2)->text()};

        // Found by the filter, a line far down gets its boxes too.
        table->scrollToTop();
        // Scrolling may have made boxes for rows near the bottom, so a line still without them is
        // searched for from row 30 on instead of fixing a number that depends on row height and
        // window size.
        int middle = -1;
        for (int r = 30; r < 59 && middle < 0; ++r) {
            if (!editor(page, r, 7))
                middle = r;
        }
        QVERIFY(middle > 0);
        expiryChild<QLineEdit>(page, "expiryProductFilter")->setText(table->item(middle, 2)->text());
        QTRY_VERIFY(editor(page, middle, 7));
        editor(page, middle, 7)->setValue(1);
        expected << table->item(middle, 2)->text();
        // Two lines have a quantity. The lines still without boxes count as 0 and must neither
        // break the total nor add to it.
        QVERIFY(labelText(page, "expiryFormTotals").startsWith(QStringLiteral("<b>2</b> product(s)")));

        // "Return only" is still ticked, so 2 are taken and 0 given, and the save asks before it
        // goes on.
        dialogs.answerButton(QMessageBox::Yes);
        expiryChild<QPushButton>(page, "expirySave")->click();
        QStringList saved;
        for (const QVariantMap& item : Expiry::getExchangeItems(QStringLiteral("D-EXC-000001")))
            saved << item.value(QStringLiteral("item_name")).toString();
        // Both lists are sorted because the check is about which lines were saved, not about the
        // order they were stored in.
        saved.sort();
        expected.sort();
        QCOMPARE(saved, expected);
    }

    // Equal totals save without a question; "Save & Print Challan" goes back to the history
    // and opens the new exchange's challan preview.
    void saveAndPrintWithEqualTotals()
    {
        const int main = m_session.biz.mainBranch;
        const int honey = stockedProduct(QStringLiteral("Honey"), 4, 10, main);
        addCustomer(QStringLiteral("C7"), QStringLiteral("Rina"), QString());
        QVERIFY(sold(QStringLiteral("INV-7"), QStringLiteral("C7"), main, QStringLiteral("2026-03-01 10:00:00"),
                     {{honey, 3}}));
        Dialogs::ScriptedHandler dialogs;
        QString previewTitle;
        // Answers go in the order asked: the "Saved as" box, then the preview.
        dialogs.answerButton(QMessageBox::Ok);
        // Closing the preview without printing is enough here: the exchange is saved by then, and
        // the title shows which challan was opened.
        dialogs.answerDialog([&](QDialog* dialog) {
            previewTitle = dialog->windowTitle();
            return int(QDialog::Rejected);
        });
        ExpiryExchangeWidget page;
        expiryChild<QPushButton>(page, "expiryNew")->click();
        chooseCustomer(page, QStringLiteral("C7"));
        editor(page, 0, 7)->setValue(2);
        QVERIFY(labelText(page, "expiryFormTotals").contains(QStringLiteral("0 (equal)")));
        // The 2 taken back are matched by 2 new ones, as 10 are in stock, and at a cost of 4 each
        // the loss is 8.00.
        QVERIFY(labelText(page, "expiryFormTotals").contains(QStringLiteral("Loss: <b style='color:#dc2626'>8.00</b>")));
        expiryChild<QPushButton>(page, "expirySavePrint")->click();
        QVERIFY(dialogs.requests(Dialogs::Kind::Question).isEmpty());
        QCOMPARE(previewTitle, QStringLiteral("Expiry Exchange D-EXC-000001"));
        // The history table's parent is its page in the stack, so the stack is reached from there;
        // its current page shows that the form has been left.
        QWidget* history = historyTable(page)->parentWidget();
        auto* stack = qobject_cast<QStackedWidget*>(history->parentWidget());
        QVERIFY(stack);
        QCOMPARE(stack->currentWidget(), history);
        QCOMPARE(historyTable(page)->rowCount(), 1);
        // The sale of 3 did not touch the stock, so only the 2 given in exchange come off: 10 - 2
        // = 8.
        QCOMPARE(stockOf(honey, main), 8.0);
        QCOMPARE(Expiry::getExchange(QStringLiteral("D-EXC-000001")).value(QStringLiteral("customer_name")).toString(),
                 QStringLiteral("Rina"));
    }

    // A customer without sales is told so; going back to the placeholder empties the form
    // without a word; a line with nothing left is listed with both editors off.
    void formCustomerChoices()
    {
        const int main = m_session.biz.mainBranch;
        const int rice = stockedProduct(QStringLiteral("Rice"), 2, 3, main);
        addCustomer(QStringLiteral("C5"), QStringLiteral("Nobody"), QString());
        addCustomer(QStringLiteral("C6"), QStringLiteral("Salma"), QString());
        QVERIFY(sold(QStringLiteral("INV-6"), QStringLiteral("C6"), main, QStringLiteral("2026-03-01 10:00:00"),
                     {{rice, 2}}));
        // The sales return takes back both of the 2 sold, so nothing is left to exchange and both
        // limits of the line end up without use.
        QVERIFY(returned(QStringLiteral("SR-6"), QStringLiteral("INV-6"), rice, 2, main));
        Dialogs::ScriptedHandler dialogs;
        ExpiryExchangeWidget page;
        expiryChild<QPushButton>(page, "expiryNew")->click();
        chooseCustomer(page, QStringLiteral("C5"));
        QCOMPARE(dialogs.last().text, QStringLiteral("No sales found for this customer."));
        chooseCustomer(page, QStringLiteral("C6"));
        QCOMPARE(expiryChild<QTableWidget>(page, "expiryLines")->rowCount(), 1);
        QVERIFY(!editor(page, 0, 7)->isEnabled());
        QVERIFY(!editor(page, 0, 8)->isEnabled());
        // The number of dialogs so far is noted, so that the step to the placeholder can be shown
        // to have raised none.
        const int asked = int(dialogs.requests().size());
        expiryChild<QComboBox>(page, "expiryCustomer")->setCurrentIndex(0);
        QCOMPARE(expiryChild<QTableWidget>(page, "expiryLines")->rowCount(), 0);
        QCOMPARE(int(dialogs.requests().size()), asked);
        QVERIFY(!expiryChild<QPushButton>(page, "expirySave")->isEnabled());
    }

    // Disposal writes the chosen pool row off after asking quantity and note; without a
    // row, or without inventory.edit, nothing is written.
    // A long report goes into its table a slice a turn: once read, every row is there, in
    // the report's order, with the record each row stands for.
    void aLongReportIsWholeOnceRead()
    {
        const int main = m_session.biz.mainBranch;
        // The pool rows are inserted directly with item ids of their own and no products behind
        // them. The id 1000 + i and the padded name both follow from the row number, so any row
        // can be checked by calculation.
        for (int i = 0; i < 2300; ++i) {
            QVERIFY(exec(QStringLiteral("INSERT INTO expired_stock (item_id, variant_id, item_name, qty, cost_value, branch_id) "
                                        "VALUES (?,0,?,1,2,?)"),
                         {1000 + i, QStringLiteral("Pool %1").arg(i, 4, 10, QLatin1Char('0')), main}));
        }
        ExpiryExchangeWidget page;
        expiryChild<QTabWidget>(page, "expiryTabs")->setCurrentIndex(4);
        QTableWidget* pool = reportTable(page, "expiryReport_expired");
        QVERIFY(reportRead(pool));
        QCOMPARE(pool->rowCount(), 2300);
        // First and last row, and the rows on both sides of 200 and 2200, where a gap, a repeat or
        // a wrong order between two slices would show.
        for (int r : {0, 199, 200, 2199, 2200, 2299}) {
            QVERIFY2(pool->item(r, 0), qPrintable(QString::number(r)));
            QCOMPARE(pool->item(r, 0)->text(), QStringLiteral("Pool %1").arg(r, 4, 10, QLatin1Char('0')));
            // The row's whole record is kept in the first cell under Qt::UserRole, and must belong
            // to the same row as the text.
            QCOMPARE(pool->item(r, 0)->data(Qt::UserRole).toMap().value(QStringLiteral("item_id")).toInt(), 1000 + r);
        }
        QVERIFY(expiryChild<QWidget>(page, "expiryReport_expired")
                    ->findChild<QLabel*>(QStringLiteral("expiryReportTotals"))
                    ->text()
                    .startsWith(QStringLiteral("Expired stock: 2300 pcs")));
    }

    // The lines the page writes when its figures arrive (the history's count and pager, a
    // report's totals, the form's totals) come after the page's language pass: in Bangla they
    // are Bengali, with the same figures.
    void linesWrittenLaterAreInBangla()
    {
        const int main = m_session.biz.mainBranch;
        const int cheese = stockedProduct(QStringLiteral("Cheese"), 2, 3, main);
        addCustomer(QStringLiteral("C9"), QStringLiteral("Karim"), QStringLiteral("01711111111"));
        QVERIFY(sold(QStringLiteral("INV-9"), QStringLiteral("C9"), main, QStringLiteral("2026-03-01 10:00:00"),
                     {{cheese, 6}}));
        QVERIFY(exec(QStringLiteral("INSERT INTO expired_stock (item_id, variant_id, item_name, qty, cost_value, branch_id) "
                                    "VALUES (?,0,'Pool',4,8,?)"),
                     {cheese, main}));
        machineSettings().setValue(QStringLiteral("language"), QStringLiteral("bn"));
        // Removes the setting even when a check fails and returns early. The setting is not part
        // of the page, so the tests that follow would otherwise find their English texts in
        // Bengali.
        const auto backToEnglish = qScopeGuard([] { machineSettings().remove(QStringLiteral("language")); });
        ExpiryExchangeWidget page;
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTRY_COMPARE(labelText(page, "expiryHistoryCount"), QStringLiteral("0টি এক্সচেঞ্জ"));
        QCOMPARE(labelText(page, "expiryPageInfo"), QStringLiteral("পৃষ্ঠা 1 / 1"));

        expiryChild<QTabWidget>(page, "expiryTabs")->setCurrentIndex(4);
        QVERIFY(reportRead(reportTable(page, "expiryReport_expired")));
        // The pool holds 4 pieces worth 8.00, taken from the row inserted above; the digits stay
        // Western in the Bengali line.
        QCOMPARE(expiryChild<QWidget>(page, "expiryReport_expired")
                     ->findChild<QLabel*>(QStringLiteral("expiryReportTotals"))
                     ->text(),
                 QStringLiteral("মেয়াদোত্তীর্ণ স্টক: 4 পিস   |   মূল্য: 8.00  (বিক্রয়যোগ্য স্টক থেকে আলাদা)"));

        expiryChild<QTabWidget>(page, "expiryTabs")->setCurrentIndex(0);
        expiryChild<QPushButton>(page, "expiryNew")->click();
        chooseCustomer(page, QStringLiteral("C9"));
        // Taking 5 with 3 in stock gives 3, hence the -2 in the totals and the 5 and 3 in the
        // question.
        editor(page, 0, 7)->setValue(5);
        const QString totals = labelText(page, "expiryFormTotals");
        QVERIFY2(totals.contains(QStringLiteral("মেয়াদোত্তীর্ণ ফেরত: <b style='color:#b45309'>5</b>")), qPrintable(totals));
        QVERIFY2(totals.contains(QStringLiteral("-2 (কম দেওয়া)")), qPrintable(totals));
        QVERIFY(!totals.contains(QStringLiteral("Loss")));

        // The question before a short exchange is asked whole in Bengali, its "LESS" too.
        Dialogs::ScriptedHandler dialogs;
        // The answer is No, as only the wording matters here and nothing needs to be saved.
        dialogs.answerButton(QMessageBox::No);
        expiryChild<QPushButton>(page, "expirySave")->click();
        QCOMPARE(dialogs.requests(Dialogs::Kind::Question).size(), 1);
        QCOMPARE(dialogs.requests(Dialogs::Kind::Question).first().text,
                 QStringLiteral("মেয়াদোত্তীর্ণ ফেরত: 5\nনতুন দেওয়া: 3\n\nআপনি যা ফেরত নিচ্ছেন তার চেয়ে কম দিচ্ছেন। "
                                "চালিয়ে যাবেন?"));
    }

    void disposalFromThePool()
    {
        const int main = m_session.biz.mainBranch;
        const int soap = stockedProduct(QStringLiteral("Soap"), 2, 10, main);
        QVERIFY(sold(QStringLiteral("INV-3"), QStringLiteral("C3"), main, QStringLiteral("2026-03-01 10:00:00"),
                     {{soap, 5}}));
        QString err;
        // Takes back 4 and gives nothing, which puts 4 pieces into the expired pool for the
        // disposal to work on.
        QVERIFY(!Expiry::createExchange(exchangeHeader(QStringLiteral("C3")),
                                        {exchangeLine(soap, QStringLiteral("INV-3"), 4, 0)}, &err)
                     .isEmpty());
        Dialogs::ScriptedHandler dialogs;
        ExpiryExchangeWidget page;
        expiryChild<QTabWidget>(page, "expiryTabs")->setCurrentIndex(4);
        QTableWidget* pool = reportTable(page, "expiryReport_expired");
        QVERIFY(reportRead(pool));
        QCOMPARE(pool->rowCount(), 1);
        auto* dispose = expiryChild<QPushButton>(page, "expiryDispose");
        // No row is selected yet, so the button only says so and asks for no quantity.
        dispose->click();
        QCOMPARE(dialogs.last().text, QStringLiteral("Select a product row first."));

        pool->selectRow(0);
        // Queued in the order the page asks for them: the quantity first, then the note.
        dialogs.answerNumber(3);
        dialogs.answerText(QStringLiteral("Sent back"));
        dispose->click();
        const QList<Dialogs::Request> asked = dialogs.requests(Dialogs::Kind::GetDouble);
        QCOMPARE(asked.last().text, QStringLiteral("Soap \u2013 quantity to dispose (max 4):"));
        // The limits of the quantity box are checked besides its text: no more than the 4 in the
        // pool, and at least a hundredth, so a disposal of 0 cannot be entered.
        QCOMPARE(asked.last().maximum, 4.0);
        QCOMPARE(asked.last().minimum, 0.01);
        QCOMPARE(poolQty(soap, main), 1.0);
        // The disposal makes the tab read again, so the wait comes before the cell is compared. Of
        // 4, 3 were written off and 1 is left.
        QVERIFY(reportRead(pool));
        QCOMPARE(pool->item(0, 1)->text(), QStringLiteral("1"));
        QCOMPARE(scalar(QStringLiteral("SELECT note FROM expired_stock_log ORDER BY id DESC LIMIT 1")).toString(),
                 QStringLiteral("Sent back"));

        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-2"), QStringLiteral("cashier"), main);
        QVERIFY(!dispose->isEnabled());
        dispose->setEnabled(true);
        // The row is selected again so that the refusal can come only from the missing right and
        // not from the missing selection tested earlier.
        pool->selectRow(0);
        dispose->click();
        QCOMPARE(dialogs.last().title, QStringLiteral("Permission denied"));
        QCOMPARE(poolQty(soap, main), 1.0);
    }

    // A visit opens on the exchanges: a report's tab is made when it is first opened.
    void reportTabsAreMadeWhenFirstOpened()
    {
        ExpiryExchangeWidget page;
        auto* tabs = expiryChild<QTabWidget>(page, "expiryTabs");
        QCOMPARE(tabs->count(), 5);
        // The tabs exist from the start so that their titles show, but each report's page is empty
        // until it is opened. Tab 0, the exchanges, is left out because it is filled at once.
        for (int i = 1; i < tabs->count(); ++i)
            QVERIFY2(tabs->widget(i)->findChildren<QWidget*>().isEmpty(), qPrintable(tabs->tabText(i)));
        QVERIFY(!page.findChild<QTableWidget*>(QStringLiteral("expiryReportTable")));
        tabs->setCurrentIndex(2);
        QVERIFY(reportTable(page, "expiryReport_product"));
        QCOMPARE(page.findChildren<QTableWidget*>(QStringLiteral("expiryReportTable")).size(), 1);
        // Opening one report makes that report alone; its neighbours stay unmade.
        QVERIFY(!page.findChild<QWidget*>(QStringLiteral("expiryReport_customer")));
        tabs->setCurrentIndex(4);
        QVERIFY(page.findChild<QPushButton*>(QStringLiteral("expiryDispose")));
    }

    // The form of a new exchange is made at its first opening, once, and opens empty again.
    void theFormIsMadeWhenFirstOpened()
    {
        ExpiryExchangeWidget page;
        QVERIFY(!page.findChild<QTableWidget*>(QStringLiteral("expiryLines")));
        QVERIFY(!page.findChild<QComboBox*>(QStringLiteral("expiryCustomer")));
        expiryChild<QPushButton>(page, "expiryNew")->click();
        auto* filter = expiryChild<QLineEdit>(page, "expiryProductFilter");
        QVERIFY(filter && filter->isVisibleTo(&page));
        QCOMPARE(page.findChildren<QTableWidget*>(QStringLiteral("expiryLines")).size(), 1);
        filter->setText(QStringLiteral("tea"));
        // Leaving the tab and coming back with the form open must not make a second form, which
        // the count further down would show.
        expiryChild<QTabWidget>(page, "expiryTabs")->setCurrentIndex(1);
        expiryChild<QTabWidget>(page, "expiryTabs")->setCurrentIndex(0);
        expiryChild<QPushButton>(page, "expiryBack")->click();
        // The pointer is still used after Back, which relies on the form being hidden and not
        // deleted.
        QVERIFY(!filter->isVisibleTo(&page));
        expiryChild<QPushButton>(page, "expiryNew")->click();
        QCOMPARE(page.findChildren<QTableWidget*>(QStringLiteral("expiryLines")).size(), 1);
        QCOMPARE(expiryChild<QLineEdit>(page, "expiryProductFilter")->text(), QString());
    }

    // A report tab is read when it is shown and something may have changed since.
    void reportTabsReadWhenShown()
    {
        const int main = m_session.biz.mainBranch;
        const int tea = stockedProduct(QStringLiteral("Tea"), 2, 10, main);
        // Everything here is dated today because the month's cards are checked at the end. The
        // time digits in the format string are no format letters, so they pass through as they
        // are.
        QVERIFY(sold(QStringLiteral("INV-4"), QStringLiteral("C4"), main,
                     QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd 09:00:00")), {{tea, 8}}));
        ExpiryExchangeWidget page;
        auto* tabs = expiryChild<QTabWidget>(page, "expiryTabs");
        tabs->setCurrentIndex(2);
        QTableWidget* products = reportTable(page, "expiryReport_product");
        QVERIFY(reportRead(products));
        QCOMPARE(products->rowCount(), 0);
        QString err;
        // Saved through the service and not through the page, so the page does not know of it and
        // its report is still held to be current.
        QVERIFY(!Expiry::createExchange(exchangeHeader(QStringLiteral("C4"), QDate::currentDate().toString(Qt::ISODate)),
                                        {exchangeLine(tea, QStringLiteral("INV-4"), 2)}, &err)
                     .isEmpty());
        tabs->setCurrentIndex(0);
        tabs->setCurrentIndex(2);
        QVERIFY(reportRead(products));
        QCOMPARE(products->rowCount(), 0); // nothing said it changed
        page.refreshData();
        // Checked before any wait: the open tab starts its read at once on a refresh, and without
        // this the next wait could pass on the old, empty table.
        QVERIFY(products->property("readPending").toBool());
        QVERIFY(reportRead(products));
        QCOMPARE(products->rowCount(), 1);
        QCOMPARE(products->item(0, 2)->text(), QStringLiteral("8"));
        // Of the 8 sold, 2 came back expired: 2 / 8 = 25.0%.
        QCOMPARE(products->item(0, 4)->text(), QStringLiteral("25.0%"));
        QCOMPARE(expiryChild<QWidget>(page, "expiryReport_product")->findChild<QLabel*>(QStringLiteral("expiryReportTotals"))->text(),
                 QStringLiteral("Total qty: 2   |   Total replacement cost: 4.00"));
        // The same refresh renews the cards: 2 pieces this month, and 2 at a cost of 2 each is
        // 4.00, both as expense and as the value of the pool.
        QCOMPARE(labelText(page, "expiryCardMonth"), QStringLiteral("2"));
        QCOMPARE(labelText(page, "expiryCardCost"), QStringLiteral("4.00"));
        QCOMPARE(labelText(page, "expiryCardExpired"), QStringLiteral("2  (4.00)"));
    }

private:
    // One session serves the whole run; init() resets it between tests instead of opening a new
    // one.
    ExpirySession m_session;
};

// Supplies main(). The moc file is included after it because the Q_OBJECT class is defined in a
// source file, and without that the class would not link.
ORVANE_TEST_MAIN(TstExpiryExchangeWidget)
#include "tst_expiryexchangewidget.moc"
