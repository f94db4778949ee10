#include "data/duesfixture.h"
#include "support/testmain.h"

#include "pages/parties/customerledgerwidget.h"
#include "pages/parties/supplierledgerwidget.h"
#include "ui/scripteddialogs.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QWheelEvent>

#include <algorithm>
#include <memory>

namespace {

using AccountsFixture::signInOwner;
using DuesFixture::addCustomer;
using DuesFixture::addOrderAdvance;
using DuesFixture::addPurchase;
using DuesFixture::addSale;
using DuesFixture::addSupplier;
using DuesFixture::branch;
using Dialogs::Kind;
using SqlTest::exec;
using SqlTest::scalar;

// Both ledger pages behind one face, so every check runs on the twins alike.
struct LedgerUnderTest
{
    std::unique_ptr<QWidget> page;
    bool customer = true;

    void open(const QString& id)
    {
        if (customer)
            static_cast<CustomerLedgerWidget*>(page.get())->openForCustomer(id, QString());
        else
            static_cast<SupplierLedgerWidget*>(page.get())->openForSupplier(id, QString());
    }
    void refresh()
    {
        if (customer)
            static_cast<CustomerLedgerWidget*>(page.get())->refresh();
        else
            static_cast<SupplierLedgerWidget*>(page.get())->refresh();
    }
    QPushButton* button(const QString& text) const
    {
        const auto buttons = page->findChildren<QPushButton*>();
        for (QPushButton* b : buttons) {
            if (b->text() == text)
                return b;
        }
        return nullptr;
    }
    bool hasLabel(const QString& text) const
    {
        const auto labels = page->findChildren<QLabel*>();
        return std::any_of(labels.begin(), labels.end(), [&](const QLabel* l) { return l->text() == text; });
    }
    QLabel* labelStartingWith(const QString& prefix) const
    {
        const auto labels = page->findChildren<QLabel*>();
        for (QLabel* l : labels) {
            if (l->text().startsWith(prefix))
                return l;
        }
        return nullptr;
    }
    QTabWidget* tabs() const { return page->findChild<QTabWidget*>(); }
    QTableWidget* table(int tab) const { return tabs()->widget(tab)->findChild<QTableWidget*>(); }
    QString actionCaption() const
    {
        return customer ? QStringLiteral("💰  Collect Payment") : QStringLiteral("💸  Pay Due");
    }
    QString nameAtStart() const
    {
        return customer ? QStringLiteral("— Select a customer —") : QStringLiteral("— Select a supplier —");
    }
};

LedgerUnderTest makeLedger(bool customer)
{
    LedgerUnderTest l;
    l.customer = customer;
    if (customer)
        l.page = std::make_unique<CustomerLedgerWidget>();
    else
        l.page = std::make_unique<SupplierLedgerWidget>();
    l.page->resize(1280, 720);
    return l;
}

int outboxRows()
{
    return scalar(QStringLiteral("SELECT COUNT(*) FROM sync_outbox")).toInt();
}

} // namespace

