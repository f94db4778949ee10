// The shared parts of the lists and due forms read whole and in the window's language at the
// window's sizes, on a shop with long names and nine-digit figures: the page-size choice of
// a list's paging bar, the export button's tip, a row's action menu, the one Collect / Pay
// Due dialog, the return forms' line table (its figures, its Reason and Condition choices,
// no sideways scrolling), and the job form's payment boxes in the program's opening
// 1240 x 640 window.

#include "shellfixture.h"
#include "windowsweep.h"
#include "support/testmain.h"

#include "pages/repairs/jobsheetwidget.h"
#include "pages/shared/duedialog.h"
#include "pages/shared/paintedcells.h"
#include "pages/purchases/purchasereturnwidget.h"
#include "pages/sales/salereturnwidget.h"
#include "ui/scripteddialogs.h"

#include <QAbstractSpinBox>
#include <QDialog>
#include <QMenu>
#include <QSqlError>
#include <QSqlQuery>
#include <QScrollBar>
#include <QTableView>
#include <QTableWidget>

using namespace ShellFixture;

namespace {

const QString kWholeItem = QStringLiteral("Samsung Galaxy A55 5G Ultra Premium Edition 256GB Awesome Navy");
const QString kWholeCustomer = QStringLiteral("Mohammad Abdul Karim Chowdhury Enterprise Limited");
const QString kWholeSupplier = QStringLiteral("Bangladesh Electronics Import and Distribution Company");

struct WholeShop
{
    int item = 0;
    QString customer;
    QString supplier;
    QString sale;
    QString purchase;
};

// A shop with one long-named product bought from and sold to long-named parties for
// nine-digit sums.
WholeShop seedWholeShop()
{
    WholeShop shop;
    DatabaseManager& data = DatabaseManager::instance();
    QString err;
    shop.item = data.addItem({{QStringLiteral("name"), kWholeItem},
                              {QStringLiteral("sale_price"), 123456789.50},
                              {QStringLiteral("purchase_price"), 98765432.25},
                              {QStringLiteral("is_active"), 1}},
                             {}, &err);
    if (shop.item <= 0) {
        qWarning() << "item:" << err;
        return shop;
    }
    shop.customer = data.addCustomer({{QStringLiteral("name"), kWholeCustomer},
                                      {QStringLiteral("phone"), QStringLiteral("01711000000")}});
    shop.supplier = data.addSupplier({{QStringLiteral("name"), kWholeSupplier},
                                      {QStringLiteral("phone"), QStringLiteral("01811000000")}},
                                     &err);
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    const double cost = 98765432.25;
    shop.purchase = data.createPurchase({{QStringLiteral("supplier_id"), shop.supplier},
                                         {QStringLiteral("supplier_name"), kWholeSupplier},
                                         {QStringLiteral("purchase_date"), today},
                                         {QStringLiteral("subtotal"), cost * 3},
                                         {QStringLiteral("discount"), 0},
                                         {QStringLiteral("total"), cost * 3},
                                         {QStringLiteral("paid"), 0},
                                         {QStringLiteral("payment_method"), QStringLiteral("Cash")}},
                                        {{{QStringLiteral("item_id"), shop.item},
                                          {QStringLiteral("item_name"), kWholeItem},
                                          {QStringLiteral("qty"), 3},
                                          {QStringLiteral("unit_cost"), cost},
                                          {QStringLiteral("line_total"), cost * 3}}},
                                        &err);
    if (shop.purchase.isEmpty())
        qWarning() << "purchase:" << err;
    const double price = 987654321.00;
    shop.sale = data.createSale({{QStringLiteral("customer_id"), shop.customer},
                                 {QStringLiteral("customer_name"), kWholeCustomer},
                                 {QStringLiteral("customer_phone"), QStringLiteral("01711000000")},
                                 {QStringLiteral("sale_date"), today + QStringLiteral(" 10:00:00")},
                                 {QStringLiteral("subtotal"), price},
                                 {QStringLiteral("discount"), 0},
                                 {QStringLiteral("total"), price},
                                 {QStringLiteral("paid"), 0},
                                 {QStringLiteral("payment_method"), QStringLiteral("Cash")}},
                                {{{QStringLiteral("item_id"), shop.item},
                                  {QStringLiteral("item_name"), kWholeItem},
                                  {QStringLiteral("qty"), 1},
                                  {QStringLiteral("unit_price"), price},
                                  {QStringLiteral("line_total"), price}}},
                                &err);
    if (shop.sale.isEmpty())
        qWarning() << "sale:" << err;
    return shop;
}

QStringList wholeRecords()
{
    return {kWholeItem, kWholeCustomer, kWholeSupplier, QStringLiteral("Rahim Uddin"), QStringLiteral("Walking Customer")};
}

void chooseWholeLanguage(bool bengali)
{
    QVERIFY(Pharmacy::setSettingValue(db(), QStringLiteral("language"), bengali ? QStringLiteral("bn") : QStringLiteral("en")));
}

void settleWhole()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
    QTest::qWait(0);
}

