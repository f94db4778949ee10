// The customer box of the point of sale and the sales form: it lists the walk-in entry and
// the newest customers, offers one page of matches per keystroke, brings an older customer
// into the list when it is picked (or its whole entry typed), and keeps the chosen customer
// over a reload while the customer exists.

#include "support/sqltestutil.h"
#include "support/statementcounter.h"
#include "support/testenvironment.h"
#include "support/testmain.h"

#include "data/databasemanager.h"
#include "pages/shared/customerpicker.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QCompleter>
#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

using SqlTest::exec;

namespace {

constexpr int kCustomers = 130;

QString label(const QVariantMap& c)
{
    return c.value(QStringLiteral("name")).toString() + QStringLiteral(" — ") + c.value(QStringLiteral("phone")).toString();
}

// Customer i: "Customer 000i", phone "017" and eight digits; C0 is the oldest.
bool fill()
{
    return exec(QStringLiteral("DELETE FROM customers"))
           && exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                  "INSERT INTO customers (customer_id, name, phone) SELECT 'C' || i, 'Customer ' || "
                                  "printf('%04d', i), '017' || printf('%08d', i) FROM n")
                       .arg(kCustomers - 1));
}

void typeInto(QComboBox& box, const QString& text)
{
    box.lineEdit()->clear();
    box.lineEdit()->setFocus();
    QTest::keyClicks(box.lineEdit(), text);
}

} // namespace

