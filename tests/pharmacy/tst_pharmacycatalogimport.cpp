// Medicines from the cloud catalogue: units proposed from the dosage form, the per-page
// store of those proposals, the import of entries one all-or-nothing entry at a time, and
// the service's paging and chunking against the loopback stand-in.

#include "../branch/branchfixture.h"
#include "catalogueowner.h"
#include "support/testmain.h"

#include "data/settings/permissioncheck.h"
#include "pharmacy/medicineunitdetection.h"
#include "pharmacy/pharmacycatalogimport.h"
#include "pharmacy/pharmacyservice.h"

#include <QJsonArray>
#include <QSignalSpy>

using namespace BranchFixture;
using Pharmacy::MedicineUnitDetection;
using Pharmacy::PharmacyService;

namespace {

// Asked for anew on each call, since init() opens a new database for every test and a kept handle
// would belong to an earlier one.
QSqlDatabase importDb()
{
    return DatabaseManager::instance().database();
}

// An id without a unit gives empty text. The "///Unknown" rows of suggestUnits_data rely on this.
QString unitName(int id)
{
    return scalar(QStringLiteral("SELECT name FROM units WHERE id=?"), {id}).toString();
}

// Two entries with the same brand and form are the same medicine even under different catalogue
// ids, because strength and manufacturer are fixed. The price is text with a currency mark, so an
// import of such an entry also passes through the price parser.
QVariantMap catalogEntry(const QString& cid, const QString& brand, const QString& form = QStringLiteral("Tablet"),
                         const QString& category = QStringLiteral("Analgesic"))
{
    return {{QStringLiteral("cid"), cid},
            {QStringLiteral("brand_name"), brand},
            {QStringLiteral("generic_name"), QStringLiteral("Paracetamol")},
            {QStringLiteral("strength"), QStringLiteral("500 mg")},
            {QStringLiteral("dosage_form"), form},
            {QStringLiteral("manufacturer"), QStringLiteral("Beximco")},
            {QStringLiteral("category"), category},
            {QStringLiteral("use_for"), QStringLiteral("Human")},
            {QStringLiteral("ref_price"), QStringLiteral("Tk 12.50")}};
}

} // namespace