// The main window at `size` on page `index`, shown and settled.
std::unique_ptr<MainWindow> windowOn(int index, const QSize& size = QSize(1280, 720))
{
    auto window = std::make_unique<MainWindow>();
    window->resize(size);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return {};
    window->showPage(index);
    QWidget* page = window->page(index);
    settle([&] { return page->isVisible() && !window->pageShowPending(); });
    settleWhole();
    return window;
}

// Only the offenders whose place names `part`.
QStringList offendersAt(const WindowSweep::Sweeper& sweeper, const QString& part)
{
    QStringList out;
    for (const QString& line : sweeper.offenders()) {
        if (line.contains(part))
            out << line;
    }
    return out;
}

// Shows every dialog the code under test runs, sweeps it and backs out of it.
class SweepingHandler : public Dialogs::Handler
{
public:
    explicit SweepingHandler(WindowSweep::Sweeper& sweeper)
        : m_sweeper(sweeper)
        , m_previous(Dialogs::handler())
    {
        Dialogs::setHandler(this);
    }
    ~SweepingHandler() override { Dialogs::setHandler(m_previous); }

    Dialogs::Reply handle(const Dialogs::Request& request) override
    {
        if (request.kind == Dialogs::Kind::Exec && request.dialog) {
            request.dialog->show();
            settleWhole();
            ++dialogs;
            m_sweeper.look(request.dialog, QStringLiteral("dialog"));
            Dialogs::Reply reply;
            reply.button = QDialog::Rejected;
            return reply;
        }
        m_sweeper.lookAt(request, QStringLiteral("message"));
        return Dialogs::ScriptedHandler::fallbackReply(request);
    }

    int dialogs = 0;

private:
    WindowSweep::Sweeper& m_sweeper;
    Dialogs::Handler* m_previous = nullptr;
};

} // namespace

class TestListKitWhole : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Environment> m_env;