class TstLedgerPages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(DuesFixture::setUp()); }
    void cleanupTestCase() { DuesFixture::tearDown(); }
    void init()
    {
        signInOwner();
        QVERIFY(DuesFixture::resetDues());
        QVERIFY(exec(QStringLiteral("DELETE FROM customers")));
        QVERIFY(exec(QStringLiteral("DELETE FROM suppliers")));
        QVERIFY(addCustomer(QStringLiteral("C-1"), QStringLiteral("Karim")));
        QVERIFY(addSupplier(QStringLiteral("P-1"), QStringLiteral("Rahman Traders")));
    }

    void builtPage_data()
    {
        QTest::addColumn<bool>("customer");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("documentsTab");
        QTest::addColumn<QString>("placeholder");
        QTest::newRow("customer") << true << "Customer Ledger / Partner View" << "⬆ Sales" << "— Select customer —";
        QTest::newRow("supplier") << false << "Supplier Ledger / Partner View" << "⬇ Purchases"
                                  << "— Select supplier —";
    }

    // Built, not loaded: the layout with its four tabs and starting values.
    void builtPage()
    {
        QFETCH(bool, customer);
        QFETCH(QString, title);
        QFETCH(QString, documentsTab);
        QFETCH(QString, placeholder);
        LedgerUnderTest l = makeLedger(customer);
        QVERIFY(l.hasLabel(title));
        QVERIFY(l.hasLabel(l.nameAtStart()));
        QTabWidget* tabs = l.tabs();
        QCOMPARE(tabs->count(), 4);
        const QStringList captions{tabs->tabText(0), tabs->tabText(1), tabs->tabText(2), tabs->tabText(3)};
        QCOMPARE(captions, (QStringList{"📜 Ledger", documentsTab, "💰 Payments", "📝 Activities"}));
        QCOMPARE(tabs->currentIndex(), 0);
        QCOMPARE(l.table(0)->columnCount(), 0);
        QCOMPARE(l.table(1)->columnCount(), 10);
        QCOMPARE(l.table(1)->horizontalHeaderItem(9)->text(), QStringLiteral("Action"));
        QCOMPARE(l.table(1)->columnWidth(9), 190);
        QCOMPARE(l.table(2)->columnCount(), 6);
        QCOMPARE(l.table(2)->columnWidth(5), 90);
        QCOMPARE(l.table(3)->columnCount(), 4);

        auto* combo = l.page->findChild<QComboBox*>();
        QCOMPARE(combo->count(), 2);
        QCOMPARE(combo->itemText(0), placeholder);
        QCOMPARE(combo->currentIndex(), 0);

        const auto dates = l.page->findChildren<QDateEdit*>();
        QCOMPARE(dates.size(), 2);
        const QDate today = QDate::currentDate();
        QCOMPARE(dates.at(0)->date(), QDate(today.year(), 1, 1));
        QCOMPARE(dates.at(1)->date(), today);
        QVERIFY(l.button(QStringLiteral("This Year"))->isChecked());
        QVERIFY(l.button(QStringLiteral("Format 1"))->isChecked());
        QVERIFY(l.button(l.actionCaption())->isEnabled());

        // The wheel never switches tabs.
        QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(tabs->tabBar(), &wheel);
        QCOMPARE(tabs->currentIndex(), 0);

        // A preset sets both dates.
        l.button(QStringLiteral("All Time"))->click();
        QCOMPARE(dates.at(0)->date(), QDate(2000, 1, 1));
        QCOMPARE(dates.at(1)->date(), today);
    }

    void partyShownAndCleared_data()
    {
        QTest::addColumn<bool>("customer");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("badge");
        QTest::newRow("customer") << true << "C-1" << "Karim, Customer" << "Due: ";
        QTest::newRow("supplier") << false << "P-1" << "Rahman Traders, Supplier" << "Due: ";
    }

    void partyShownAndCleared()
    {
        QFETCH(bool, customer);
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(QString, badge);
        if (customer)
            QVERIFY(addSale({QStringLiteral("S-1"), id, QStringLiteral("2024-01-01 10:00:00"), 500.0, 200.0}));
        else
            QVERIFY(addPurchase({QStringLiteral("PU-1"), id, QStringLiteral("2024-01-01 10:00:00"), 500.0, 200.0}));
        LedgerUnderTest l = makeLedger(customer);
        l.refresh();
        QVERIFY(!l.button(l.actionCaption())->isEnabled());
        QVERIFY(l.hasLabel(l.nameAtStart()));

        l.open(id);
        QVERIFY(l.hasLabel(name));
        QVERIFY(l.hasLabel(QStringLiteral("ID: ") + id));
        QVERIFY(l.hasLabel(QStringLiteral("📍 Address: —")));
        QVERIFY(l.labelStartingWith(badge));
        QVERIFY(l.button(l.actionCaption())->isEnabled());

        // Back to the placeholder: the empty state, the action disabled, the quick button not.
        l.page->findChild<QComboBox*>()->setCurrentIndex(0);
        QVERIFY(l.hasLabel(l.nameAtStart()));
        QVERIFY(!l.labelStartingWith(badge));
        QVERIFY(!l.button(l.actionCaption())->isEnabled());
        const QString quick = customer ? QStringLiteral("💰\nCollect Due\nPayment") : QStringLiteral("💸\nPay Due\nPayment");
        QVERIFY(l.button(quick)->isEnabled());

        // A party without a due gets the green badge.
        QVERIFY(exec(customer ? QStringLiteral("UPDATE sales SET paid=total") : QStringLiteral("UPDATE purchases SET paid=total")));
        l.open(id);
        QVERIFY(l.hasLabel(QStringLiteral("No Due ✓")));
    }

    // Showing a customer applies nothing and queues nothing: unapplied advances stay where
    // they are, and are already counted in the due shown.
    void refreshNeverWrites()
    {
        QVERIFY(addSale({QStringLiteral("S-1"), QStringLiteral("C-1"), QStringLiteral("2024-01-01 10:00:00"), 500.0}));
        QVERIFY(addOrderAdvance(QStringLiteral("SO-1"), QStringLiteral("C-1"), 120.0));
        QVERIFY(exec(QStringLiteral("DELETE FROM sync_outbox")));
        LedgerUnderTest l = makeLedger(true);
        l.refresh();
        l.open(QStringLiteral("C-1"));
        l.refresh();
        QCOMPARE(outboxRows(), 0);
        QCOMPARE(DuesFixture::saleAdvance(QStringLiteral("S-1")), 0.0);
        QVERIFY(l.labelStartingWith(QStringLiteral("Due: ")));
    }

    void paymentsDialog_data()
    {
        QTest::addColumn<bool>("customer");
        QTest::newRow("customer") << true;
        QTest::newRow("supplier") << false;
    }

    // No party: nothing opens. A party: its payments dialog, and one refresh when it closes.
    void paymentsDialog()
    {
        QFETCH(bool, customer);
        LedgerUnderTest l = makeLedger(customer);
        l.refresh();
        Dialogs::ScriptedHandler dialogs;
        QPushButton* manage = l.button(QStringLiteral("✏  Edit / Delete payments"));
        QVERIFY(manage->isEnabled());
        manage->click();
        QCOMPARE(dialogs.count(Kind::Exec), 0);

        const QString id = customer ? QStringLiteral("C-1") : QStringLiteral("P-1");
        l.open(id);
        QVERIFY(l.hasLabel(QStringLiteral("No Due ✓")));
        QString dialogClass;
        dialogs.answerDialog([&](QDialog* dialog) {
            dialogClass = QString::fromLatin1(dialog->metaObject()->className());
            // A change made while the dialog is open shows once it closes.
            if (customer)
                addSale({QStringLiteral("S-9"), id, QStringLiteral("2024-01-01 10:00:00"), 80.0});
            else
                addPurchase({QStringLiteral("PU-9"), id, QStringLiteral("2024-01-01 10:00:00"), 80.0});
            return int(QDialog::Rejected);
        });
        manage->click();
        QCOMPARE(dialogs.count(Kind::Exec), 1);
        QCOMPARE(dialogClass, QStringLiteral("PartyPaymentsDialog"));
        QVERIFY(l.labelStartingWith(QStringLiteral("Due: ")));
    }

    void gatedWithoutRights_data()
    {
        QTest::addColumn<bool>("customer");
        QTest::newRow("customer") << true;
        QTest::newRow("supplier") << false;
    }

    // Print and payment editing follow the user's rights while the page is open.
    void gatedWithoutRights()
    {
        QFETCH(bool, customer);
        RoleManager::instance().setCurrentEmployee(QStringLiteral("u-2"), QStringLiteral("waiter"), branch());
        LedgerUnderTest l = makeLedger(customer);
        QPushButton* print = l.button(QStringLiteral("🖨  Print / PDF"));
        QPushButton* manage = l.button(QStringLiteral("✏  Edit / Delete payments"));
        QVERIFY(!print->isEnabled());
        QVERIFY(!manage->isEnabled());
        RoleManager::instance().setCurrentEmployee(QStringLiteral("u-2"), QStringLiteral("accountant"), branch());
        QVERIFY(print->isEnabled());
        QVERIFY(manage->isEnabled());
    }

    // Actions whose work lands later say so and change nothing.
    void laterActionsSaySo_data()
    {
        QTest::addColumn<bool>("customer");
        QTest::newRow("customer") << true;
        QTest::newRow("supplier") << false;
    }

    void laterActionsSaySo()
    {
        QFETCH(bool, customer);
        LedgerUnderTest l = makeLedger(customer);
        l.open(customer ? QStringLiteral("C-1") : QStringLiteral("P-1"));
        Dialogs::ScriptedHandler dialogs;
        l.button(l.actionCaption())->click();
        l.button(QStringLiteral("🖨  Print / PDF"))->click();
        QCOMPARE(dialogs.count(Kind::Information), 2);
        for (const Dialogs::Request& r : dialogs.requests(Kind::Information))
            QVERIFY2(r.text.endsWith(QStringLiteral("is not available yet.")), qPrintable(r.text));
    }
};

ORVANE_TEST_MAIN(TstLedgerPages)
#include "tst_ledgerpages.moc"