class TstCustomerPicker : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnvironment> m_env;

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(TestEnvironment::openDatabase());
        QVERIFY(fill());
    }
    void cleanup() { m_env.reset(); }

    // The box holds the walk-in entry and one page of the newest customers; its whole list
    // is read with one statement that stops at the page.
    void listsTheNewestPage()
    {
        QComboBox box;
        CustomerPicker picker(&box, QStringLiteral("Walk-in Customer"), label, CustomerPicker::UnknownText::Keep);
        StatementCounter statements(DatabaseManager::instance().database());
        picker.reload();
        QCOMPARE(box.count(), 1 + CustomerPicker::kPageRows);
        QCOMPARE(box.itemText(0), QStringLiteral("Walk-in Customer"));
        QCOMPARE(box.itemData(0).toString(), QString());
        QCOMPARE(box.itemText(1), QStringLiteral("Customer 0129 — 01700000129"));
        QCOMPARE(box.itemData(1).toString(), QStringLiteral("C129"));
        QCOMPARE(statements.count(QStringLiteral("FROM customers")), 1);
        QCOMPARE(statements.count(QStringLiteral("LIMIT")), 1);
    }

    // Each keystroke asks for one page of the customers that hold the text; the popup
    // offers them, also the ones older than the box's list.
    void offersMatchesAsTheUserTypes()
    {
        QComboBox box;
        CustomerPicker picker(&box, QStringLiteral("Walk-in Customer"), label, CustomerPicker::UnknownText::Keep);
        picker.reload();
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        typeInto(box, QStringLiteral("ustomer 000"));
        QAbstractItemModel* matches = picker.matches();
        QCOMPARE(matches->rowCount(), 10);
        QCOMPARE(matches->index(0, 0).data().toString(), QStringLiteral("Customer 0009 — 01700000009"));
        QCOMPARE(matches->index(9, 0).data(Qt::UserRole).toString(), QStringLiteral("C0"));
        QCOMPARE(picker.completer()->completionCount(), 10);
        QCOMPARE(box.currentIndex(), 0); // typing picks nothing

        typeInto(box, QStringLiteral("01700000077"));
        QCOMPARE(matches->rowCount(), 1);
        QCOMPARE(matches->index(0, 0).data(Qt::UserRole).toString(), QStringLiteral("C77"));
    }

    // A picked match that the list did not hold becomes an entry and is selected, with the
    // box's activated signal as for a pick from its own list.
    void pickingAnOlderCustomerBringsItIn()
    {
        QComboBox box;
        CustomerPicker picker(&box, QStringLiteral("Walk-in Customer"), label, CustomerPicker::UnknownText::Keep);
        picker.reload();
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QSignalSpy activated(&box, &QComboBox::activated);
        QSignalSpy changed(&box, &QComboBox::currentIndexChanged);
        typeInto(box, QStringLiteral("Customer 0003"));
        QCOMPARE(picker.completer()->completionCount(), 1);
        QCOMPARE(box.findData(QStringLiteral("C3")), -1);
        emit picker.completer()->activated(picker.completer()->completionModel()->index(0, 0));
        QCOMPARE(box.currentData().toString(), QStringLiteral("C3"));
        QCOMPARE(box.currentText(), QStringLiteral("Customer 0003 — 01700000003"));
        QCOMPARE(box.lineEdit()->text(), box.currentText());
        QCOMPARE(activated.size(), 1);
        QCOMPARE(changed.size(), 1);

        // It stays chosen over a reload, though older than the newest page.
        picker.reload();
        QCOMPARE(box.currentData().toString(), QStringLiteral("C3"));
        // Until the customer is deleted: the walk-in entry then.
        QVERIFY(exec(QStringLiteral("UPDATE customers SET deleted_at='2024-01-01' WHERE customer_id='C3'")));
        picker.reload();
        QCOMPARE(box.currentIndex(), 0);
        QCOMPARE(picker.entryOf(QStringLiteral("C3")), -1);
        QCOMPARE(picker.entryOf(QStringLiteral("nobody")), -1);
    }

    // The "+" of a form: the customer its form saved is the one chosen, by id, also when
    // another customer has the same name; a cancelled form leaves the choice as it was.
    void addedCustomerIsChosen()
    {
        QComboBox box;
        CustomerPicker picker(&box, QStringLiteral("Walk-in Customer"), label, CustomerPicker::UnknownText::Keep);
        picker.reload();
        box.setCurrentIndex(box.findData(QStringLiteral("C120")));
        QSignalSpy activated(&box, &QComboBox::activated);
        QCOMPARE(picker.addNew([] { return QString(); }), QString());
        QCOMPARE(box.currentData().toString(), QStringLiteral("C120"));
        QCOMPARE(activated.size(), 0);

        const QString id = picker.addNew([] {
            // Same name as an older customer, and the list already full.
            return exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES "
                                       "('C900', 'Customer 0005', '01900000900')"))
                       ? QStringLiteral("C900")
                       : QString();
        });
        QCOMPARE(id, QStringLiteral("C900"));
        QCOMPARE(box.currentData().toString(), QStringLiteral("C900"));
        QCOMPARE(box.lineEdit()->text(), QStringLiteral("Customer 0005 — 01900000900"));
        QCOMPARE(activated.size(), 1);
        // An id the form reports but that is not there changes nothing.
        QVERIFY(!picker.pickParty(QStringLiteral("C999")));
        QCOMPARE(box.currentData().toString(), QStringLiteral("C900"));
    }

    // When editing ends on a customer's whole entry (as a highlighted match leaves it in the
    // field, in any letter case), that customer is chosen, also one older than the list;
    // other text stays as typed, or gives way to the walk-in entry where the box asks so.
    void textWhenEditingEnds_data()
    {
        QTest::addColumn<bool>("walkIn");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("customer");
        QTest::addColumn<QString>("text");
        QTest::newRow("an older customer's entry")
            << false << "Customer 0004" << "customer 0004 — 01700000004" << "C4" << "Customer 0004 — 01700000004";
        QTest::newRow("a listed customer's entry")
            << false << "0120" << "Customer 0120 — 01700000120" << "C120" << "Customer 0120 — 01700000120";
        QTest::newRow("a walk-in customer's own name stays") << false << "Rahim" << "Rahim" << "" << "Rahim";
        QTest::newRow("unknown text gives way to walk-in") << true << "Rahim" << "Rahim" << "" << "Walk-in Customer";
    }

    void textWhenEditingEnds()
    {
        QFETCH(bool, walkIn);
        QFETCH(QString, typed);
        QFETCH(QString, entry);
        QFETCH(QString, customer);
        QFETCH(QString, text);
        QComboBox box;
        CustomerPicker picker(&box, QStringLiteral("Walk-in Customer"), label,
                              walkIn ? CustomerPicker::UnknownText::WalkIn : CustomerPicker::UnknownText::Keep);
        picker.reload();
        typeInto(box, typed);
        box.lineEdit()->setText(entry);
        emit box.lineEdit()->editingFinished();
        QCOMPARE(box.currentData().toString(), customer);
        QCOMPARE(box.lineEdit()->text(), text);
    }
};

ORVANE_TEST_MAIN(TstCustomerPicker)
#include "tst_customerpicker.moc"
