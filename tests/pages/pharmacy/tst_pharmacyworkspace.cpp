// The pharmacy workspace's frame: its nine tabs in their fixed order, the tabs still to
// come saying so, selection by key, the refresh of the tab in view and the failure of the
// pharmacy service; the shared table helpers; and the units a medicine may be entered in.

#include "support/pharmacyshopfixture.h"
#include "support/testmain.h"

#include "core/testhooks.h"
#include "pages/pharmacy/pharmacyentryunits.h"
#include "pages/pharmacy/pharmacytablekit.h"
#include "pages/pharmacy/pharmacywidget.h"
#include "ui/scripteddialogs.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

using namespace PharmacyShopFixture;

namespace {

// Found by object name, so renaming the tab widget breaks the lookup; findChild then gives null,
// which tabsInTheirOrder checks for.
QTabWidget* workspaceTabs(PharmacyWidget& w)
{
    return w.findChild<QTabWidget*>(QStringLiteral("pharmacyTabs"));
}

// Writes the item's options as name=rate in the order they are offered, so that one string
// comparison covers names, rates, order and number. A tablet with a strip of ten reads "Tab=1
// Strip=10"; an item with no options reads as an empty string.
QString entryUnitsText(int item)
{
    QStringList parts;
    for (const PharmacyEntryUnits::EntryUnitOption& o : PharmacyEntryUnits::entryUnitOptions(item))
        parts << QStringLiteral("%1=%2").arg(o.name, PharmacyTableKit::fmt(o.rate));
    return parts.join(QLatin1Char(' '));
}

} // namespace