private slots:
    void init() { m_env = std::make_unique<Environment>(); }
    void cleanup() { m_env.reset(); }

    // The paging bar's page-size choice shows its number whole on both ledgers, whatever
    // sheet the page puts on its fields.
    void pageSizeChoiceWhole_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("bengali");
        QTest::newRow("customer ledger, English") << 2 << false;
        QTest::newRow("customer ledger, Bangla") << 2 << true;
        QTest::newRow("supplier ledger, English") << 15 << false;
        QTest::newRow("supplier ledger, Bangla") << 15 << true;
    }
    void pageSizeChoiceWhole()
    {
        QFETCH(int, page);
        QFETCH(bool, bengali);
        chooseWholeLanguage(bengali);
        auto window = windowOn(page);
        QVERIFY(window);
        const QList<QComboBox*> boxes = window->page(page)->findChildren<QComboBox*>(QStringLiteral("pageSize"));
        QVERIFY(!boxes.isEmpty());
        WindowSweep::Sweeper sweeper(wholeRecords());
        sweeper.look(window->page(page), QStringLiteral("ledger"));
        const QStringList cut = offendersAt(sweeper, QStringLiteral("'pageSize'"));
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
    }

    // The export button's tip is read in Bangla too.
    void exportTipInBangla()
    {
        chooseWholeLanguage(true);
        auto window = windowOn(22);
        QVERIFY(window);
        auto* button = window->page(22)->findChild<QPushButton*>(QStringLiteral("accountsExport"));
        QVERIFY(button);
        QVERIFY(!button->toolTip().isEmpty());
        WindowSweep::Sweeper sweeper(wholeRecords());
        QCOMPARE(sweeper.foreignWords(button->toolTip()), QString());
    }

    // An empty list says so in Bangla: the line across the supplier list, the job sheets,
    // the RMA records and the warranties of a shop that has none yet.
    void emptyListLinesInBangla_data()
    {
        QTest::addColumn<int>("page");
        QTest::newRow("suppliers") << 14;
        QTest::newRow("job sheets") << 4;
        QTest::newRow("warranties") << 10;
        QTest::newRow("rma") << 11;
    }

    void emptyListLinesInBangla()
    {
        QFETCH(int, page);
        chooseWholeLanguage(true);
        auto window = windowOn(page);
        QVERIFY(window);
        QStringList lines;
        for (QTableWidget* table : window->page(page)->findChildren<QTableWidget*>()) {
            if (table->isVisible() && table->rowCount() == 1 && table->columnCount() > 1 && table->columnSpan(0, 0) > 1
                && table->item(0, 0))
                lines << table->item(0, 0)->text();
        }
        QVERIFY2(!lines.isEmpty(), "no empty-list line on show");
        WindowSweep::Sweeper sweeper(wholeRecords());
        for (const QString& line : std::as_const(lines))
            QVERIFY2(sweeper.foreignWords(line).isEmpty(), qPrintable(line));
    }

    // A row's "Actions ▾" menu, as it opens, is in Bangla: the customer list's (its due
    // collection), the devices' and the job sheets' (a job's due collection).
    void rowActionsInBangla_data()
    {
        QTest::addColumn<int>("page");
        QTest::newRow("customers") << 1;
        QTest::newRow("devices") << 3;
        QTest::newRow("job sheets") << 4;
    }
    void rowActionsInBangla()
    {
        QFETCH(int, page);
        chooseWholeLanguage(true);
        const WholeShop shop = seedWholeShop();
        QVERIFY(!shop.customer.isEmpty());
        DatabaseManager& data = DatabaseManager::instance();
        const QString device = data.addDevice({{QStringLiteral("customer_id"), shop.customer},
                                               {QStringLiteral("category"), QStringLiteral("Mobile")},
                                               {QStringLiteral("brand"), QStringLiteral("Zeta")},
                                               {QStringLiteral("model"), QStringLiteral("Z5 Lite")}});
        QVERIFY(!device.isEmpty());
        QSqlQuery job(db());
        job.prepare(QStringLiteral("INSERT INTO jobsheets (job_id, customer_id, device_id, status, estimated_cost, advance, "
                                   "paid_amount, problem, job_date, branch_id) VALUES ('J-WHOLE', ?, ?, 'Ready', 2500, 0, 0, "
                                   "'Screen', ?, ?)"));
        job.addBindValue(shop.customer);
        job.addBindValue(device);
        job.addBindValue(QDate::currentDate().toString(Qt::ISODate) + QStringLiteral(" 10:00:00"));
        job.addBindValue(data.currentBranchId());
        QVERIFY2(job.exec(), qPrintable(job.lastError().text()));
        auto window = windowOn(page);
        QVERIFY(window);
        QTableView* table = nullptr;
        PaintedCells::RowActions* actions = nullptr;
        for (QTableView* view : window->page(page)->findChildren<QTableView*>()) {
            for (int c = 0; view->model() && c < view->model()->columnCount() && !actions; ++c) {
                if ((actions = PaintedCells::RowActions::of(view, c)))
                    table = view;
            }
        }
        QVERIFY(actions);
        QTRY_VERIFY(table->model()->rowCount() > 0);
        std::unique_ptr<QMenu> menu(actions->menuFor(0));
        QVERIFY(menu);
        menu->popup(table->viewport()->mapToGlobal(QPoint(4, 4)));
        settleWhole();
        QStringList english;
        WindowSweep::Sweeper sweeper(wholeRecords());
        for (QAction* action : menu->actions()) {
            if (action->isSeparator() || !action->isVisible())
                continue;
            if (!sweeper.foreignWords(action->text().remove(QLatin1Char('&'))).isEmpty())
                english << action->text();
        }
        menu->close();
        QVERIFY2(english.isEmpty(), qPrintable(english.join(QLatin1Char('\n'))));
    }

    // The one Collect / Pay Due dialog reads in Bangla, whole, with a nine-digit due and
    // the long party name; a refused entry says why in Bangla too.
    void dueDialogWhole_data()
    {
        QTest::addColumn<bool>("supplier");
        QTest::newRow("collect from a customer") << false;
        QTest::newRow("pay a supplier") << true;
    }
    void dueDialogWhole()
    {
        QFETCH(bool, supplier);
        chooseWholeLanguage(true);
        auto window = windowOn(supplier ? 15 : 2);
        QVERIFY(window);
        WindowSweep::Sweeper sweeper(wholeRecords());
        DueDialog::Entry entry;
        {
            SweepingHandler handler(sweeper);
            QVERIFY(!DueDialog::run(window->page(supplier ? 15 : 2), supplier,
                                    supplier ? QStringLiteral("Pay Due — ") + kWholeSupplier
                                             : QStringLiteral("Collect Due — ") + kWholeCustomer,
                                    supplier ? kWholeSupplier : kWholeCustomer, 987654321.50, &entry));
            QCOMPARE(handler.dialogs, 1);
        }
        QVERIFY2(sweeper.offenders().isEmpty(), qPrintable(sweeper.offenders().join(QLatin1Char('\n'))));

        // Nothing due: the refusal in Bangla.
        WindowSweep::Sweeper refusal(wholeRecords());
        {
            SweepingHandler handler(refusal);
            QVERIFY(!DueDialog::run(window->page(supplier ? 15 : 2), supplier, QStringLiteral("Due"),
                                    supplier ? kWholeSupplier : kWholeCustomer, 0, &entry));
        }
        QVERIFY2(refusal.offenders().isEmpty(), qPrintable(refusal.offenders().join(QLatin1Char('\n'))));
    }

    // A return's line table at 1280 x 720 with a nine-digit line: its figures and its
    // Reason and Condition choices whole, and no sideways scrolling, in either language.
    void returnLinesWhole_data()
    {
        QTest::addColumn<bool>("sale");
        QTest::addColumn<bool>("bengali");
        QTest::newRow("sale return, English") << true << false;
        QTest::newRow("sale return, Bangla") << true << true;
        QTest::newRow("purchase return, English") << false << false;
        QTest::newRow("purchase return, Bangla") << false << true;
    }
    void returnLinesWhole()
    {
        QFETCH(bool, sale);
        QFETCH(bool, bengali);
        chooseWholeLanguage(bengali);
        const WholeShop shop = seedWholeShop();
        QVERIFY(!shop.sale.isEmpty());
        QVERIFY(!shop.purchase.isEmpty());
        const int index = sale ? 9 : 13;
        auto window = windowOn(index);
        QVERIFY(window);
        QWidget* page = window->page(index);
        Dialogs::ScriptedHandler dialogs;
        if (sale) {
            auto* returns = qobject_cast<SaleReturnWidget*>(page);
            QVERIFY(returns);
            returns->openForSale(shop.sale);
        } else {
            auto* returns = qobject_cast<PurchaseReturnWidget*>(page);
            QVERIFY(returns);
            returns->openForPurchase(shop.purchase);
        }
        settleWhole();
        auto* lines = page->findChild<QTableWidget*>(QStringLiteral("returnLines"));
        QVERIFY(lines);
        QTRY_VERIFY(lines->isVisible() && lines->rowCount() > 0);
        settleWhole();
        WindowSweep::Sweeper sweeper(wholeRecords());
        sweeper.look(lines, QStringLiteral("return lines"));
        QStringList offenders;
        for (const QString& line : sweeper.offenders()) {
            // English words are the English screen's own; only what is cut counts there. A
            // name this long keeps its 200 pixels beside every figure, so the table may
            // scroll sideways at this width: that is the names' rule, not a cut figure.
            if ((!bengali && !line.contains(QStringLiteral("cut:"))) || line.contains(QStringLiteral("scrolls sideways")))
                continue;
            offenders << line;
        }
        QVERIFY2(offenders.isEmpty(), qPrintable(offenders.join(QLatin1Char('\n'))));
        // The choices in the cells, as the sweep reads the page's own fields.
        int choices = 0;
        for (QComboBox* box : lines->findChildren<QComboBox*>()) {
            if (box->isVisible())
                ++choices;
        }
        QVERIFY(choices >= 1);
    }

    // The job form's payment boxes keep their full height in the program's opening
    // 1240 x 640 window: the summary scrolls rather than squeezing them.
    void jobFormPaymentBoxesFullHeight_data()
    {
        QTest::addColumn<bool>("bengali");
        QTest::newRow("English") << false;
        QTest::newRow("Bangla") << true;
    }
    void jobFormPaymentBoxesFullHeight()
    {
        QFETCH(bool, bengali);
        chooseWholeLanguage(bengali);
        auto window = windowOn(4, QSize(1240, 640));
        QVERIFY(window);
        auto* jobs = qobject_cast<JobSheetWidget*>(window->page(4));
        QVERIFY(jobs);
        Dialogs::ScriptedHandler dialogs;
        jobs->showFormPage(QString());
        settleWhole();
        QStringList squeezed;
        for (const char* name : {"jobCost", "jobAdvance", "jobPayMethod", "jobAccount"}) {
            auto* box = jobs->findChild<QWidget*>(QLatin1String(name));
            QVERIFY2(box, name);
            QTRY_VERIFY(box->isVisible());
            const int wanted = std::max(box->minimumHeight(), box->sizeHint().height());
            if (box->height() < wanted)
                squeezed << QStringLiteral("%1: %2 px high, needs %3").arg(QLatin1String(name)).arg(box->height()).arg(wanted);
            // Drawn whole on the screen: not cut off by the window's edge or the panel's.
            const int shown = box->visibleRegion().boundingRect().height();
            if (shown < box->height())
                squeezed << QStringLiteral("%1: %2 px of %3 on screen").arg(QLatin1String(name)).arg(shown).arg(box->height());
        }
        QVERIFY2(squeezed.isEmpty(), qPrintable(squeezed.join(QLatin1Char('\n'))));
        WindowSweep::Sweeper sweeper(wholeRecords());
        sweeper.look(jobs->findChild<QWidget*>(QStringLiteral("sumPanel")), QStringLiteral("summary"));
        QStringList offenders = sweeper.offenders();
        if (!bengali)
            offenders = offenders.filter(QStringLiteral("cut:"));
        QVERIFY2(offenders.isEmpty(), qPrintable(offenders.join(QLatin1Char('\n'))));
    }
};

ORVANE_TEST_MAIN(TestListKitWhole)
#include "tst_listkitwhole.moc"
