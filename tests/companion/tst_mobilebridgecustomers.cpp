// Customers through the companion facade: dues on every row from one grouped read, the
// export byte for byte, rights and the ledger that needs an id.

#include "auth/rolemanager.h"
#include "companion/mobilebridge.h"
#include "companionfixture.h"
#include "data/databasemanager.h"
#include "support/testmain.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

using namespace CompanionFixture;

namespace {

// Phone, type and the empty email are fixed here, and the expected CSV text repeats them. The
// creation time is a parameter because the list puts the newest customer first and the export
// prints the date part of it.
bool addCompanionCustomer(const QString& id, const QString& name, const QString& address, const QString& createdAt)
{
    return exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone, email, address, customer_type, "
                               "created_at) VALUES (?,?,'017','', ?, 'Retail Customer', ?)"),
                {id, name, address, createdAt});
}

// The fixture's sale takes no customer, so the invoice is written first and then linked by an
// update. A failed insert stops at the && and the update is not run.
bool addCustomerSale(const QString& saleId, const QString& customerId, int branchId, double total, double paid)
{
    return addSale(saleId, branchId, total, paid)
        && exec(QStringLiteral("UPDATE sales SET customer_id=? WHERE sale_id=?"), {customerId, saleId});
}

} // namespace

// The tests write rows with plain SQL, call a new MobileBridge and compare what it returns. The
// session works in branch 3, so sales given to branch 2 are there to be left out.
class TstMobileBridgeCustomers : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Ids such as C1 and S-1 are used again by several tests, so each test builds its own
        // environment and cleanup() drops it.
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openThreeBranches());
        // Later checks compare exact customer counts (5, 1 and 0), so a customer row that came
        // with the setup would break them.
        exec(QStringLiteral("DELETE FROM customers"));
    }
    void cleanup() { m_env.reset(); }

    // Invoices, an opening balance, advances taken and used, and another branch's sales:
    // the grouped figure of every customer is the one getCustomerDue gives alone.
    void rowDuesMatchTheSingleDue()
    {
        QVERIFY(addCompanionCustomer("C1", "Invoices", "", "2026-01-01 09:00:00"));
        QVERIFY(addCompanionCustomer("C2", "Opening", "", "2026-01-02 09:00:00"));
        QVERIFY(addCompanionCustomer("C3", "Advance", "", "2026-01-03 09:00:00"));
        QVERIFY(addCompanionCustomer("C4", "Nothing", "", "2026-01-04 09:00:00"));
        QVERIFY(addCompanionCustomer("C5", "Overpaid", "", "2026-01-05 09:00:00"));
        // C1 owes 500 - 100 = 400 on S-1 and 300 on S-2, together 700. S-3 belongs to branch 2 and
        // its 900 must not be added.
        QVERIFY(addCustomerSale("S-1", "C1", 3, 500, 100));
        QVERIFY(addCustomerSale("S-2", "C1", 3, 300, 0));
        QVERIFY(addCustomerSale("S-3", "C1", 2, 900, 0));
        // C2 has no invoice at all. Its due comes from the opening balance alone, 250 - 50 = 200,
        // so the grouped read must not start from customers with sales.
        QVERIFY(exec(QStringLiteral("INSERT INTO customer_branch_balances (customer_id, branch_id, opening_balance, "
                                    "opening_balance_paid, advance_applied) VALUES ('C2',3,250,50,0)")));
        QVERIFY(addCustomerSale("S-4", "C3", 3, 400, 0));
        // The advance taken on a quotation lowers the due: 400 - 150 = 250. C3 has no row in
        // customer_branch_balances, and the advance must count without one.
        QVERIFY(exec(QStringLiteral("INSERT INTO quotations (quotation_id, customer_id, advance_amount, branch_id) "
                                    "VALUES ('Q-1','C3',150,3)")));
        // C5 paid 300 on an invoice of 100. The due stops at 0 and does not become -200.
        QVERIFY(addCustomerSale("S-5", "C5", 3, 100, 300));
        MobileBridge bridge;
        // A limit of 0 means no limit, so all five rows come back. The limit of 2 further down
        // cuts the list.
        const QVariantList rows = bridge.customers(QString(), 0);
        QCOMPARE(rows.size(), 5);
        const QHash<QString, double> expected{{"C1", 700}, {"C2", 200}, {"C3", 250}, {"C4", 0}, {"C5", 0}};
        for (const QVariant& value : rows) {
            const QVariantMap row = value.toMap();
            const QString id = row.value(QStringLiteral("customer_id")).toString();
            QCOMPARE(row.value(QStringLiteral("customer_name")), row.value(QStringLiteral("name")));
            QCOMPARE(row.value(QStringLiteral("due")).typeId(), QMetaType::Double);
            // The grouped figure is compared with the single one and then with a fixed number, so
            // the two reads cannot pass by agreeing on the same wrong amount.
            QCOMPARE(row.value(QStringLiteral("due")).toDouble(), dm().getCustomerDue(id));
            // No expected due is negative, so the fallback of -1 makes an unknown id fail.
            QCOMPARE(row.value(QStringLiteral("due")).toDouble(), expected.value(id, -1));
        }
        // C5 has the latest created_at and therefore leads the list.
        QCOMPARE(rows.first().toMap().value(QStringLiteral("customer_id")).toString(), QStringLiteral("C5"));
        QCOMPARE(bridge.customers(QString(), 2).size(), 2);
        // The count covers all customers and is not touched by the limit used just before.
        QCOMPARE(bridge.customerCount(), 5);
    }

    void csvByteForByte()
    {
        // The name holds a comma and quotes and the address holds a line break, so both fields
        // must be quoted and the inner quotes doubled.
        QVERIFY(addCompanionCustomer("C1", "Rahim, \"Big\" Store", "Road 1\nDhaka", "2026-01-01 09:00:00"));
        // A name starting with an equals sign would be read as a formula by a spreadsheet. The
        // export puts an apostrophe in front of it.
        QVERIFY(addCompanionCustomer("C2", "=1+1", "", "2026-02-03 10:00:00"));
        QVERIFY(addCustomerSale("S-1", "C1", 3, 100.5, 0));
        MobileBridge bridge;
        // The text starts with a byte order mark and has no line break after the last row. SL
        // numbers the printed order, so the newer C2 is 1. Dues have two decimals and the time of
        // day is dropped.
        const QString expected = QStringLiteral(
            "\uFEFFSL,Customer ID,Name,Phone,Email,Address,Type,Due,Date\n"
            "1,C2,'=1+1,017,,,Retail Customer,0.00,2026-02-03\n"
            "2,C1,\"Rahim, \"\"Big\"\" Store\",017,,\"Road 1\nDhaka\",Retail Customer,100.50,2026-01-01");
        QCOMPARE(bridge.exportCustomersCsv(), expected);
        // A search that matches nobody still gives the header line, again without a line break at
        // its end.
        QCOMPARE(bridge.exportCustomersCsv(QStringLiteral("zzzz")),
                 QStringLiteral("\uFEFFSL,Customer ID,Name,Phone,Email,Address,Type,Due,Date"));
    }

    void writesNeedTheirRights()
    {
        MobileBridge bridge;
        // The bridge already exists when the user changes, so the rights must be looked up at each
        // call and not kept from construction.
        signIn(QStringLiteral("viewer-1"), QStringLiteral("viewer"), 3, kCompanionBusiness);
        QVERIFY(!RoleManager::instance().hasPermission(QStringLiteral("customers.create")));
        const QVariantMap data{{QStringLiteral("name"), QStringLiteral("New")}, {QStringLiteral("phone"), "018"}};
        QCOMPARE(bridge.addCustomer(data), QString());
        QCOMPARE(bridge.lastError(), QStringLiteral("You do not have permission to add customers."));
        // C1 does not exist in this test, yet the message is about permission. The right is
        // therefore checked before the customer is looked for.
        QVERIFY(!bridge.updateCustomer(QStringLiteral("C1"), data));
        QCOMPARE(bridge.lastError(), QStringLiteral("You do not have permission to edit customers."));
        QVERIFY(!bridge.deleteCustomer(QStringLiteral("C1")));
        QCOMPARE(bridge.lastError(), QStringLiteral("You do not have permission to delete customers."));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM customers")), 0);
    }

    void addProfileAndLedger()
    {
        MobileBridge bridge;
        const QString id = bridge.addCustomer(
            {{QStringLiteral("name"), QStringLiteral("Karim")}, {QStringLiteral("phone"), QStringLiteral("01711")}});
        QVERIFY2(!id.isEmpty(), qPrintable(bridge.lastError()));
        QCOMPARE(bridge.lastError(), QString());
        // The sale uses the id that addCustomer() returned. Nothing is paid on it, so the profile
        // must show a due of 80.
        QVERIFY(addCustomerSale("S-9", id, 3, 80, 0));
        const QVariantMap profile = bridge.customerProfile(id);
        QCOMPARE(profile.value(QStringLiteral("customer_name")).toString(), QStringLiteral("Karim"));
        QCOMPARE(profile.value(QStringLiteral("due")).toDouble(), 80.0);
        QVERIFY(profile.contains(QStringLiteral("stats")));
        // An unknown id gives an empty map, and lastError() tells this apart from a customer
        // without figures.
        QVERIFY(bridge.customerProfile(QStringLiteral("NOPE")).isEmpty());
        QCOMPARE(bridge.lastError(), QStringLiteral("Customer not found."));

        QVERIFY(!bridge.customerLedger(id, QStringLiteral("Karim")).isEmpty());
        // An id of spaces counts as no id. The name alone must not find the ledger, even though a
        // customer called Karim exists.
        QVERIFY(bridge.customerLedger(QStringLiteral("  "), QStringLiteral("Karim")).isEmpty());

        QVERIFY2(bridge.deleteCustomer(id), qPrintable(bridge.lastError()));
        QCOMPARE(bridge.customerCount(), 0);
    }

    // A picture chosen on the form comes back as the text the form saves, and the saved
    // customer shows it as a data URL; a file that is no picture says so.
    void photosFromFileToDataUrl()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QImage picture(800, 400, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        const QString path = dir.filePath(QStringLiteral("face.png"));
        QVERIFY(picture.save(path));
        // The file name ends in .png but the content is plain text, so the refusal has to come
        // from reading the data and not from the extension.
        QFile notPicture(dir.filePath(QStringLiteral("notes.png")));
        QVERIFY(notPicture.open(QIODevice::WriteOnly));
        notPicture.write("plain words");
        // Closing writes out the buffered bytes, which must be on disk before the bridge opens the
        // file.
        notPicture.close();

        MobileBridge bridge;
        QVERIFY(bridge.customerPhotoFromFile(notPicture.fileName()).isEmpty());
        QCOMPARE(bridge.lastError(), QStringLiteral("The selected file is not a usable image."));
        // This path is given as a file URL, which the bridge must turn into a local path. The
        // success also clears the error left by the refused file.
        const QString photo = bridge.customerPhotoFromFile(QUrl::fromLocalFile(path).toString());
        QVERIFY(!photo.isEmpty());
        QCOMPARE(bridge.lastError(), QString());
        // The text is bare base64 without a data URL prefix, since it decodes straight into an
        // image. The prefix appears only when the saved photo is read back below.
        QVERIFY(!QImage::fromData(QByteArray::fromBase64(photo.toLatin1())).isNull());

        const QString id = bridge.addCustomer({{QStringLiteral("name"), QStringLiteral("Nadia")},
                                               {QStringLiteral("phone"), QStringLiteral("019")},
                                               {QStringLiteral("photo_b64"), photo}});
        QVERIFY2(!id.isEmpty(), qPrintable(bridge.lastError()));
        QVERIFY(bridge.customerPhotoDataUrl(id).startsWith(QStringLiteral("data:image/")));
        QVERIFY(bridge.customerPhotoDataUrl(QStringLiteral("NOPE")).isEmpty());
    }

    void theWalkInCustomerIsMadeOnce()
    {
        MobileBridge bridge;
        const QString id = bridge.ensureWalkingCustomer();
        QVERIFY2(!id.isEmpty(), qPrintable(bridge.lastError()));
        QCOMPARE(bridge.lastError(), QString());
        // The first call creates the row, as init() emptied the table. The second must find it
        // again and return the same id, and the count proves that no second row was added.
        QCOMPARE(bridge.ensureWalkingCustomer(), id);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM customers")), 1);
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
};

ORVANE_TEST_MAIN(TstMobileBridgeCustomers)
#include "tst_mobilebridgecustomers.moc"