class TstPharmacyCatalogImport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString())); }
    // The branch and the signed-in user must exist before the branch list is refreshed, and the
    // branch is made current after that. The service is a singleton, so it is initialised again
    // here for the new database.
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openDatabase());
        m_branch = addBranch(QStringLiteral("Main"), QStringLiteral("MAIN"), QStringLiteral("Active"), true,
                             QStringLiteral("B1"));
        signIn(QStringLiteral("u-1"), QStringLiteral("admin"));
        BranchContext::instance().refreshBranches();
        QVERIFY(BranchContext::instance().setCurrentBranch(m_branch));
        QString err;
        QVERIFY2(PharmacyService::instance().initialize(&err), qPrintable(err));
    }
    void cleanup() { m_env.reset(); }

    // The expected text is primary unit, secondary unit, candidates and status, joined by "/".
    // "///Unknown" therefore means that the first three are empty.
    void suggestUnits_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("units");
        // Blanks at the ends are dropped, runs of blanks inside become one and case is ignored, so
        // this reads as "chewable tablet".
        QTest::newRow("blanks and case") << "  Chewable   TABLET " << "Tablet/Strip/Strip, Box/Suggested";
        // The form is matched as a whole. "Tablets" and "Film Coated Tablet" both contain a known
        // form and still get no proposal.
        QTest::newRow("plural") << "Tablets" << "///Unknown";
        QTest::newRow("qualified") << "Film Coated Tablet" << "///Unknown";
        // A blank form is no error: the status is Unknown and err stays empty, as the test checks
        // for every row.
        QTest::newRow("blank") << "   " << "///Unknown";
        // This must not be taken for the plain powder of the next row: it is measured in ml from a
        // bottle, not in gm from a pack.
        QTest::newRow("powder for suspension") << "Powder for Suspension" << "ml/Bottle/Bottle/Suggested";
        QTest::newRow("powder") << "Powder" << "gm/Pack/Pack, Sachet, Jar/Suggested";
        QTest::newRow("injection") << "IV/IM Injection" << "ml/Vial/Vial, Ampoule, Box/Suggested";
        QTest::newRow("inhaler") << "inhaler" << "Dose/Inhaler/Inhaler/Suggested";
    }
    void suggestUnits()
    {
        QFETCH(QString, form);
        QFETCH(QString, units);
        QString err;
        // May add missing units to the table as it works, so the ids are turned back into names
        // for the comparison instead of being expected as fixed numbers.
        const Pharmacy::UnitSuggestion s = MedicineUnitDetection::suggest(importDb(), form, &err);
        QVERIFY2(err.isEmpty(), qPrintable(err));
        QCOMPARE(QStringList({unitName(s.primaryUnitId), unitName(s.secondaryUnitId), s.secondaryCandidates, s.status})
                     .join(QLatin1Char('/')),
                 units);
    }

    // A unit the shop already has under any letter case is used; a missing one is created once.
    void suggestReusesAndCreatesUnits()
    {
        // Removes ml under either column and in any letter case, so the first suggestion has to
        // create it.
        QVERIFY(exec(QStringLiteral("DELETE FROM units WHERE name='ml' COLLATE NOCASE OR short_name='ml' COLLATE "
                                    "NOCASE")));
        const Pharmacy::UnitSuggestion first = MedicineUnitDetection::suggest(importDb(), QStringLiteral("Syrup"));
        QCOMPARE(scalar(QStringLiteral("SELECT name || '/' || short_name FROM units WHERE id=?"), {first.primaryUnitId})
                     .toString(),
                 QStringLiteral("ml/ml"));
        // Renaming the unit to "ML" makes a lookup that minds letter case miss it and create a
        // second one. Drops is another form measured in ml, so it must come back to the same id.
        QVERIFY(exec(QStringLiteral("UPDATE units SET name='ML', short_name='ML' WHERE id=?"), {first.primaryUnitId}));
        const Pharmacy::UnitSuggestion again = MedicineUnitDetection::suggest(importDb(), QStringLiteral("Drops"));
        QCOMPARE(again.primaryUnitId, first.primaryUnitId);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM units WHERE name='ml' COLLATE NOCASE")).toInt(), 1);
    }

    // A page adds its counts to the running ones, keeps a row a person verified, and skips
    // rows without a catalogue id.
    void storePageKeepsVerifiedRows()
    {
        // Unit 77 and the brand "Checked" differ from what the page below would write for C1, so
        // any overwriting shows.
        QVERIFY(exec(QStringLiteral("INSERT INTO medicine_catalog_unit_suggestions(catalog_id,brand_name,primary_unit_id,"
                                    "status,source,verification_status) VALUES('C1','Checked',77,'Manual Verified',"
                                    "'Pharmacist','Manual Verified')")));
        // The four rows are a verified one, one with blanks around its id, one whose form is
        // unknown and one without an id.
        const QList<QVariantMap> rows = {catalogEntry(QStringLiteral("C1"), QStringLiteral("Napa")),
                                         catalogEntry(QStringLiteral(" C2 "), QStringLiteral("Tusca"),
                                                      QStringLiteral("Syrup")),
                                         catalogEntry(QStringLiteral("C3"), QStringLiteral("Odd"),
                                                      QStringLiteral("Tablets")),
                                         catalogEntry(QString(), QStringLiteral("No id"))};
        // Stands for the counts of earlier pages. The three rows with an id raise processed from
        // 200 to 203. The tablet and the syrup raise suggested from 150 to 152, and "Tablets"
        // raises unknown from 50 to 51. C1 is counted although its stored row is left alone.
        Pharmacy::UnitDetectionSummary summary{200, 150, 50};
        QString err;
        QVERIFY2(MedicineUnitDetection::storeCatalogBatch(importDb(), rows, &summary, &err), qPrintable(err));
        QCOMPARE(QList<int>({summary.processed, summary.suggested, summary.unknown}), QList<int>({203, 152, 51}));
        QCOMPARE(scalar(QStringLiteral("SELECT brand_name || '/' || primary_unit_id || '/' || status FROM "
                                       "medicine_catalog_unit_suggestions WHERE catalog_id='C1'"))
                     .toString(),
                 QStringLiteral("Checked/77/Manual Verified"));
        // Found under "C2", so the blanks around the id were trimmed before it was stored.
        QCOMPARE(scalar(QStringLiteral("SELECT status || '/' || secondary_unit_candidates || '/' || source FROM "
                                       "medicine_catalog_unit_suggestions WHERE catalog_id='C2'"))
                     .toString(),
                 QStringLiteral("Suggested/Bottle, Bag/Medicine Catalog dosage form"));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM medicine_catalog_unit_suggestions")).toInt(), 3);
    }

    // A row that cannot be stored takes the whole page back and leaves the counts alone.
    void failedPageKeepsNothing()
    {
        // RAISE(ABORT) undoes the failing statement but not the ones before it in the transaction.
        // C1 comes first in the page and is written without trouble, so its absence at the end
        // must come from storeCatalogBatch() rolling the page back.
        QVERIFY(exec(QStringLiteral("CREATE TEMP TRIGGER refuse_c2 BEFORE INSERT ON medicine_catalog_unit_suggestions "
                                    "WHEN NEW.catalog_id='C2' BEGIN SELECT RAISE(ABORT,'disk full'); END")));
        Pharmacy::UnitDetectionSummary summary;
        QString err;
        QVERIFY(!MedicineUnitDetection::storeCatalogBatch(
            importDb(),
            {catalogEntry(QStringLiteral("C1"), QStringLiteral("Napa")), catalogEntry(QStringLiteral("C2"),
                                                                                      QStringLiteral("Ace"))},
            &summary, &err));
        // The database's own message has to reach the caller, not just the fact of a failure.
        QVERIFY2(err.contains(QStringLiteral("disk full")), qPrintable(err));
        QCOMPARE(summary.processed, 0);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM medicine_catalog_unit_suggestions")).toInt(), 0);
    }

    // The results show the rule: the first number in the text counts, words and signs around it
    // are ignored, and 0 stands for no price.
    void parsePrice_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<double>("price");
        QTest::newRow("number") << QVariant(12.5) << 12.5;
        QTest::newRow("currency sign") << QVariant(QStringLiteral("৳ 12.50 per strip")) << 12.5;
        QTest::newRow("minus ignored") << QVariant(QStringLiteral("-3")) << 3.0;
        QTest::newRow("no digits") << QVariant(QStringLiteral("ask")) << 0.0;
        // Grouped digits are one price, not the digits before the first comma.
        QTest::newRow("thousands") << QVariant(QStringLiteral("1,250.00")) << 1250.0;
        // Groups of two digits are accepted as well as groups of three, so 1,25,000 reads as
        // 125000.
        QTest::newRow("lakh grouping") << QVariant(QStringLiteral("৳1,25,000")) << 125000.0;
        // One digit after the comma makes no group, so reading stops there and 12 is left.
        QTest::newRow("a decimal comma is no grouping") << QVariant(QStringLiteral("12,5")) << 12.0;
        // Figures that are no price give none, never their first digit.
        QTest::newRow("exponent") << QVariant(QStringLiteral("1e300")) << 0.0;
        // Neither 2 nor 2.5 may come out: the exponent spoils the whole figure.
        QTest::newRow("exponent with a sign") << QVariant(QStringLiteral("Tk 2.5E+3")) << 0.0;
        QTest::newRow("number beyond the largest") << QVariant(5e12) << 0.0;
        QTest::newRow("not finite") << QVariant(qInf()) << 0.0;
        // The limit of 1e12 itself is still a price, while 5e12 above is not.
        QTest::newRow("the largest") << QVariant(QStringLiteral("1,000,000,000,000")) << 1e12;
    }
    void parsePrice()
    {
        QFETCH(QVariant, value);
        QFETCH(double, price);
        // QCOMPARE allows doubles a tiny relative difference, but that leaves no room around an
        // expected 0.0, so the rows without a price need a plain zero.
        QCOMPARE(Pharmacy::parseCatalogPrice(value), price);
    }

    // Entries become medicines with their masters, shop category, unit hints and link; bad
    // rows, repeats and hand-entered twins are counted apart.
    void importEntries()
    {
        // The blanks around the brand and the veterinary use each change what is stored: the name
        // is trimmed and the medicine category gets a suffix.
        QVariantMap vet = catalogEntry(QStringLiteral("V1"), QStringLiteral(" Vetcal "), QStringLiteral("Bolus"),
                                       QStringLiteral("Calcium"));
        vet.insert(QStringLiteral("use_for"), QStringLiteral("Veterinary"));
        // An entry with an id and a brand but no form, maker or category, to show the defaults.
        // Its price is the number 0, not text.
        QVariantMap bare{{QStringLiteral("cid"), QStringLiteral("B1")}, {QStringLiteral("brand_name"), QStringLiteral("Bare")},
                         {QStringLiteral("ref_price"), 0}};
        const QList<QVariantMap> entries = {catalogEntry(QStringLiteral("N1"), QStringLiteral("Napa")),
                                            catalogEntry(QStringLiteral("N1"), QStringLiteral("Napa")),
                                            catalogEntry(QString(), QStringLiteral("Lost")),
                                            catalogEntry(QStringLiteral("X1"), QStringLiteral("  ")),
                                            vet,
                                            bare};
        // Of the six entries N1, V1 and B1 are added, the second N1 is already there, and the ones
        // without an id or a brand fail. 3 + 1 + 2 = 6, so each entry is counted once.
        const Pharmacy::ImportResult result = Pharmacy::importCatalogEntries(importDb(), entries);
        QCOMPARE(result.added, 3);
        QCOMPARE(result.alreadyThere, 1);
        // A failure is reported under the brand name, or as "(no name)" when the brand is blank.
        QCOMPARE(result.failed,
                 QStringList({QStringLiteral("Lost: invalid catalog row"), QStringLiteral("(no name): invalid catalog row")}));

        const int napa = Pharmacy::importedItemId(importDb(), QStringLiteral("N1"));
        QVERIFY(napa > 0);
        // The shop category "Tablet" comes from the dosage form, not from the entry's own
        // category, which is Analgesic. The price "Tk 12.50" is stored as 12.5.
        QCOMPARE(scalar(QStringLiteral("SELECT md.catalog_id || '/' || md.catalog_price || '/' || md.use_for || '/' || "
                                       "c.name FROM medicine_details md JOIN items i ON i.id=md.item_id JOIN categories "
                                       "c ON c.id=i.category_id WHERE md.item_id=?"),
                        {napa})
                     .toString(),
                 QStringLiteral("N1/12.5/Human/Tablet"));
        // No suggestion was stored for N1 beforehand, so this one was worked out from the form
        // during the import.
        QCOMPARE(scalar(QStringLiteral("SELECT status || '/' || source FROM medicine_unit_mappings WHERE item_id=?"),
                        {napa})
                     .toString(),
                 QStringLiteral("Suggested/Medicine Catalog dosage form"));
        const int vetcal = Pharmacy::importedItemId(importDb(), QStringLiteral("V1"));
        // The medicine category is the entry's category with the use added, "Calcium
        // (Veterinary)", which keeps it apart from a plain "Calcium".
        QCOMPARE(scalar(QStringLiteral("SELECT i.name || '/' || g.name FROM items i JOIN medicine_details md ON "
                                       "md.item_id=i.id JOIN medicine_categories g ON g.id=md.category_id WHERE i.id=?"),
                        {vetcal})
                     .toString(),
                 QStringLiteral("Vetcal/Calcium (Veterinary)"));
        const int plain = Pharmacy::importedItemId(importDb(), QStringLiteral("B1"));
        // A price of 0 is stored as NULL. COALESCE is needed because one NULL would turn the whole
        // joined text into NULL. The missing use becomes Human, the shop category falls back to
        // Medicine, and the unit is Unknown with id 0.
        QCOMPARE(scalar(QStringLiteral("SELECT COALESCE(md.catalog_price,'null') || '/' || md.use_for || '/' || c.name "
                                       "|| '/' || m.status || '/' || m.suggested_primary_unit_id FROM medicine_details "
                                       "md JOIN items i ON i.id=md.item_id JOIN categories c ON c.id=i.category_id JOIN "
                                       "medicine_unit_mappings m ON m.item_id=i.id WHERE i.id=?"),
                        {plain})
                     .toString(),
                 QStringLiteral("null/Human/Medicine/Unknown/0"));

        // The same medicine entered by hand is recognised, not added again.
        const Pharmacy::ImportResult twin =
            Pharmacy::importCatalogEntries(importDb(), {catalogEntry(QStringLiteral("N2"), QStringLiteral("Napa"))});
        // N2 matches the medicine imported as N1 in name, strength, form and manufacturer, so
        // nothing is added. N2 gets no link of its own either: looking it up gives 0.
        QCOMPARE(twin.alreadyThere, 1);
        QCOMPARE(Pharmacy::importedItemId(importDb(), QStringLiteral("N2")), 0);
    }

    // An entry whose price is none is refused with its place in the list and its field, and
    // leaves no medicine; the entries beside it are imported.
    void aPriceThatIsNoneIsRefused_data()
    {
        // The text, the number and the grouped figure arrive by different ways but must all be
        // refused. The last one is 5e12, above the limit of 1e12.
        QTest::addColumn<QVariant>("price");
        QTest::newRow("1e300 as text") << QVariant(QStringLiteral("1e300"));
        QTest::newRow("1e300 as a number") << QVariant(1e300);
        QTest::newRow("beyond the largest") << QVariant(QStringLiteral("Tk 5,000,000,000,000"));
    }
    void aPriceThatIsNoneIsRefused()
    {
        QFETCH(QVariant, price);
        QVariantMap huge = catalogEntry(QStringLiteral("P2"), QStringLiteral("Pricey"));
        // Replaces the valid price of the helper, so the price is the one thing wrong with this
        // entry.
        huge.insert(QStringLiteral("ref_price"), price);
        const Pharmacy::ImportResult result = Pharmacy::importCatalogEntries(
            importDb(), {catalogEntry(QStringLiteral("P1"), QStringLiteral("Plain")), huge});
        QCOMPARE(result.added, 1);
        QCOMPARE(result.failed,
                 QStringList{QStringLiteral("Pricey: line 2, column ref_price: \"%1\" is not a price.")
                                 .arg(price.toString())});
        QCOMPARE(Pharmacy::importedItemId(importDb(), QStringLiteral("P2")), 0);
        // The entry before the refused one stays, so a bad price does not take the rest of the
        // list with it.
        QVERIFY(Pharmacy::importedItemId(importDb(), QStringLiteral("P1")) > 0);
    }

    // A name no medicine could carry (a mebibyte of text) is refused, and the report says so
    // without copying it whole.
    void anOverlongEntryIsRefused()
    {
        const QString huge(1024 * 1024, QLatin1Char('N'));
        QVariantMap longName = catalogEntry(QStringLiteral("L1"), huge);
        QVariantMap longGeneric = catalogEntry(QStringLiteral("L2"), QStringLiteral("Ace"));
        // The limit of 255 characters holds for the generic name as well, even when the brand is
        // short.
        longGeneric.insert(QStringLiteral("generic_name"), QString(300, QLatin1Char('g')));
        // L3 has exactly 255 characters and is the one entry accepted, which puts the limit
        // between 255 and 300.
        const Pharmacy::ImportResult result = Pharmacy::importCatalogEntries(
            importDb(), {longName, longGeneric, catalogEntry(QStringLiteral("L3"), QString(255, QLatin1Char('n')))});
        QCOMPARE(result.added, 1);
        QCOMPARE(result.failed.size(), 2);
        // The report keeps the first 60 characters of the name and an ellipsis, so a name of
        // 1,048,576 characters does not fill it.
        QCOMPARE(result.failed.at(0), QString(60, QLatin1Char('N')) + QStringLiteral("…: Name is longer than 255 characters."));
        QCOMPARE(result.failed.at(1), QStringLiteral("Ace: Generic name is longer than 255 characters."));
        QCOMPARE(Pharmacy::importedItemId(importDb(), QStringLiteral("L1")), 0);
        // The longest stored name is L3's, so the huge one was not cut down and stored after all.
        QCOMPARE(scalar(QStringLiteral("SELECT MAX(LENGTH(name)) FROM items")).toInt(), 255);
    }

    // An entry whose catalogue link cannot be written leaves no medicine behind, so the next
    // import takes it in whole instead of counting it as already present.
    void failedEntryKeepsNothing()
    {
        // The trigger fires when catalog_id is updated, at which point the medicine's row already
        // exists. ABORT undoes that update alone, so the medicine can only disappear if the import
        // rolls back the whole entry.
        QVERIFY(exec(QStringLiteral("CREATE TEMP TRIGGER refuse_link BEFORE UPDATE OF catalog_id ON medicine_details "
                                    "WHEN NEW.catalog_id='N1' BEGIN SELECT RAISE(ABORT,'disk full'); END")));
        const QList<QVariantMap> entries = {catalogEntry(QStringLiteral("N1"), QStringLiteral("Napa")),
                                            catalogEntry(QStringLiteral("A1"), QStringLiteral("Ace"))};
        Pharmacy::ImportResult result = Pharmacy::importCatalogEntries(importDb(), entries);
        // Ace comes after the failed entry and is still added, because each entry stands or falls
        // by itself.
        QCOMPARE(result.added, 1);
        QCOMPARE(result.failed.size(), 1);
        QVERIFY2(result.failed.first().startsWith(QStringLiteral("Napa: ")), qPrintable(result.failed.first()));
        QCOMPARE(Pharmacy::importedItemId(importDb(), QStringLiteral("N1")), 0);
        // The lookup by catalogue id would also give 0 for a medicine left without its link, so
        // the items table is checked too.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM items WHERE name='Napa'")).toInt(), 0);

        QVERIFY(exec(QStringLiteral("DROP TRIGGER refuse_link")));
        // The same list again: Napa is now added and Ace is the one already present. Had Napa been
        // left half stored, both would count as present.
        result = Pharmacy::importCatalogEntries(importDb(), entries);
        QCOMPARE(result.added, 1);
        QCOMPARE(result.alreadyThere, 1);
        QVERIFY(Pharmacy::importedItemId(importDb(), QStringLiteral("N1")) > 0);
    }

    // A stored suggestion is used as it stands, even "Unknown"; only a missing one is computed.
    void importUsesStoredSuggestion()
    {
        // The form of N1 is Tablet, for which a fresh suggestion would say "Suggested". The stored
        // "Unknown" with its source "Pharmacist" therefore shows which of the two was used.
        QVERIFY(exec(QStringLiteral("INSERT INTO medicine_catalog_unit_suggestions(catalog_id,status,source,"
                                    "verification_status) VALUES('N1','Unknown','Pharmacist','Unknown')")));
        QCOMPARE(Pharmacy::importCatalogEntries(importDb(), {catalogEntry(QStringLiteral("N1"), QStringLiteral("Napa"))})
                     .added,
                 1);
        // Needs no WHERE, because this test imports a single medicine.
        QCOMPARE(scalar(QStringLiteral("SELECT status || '/' || source FROM medicine_unit_mappings")).toString(),
                 QStringLiteral("Unknown/Pharmacist"));
    }

    // ---- Against the stand-in ----------------------------------------------------------------

    // 450 catalogue rows are read in pages of 200 with progress after each page.
    void detectionPagesThroughTheCatalogue()
    {
        // 450 rows in pages of 200 make 200, 200 and 50, so progress is reported at 200, 400 and
        // 450, each time with the full total.
        signInToCloud(450);
        QList<QPair<int, int>> calls;
        Pharmacy::UnitDetectionSummary summary;
        QString err;
        QVERIFY2(PharmacyService::instance().detectCatalogUnits(
                     [&calls](int done, int total) {
                         calls.append({done, total});
                         // Returning true lets the run go on; detectionStops() covers the answer
                         // false.
                         return true;
                     },
                     &summary, &err),
                 qPrintable(err));
        QCOMPARE(calls, (QList<QPair<int, int>>{{200, 450}, {400, 450}, {450, 450}}));
        QCOMPARE(QList<int>({summary.processed, summary.suggested, summary.unknown}), QList<int>({450, 450, 0}));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM medicine_catalog_unit_suggestions")).toInt(), 450);
    }

    // The figures in the second message follow from the set-up: two full pages make 400 fetched,
    // and 450 - 100 = 350 are left to report.
    void detectionStops_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("error");
        QTest::newRow("cancelled")
            << "cancel" << "Unit detection was cancelled. Completed catalog suggestions are saved and can be safely "
                           "resumed.";
        QTest::newRow("shrunk")
            << "shrink" << "Catalog count changed during processing (400 fetched, 350 reported). Run detection again "
                           "to reconcile.";
    }
    void detectionStops()
    {
        QFETCH(QString, how);
        QFETCH(QString, error);
        signInToCloud(450);
        if (how == QLatin1String("shrink")) {
            QJsonArray gone;
            // Removes C0351 to C0450, which is 100 entries. The number is padded with zeros to
            // four digits to match the ids in the catalogue.
            for (int i = 351; i <= 450; ++i)
                gone.append(QStringLiteral("C%1").arg(i, 4, 10, QLatin1Char('0')));
            // The change waits until two searches have been answered, so the first two pages still
            // see 450 entries and the third request meets the smaller catalogue.
            m_standin.command(QStringLiteral("pharmacy.catalog.change"), {{"after_searches", 2}, {"remove", gone}});
        }
        // Starts with figures of its own, so the 0 expected for processed after a failure shows
        // that the field was reset and not just left untouched.
        Pharmacy::UnitDetectionSummary summary{9, 9, 9};
        QString err;
        // The cancelling callback says no at its first call, which comes once page one is stored.
        // That leaves 200 rows, against 400 when the catalogue shrinks.
        QVERIFY(!PharmacyService::instance().detectCatalogUnits([&how](int, int) { return how != QLatin1String("cancel"); },
                                                                &summary, &err));
        QCOMPARE(err, error);
        QCOMPARE(summary.processed, 0);
        // The pages stored before the stop stay stored.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM medicine_catalog_unit_suggestions")).toInt(),
                 how == QLatin1String("cancel") ? 200 : 400);
    }

    // 250 ids are fetched as 100, 100 and 50.
    void importFetchesInChunks()
    {
        const qint64 business = signInToCloud(250);
        QStringList ids;
        for (int i = 1; i <= 250; ++i)
            ids << QStringLiteral("C%1").arg(i, 4, 10, QLatin1Char('0'));
        // Clears the requests made while signing in, so the count below covers the import alone.
        m_standin.command(QStringLiteral("journal.clear"));
        QSignalSpy changed(&PharmacyService::instance(), &PharmacyService::stockChanged);
        // The outputs start with values the import cannot produce, including a "stale" failure, so
        // each one must really be written when it succeeds.
        int added = -1;
        int already = -1;
        QStringList failed{QStringLiteral("stale")};
        QString err;
        QVERIFY2(PharmacyService::instance().catalogImport(ids, &added, &already, &failed, &err), qPrintable(err));
        QCOMPARE(ApiTest::requests(m_standin, QStringLiteral("GET"),
                                   QStringLiteral("/v1/businesses/%1/pharmacy/catalog/get").arg(business))
                     .size(),
                 3);
        QCOMPARE(added, 250);
        QCOMPARE(already, 0);
        QVERIFY(failed.isEmpty());
        // One notice for the whole import, not one for each of the three chunks.
        QCOMPARE(changed.count(), 1);
    }

    // The second of three fetches fails: the first chunk stays imported, the counters are
    // not written and no stock notice goes out.
    void importStopsAtAFailedFetch()
    {
        const qint64 business = signInToCloud(250);
        QStringList ids;
        for (int i = 1; i <= 250; ++i)
            ids << QStringLiteral("C%1").arg(i, 4, 10, QLatin1Char('0'));
        QJsonObject fault = ApiTest::respond(500, QJsonObject{{"error", "catalogue offline"}},
                                             QStringLiteral("/v1/businesses/%1/pharmacy/catalog/get").arg(business));
        // Lets the first matching request through, so the first 100 ids are imported and the
        // second fetch gets the error.
        fault.insert(QStringLiteral("skip"), 1);
        m_standin.addFault(fault);
        QSignalSpy changed(&PharmacyService::instance(), &PharmacyService::stockChanged);
        int added = -1;
        int already = -1;
        QStringList failed{QStringLiteral("stale")};
        QString err;
        QVERIFY(!PharmacyService::instance().catalogImport(ids, &added, &already, &failed, &err));
        QVERIFY(!err.isEmpty());
        // All three outputs keep their starting values on failure. A caller must go by the return
        // value and not by the counters, even though medicines were added.
        QCOMPARE(added, -1);
        QCOMPARE(already, -1);
        QCOMPARE(failed, QStringList{QStringLiteral("stale")});
        QCOMPARE(changed.count(), 0);
        // Imported medicines have a sku starting with "CAT-". The 100 of the first chunk remain,
        // as a later failure does not undo finished entries.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM items WHERE sku LIKE 'CAT-%'")).toInt(), 100);
    }

    // Adding medicines to the catalogue takes the right to change the inventory.
    void importNeedsTheRight()
    {
        signInToCloud(1);
        // Refuses this one right and grants the others, so the refusal can be traced to
        // "inventory.edit".
        PermissionCheck::install([](const QString& key) { return key != QLatin1String("inventory.edit"); });
        int added = -1;
        QString err;
        // The two outputs that are not wanted are passed as null.
        QVERIFY(!PharmacyService::instance().catalogImport({QStringLiteral("C0001")}, &added, nullptr, nullptr, &err));
        QCOMPARE(err, QStringLiteral("You do not have permission to add medicines."));
        QCOMPARE(added, -1);
    }

private:
    qint64 signInToCloud(int entries)
    {
        return CatalogueOwner::signIn(m_standin, CatalogueOwner::entries(entries),
                                      QStringLiteral("catalogue%1@example.com").arg(++m_owners));
    }

    // Declared with its program here but started in initTestCase(), where a failed start can be
    // reported with its reason.
    CloudStandin m_standin{cloudStandinProgram()};
    std::unique_ptr<TestEnvironment> m_env;
    int m_branch = 0;
    int m_owners = 0;
};

ORVANE_TEST_GUILESS_MAIN(TstPharmacyCatalogImport)
#include "tst_pharmacycatalogimport.moc"
