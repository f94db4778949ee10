// The warnings tab and the dashboard: the cards counted by level whatever the chip, the
// rows' status, date and amounts, the window, the pager and the search pause; the due
// reminder by SMS (no unpaid installment, cancelled, failed: no mark); and the dashboard's
// figures, its six contracts that need attention and its six latest collections.

#include "installmenttabstesting.h"
#include "support/statementcounter.h"
#include "support/testmain.h"

#include "pages/installment/installmentwidget_p.h"
#include "ui/scripteddialogs.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QLineEdit>
#include <QStackedWidget>

namespace {

namespace Ipt = InstPageTest;
namespace Itt = InstTabsTest;
namespace Sf = SaleFixture;

enum { kWarnContract = 1, kWarnCustomer = 2, kWarnInstallment = 4, kWarnDueDate = 5, kWarnStatus = 6,
       kWarnDueAmount = 7, kWarnAction = 9 };

int warnRowOf(const QTableWidget* table, const QString& customer)
{
    return int(Itt::tabsColumn(table, kWarnCustomer).indexOf(customer));
}

} // namespace

class TstInstallmentWarnings : public QObject
{
    Q_OBJECT

    Ipt::InstPageSession m_session;

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void init()
    {
        m_session.reset();
        Sf::exec(QStringLiteral("DELETE FROM sms_reminders_sent"));
    }
    void cleanupTestCase() { m_session.env.reset(); }

    void emptyShowsOneRowAndZeroCards()
    {
        InstallmentWidget page;
        page.setPage(InstPage::kWarningPage);
        QCOMPARE(page.warnTable->rowCount(), 1);
        QCOMPARE(Itt::tabsText(page.warnTable, 0, 0), QStringLiteral("🎉  No installment warnings"));
        QCOMPARE(page.warnTable->columnSpan(0, 0), 10);
        QCOMPARE(page.warnOverdueVal->text(), QStringLiteral("0"));
        QCOMPARE(page.warnSoonSub->text(), InstPage::moneyZero(0) + QStringLiteral(" in next 7 days"));
        // The dashboard of a new shop: zeros and two empty tables.
        page.setPage(InstPage::kDashboardPage);
        QCOMPARE(page.lblActive->text(), QStringLiteral("0"));
        QCOMPARE(page.lblOutstanding->text(), InstPage::moneyZero(0));
        QCOMPARE(page.lblOverdueSub->text(), QStringLiteral("0 overdue installment(s)"));
        QCOMPARE(page.dashWarnTable->rowCount(), 0);
        QCOMPARE(page.dashRecentTable->rowCount(), 0);
    }

