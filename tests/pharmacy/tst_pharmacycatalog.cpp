// The medicine master lists, the medicine records kept beside their items and the checks
// of a medicine sale line.

#include "../branch/branchfixture.h"
#include "support/fixturebasics.h"
#include "support/testmain.h"

#include "data/databasemanager.h"
#include "pharmacy/pharmacycatalog.h"
#include "pharmacy/pharmacyschema.h"
#include "pharmacy/pharmacysettings.h"
#include "pharmacy/pharmacystockengine.h"

using namespace BranchFixture;
using Pharmacy::Masters;
using Pharmacy::MedicineCatalog;

namespace {

using FixtureBasics::db;
using FixtureBasics::count;

// SkipEmptyParts makes empty text an empty set; without it split() would return one empty piece,
// and "nothing confirmed" would become a set holding an empty code. Letter case is kept, so "rx"
// and "RX" stay different codes, which a row of saleLineRules relies on.
QSet<QString> codes(const QString& text)
{
    const QStringList list = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    return QSet<QString>(list.begin(), list.end());
}

} // namespace

// Qt Test makes one object of this class and runs the private slots on it in order. init() and
// cleanup() surround each test function and each data row, so no test may count on records another
// one left behind.
class TstPharmacyCatalog : public QObject
{
    Q_OBJECT

private slots:
    // The order matters: the environment comes first, then the database is opened, and
    // ensureSchema() works on that open connection. A failed check here keeps the test function
    // from running, so later errors are not caused by a missing table.
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openDatabase());
        QString err;
        QVERIFY2(Pharmacy::ensureSchema(db(), &err), qPrintable(err));
    }
    // Runs after a failed test too. By then the test function has returned, so its Masters,
    // MedicineCatalog and StockEngine objects are gone before the environment is dropped.
    void cleanup() { m_env.reset(); }

    void masters()
    {
        Masters m(db());
        QString err;
        // A name of blanks alone counts as empty. A refusal is told by the return value 0, with
        // the reason in err.
        QCOMPARE(m.save(Pharmacy::Generic, {{"name", "   "}}, &err), 0);
        QCOMPARE(err, QStringLiteral("Name is required"));
        const int para = m.save(Pharmacy::Generic, {{"name", " Zeta-Paracetamol "}, {"short_name", "P"}}, &err);
        QVERIFY2(para > 0, qPrintable(err));
        QCOMPARE(scalar(QStringLiteral("SELECT name FROM medicine_generics WHERE id=?"), {para}).toString(),
                 QStringLiteral("Zeta-Paracetamol"));
        // The duplicate check trims the name and ignores letter case. The message quotes the new
        // name as typed, minus its blanks, and not the spelling already stored.
        QCOMPARE(m.save(Pharmacy::Generic, {{"name", "zeta-PARACETAMOL "}}, &err), 0);
        QCOMPARE(err, QStringLiteral("'zeta-PARACETAMOL' already exists"));
        // With an id the entry is updated, and its own name must not count as a duplicate of
        // itself. The same id comes back.
        QCOMPARE(m.save(Pharmacy::Generic, {{"id", para}, {"name", "Zeta-Paracetamol"}, {"description", "d"}}, &err), para);
        // A manufacturer keeps its extra columns.
        const int mfr = m.save(Pharmacy::Manufacturer, {{"name", "Acme Labs"}, {"country", "BD"}, {"phone", "017"}}, &err);
        // In SQL, joining text with a NULL gives NULL, so this single comparison also fails when
        // either column was not stored.
        QCOMPARE(scalar(QStringLiteral("SELECT country || '/' || phone FROM medicine_manufacturers WHERE id=?"), {mfr})
                     .toString(),
                 QStringLiteral("BD/017"));

        // ensure: blank, other case with blanks, an inactive entry, a new name.
        QCOMPARE(m.ensure(Pharmacy::Generic, QStringLiteral("  ")), 0);
        QCOMPARE(m.ensure(Pharmacy::Generic, QStringLiteral("  ZETA-paracetamol ")), para);
        // An inactive entry is still found by ensure(), which prevents a second entry of the same
        // name. It returns the old id and leaves the entry inactive: is_active is still 0
        // afterwards.
        QVERIFY(m.setActive(Pharmacy::Generic, para, false));
        QCOMPARE(m.ensure(Pharmacy::Generic, QStringLiteral("Zeta-Paracetamol")), para);
        QCOMPARE(scalar(QStringLiteral("SELECT is_active FROM medicine_generics WHERE id=?"), {para}).toInt(), 0);
        const int fresh = m.ensure(Pharmacy::Generic, QStringLiteral("Zeta-Omega"));
        QVERIFY(fresh > 0);
        // A uuid in its usual text form has 32 hex digits and 4 hyphens, so 36 characters.
        QCOMPARE(scalar(QStringLiteral("SELECT length(uuid) FROM medicine_generics WHERE id=?"), {fresh}).toInt(), 36);

        // list: paged, case-blind order, inactive entries too, with use counts.
        const int item = addItem(QStringLiteral("Napa"));
        // Written straight into the table, so the generic gets exactly one user without the work
        // catalog.save() would do around it.
        QVERIFY(exec(QStringLiteral("INSERT INTO medicine_details(uuid,item_id,generic_id) VALUES(?,?,?)"),
                     {Pharmacy::newUuid(), item, para}));
        // Starts at a value no count can have, so a total that was never written cannot pass for a
        // result.
        int total = -1;
        // Zero for both numbers still gives one row, the first. The later call with 2 and 1 gives
        // the second row, so they act as a page counted from 1 and a page size. The total counts
        // both matches, not the one row returned.
        const QList<QVariantMap> page = m.list(Pharmacy::Generic, QStringLiteral("zeta"), 0, 0, &total);
        QCOMPARE(total, 2);
        QCOMPARE(page.size(), 1);
        QCOMPARE(page.first().value("name").toString(), QStringLiteral("Zeta-Omega"));
        const QList<QVariantMap> second = m.list(Pharmacy::Generic, QStringLiteral("zeta"), 2, 1);
        QCOMPARE(second.first().value("name").toString(), QStringLiteral("Zeta-Paracetamol"));
        QCOMPARE(second.first().value("used_by").toInt(), 1);
        QCOMPARE(page.first().value("used_by").toInt(), 0);

        // The medicine row inserted above blocks the deletion, although the generic is inactive.
        // The unused entry can go, and deleting an id that does not exist counts as success.
        QVERIFY(!m.remove(Pharmacy::Generic, para, &err));
        QCOMPARE(err, QStringLiteral("Used by 1 medicine(s). Deactivate it instead of deleting"));
        QVERIFY(m.remove(Pharmacy::Generic, fresh, &err));
        QVERIFY(m.remove(Pharmacy::Generic, 99999, &err));
        // A number that stands for no list gives an empty table name.
        QCOMPARE(Masters::table(Pharmacy::Master(9)), QString());
    }

    // A new medicine's code travels as its product's identity: "MED-", this machine's device
    // code and a counter of its own, whatever the item ids (the test machine's code is "D").
    void medicineCodes()
    {
        // A medicine code of an older version, kept as it is; the new series is this machine's.
        QVERIFY(exec(QStringLiteral("INSERT INTO items(id,item_code,name,sku) VALUES(41,'MED-000041','Old','X41')")));
        // The units are replaced so the choice of a default can be seen. "tablet" is neither the
        // first row nor written with a capital, so picking it takes a search by name that ignores
        // letter case.
        QVERIFY(exec(QStringLiteral("DELETE FROM units")));
        QVERIFY(exec(QStringLiteral("INSERT INTO units(name) VALUES('Strip'),('tablet'),('Unit')")));
        const int tablet = scalar(QStringLiteral("SELECT id FROM units WHERE name='tablet'")).toInt();
        MedicineCatalog catalog(db());
        QString err;
        // Item 41 holds the highest id, so the new item gets 42, while its code starts at 000001.
        // The code therefore cannot come from the item id.
        const int first = catalog.save({{"name", " Napa Extra "}}, &err);
        QVERIFY2(first == 42, qPrintable(err));
        QCOMPARE(scalar(QStringLiteral("SELECT item_code || '|' || sku || '|' || item_type || '|' || is_medicine || '|' "
                                       "|| is_active || '|' || unit_id FROM items WHERE id=42"))
                     .toString(),
                 QStringLiteral("MED-D-000001|MED-D-000001|Medicine|1|1|%1").arg(tablet));
        // Defaults of a record that gives a name alone: one strip per box and one unit per strip,
        // normal storage and an MRP of 0, which the sale checks read as no limit. The brand name
        // is the trimmed medicine name.
        QCOMPARE(scalar(QStringLiteral("SELECT brand_name || '|' || strips_per_box || '|' || units_per_strip || '|' || "
                                       "storage_condition || '|' || mrp FROM medicine_details WHERE item_id=42"))
                     .toString(),
                 QStringLiteral("Napa Extra|1.0|1.0|Normal|0.0"));
        // With the mapping status "Unknown" the unit stays 0 instead of falling back to tablet.
        // The counter goes on to 000002.
        QCOMPARE(catalog.save({{"name", "Seclo"}, {"unit_mapping_status", "Unknown"}}, &err), 43);
        QCOMPARE(scalar(QStringLiteral("SELECT item_code || '|' || unit_id FROM items WHERE id=43")).toString(),
                 QStringLiteral("MED-D-000002|0"));
        QCOMPARE(scalar(QStringLiteral("SELECT item_code FROM items WHERE id=41")).toString(), QStringLiteral("MED-000041"));
        // Re-saving keeps the record's identity and the unit when the record names none.
        const QString uuid = scalar(QStringLiteral("SELECT uuid FROM medicine_details WHERE item_id=42")).toString();
        // The record names no unit, which must not be read as a wish to clear it. The uuid must
        // also survive, so the medicine record has to keep its identity through the save.
        QCOMPARE(catalog.save({{"item_id", 42}, {"name", "Napa Extra"}, {"mrp", 3}}, &err), 42);
        QCOMPARE(scalar(QStringLiteral("SELECT uuid FROM medicine_details WHERE item_id=42")).toString(), uuid);
        QCOMPARE(scalar(QStringLiteral("SELECT unit_id FROM items WHERE id=42")).toInt(), tablet);
        QCOMPARE(catalog.load(42).value("mrp").toDouble(), 3.0);
        // Item 41 is in items but has no row in medicine_details, so there is no medicine to load
        // and the map is empty.
        QVERIFY(catalog.load(41).isEmpty());
        // A deleted medicine's code stays given: the other devices may still hold it.
        QVERIFY2(DatabaseManager::instance().deleteItem(43, &err), qPrintable(err));
        // After item 43 is gone the highest code left in this series is 000001. A number worked
        // out from the remaining items would give 000002 again; the expected 000003 shows that the
        // counter is kept apart from them.
        const int third = catalog.save({{"name", "Fexo"}}, &err);
        QVERIFY2(third > 0, qPrintable(err));
        QCOMPARE(scalar(QStringLiteral("SELECT item_code FROM items WHERE id=%1").arg(third)).toString(),
                 QStringLiteral("MED-D-000003"));
    }

    // The rows run against a database that already holds an inactive product with barcode 8901 and
    // the medicine Napa 500 mg, both set up in medicineRefused(). Each message is compared in
    // full.
    void medicineRefused_data()
    {
        QTest::addColumn<QVariantMap>("record");
        QTest::addColumn<QString>("error");
        QTest::newRow("blank name") << QVariantMap{{"name", "  "}} << "Medicine name is required";
        QTest::newRow("no strips") << QVariantMap{{"name", "A"}, {"strips_per_box", 0}}
                                   << "Pack conversion (strips per box / units per strip) must be positive";
        QTest::newRow("negative units") << QVariantMap{{"name", "A"}, {"units_per_strip", -1}}
                                        << "Pack conversion (strips per box / units per strip) must be positive";
        QTest::newRow("negative purchase price")
            << QVariantMap{{"name", "A"}, {"purchase_price", -0.01}} << "Prices cannot be negative";
        // A thousandth above the MRP is already too much here, while a sale line lets 10.00005
        // pass against an MRP of 10.
        QTest::newRow("above MRP") << QVariantMap{{"name", "A"}, {"mrp", 10}, {"sale_price", 10.001}}
                                   << "Sale price cannot exceed MRP";
        // The blanks around the barcode must be trimmed before the comparison, or this duplicate
        // would slip through.
        QTest::newRow("barcode of another product")
            << QVariantMap{{"name", "A"}, {"barcode", " 8901 "}} << "Barcode already used by another product";
        // Name and case differ from the stored "Napa", yet it is the same medicine. Form and
        // manufacturer are given on neither side, and two missing values count as equal.
        QTest::newRow("same medicine")
            << QVariantMap{{"name", "napa"}, {"strength", "500 mg"}}
            << "This medicine (name + strength + form + manufacturer) already exists";
    }
    void medicineRefused()
    {
        QFETCH(QVariantMap, record);
        QFETCH(QString, error);
        const int soap = addItem(QStringLiteral("Soap"));
        // The product is switched off on purpose: an inactive product still holds its barcode.
        QVERIFY(exec(QStringLiteral("UPDATE items SET barcode='8901', is_active=0 WHERE id=?"), {soap}));
        MedicineCatalog catalog(db());
        QString err;
        QVERIFY2(catalog.save({{"name", "Napa"}, {"strength", "500 mg"}}, &err) > 0, qPrintable(err));
        // Counted after the setup save, so whatever that save added is part of the starting figure
        // and any difference later comes from the refused record.
        const int items = count(QStringLiteral("SELECT COUNT(*) FROM items"));
        const int brands = count(QStringLiteral("SELECT COUNT(*) FROM brands"));
        QCOMPARE(catalog.save(record, &err), 0);
        QCOMPARE(err, error);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM items")), items);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM brands")), brands);
    }

    // A failed save takes the brand it added back with it.
    void failedSaveDropsItsBrand()
    {
        MedicineCatalog catalog(db());
        QString err;
        // Occupies the code "DUP", so the next save passes the checks on its name and prices and
        // fails over the code.
        QVERIFY(catalog.save({{"name", "Napa"}, {"item_code", "DUP"}}, &err) > 0);
        const int brands = count(QStringLiteral("SELECT COUNT(*) FROM brands"));
        QCOMPARE(catalog.save({{"name", "Ace"}, {"item_code", "DUP"}, {"item_brand_name", "Fresh Brand"}}, &err), 0);
        QVERIFY(!err.isEmpty());
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM brands")), brands);
        // The same medicine and brand without the clashing code go in, so the code was the cause
        // of the failure. The count of 1 shows the brand was added once over both attempts.
        QVERIFY(catalog.save({{"name", "Ace"}, {"item_brand_name", "Fresh Brand"}}, &err) > 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM brands WHERE name='Fresh Brand'")), 1);
    }

    // Sellable stock in the search is the current branch's only.
    void searchCountsThisBranch()
    {
        const int dhaka = addBranch(QStringLiteral("Dhaka"), QStringLiteral("DHK"), QStringLiteral("Active"), true,
                                    QStringLiteral("B1"));
        const int ctg = addBranch(QStringLiteral("Chittagong"), QStringLiteral("CTG"), QStringLiteral("Active"), false,
                                  QStringLiteral("B1"));
        signIn(QStringLiteral("u-1"), QStringLiteral("admin"));
        BranchContext::instance().refreshBranches();
        QVERIFY(exec(QStringLiteral("INSERT INTO warehouses (code, name, branch_id, is_main) VALUES "
                                    "('W-DHK','Dhaka store',?,1), ('W-CTG','Port store',?,1)"),
                     {dhaka, ctg}));
        const int whDhaka = scalar(QStringLiteral("SELECT id FROM warehouses WHERE code='W-DHK'")).toInt();
        const int whCtg = scalar(QStringLiteral("SELECT id FROM warehouses WHERE code='W-CTG'")).toInt();
        MedicineCatalog catalog(db());
        QString err;
        // The barcode "apa" is also part of both names, so one search text finds Napa by barcode
        // and Anapa by name, and the order of the results can be checked.
        const int napa = catalog.save({{"name", "Napa"}, {"barcode", "apa"}}, &err);
        const int other = catalog.save({{"name", "Anapa"}}, &err);
        // Both items belong to both branches, so a stock of 0 further down comes from where the
        // goods lie and not from an item the branch does not carry.
        for (int item : {napa, other}) {
            QVERIFY(assignItem(item, dhaka));
            QVERIFY(assignItem(item, ctg));
        }
        Pharmacy::StockEngine e(db());
        // The current branch is switched before each posting, so stock is entered while the branch
        // that owns the warehouse is the current one.
        QVERIFY(BranchContext::instance().setCurrentBranch(ctg));
        QVERIFY2(e.openingStock(napa, whCtg, 7, 1, 0, "C1", "2031-01-31"), qPrintable(e.lastError()));
        QVERIFY(BranchContext::instance().setCurrentBranch(dhaka));
        QVERIFY2(e.openingStock(napa, whDhaka, 10, 1, 0, "D1", "2031-01-31"), qPrintable(e.lastError()));
        QVERIFY(e.openingStock(napa, whDhaka, 4, 1, 0, "OLD", "2020-01-31"));
        // A batch is still sellable on its expiry day. Dhaka thus has 10 + 2 = 12 to sell; the 4
        // that expired in 2020 and the 7 in Chittagong are left out.
        QVERIFY(e.openingStock(napa, whDhaka, 2, 1, 0, "TODAY", QDate::currentDate().toString(Qt::ISODate)));

        // Warehouse 0 sets no single warehouse, and the blanks around the text are trimmed.
        const QList<QVariantMap> rows = catalog.search(QStringLiteral(" apa "), 0, 10);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.first().value("item_id").toInt(), napa); // the exact barcode first
        QCOMPARE(rows.first().value("sellable_qty").toDouble(), 12.0);
        const QList<QVariantMap> inStore = catalog.search(QStringLiteral("apa"), whDhaka, 10);
        QCOMPARE(inStore.first().value("sellable_qty").toDouble(), 12.0);
        // Anapa has no stock at all and is still listed, with 0.
        QCOMPARE(inStore.last().value("sellable_qty").toDouble(), 0.0);
        // Naming the other branch's warehouse does not reach its 7 pieces while Dhaka is current.
        QCOMPARE(catalog.search(QStringLiteral("apa"), whCtg, 10).first().value("sellable_qty").toDouble(), 0.0);
        // Blank text finds nothing, instead of matching every medicine.
        QVERIFY(catalog.search(QStringLiteral("  "), 0, 10).isEmpty());
        QVERIFY(catalog.setActive(other, false));
        // "napa" is part of both names when case is ignored, so a single row means the deactivated
        // Anapa was left out.
        QCOMPARE(catalog.search(QStringLiteral("napa"), 0, 10).size(), 1);
    }

    // The medicine column holds either "mrp=" with a figure or a list of flag words. A result of
    // "|" alone means no errors and nothing to confirm.
    void saleLineRules_data()
    {
        QTest::addColumn<QString>("medicine"); // flags, or "none"
        QTest::addColumn<QString>("settings");
        QTest::addColumn<double>("price");
        QTest::addColumn<QString>("customer");
        QTest::addColumn<QString>("confirmed");
        QTest::addColumn<QString>("result"); // errors | confirmations
        QTest::newRow("not a medicine") << "none" << "" << 500.0 << "" << "" << "Item is not a medicine|";
        // The excess of 0.00005 is taken as rounding; 0.5 in the next row is not.
        QTest::newRow("within MRP rounding") << "mrp=10" << "" << 10.00005 << "" << "" << "|";
        QTest::newRow("above MRP") << "mrp=10" << "" << 10.5 << "" << "" << "Selling price 10.5 is above MRP 10|";
        QTest::newRow("MRP 0 means no limit") << "mrp=0" << "" << 99.0 << "" << "" << "|";
        QTest::newRow("MRP not enforced") << "mrp=10" << "ph_mrp_enforce=0" << 99.0 << "" << "" << "|";
        QTest::newRow("prescription antibiotic")
            << "rx antibiotic" << "ph_antibiotic_control=1" << 1.0 << "" << "" << "|RX,ANTIBIOTIC";
        QTest::newRow("both confirmed")
            << "rx antibiotic" << "ph_antibiotic_control=1" << 1.0 << "" << "RX,ANTIBIOTIC" << "|";
        // Codes are matched with their letter case, so "rx" confirms nothing and RX is still asked
        // for.
        QTest::newRow("code in lower case") << "rx" << "" << 1.0 << "" << "rx" << "|RX";
        QTest::newRow("prescription check off") << "rx" << "ph_rx_confirm=0" << 1.0 << "" << "" << "|";
        QTest::newRow("antibiotic control off by default") << "antibiotic" << "" << 1.0 << "" << "" << "|";
        // A customer of blanks counts as none. The error and the open confirmation are reported
        // together, so the checks do not stop at the first problem.
        QTest::newRow("controlled, no customer")
            << "controlled" << "" << 1.0 << "  " << "" << "Controlled medicine requires a named customer|CONTROLLED";
        // Confirming the code settles the confirmation but does not replace the customer's name.
        QTest::newRow("controlled, confirmed, no customer")
            << "controlled" << "" << 1.0 << "" << "CONTROLLED" << "Controlled medicine requires a named customer|";
        QTest::newRow("controlled, named customer") << "controlled" << "" << 1.0 << "C-9" << "CONTROLLED" << "|";
    }
    void saleLineRules()
    {
        QFETCH(QString, medicine);
        QFETCH(QString, settings);
        QFETCH(double, price);
        QFETCH(QString, customer);
        QFETCH(QString, confirmed);
        QFETCH(QString, result);
        const int item = addItem(QStringLiteral("Line"));
        if (medicine != QLatin1String("none")) {
            // mid(4) drops the four characters of "mrp=", so "mrp=10" gives 10. Rows with flags
            // get 0, which means no limit, and their price of 1 cannot disturb the result.
            const double mrp = medicine.startsWith(QStringLiteral("mrp=")) ? medicine.mid(4).toDouble() : 0;
            QVERIFY(exec(QStringLiteral("INSERT INTO medicine_details(uuid,item_id,mrp,prescription_required,"
                                        "is_antibiotic,is_controlled) VALUES(?,?,?,?,?,?)"),
                         {Pharmacy::newUuid(), item, mrp, medicine.contains(QStringLiteral("rx")) ? 1 : 0,
                          medicine.contains(QStringLiteral("antibiotic")) ? 1 : 0,
                          medicine.contains(QStringLiteral("controlled")) ? 1 : 0}));
        }
        // The text is split at the first "=", so "ph_rx_confirm=0" sets that key to "0". Without a
        // setting the defaults apply, and some rows test exactly those.
        if (!settings.isEmpty())
            QVERIFY(Pharmacy::setSettingValue(db(), settings.section('=', 0, 0), settings.section('=', 1)));
        const Pharmacy::RuleResult r = Pharmacy::validateSaleLine(db(), item, price, customer, codes(confirmed));
        QCOMPARE(r.errors.join(QStringLiteral("; ")) + QLatin1Char('|') + r.needConfirmation.join(QLatin1Char(',')),
                 result);
        // The line is accepted when both lists are empty; an open confirmation alone, such as
        // "|RX", already makes ok false.
        QCOMPARE(r.ok, result == QLatin1String("|"));
    }

    void confirmationsAreLogged()
    {
        // Two codes must give two rows, each with its own uuid.
        QVERIFY(Pharmacy::logConfirmations(db(), QStringLiteral("INV-1"), 7, QStringLiteral("C-1"), codes("RX,ANTIBIOTIC"),
                                           QStringLiteral("pharmacist")));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM pharmacy_sale_audit WHERE sale_id='INV-1' AND item_id=7 AND "
                                      "confirmed_by='pharmacist' AND customer_id='C-1' AND note IS NULL")),
                 2);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(DISTINCT uuid) FROM pharmacy_sale_audit")), 2);
        // With no codes there is nothing to log: the call succeeds and the count stays at 2.
        QVERIFY(Pharmacy::logConfirmations(db(), QStringLiteral("INV-2"), 7, QString(), {}, QStringLiteral("p")));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM pharmacy_sale_audit")), 2);
    }

private:
    // Held by pointer because the test object outlives a single test, while the environment must
    // be built anew for each one.
    std::unique_ptr<TestEnvironment> m_env;
};

// The moc include has to follow, because a class with Q_OBJECT defined in a .cpp file needs its
// generated code in the same file.
ORVANE_TEST_GUILESS_MAIN(TstPharmacyCatalog)
#include "tst_pharmacycatalog.moc"