// QtTest runs init and cleanup around every test function and every data row, so each starts from
// a newly opened shop. That is what lets a test drop a table or rewrite a unit without upsetting
// the next one.
class TstPharmacyWorkspace : public QObject
{
    Q_OBJECT

private slots:
    // The environment has to exist before the shop is opened in it. If the check fails here,
    // QtTest does not run the test function.
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openPharmacyShop(&m_shop));
    }
    // Without this reset, init would construct the next environment while the previous one was
    // still alive, since assigning to m_env frees the old one only afterwards.
    void cleanup() { m_env.reset(); }

    void tabsInTheirOrder()
    {
        PharmacyWidget w;
        QTabWidget* tabs = workspaceTabs(w);
        QVERIFY(tabs);
        QStringList titles;
        for (int i = 0; i < tabs->count(); ++i)
            titles << tabs->tabText(i);
        // The doubled ampersand is Qt's escape: a tab shows it as a single one, while tabText
        // gives the text back as it was set.
        QCOMPARE(titles, QStringList({"Dashboard", "Pharmacy POS", "Medicines", "Masters", "Batches && Stock",
                                      "Purchase", "Returns", "Reports", "Pharmacy Settings"}));
        // Every tab has its screen: none is a placeholder any more.
        for (int i = 0; i < tabs->count(); ++i)
            QVERIFY2(!tabs->widget(i)->findChild<QLabel*>(QStringLiteral("placeholderTitle")), qPrintable(titles.at(i)));
    }

    // A visit opens on the dashboard: each other tab is made when it is first chosen, once,
    // and until then holds no widget of its own.
    void eachTabIsMadeWhenFirstChosen()
    {
        // Declared before the widget and so destroyed after it: the handler is in place for as
        // long as the pages exist.
        Dialogs::ScriptedHandler dialogs;
        PharmacyWidget w;
        QTabWidget* tabs = workspaceTabs(w);
        QVERIFY(!tabs->widget(0)->findChildren<QWidget*>().isEmpty());
        // findChildren searches the whole subtree by default, so an empty list means that nothing
        // at all has been built inside the page.
        for (int i = 1; i < tabs->count(); ++i)
            QVERIFY2(tabs->widget(i)->findChildren<QWidget*>().isEmpty(), qPrintable(tabs->tabText(i)));
        QVERIFY(!w.findChild<QTabWidget*>(QStringLiteral("pharmacyMasterTabs")));
        for (int i = 1; i < tabs->count(); ++i) {
            // The page must be built within this call, because the checks below follow without the
            // event loop running in between.
            tabs->setCurrentIndex(i);
            QWidget* page = tabs->widget(i);
            // Only direct children are counted: a built page holds one root widget, and a
            // recursive search would also count everything inside it.
            const QList<QWidget*> made = page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
            QVERIFY2(made.size() == 1, qPrintable(tabs->tabText(i)));
            QVERIFY2(!page->findChild<QLabel*>(QStringLiteral("placeholderTitle")), qPrintable(tabs->tabText(i)));
            // Leaves the tab and comes back. The list compared holds pointers, so a page built a
            // second time beside the first would make it longer and fail.
            tabs->setCurrentIndex(0);
            tabs->setCurrentIndex(i);
            QCOMPARE(page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly), made);
        }
        // The inner tabs that were absent at the start exist once every tab has been chosen, which
        // shows that the earlier check looked for a real name.
        QVERIFY(w.findChild<QTabWidget*>(QStringLiteral("pharmacyMasterTabs")));
    }

    // Letter case does not matter, but the key must match whole and without blanks around it. The
    // rows expecting 2 are the ones whose name is refused, 2 being the tab the test starts from.
    void showTabByKey_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("index");
        QTest::newRow("capitalised") << "Reports" << 7;
        QTest::newRow("counter") << "POS" << 1;
        QTest::newRow("settings") << "settings" << 8;
        QTest::newRow("batches") << "batches" << 4;
        QTest::newRow("not a key") << "report" << 2;
        QTest::newRow("blank around") << " pos" << 2;
    }
    void showTabByKey()
    {
        QFETCH(QString, name);
        QFETCH(int, index);
        PharmacyWidget w;
        // Starts away from the dashboard, so that a refused key leaving the tab alone can be told
        // from one falling back to the first tab.
        workspaceTabs(w)->setCurrentIndex(2);
        w.showTab(name);
        QCOMPARE(workspaceTabs(w)->currentIndex(), index);
    }

    // A service that cannot set up its tables says why once per refresh and reloads nothing.
    void failedSetUpShownOncePerRefresh()
    {
        TestHooks::reset(TestHooks::kPharmacyService);
        // The table goes first because a view cannot take a name still in use. The view then holds
        // that name with only two columns.
        QVERIFY(exec(QStringLiteral("DROP TABLE medicine_unit_package_options")));
        QVERIFY(exec(QStringLiteral("CREATE VIEW medicine_unit_package_options AS SELECT 1 AS item_id, 1 AS is_active")));
        Dialogs::ScriptedHandler dialogs;
        PharmacyWidget w;
        // Lets anything queued by the construction run, then forgets what was shown so far, so
        // that the counts below belong to the explicit refreshes.
        QCoreApplication::processEvents();
        dialogs.clear();
        w.refresh();
        QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 1);
        QCOMPARE(dialogs.last().title, QStringLiteral("Pharmacy"));
        QVERIFY(!dialogs.last().text.isEmpty());
        // The handler is not cleared in between, so the count adds up: one warning from each
        // refresh makes 2. An earlier failure does not silence the next.
        w.refresh();
        QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 2);
        QCOMPARE(workspaceTabs(w)->currentIndex(), 0);
    }

    void fmtReadsValues_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << QVariant(3) << "3";
        // A number very close to a whole one is written without decimals: 3.00004 is 0.00004 away
        // and gives "3", while 3.0001 below is 0.0001 away and gives "3.00".
        QTest::newRow("within the tolerance") << QVariant(3.00004) << "3";
        QTest::newRow("rounded whole") << QVariant(12.00001) << "12";
        QTest::newRow("just beyond") << QVariant(3.0001) << "3.00";
        QTest::newRow("negative") << QVariant(-1.5) << "-1.50";
        QTest::newRow("two decimals") << QVariant(0.333) << "0.33";
        // Text is passed through and not read as a number, which would turn a code such as 007
        // into 7.
        QTest::newRow("text keeps its zeros") << QVariant(QStringLiteral("007")) << "007";
        QTest::newRow("null") << QVariant() << "";
        // Larger than a 32-bit integer can hold (2147483647), so a conversion through int would
        // show here.
        QTest::newRow("64-bit") << QVariant(qint64(9000000000)) << "9000000000";
    }
    void fmtReadsValues()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, text);
        QCOMPARE(PharmacyTableKit::fmt(value), text);
    }

    void fillLoadsTheTable()
    {
        // Made without a parent, so the unique_ptr is its only owner.
        std::unique_ptr<QTableWidget> t(PharmacyTableKit::makeTable());
        QCOMPARE(t->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(t->selectionMode(), QAbstractItemView::SingleSelection);
        QVERIFY(!t->verticalHeader()->isVisible());
        const QList<QVariantMap> rows{{{"id", 7}, {"name", "B-007"}, {"qty", 2.5}},
                                      {{"id", 9}, {"name", "Napa"}}};
        // Three heads against two keys, and a second row without a quantity: the uneven cases
        // checked below. The last argument names the key whose value is kept in the first column's
        // user role, by which a row is traced back to its record.
        PharmacyTableKit::fill(t.get(), {"Batch", "Qty", "Extra"}, {"name", "qty"}, rows, QStringLiteral("id"));
        QCOMPARE(t->columnCount(), 3);
        QCOMPARE(t->horizontalHeaderItem(2)->text(), QStringLiteral("Extra"));
        QCOMPARE(t->rowCount(), 2);
        QCOMPARE(t->item(0, 0)->text(), QStringLiteral("B-007"));
        QCOMPARE(t->item(0, 0)->data(Qt::UserRole).toInt(), 7);
        QCOMPARE(t->item(1, 0)->data(Qt::UserRole).toInt(), 9);
        QCOMPARE(t->item(0, 1)->text(), QStringLiteral("2.50"));
        // Alignment is a set of flags, hence the bit test: the number is set to the right and the
        // text is not.
        QVERIFY(t->item(0, 1)->textAlignment() & Qt::AlignRight);
        QVERIFY(!(t->item(0, 0)->textAlignment() & Qt::AlignRight));
        QCOMPARE(t->item(1, 1)->text(), QString()); // a missing key
        QVERIFY(!t->item(0, 2));                    // more heads than keys
        QVERIFY(!(t->item(0, 0)->flags() & Qt::ItemIsEditable));
        QVERIFY(!t->isSortingEnabled());
        // Filling again replaces what was there: the two earlier rows go and the first head is
        // still set, even with no rows to load.
        PharmacyTableKit::fill(t.get(), {"Batch"}, {"name"}, {}, QString());
        QCOMPARE(t->rowCount(), 0);
        QCOMPARE(t->horizontalHeaderItem(0)->text(), QStringLiteral("Batch"));
        // The table passed in becomes the button's parent and deletes it, so the test does not.
        QPushButton* b = PharmacyTableKit::btn(QStringLiteral("Go"), t.get());
        QCOMPARE(b->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(b->parent(), t.get());
    }

    // The setup column is a small language: parts parted by blanks, fields within a part by
    // colons. "own:Strip:10" sets the medicine's own pack of 10, "pack:Box:100" adds a package
    // option, "mapping" sets the mapping status and "primary" alters the primary unit.
    void entryUnits_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("options");
        QTest::addColumn<QString>("packText");
        QTest::newRow("primary alone") << "" << "Tab=1" << "";
        QTest::newRow("verified strip") << "own:Strip:10" << "Tab=1 Strip=10" << "Strip (10 Tab)";
        QTest::newRow("strip and box") << "own:Strip:10 pack:Box:100" << "Tab=1 Strip=10 Box=100"
                                       << "Strip (10 Tab), Box (100 Tab)";
        QTest::newRow("unverified mapping") << "own:Strip:10 mapping:Suggested" << "Tab=1" << "";
        QTest::newRow("no mapping row") << "own:Strip:10 mapping:" << "Tab=1" << "";
        // Options alike in both name and rate are offered once; the next row shows that the same
        // name with different rates, 10 and 12, stays as two.
        QTest::newRow("same pack twice") << "own:Strip:10 pack:Strip:10" << "Tab=1 Strip=10" << "Strip (10 Tab)";
        QTest::newRow("two box sizes") << "pack:Box:10 pack:Box:12" << "Tab=1 Box=10 Box=12"
                                       << "Box (10 Tab), Box (12 Tab)";
        QTest::newRow("inactive pack") << "pack:Box:10:inactive" << "Tab=1" << "";
        QTest::newRow("pack of another primary") << "pack:Box:10:otherprimary" << "Tab=1" << "";
        QTest::newRow("fractional rate") << "pack:Box:2.5" << "Tab=1 Box=2.50" << "Box (2.50 Tab)";
        // A short name of blanks only counts as missing, and the full name takes its place.
        QTest::newRow("blank short name") << "primary:blank" << "Tablet=1" << "";
        // Rates are counted in the primary unit, so without one even the medicine's own strip is
        // not offered.
        QTest::newRow("no primary unit") << "primary:none own:Strip:10" << "" << "";
        QTest::newRow("unit without a name") << "primary:nameless" << "" << "";
    }
    void entryUnits()
    {
        QFETCH(QString, setup);
        QFETCH(QString, options);
        QFETCH(QString, packText);
        MedicineFacts facts;
        facts.name = QStringLiteral("Napa");
        facts.unit = pharmacyUnit(QStringLiteral("Tablet"), QStringLiteral("Tab"));
        const int other = pharmacyUnit(QStringLiteral("Capsule"), QStringLiteral("Cap"));
        // Packs are only collected while the setup is read: adding one needs the item's id, and
        // the primary unit may still change with a later part.
        QList<std::pair<QStringList, int>> packs;
        for (const QString& part : setup.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QStringList f = part.split(QLatin1Char(':'));
            if (f.at(0) == QLatin1String("own")) {
                facts.packUnit = pharmacyUnit(f.at(1), f.at(1));
                facts.packRate = f.at(2).toDouble();
            } else if (f.at(0) == QLatin1String("mapping")) {
                facts.mapping = f.at(1);
            } else if (f.at(0) == QLatin1String("primary") && f.at(1) == QLatin1String("blank")) {
                // Changes the stored unit rather than the facts, which already carry its id.
                QVERIFY(exec(QStringLiteral("UPDATE units SET short_name='   ' WHERE id=?"), {facts.unit}));
            } else if (f.at(0) == QLatin1String("primary") && f.at(1) == QLatin1String("none")) {
                facts.unit = 0;
            } else if (f.at(0) == QLatin1String("primary")) {
                QVERIFY(exec(QStringLiteral("INSERT INTO units (name, short_name) VALUES ('', NULL)")));
                facts.unit = scalar(QStringLiteral("SELECT id FROM units WHERE name=''")).toInt();
            } else {
                packs.append({f, pharmacyUnit(f.at(1), f.at(1))});
            }
        }
        const int item = addPharmacyMedicine(facts);
        QVERIFY(item > 0);
        // Numbers the options so that each has a source reference of its own: two box sizes get
        // src1 and src2.
        int source = 0;
        for (const auto& [f, unit] : packs) {
            const bool inactive = f.contains(QStringLiteral("inactive"));
            // Ties the pack to Capsule while the medicine is kept in Tablet, so the option must
            // not be offered.
            const int primary = f.contains(QStringLiteral("otherprimary")) ? other : facts.unit;
            QVERIFY(addPackOption(item, primary, unit, f.at(2).toDouble(), !inactive, QStringLiteral("Manual Verified"),
                                  QStringLiteral("src%1").arg(++source)));
        }
        QCOMPARE(entryUnitsText(item), options);
        QCOMPARE(PharmacyEntryUnits::packageOptionsText(item), packText);

        QComboBox combo;
        // An entry from before, which must be gone after populating; the count below would
        // otherwise be one too high.
        combo.addItem(QStringLiteral("left over"));
        PharmacyEntryUnits::populateEntryUnits(&combo, item);
        QCOMPARE(combo.count(), int(PharmacyEntryUnits::entryUnitOptions(item).size()));
        // With nothing to choose the rate is 0, and the checks on a selected entry below would not
        // hold.
        if (options.isEmpty()) {
            QCOMPARE(PharmacyEntryUnits::selectedUnitRate(&combo), 0.0);
            return;
        }
        // The primary unit comes first and is selected at once; its data is the unit's id and its
        // rate is 1, being the unit the others are counted in.
        QCOMPARE(combo.currentIndex(), 0);
        QCOMPARE(combo.currentData().toInt(), facts.unit);
        QCOMPARE(PharmacyEntryUnits::selectedUnitRate(&combo), 1.0);
        // Takes the last option and compares its rate with the text after the last equals sign:
        // "Tab=1 Strip=10 Box=100" gives 100. With a single option this is the primary again, at
        // 1.
        combo.setCurrentIndex(combo.count() - 1);
        QCOMPARE(PharmacyTableKit::fmt(PharmacyEntryUnits::selectedUnitRate(&combo)),
                 options.section(QLatin1Char('='), -1));
    }

    void primaryUnitName()
    {
        MedicineFacts facts;
        facts.name = QStringLiteral("Seclo");
        facts.unit = pharmacyUnit(QStringLiteral("Capsule"), QStringLiteral("Cap"));
        const int item = addPharmacyMedicine(facts);
        QCOMPARE(PharmacyEntryUnits::primaryUnitName(item), QStringLiteral("Cap"));
        // An id far beyond the one medicine added, so no item has it; the name comes back empty.
        QCOMPARE(PharmacyEntryUnits::primaryUnitName(item + 1000), QString());
        QComboBox empty;
        QCOMPARE(PharmacyEntryUnits::selectedUnitRate(&empty), 0.0);
        // The 3 is stored as the entry's ordinary data, where the unit id goes, and must not be
        // taken for a rate: an entry without one reads 0.
        empty.addItem(QStringLiteral("no rate"), 3);
        QCOMPARE(PharmacyEntryUnits::selectedUnitRate(&empty), 0.0);
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
    PharmacyShop m_shop;
};

// The moc include has to follow, because a Q_OBJECT class defined in a .cpp file gets its
// meta-object code that way; without it the test would not link.
ORVANE_TEST_MAIN(TstPharmacyWorkspace)
#include "tst_pharmacyworkspace.moc"