    void rowsSayHowLateOrHowSoonAndTheCardsCountEveryLevel()
    {
        // One day late (and 200 due today), two days late, due today, due tomorrow, in two
        // days, in five days; the fifth installment of twelve is the earliest unpaid one.
        QVERIFY(!Itt::tabsContract(QStringLiteral("OneLate"), {500, 200, 900}, {-1, 0, 30}).isEmpty());
        QVERIFY(!Itt::tabsContract(QStringLiteral("TwoLate"), {300}, {-2}).isEmpty());
        QVERIFY(!Itt::tabsContract(QStringLiteral("Today"), {250}, {0}).isEmpty());
        QVERIFY(!Itt::tabsContract(QStringLiteral("Tomorrow"), {100}, {1}).isEmpty());
        QVERIFY(!Itt::tabsContract(QStringLiteral("TwoDays"), {120}, {2}).isEmpty());
        QList<double> twelve;
        QList<int> days;
        for (int k = 0; k < 12; ++k) {
            twelve << 100;
            days << -120 + 30 * k + 5;
        }
        const QString fifth = Itt::tabsContract(QStringLiteral("Fifth"), twelve, days);
        QVERIFY(Sf::exec(QStringLiteral("UPDATE installment_schedule SET amount_paid=amount_due, status='Paid' "
                                        "WHERE contract_id=? AND sequence_no<5"),
                         {fifth}));
        InstallmentWidget page;
        page.setPage(InstPage::kWarningPage);
        QCOMPARE(page.warnOverdueVal->text(), QStringLiteral("2"));
        QCOMPARE(page.warnOverdueSub->text(), InstPage::moneyZero(800) + QStringLiteral(" overdue"));
        QCOMPARE(page.warnTodayVal->text(), QStringLiteral("1"));
        QCOMPARE(page.warnTodaySub->text(), InstPage::moneyZero(250) + QStringLiteral(" due today"));
        QCOMPARE(page.warnSoonVal->text(), QStringLiteral("3"));
        QCOMPARE(page.warnSoonSub->text(), InstPage::moneyZero(320) + QStringLiteral(" in next 7 days"));
        QCOMPARE(Itt::tabsColumn(page.warnTable, kWarnCustomer),
                 (QStringList{"TwoLate", "OneLate", "Today", "Tomorrow", "TwoDays", "Fifth"}));

        struct Expect
        {
            const char* customer;
            const char* status;
            double dueAmount;
            int dueDay;
        };
        const Expect expects[] = {{"TwoLate", "Overdue · 2 days", 300, -2}, {"OneLate", "Overdue · 1 day", 700, -1},
                                  {"Today", "Due Today", 250, 0},          {"Tomorrow", "Due in 1 day", 100, 1},
                                  {"TwoDays", "Due in 2 days", 120, 2},    {"Fifth", "Due in 5 days", 100, 5}};
        for (const Expect& e : expects) {
            const int row = warnRowOf(page.warnTable, QLatin1String(e.customer));
            QCOMPARE(Itt::tabsPill(page.warnTable, row, kWarnStatus), QString::fromUtf8(e.status));
            QCOMPARE(Itt::tabsText(page.warnTable, row, kWarnDueAmount), InstPage::moneyZero(e.dueAmount));
            // The date of the installment the status speaks of.
            QCOMPARE(Itt::tabsText(page.warnTable, row, kWarnDueDate), Ipt::instDay(e.dueDay));
            // Every row can be collected from here.
            QVERIFY(Itt::tabsButton(page.warnTable, row, kWarnAction, QStringLiteral("instQuickCollect")));
        }
        QCOMPARE(Itt::tabsText(page.warnTable, warnRowOf(page.warnTable, "Fifth"), kWarnInstallment),
                 QStringLiteral("#5 of 12"));
        QCOMPARE(page.warnTable->item(0, kWarnDueDate)->foreground().color(), QColor(QStringLiteral("#DC2626")));

        // The chip narrows the table, not the cards.
        page.warnChips->button(1)->click();
        QCOMPARE(Itt::tabsColumn(page.warnTable, kWarnCustomer), (QStringList{"TwoLate", "OneLate"}));
        QCOMPARE(page.warnSoonVal->text(), QStringLiteral("3"));
        page.warnChips->button(0)->click();
        QCOMPARE(page.warnTable->rowCount(), 6);
        // A window of three days leaves out the one due in five.
        page.warnWindowCombo->setCurrentIndex(0);
        QCOMPARE(page.warnSoonVal->text(), QStringLiteral("2"));
        QCOMPARE(page.warnSoonSub->text(), InstPage::moneyZero(220) + QStringLiteral(" in next 3 days"));
        QCOMPARE(warnRowOf(page.warnTable, "Fifth"), -1);

        // A double-click opens the contract's invoice.
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog(int(QDialog::Rejected));
        emit page.warnTable->cellDoubleClicked(0, 3);
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 1);
        QVERIFY(dialogs.last().title.startsWith(QStringLiteral("Installment Invoice ")));
    }

    void thousandsLateDrawOnePageAndTheSearchWaits()
    {
        QVERIFY(Sf::exec(QStringLiteral("INSERT INTO installment_contracts (contract_id, contract_no, customer_name, "
                                        "customer_phone, status, total_obligation, outstanding, installment_count) "
                                        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<60) "
                                        "SELECT 'W-'||i, printf('W-%03d', i), 'Late '||i, '0170', 'Active', 100, 100, 1 "
                                        "FROM n")));
        QVERIFY(Sf::exec(QStringLiteral("INSERT INTO installment_schedule (schedule_id, contract_id, sequence_no, "
                                        "due_date, amount_due, amount_paid, status) SELECT contract_id||'-S1', "
                                        "contract_id, 1, ?, 100, 0, 'Pending' FROM installment_contracts"),
                         {Ipt::instDay(-3)}));
        InstallmentWidget page;
        page.setPage(InstPage::kWarningPage);
        QCOMPARE(page.warnOverdueVal->text(), QStringLiteral("60"));
        QCOMPARE(page.warnTable->rowCount(), 25);
        QCOMPARE(page.warnPager.bar.info->text(), QStringLiteral("Page 1 of 3"));
        page.warnPager.bar.next->click();
        page.warnPager.bar.next->click();
        QCOMPARE(page.warnTable->rowCount(), 10);
        QCOMPARE(Itt::tabsText(page.warnTable, 0, 0), QStringLiteral("51"));

        StatementCounter counter(Sf::dm().database());
        page.warnSearch->setText(QStringLiteral("W-00"));
        QCOMPARE(counter.count(), 0);
        QTRY_COMPARE(page.warnOverdueVal->text(), QStringLiteral("9"));
        QCOMPARE(page.warnPager.page, 0);
        QCOMPARE(page.warnTable->rowCount(), 9);
    }

    void theDueReminderNamesTheEarliestUnpaidInstallment()
    {
        const QString none = Itt::tabsContract(QStringLiteral("Paid"), {100}, {5});
        QVERIFY(Sf::exec(QStringLiteral("UPDATE installment_schedule SET amount_paid=100, status='Paid' "
                                        "WHERE contract_id=?"),
                         {none}));
        const QString later = Itt::tabsContract(QString(), {1234.56, 500}, {6, 36});
        InstallmentWidget page;
        Dialogs::ScriptedHandler dialogs;
        page.sendDueSms(none);
        QCOMPARE(dialogs.last().kind, Dialogs::Kind::Information);
        QCOMPARE(dialogs.last().text, QStringLiteral("এই কন্ট্রাক্টে কোনো বকেয়া কিস্তি নেই।"));

        // A future installment still gets a reminder: the text to edit names it; cancelled,
        // nothing is sent or marked.
        dialogs.answerText(QString(), false);
        page.sendDueSms(later);
        QCOMPARE(dialogs.last().kind, Dialogs::Kind::GetText);
        const QString text = dialogs.last().value;
        QVERIFY2(text.contains(QStringLiteral("গ্রাহক")) && text.contains(QStringLiteral(" 1235 "))
                     && text.contains(Ipt::instDay(6)) && text.contains(Itt::tabsContractNo(later)),
                 qPrintable(text));
        // Sent without a cloud connection: the failure is shown and no mark is left.
        dialogs.answerText(text);
        page.sendDueSms(later);
        QCOMPARE(dialogs.last().kind, Dialogs::Kind::Warning);
        QCOMPARE(Sf::scalar(QStringLiteral("SELECT COUNT(*) FROM sms_reminders_sent")).toInt(), 0);
    }

    void theDashboardShowsTheFiguresAndTheFirstSix()
    {
        DatabaseManager& dm = Sf::dm();
        const int cash = Sf::account(QStringLiteral("Cash"), m_session.biz.mainBranch);
        // 500 overdue and 200 due today; one due in 3 days; one due in 8 (not listed); and
        // eight more late ones, of which only the first six rows show.
        const QString mixed = Itt::tabsContract(QStringLiteral("Mixed"), {100, 500, 200}, {-70, -40, 0});
        // Its first installment was paid by a collection of yesterday: what needs attention is
        // the second.
        QString paidFirst;
        QString firstErr;
        QVERIFY2(dm.collectInstallmentPayment(mixed, 100, QStringLiteral("Cash"), cash, QString(), QString(), &firstErr,
                                              &paidFirst, QStringLiteral("dash-first")),
                 qPrintable(firstErr));
        QVERIFY(Sf::exec(QStringLiteral("UPDATE installment_payments SET payment_date=datetime('now','localtime','-1 day') "
                                        "WHERE payment_id=?"),
                         {paidFirst}));
        const QString soon = Itt::tabsContract(QStringLiteral("Soon"), {150}, {3});
        QVERIFY(!Itt::tabsContract(QStringLiteral("Far"), {90}, {8}).isEmpty());
        for (int k = 0; k < 8; ++k)
            QVERIFY(!Itt::tabsContract(QStringLiteral("Late %1").arg(k), {100}, {-30 + k}).isEmpty());
        QString err;
        QStringList receipts;
        for (int k = 0; k < 7; ++k) {
            QString paymentId;
            const QString contract = k == 0 ? soon : mixed;
            QVERIFY2(dm.collectInstallmentPayment(contract, 10, QStringLiteral("Cash"), cash, QString(), QString(), &err,
                                                  &paymentId, QStringLiteral("dash-%1").arg(k)),
                     qPrintable(err));
            receipts << paymentId;
        }
        QVERIFY2(dm.reverseInstallmentPayment(receipts.last(), &err), qPrintable(err));

        InstallmentWidget page;
        page.setPage(InstPage::kDashboardPage);
        const QVariantMap stats = dm.getInstallmentDashboardStats();
        QCOMPARE(page.lblActive->text(), QString::number(stats.value(QStringLiteral("active_contracts")).toInt()));
        QCOMPARE(page.lblActive->text(), QStringLiteral("11"));
        QCOMPARE(page.lblTodayCollected->text(), InstPage::moneyZero(60));
        QCOMPARE(page.lblOverdueSub->text(),
                 QStringLiteral("%1 overdue installment(s)").arg(stats.value(QStringLiteral("overdue_count")).toInt()));
        QCOMPARE(page.dashWarnTable->rowCount(), 6);
        QCOMPARE(Itt::tabsText(page.dashWarnTable, 0, 1), QStringLiteral("Mixed"));
        // 500 overdue less the 50 collected, and 200 due today.
        QCOMPARE(Itt::tabsText(page.dashWarnTable, 0, 3), InstPage::moneyZero(650));
        // The date of that installment, not the contract's first due date.
        QCOMPARE(Itt::tabsText(page.dashWarnTable, 0, 2), Ipt::instDay(-40));
        QCOMPARE(Itt::tabsPill(page.dashWarnTable, 0, 4), QStringLiteral("Overdue"));
        QVERIFY(!Itt::tabsColumn(page.dashWarnTable, 1).contains(QStringLiteral("Soon")));
        // The latest six posted collections, newest first; the reversed one is not there.
        QCOMPARE(page.dashRecentTable->rowCount(), 6);
        QCOMPARE(Itt::tabsText(page.dashRecentTable, 0, 0),
                 dm.getInstallmentPayment(receipts.at(5)).value(QStringLiteral("receipt_no")).toString());
        QCOMPARE(Itt::tabsText(page.dashRecentTable, 5, 0),
                 dm.getInstallmentPayment(receipts.at(0)).value(QStringLiteral("receipt_no")).toString());
        QCOMPARE(Itt::tabsText(page.dashRecentTable, 0, 4).size(), 11);

        // "View all" opens the page that lists them all.
        page.dashPage->findChild<QPushButton*>(QStringLiteral("instDashWarnLink"))->click();
        QCOMPARE(page.stack->currentIndex(), InstPage::kWarningPage);
        QCOMPARE(page.warnOverdueVal->text(), QStringLiteral("9"));
        page.dashPage->findChild<QPushButton*>(QStringLiteral("instDashRecentLink"))->click();
        QCOMPARE(page.stack->currentIndex(), InstPage::kHistoryPage);
        // Yesterday's collection on Mixed, and the six of today still posted.
        QCOMPARE(page.histCountLabel->text(), QStringLiteral("7 receipts"));
    }
};

ORVANE_TEST_MAIN(TstInstallmentWarnings)
#include "tst_installmentwarnings.moc"
