// The workspace's Medicines tab and medicine editor, and its Masters tab: the list and its
// search, switching a medicine off, the editor's units, rules and single transaction, the
// editor staying open after a refused Save, the rights, and the master lists' toggle and delete.

#include "support/pharmacyshopfixture.h"
#include "support/testmain.h"
#include "ui/lazyhost.h"
#include "support/widgetprobe.h"

#include "pages/pharmacy/pharmacyentryunits.h"
#include "pages/pharmacy/pharmacymasterpage.h"
#include "pages/pharmacy/pharmacywidget.h"
#include "pharmacy/pharmacycatalog.h"
#include "ui/scripteddialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

using namespace PharmacyShopFixture;

namespace {

// A tab is made when it is first opened: asked for here, as opening it would.
QWidget* medTab(PharmacyWidget& w, int index)
{
    // The index is the tab's position in the workspace; these tests use 2 for Medicines and 3 for
    // Masters.
    QWidget* tab = w.findChild<QTabWidget*>(QStringLiteral("pharmacyTabs"))->widget(index);
    // The cast yields null for a page that is not a LazyHost, and for an index without a page, so
    // the step is skipped then. The host itself is returned, not its content.
    if (auto* host = qobject_cast<LazyHost*>(tab))
        host->content();
    return tab;
}

// A cell without an item counts as an empty string, so the result has exactly one entry per row
// and a whole column can be compared with an expected list in one check.
QStringList medColumn(const QTableWidget* t, int column)
{
    QStringList texts;
    for (int r = 0; r < t->rowCount(); ++r)
        texts << (t->item(r, column) ? t->item(r, column)->text() : QString());
    return texts;
}

// Selects by the entry's stored data instead of its visible text, so the tests can pass unit ids.
// When no entry carries the data, findData gives -1 and the combo ends up with nothing selected.
void pickData(QDialog* d, const char* name, const QVariant& data)
{
    auto* combo = WidgetProbe::field<QComboBox>(d, name);
    combo->setCurrentIndex(combo->findData(data));
}

// What a test types into the editor; the fields left out keep what the editor shows.
struct MedicineInput
{
    // For texts, null means "leave alone". An empty string that is not null would still be typed
    // and would clear the field.
    QString name;
    // For ids, -1 means "leave alone", which keeps 0 free as a real choice: unitChoices passes 0
    // for no unit.
    int primary = -1;
    int secondary = -1;
    // A negative figure is not typed either, so 0 can be entered on purpose, as
    // refusedSaveKeepsTheInput does with the strips per box.
    double rate = -1;
    double stripsPerBox = -1;
    QString generic;
    double mrp = -1;
    double salePrice = -1;
};

// Builds the scripted answer for one opening of the editor. The lambda holds a copy of the input,
// so a temporary may be passed, but only the pointer of seenName, which must therefore stay valid
// until the dialog has run.
std::function<int(QDialog*)> typeInto(const MedicineInput& in, QString* seenName = nullptr)
{
    return [in, seenName](QDialog* d) {
        auto* name = WidgetProbe::field<QLineEdit>(d, "med_name");
        // Read before anything is typed, so it reports the name the editor opened with.
        if (seenName)
            *seenName = name->text();
        if (!in.name.isNull())
            name->setText(in.name);
        if (in.primary >= 0)
            pickData(d, "med_unit_id", in.primary);
        if (in.secondary >= 0)
            pickData(d, "med_secondary_unit_id", in.secondary);
        // The rate is typed after both units, so it is the last of the three to change.
        if (in.rate >= 0)
            WidgetProbe::field<QDoubleSpinBox>(d, "med_conversion_rate")->setValue(in.rate);
        if (in.stripsPerBox >= 0)
            WidgetProbe::field<QDoubleSpinBox>(d, "med_strips_per_box")->setValue(in.stripsPerBox);
        // Free text goes into the editable combo without picking an entry, which is how a generic
        // that is not in the list yet gets entered.
        if (!in.generic.isNull())
            WidgetProbe::field<QComboBox>(d, "med_generic_id")->setEditText(in.generic);
        if (in.mrp >= 0)
            WidgetProbe::field<QDoubleSpinBox>(d, "med_mrp")->setValue(in.mrp);
        if (in.salePrice >= 0)
            WidgetProbe::field<QDoubleSpinBox>(d, "med_sale_price")->setValue(in.salePrice);
        // Accepting stands for pressing Save. Whether the save succeeds is for the editor to
        // decide; a refusal opens it again and takes the next queued answer.
        return int(QDialog::Accepted);
    };
}

} // namespace

// Each test drives a real PharmacyWidget through its fields and buttons and then reads the
// database to see what was stored. Dialogs are answered in advance: a test queues its answers in a
// ScriptedHandler, and the click that follows uses them up in order, so the queue has to match the
// sequence in which the dialogs and messages appear.
class TstPharmacyMedicinesTab : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Made anew for every test. Several tests count whole tables, such as items in
        // verifiedStripOfTen, and rely on nothing being left over from the test before.
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openPharmacyShop(&m_shop));
        m_tab = pharmacyUnit(QStringLiteral("Tablet"), QStringLiteral("Tab"));
        m_strip = pharmacyUnit(QStringLiteral("Strip"), QStringLiteral("Strip"));
    }
    void cleanup() { m_env.reset(); }

    // The list shows every medicine with its running stock, inactive ones too; a search
    // (after the typing pause) narrows that same list: the same stock, the same states.
    void listAndSearch()
    {
        MedicineFacts napa{QStringLiteral("Napa")};
        napa.unit = m_tab;
        const int napaId = addPharmacyMedicine(napa);
        MedicineFacts old{QStringLiteral("Napa Old")};
        // Without a mapping and without a unit, this row has to show an empty unit and the status
        // Unknown below.
        old.mapping.clear();
        const int oldId = addPharmacyMedicine(old);
        QVERIFY(stockPharmacyBatch(napaId, m_shop.store, QStringLiteral("N-1"), 30) > 0);
        // This batch has already expired, yet its quantity counts in the list: 30 + 5 = 35.
        QVERIFY(stockPharmacyBatch(napaId, m_shop.store, QStringLiteral("N-X"), 5, pharmacyExpiry(-2)) > 0);
        // Switched off before the page exists, so the very first listing already has to include an
        // inactive medicine.
        QVERIFY(Pharmacy::MedicineCatalog(db()).setActive(oldId, false));

        PharmacyWidget w;
        w.showTab(QStringLiteral("medicines"));
        auto* table = WidgetProbe::field<QTableWidget>(&w, "medTable");
        QCOMPARE(table->columnCount(), 12);
        QCOMPARE(medColumn(table, 0), QStringList({QStringLiteral("Napa"), QStringLiteral("Napa Old")}));
        QCOMPARE(medColumn(table, 5), QStringList({QStringLiteral("Tablet"), QString()}));
        QCOMPARE(medColumn(table, 6), QStringList({QStringLiteral("Manual Verified"), QStringLiteral("Unknown")}));
        QCOMPARE(medColumn(table, 9), QStringList({QStringLiteral("35"), QStringLiteral("0")}));
        QCOMPARE(medColumn(table, 11), QStringList({QStringLiteral("Active"), QStringLiteral("Inactive")}));
        // The first cell of a row carries the item id under Qt::UserRole, which ties a row to its
        // medicine whatever the order.
        QCOMPARE(table->item(1, 0)->data(Qt::UserRole).toInt(), oldId);

        auto* search = WidgetProbe::field<QLineEdit>(&w, "medSearch");
        // Typed in capitals against names in mixed case. Only "Napa Old" contains a space and an
        // "o" after "Napa", so one row must remain.
        search->setText(QStringLiteral("NAPA O"));
        QCOMPARE(table->rowCount(), 2); // nothing read before the pause
        // QTRY_COMPARE keeps the event loop running while it waits; a plain compare would never
        // let the typing pause run out.
        QTRY_COMPARE(table->rowCount(), 1);
        QCOMPARE(medColumn(table, 0), QStringList({QStringLiteral("Napa Old")}));
        QCOMPARE(medColumn(table, 11), QStringList({QStringLiteral("Inactive")}));
        search->setText(QStringLiteral("napa"));
        QTRY_COMPARE(table->rowCount(), 2);
        // The stock on the shelf, the expired batch's too, as the list shows it.
        QCOMPARE(medColumn(table, 9), QStringList({QStringLiteral("35"), QStringLiteral("0")}));

        // Switched off, it stays in the list as inactive.
        table->setCurrentCell(0, 0);
        // The action works on the current row, here Napa.
        WidgetProbe::button(medTab(w, 2), QStringLiteral("Activate / Deactivate"))->click();
        // Checked without waiting: the list already shows the new state when the click returns.
        QCOMPARE(medColumn(table, 11), QStringList({QStringLiteral("Inactive"), QStringLiteral("Inactive")}));
        QCOMPARE(scalar(QStringLiteral("SELECT is_active FROM items WHERE id=?"), {napaId}).toInt(), 0);
        // Clearing the selection leaves the current cell where it was, so the current item has to
        // be reset as well.
        table->clearSelection();
        table->setCurrentItem(nullptr);
        // Without a current row the row actions do nothing.
        Dialogs::ScriptedHandler dialogs;
        WidgetProbe::button(medTab(w, 2), QStringLiteral("Edit"))->click();
        WidgetProbe::button(medTab(w, 2), QStringLiteral("Activate / Deactivate"))->click();
        // The handler records requests of every kind, so zero rules out an editor, a question and
        // a warning alike.
        QCOMPARE(dialogs.requests().size(), 0);
    }

    // A search finds a name by its letters in any case, "É" too, and shows the stock the
    // list shows: the branch's, and in the All Branches view every branch's, never 0.
    void searchFindsFoldedNamesWithTheirStock()
    {
        MedicineFacts ebene{QStringLiteral("Ébène 10 mg")};
        ebene.unit = m_tab;
        const int id = addPharmacyMedicine(ebene);
        QVERIFY(stockPharmacyBatch(id, m_shop.store, QStringLiteral("E-1"), 12) > 0);
        PharmacyWidget w;
        w.showTab(QStringLiteral("medicines"));
        auto* table = WidgetProbe::field<QTableWidget>(&w, "medTable");
        auto* search = WidgetProbe::field<QLineEdit>(&w, "medSearch");
        // Added after the list was first read, so the two rows expected below can only come from a
        // new read.
        MedicineFacts other{QStringLiteral("Napa")};
        other.unit = m_tab;
        QVERIFY(addPharmacyMedicine(other) > 0);
        // The same name in small letters, in capitals, and as stored with part of the strength
        // behind it.
        for (const QString& typed : {QStringLiteral("ébène"), QStringLiteral("ÉBÈNE"), QStringLiteral("Ébène 10")}) {
            search->setText(typed);
            QTRY_COMPARE(medColumn(table, 0), QStringList({QStringLiteral("Ébène 10 mg")}));
            QCOMPARE(medColumn(table, 9), QStringList({QStringLiteral("12")}));
            search->clear();
            // Waiting for the full list between the rounds makes sure that the next match comes
            // from a search of its own and is not the row still standing from the last one.
            QTRY_COMPARE(table->rowCount(), 2);
        }
        // Only the shop's own store was stocked, so the figure over all branches is 12 as well.
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        search->setText(QStringLiteral("ébène"));
        QTRY_COMPARE(medColumn(table, 0), QStringList({QStringLiteral("Ébène 10 mg")}));
        QCOMPARE(medColumn(table, 9), QStringList({QStringLiteral("12")}));
        // BranchContext is a singleton outside the page, so the mode is set back before the
        // catalogue is searched below.
        QVERIFY(BranchContext::instance().setAllBranchesMode(false));
        // The medicine search of the counter finds it too.
        const QList<QVariantMap> found = Pharmacy::MedicineCatalog(db()).search(QStringLiteral("ébène"), 0, 10);
        QCOMPARE(found.size(), 1);
    }

    // A strip of 10 tablets, verified in the editor, is offered at the counter and at
    // goods receipt; saving the same pair again adds no second pack option.
    void verifiedStripOfTen()
    {
        PharmacyWidget w;
        Dialogs::ScriptedHandler dialogs;
        MedicineInput in{QStringLiteral("Seclo")};
        in.primary = m_tab;
        in.secondary = m_strip;
        in.rate = 10;
        in.generic = QStringLiteral("Omeprazole");
        // Queued before the click, because the editor opens, is answered and closes while click()
        // is still running.
        dialogs.answerDialog(typeInto(in));
        WidgetProbe::button(medTab(w, 2), QStringLiteral("+ New Medicine"))->click();
        QCOMPARE(dialogs.requests(Dialogs::Kind::Exec).first().title, QStringLiteral("New Medicine"));
        QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 0);
        // A missing row turns into 0 through toInt(), which the next check rejects.
        const int item = scalar(QStringLiteral("SELECT id FROM items WHERE name='Seclo'")).toInt();
        QVERIFY(item > 0);
        QCOMPARE(scalar(QStringLiteral("SELECT unit_id FROM items WHERE id=?"), {item}).toInt(), m_tab);
        QCOMPARE(scalar(QStringLiteral("SELECT secondary_unit_id FROM items WHERE id=?"), {item}).toInt(), m_strip);
        QCOMPARE(num(QStringLiteral("SELECT conversion_rate FROM items WHERE id=?"), {item}), 10.0);
        QVERIFY(scalar(QStringLiteral("SELECT unit_conversion_id FROM items WHERE id=?"), {item}).toInt() > 0);
        QCOMPARE(scalar(QStringLiteral("SELECT status FROM medicine_unit_mappings WHERE item_id=?"), {item}).toString(),
                 QStringLiteral("Manual Verified"));
        // The join shows two things at once: the typed name became an entry in medicine_generics,
        // and the medicine points to it.
        QCOMPARE(scalar(QStringLiteral("SELECT g.name FROM medicine_details md JOIN medicine_generics g ON "
                                       "g.id=md.generic_id WHERE md.item_id=?"),
                        {item})
                     .toString(),
                 QStringLiteral("Omeprazole"));
        // The pack follows the primary unit as the second option, and its rate says how many
        // primary units it holds: 1 strip = 10 tablets.
        const auto units = PharmacyEntryUnits::entryUnitOptions(item);
        QCOMPARE(units.size(), 2);
        QCOMPARE(units.at(1).name, QStringLiteral("Strip"));
        QCOMPARE(units.at(1).rate, 10.0);
        auto* table = WidgetProbe::field<QTableWidget>(&w, "medTable");
        QCOMPARE(medColumn(table, 0), QStringList({QStringLiteral("Seclo")}));

        // The editor reopens on the stored values; saving unchanged keeps one pack option.
        QString seen;
        // An empty input types nothing, so this Save sends back only what the editor loaded
        // itself. The name it opened with is caught in seen.
        dialogs.answerDialog(typeInto({}, &seen));
        table->setCurrentCell(0, 0);
        WidgetProbe::button(medTab(w, 2), QStringLiteral("Edit"))->click();
        QCOMPARE(seen, QStringLiteral("Seclo"));
        QCOMPARE(dialogs.requests(Dialogs::Kind::Exec).last().title, QStringLiteral("Edit Medicine"));
        // Still one pack option after the second Save: the tablet and strip pair was reused.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM medicine_unit_package_options WHERE item_id=%1").arg(item)),
                 1);
        // Edit has to update the existing row; a second item here would mean that it added one.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM items")), 1);
    }

    // The unit rules: what is stored for each choice, and what is refused.
    void unitChoices_data()
    {
        // The rows use codes instead of unit ids, because QtTest calls this function before
        // init(), when the ids for the coming rows are not known yet.
        QTest::addColumn<bool>("primary");
        QTest::addColumn<int>("secondary"); // 0 none, 1 strip, 2 the primary unit again
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("status"); // empty: refused
        QTest::addColumn<int>("packOptions");
        QTest::newRow("no units") << false << 0 << 0.0 << "Unknown" << 0;
        // A rate without a secondary unit has nothing to convert: 5 is typed, and still no pack
        // option is expected.
        QTest::newRow("primary only") << true << 0 << 5.0 << "Manual Verified" << 0;
        // A strip whose rate is 0 is kept as a suggestion only: the mapping remembers it, but the
        // item gets no secondary unit and no pack option.
        QTest::newRow("strip without rate") << true << 1 << 0.0 << "Suggested" << 0;
        QTest::newRow("strip of 12") << true << 1 << 12.0 << "Manual Verified" << 1;
        // Both refused rows carry a usable rate of 10, so the refusal can only come from the
        // choice of units.
        QTest::newRow("secondary without primary") << false << 1 << 10.0 << "" << 0;
        QTest::newRow("same unit twice") << true << 2 << 10.0 << "" << 0;
    }
    void unitChoices()
    {
        QFETCH(bool, primary);
        QFETCH(int, secondary);
        QFETCH(double, rate);
        QFETCH(QString, status);
        QFETCH(int, packOptions);
        PharmacyWidget w;
        Dialogs::ScriptedHandler dialogs;
        MedicineInput in{QStringLiteral("Ace")};
        // An explicit 0, not the default -1, so the combo is set in every row instead of being
        // left as the editor shows it.
        in.primary = primary ? m_tab : 0;
        // Turns the code of the data row into an id: 0 stays 0, 1 becomes the strip, and 2 repeats
        // the tablet that is also the primary unit.
        in.secondary = secondary == 0 ? 0 : secondary == 1 ? m_strip : m_tab;
        in.rate = rate;
        // The three answers cover the refused path: Save, OK on the warning, then closing the
        // editor that is still open. In an accepted row the first one is enough.
        dialogs.answerDialog(typeInto(in));
        dialogs.answerButton(QMessageBox::Ok);
        dialogs.answerDialog(int(QDialog::Rejected));
        w.showTab(QStringLiteral("medicines"));
        WidgetProbe::button(medTab(w, 2), QStringLiteral("+ New Medicine"))->click();
        const QVariant item = scalar(QStringLiteral("SELECT id FROM items WHERE name='Ace'"));
        // Rows that expect a refusal end here; the checks below need a stored medicine.
        if (status.isEmpty()) {
            QCOMPARE(dialogs.requests(Dialogs::Kind::Warning).first().text,
                     QStringLiteral("Choose different primary and secondary units."));
            QVERIFY(!item.isValid() || item.isNull());
            return;
        }
        QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 0);
        QCOMPARE(scalar(QStringLiteral("SELECT status FROM medicine_unit_mappings WHERE item_id=?"), {item}).toString(),
                 status);
        // The suggested unit is stored whenever the strip was chosen, with or without a rate.
        QCOMPARE(scalar(QStringLiteral("SELECT suggested_secondary_unit_id FROM medicine_unit_mappings WHERE item_id=?"),
                        {item})
                     .toInt(),
                 secondary == 1 ? m_strip : 0);
        // The item itself gets the strip only together with a usable rate. "Strip without rate"
        // thus expects the strip in the check above and 0 here, while "strip of 12" expects the
        // strip in both.
        QCOMPARE(scalar(QStringLiteral("SELECT secondary_unit_id FROM items WHERE id=?"), {item}).toInt(),
                 packOptions > 0 ? m_strip : 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM medicine_unit_package_options WHERE item_id=%1")
                           .arg(item.toInt())),
                 packOptions);
    }

    // A refused Save keeps the editor open with everything typed; nothing of the refused
    // attempt stays, not even the generic name it would have added.
    void refusedSaveKeepsTheInput()
    {
        PharmacyWidget w;
        Dialogs::ScriptedHandler dialogs;
        MedicineInput bad{QStringLiteral("Fexo")};
        bad.primary = m_tab;
        // The only bad value. The unit and the generic are acceptable, so the refusal has to be
        // about this field.
        bad.stripsPerBox = 0;
        bad.generic = QStringLiteral("Fexofenadine");
        dialogs.answerDialog(typeInto(bad));
        dialogs.answerButton(QMessageBox::Ok);
        QString seen;
        double seenStrips = -1;
        int genericsMeanwhile = -1;
        // Answers the second opening, after the refusal. It captures by reference, which works
        // because the locals outlive the click that runs it. It corrects just the strips, so
        // everything else that gets saved is what the editor kept.
        dialogs.answerDialog([&](QDialog* d) {
            seen = WidgetProbe::field<QLineEdit>(d, "med_name")->text();
            auto* strips = WidgetProbe::field<QDoubleSpinBox>(d, "med_strips_per_box");
            seenStrips = strips->value();
            // Counted between the refusal and the second Save. Afterwards it would be too late to
            // tell, since the successful Save adds the same name itself.
            genericsMeanwhile = count(QStringLiteral("SELECT COUNT(*) FROM medicine_generics WHERE name='Fexofenadine'"));
            strips->setValue(2);
            return int(QDialog::Accepted);
        });
        WidgetProbe::button(medTab(w, 2), QStringLiteral("+ New Medicine"))->click();
        QCOMPARE(dialogs.requests(Dialogs::Kind::Warning).first().text,
                 QStringLiteral("Pack conversion (strips per box / units per strip) must be positive"));
        QCOMPARE(dialogs.requests(Dialogs::Kind::Warning).first().title, QStringLiteral("Pharmacy"));
        QCOMPARE(seen, QStringLiteral("Fexo"));
        QCOMPARE(seenStrips, 0.0);
        QCOMPARE(genericsMeanwhile, 0);
        // Two openings in all: the refused one and the corrected one.
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 2);
        QCOMPARE(num(QStringLiteral("SELECT md.strips_per_box FROM medicine_details md JOIN items i ON i.id=md.item_id "
                                    "WHERE i.name='Fexo'")),
                 2.0);
        // The second Save adds the generic exactly once.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM medicine_generics WHERE name='Fexofenadine'")), 1);
    }

    // The primary unit is fixed once stock was recorded under it; MRP enforcement holds.
    void primaryUnitLockedByStock()
    {
        MedicineFacts napa{QStringLiteral("Napa")};
        napa.unit = m_tab;
        const int item = addPharmacyMedicine(napa);
        QVERIFY(stockPharmacyBatch(item, m_shop.store, QStringLiteral("N-1"), 10) > 0);
        PharmacyWidget w;
        w.showTab(QStringLiteral("medicines"));
        Dialogs::ScriptedHandler dialogs;
        // Only the unit is filled in; the null name and the negative figures leave the other
        // fields as loaded.
        MedicineInput in;
        in.primary = m_strip;
        dialogs.answerDialog(typeInto(in));
        dialogs.answerButton(QMessageBox::Ok);
        MedicineInput pricey;
        // The editor is still open with the strip chosen in the refused attempt. The unit has to
        // go back to the tablet first, or the stock rule would refuse again before the price is
        // looked at.
        pricey.primary = m_tab;
        // A sale price of 7 over an MRP of 6 breaks the price rule by itself.
        pricey.mrp = 6;
        pricey.salePrice = 7;
        dialogs.answerDialog(typeInto(pricey));
        dialogs.answerButton(QMessageBox::Ok);
        dialogs.answerDialog(int(QDialog::Rejected));
        auto* table = WidgetProbe::field<QTableWidget>(&w, "medTable");
        // Emits the signal a double click on the first row would send, so the window need not be
        // shown.
        emit table->cellDoubleClicked(0, 3);
        const QList<Dialogs::Request> warnings = dialogs.requests(Dialogs::Kind::Warning);
        // One warning for each refused Save, in the order of the attempts.
        QCOMPARE(warnings.size(), 2);
        QCOMPARE(warnings.at(0).text, QStringLiteral("The primary unit cannot be changed after stock has been recorded. "
                                                     "Correct the existing unit with a verified conversion instead."));
        QCOMPARE(warnings.at(1).text, QStringLiteral("Sale price cannot exceed MRP"));
        QCOMPARE(scalar(QStringLiteral("SELECT unit_id FROM items WHERE id=?"), {item}).toInt(), m_tab);
        // The price is still the one the fixture gave the medicine, since this test sets none of
        // its own; the 7 was never stored.
        QCOMPARE(num(QStringLiteral("SELECT sale_price FROM items WHERE id=?"), {item}), 5.0);
    }

    // Writes check the employee's right first: a cashier may look, not change.
    void writesNeedTheRight()
    {
        MedicineFacts napa{QStringLiteral("Napa")};
        napa.unit = m_tab;
        const int item = addPharmacyMedicine(napa);
        PharmacyWidget w;
        w.showTab(QStringLiteral("medicines"));
        // The role changes after the page was opened, so the refusals below have to come from a
        // check made at the moment of writing.
        RoleManager::instance().setCurrentEmployee(QStringLiteral("u-1"), QStringLiteral("cashier"), m_shop.branch);
        // Confirms the premise: with this right the rest of the test would prove nothing.
        QVERIFY(!canDo(QStringLiteral("inventory"), QStringLiteral("edit")));
        Dialogs::ScriptedHandler dialogs;
        // The editor still opens for the cashier. Its Save is refused, the message is confirmed,
        // and the last answer closes the editor.
        dialogs.answerDialog(typeInto({QStringLiteral("Napa Plus")}));
        dialogs.answerButton(QMessageBox::Ok);
        dialogs.answerDialog(int(QDialog::Rejected));
        auto* table = WidgetProbe::field<QTableWidget>(&w, "medTable");
        emit table->cellDoubleClicked(0, 0);
        table->setCurrentCell(0, 0);
        // The second kind of write, made from the list without the editor, has to be refused in
        // the same way; hence two warnings.
        WidgetProbe::button(medTab(w, 2), QStringLiteral("Activate / Deactivate"))->click();
        const QList<Dialogs::Request> warnings = dialogs.requests(Dialogs::Kind::Warning);
        QCOMPARE(warnings.size(), 2);
        for (const Dialogs::Request& r : warnings)
            QCOMPARE(r.title, QStringLiteral("Permission denied"));
        QCOMPARE(scalar(QStringLiteral("SELECT name FROM items WHERE id=?"), {item}).toString(), QStringLiteral("Napa"));
        QCOMPARE(scalar(QStringLiteral("SELECT is_active FROM items WHERE id=?"), {item}).toInt(), 1);
    }

    // The catalogue unit detection runs only in a Pharmacy business, and only once the user
    // says yes: a Hybrid shop is told why, a No starts nothing.
    void unitDetectionAsksFirst()
    {
        PharmacyWidget w;
        QVERIFY(Pharmacy::setSettingValue(db(), QStringLiteral("business_mode"), QStringLiteral("Hybrid")));
        Dialogs::ScriptedHandler dialogs;
        WidgetProbe::button(medTab(w, 2), QStringLiteral("Auto-detect Catalog Units"))->click();
        // A single request means that the notice came alone, with no question before or after it.
        QCOMPARE(dialogs.requests().size(), 1);
        QCOMPARE(dialogs.last().title, QStringLiteral("Unit detection"));
        QCOMPARE(dialogs.last().text, QStringLiteral("Remote catalog detection is available in Pharmacy-only mode."));

        // The same tab is used again after the switch, so the mode has to be looked up at each
        // click and not once when the tab is made.
        QVERIFY(Pharmacy::setSettingValue(db(), QStringLiteral("business_mode"), QStringLiteral("Pharmacy")));
        // Drops what was recorded so far, so that the count below starts from zero.
        dialogs.clear();
        dialogs.answerButton(QMessageBox::No);
        WidgetProbe::button(medTab(w, 2), QStringLiteral("Auto-detect Catalog Units"))->click();
        QCOMPARE(dialogs.requests().size(), 1);
        QCOMPARE(dialogs.last().kind, Dialogs::Kind::Question);
        QCOMPARE(dialogs.last().title, QStringLiteral("Auto-detect medicine units"));
        // With No as the default button, a hasty Enter does not start the detection.
        QCOMPARE(dialogs.last().defaultButton, QMessageBox::No);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM medicine_catalog_unit_suggestions")), 0);

        // A cashier is refused before the question.
        RoleManager::instance().setCurrentEmployee(QStringLiteral("u-1"), QStringLiteral("cashier"), m_shop.branch);
        dialogs.clear();
        // The business mode is still Pharmacy here, so only the missing right can stop the click.
        WidgetProbe::button(medTab(w, 2), QStringLiteral("Auto-detect Catalog Units"))->click();
        QCOMPARE(dialogs.requests().size(), 1);
        QCOMPARE(dialogs.last().title, QStringLiteral("Permission denied"));
    }

    // The Masters tab: five lists read when shown; an entry switches off and on again, and
    // one no medicine uses is deleted while a used one is refused.
    void mastersToggleAndDelete()
    {
        Pharmacy::Masters masters(db());
        const int used = masters.ensure(Pharmacy::Generic, QStringLiteral("Paracetamol"));
        const int spare = masters.ensure(Pharmacy::Generic, QStringLiteral("Zinc"));
        MedicineFacts napa{QStringLiteral("Napa")};
        const int item = addPharmacyMedicine(napa);
        // Linked directly in the table. This gives Paracetamol exactly one user, the number quoted
        // in the refusal below, and leaves Zinc with none.
        QVERIFY(exec(QStringLiteral("UPDATE medicine_details SET generic_id=? WHERE item_id=?"), {used, item}));
        PharmacyWidget w;
        auto* inner = WidgetProbe::field<QTabWidget>(medTab(w, 3), "pharmacyMasterTabs");
        QStringList titles;
        for (int i = 0; i < inner->count(); ++i)
            titles << inner->tabText(i);
        QCOMPARE(titles, QStringList({"Generic", "Manufacturer", "Dosage Form", "Medicine Category", "Drug Group"}));
        // The lists of the inner tabs share one object name, so the search has to start from the
        // page wanted, not from the tab widget.
        auto* list = inner->widget(0)->findChild<QTableWidget*>(QStringLiteral("pharmacyMasterList"));
        QCOMPARE(list->rowCount(), 0); // nothing read before the tab is shown
        w.showTab(QStringLiteral("masters"));
        QCOMPARE(list->rowCount(), 2);
        // Finds the row by the name in column 1, or gives -1. It is asked again for each step,
        // because a change may reload the list and move its rows.
        const auto rowOf = [list](const QString& name) {
            for (int r = 0; r < list->rowCount(); ++r) {
                if (list->item(r, 1)->text() == name)
                    return r;
            }
            return -1;
        };
        Dialogs::ScriptedHandler dialogs;
        QWidget* page = inner->widget(0);
        list->setCurrentCell(rowOf(QStringLiteral("Zinc")), 1);
        WidgetProbe::button(page, QStringLiteral("Activate / Deactivate"))->click();
        QCOMPARE(list->item(rowOf(QStringLiteral("Zinc")), 3)->text(), QStringLiteral("Inactive"));
        // Made current again, as the click before may have rebuilt the rows.
        list->setCurrentCell(rowOf(QStringLiteral("Zinc")), 1);
        WidgetProbe::button(page, QStringLiteral("Activate / Deactivate"))->click();
        QCOMPARE(list->item(rowOf(QStringLiteral("Zinc")), 3)->text(), QStringLiteral("Active"));

        list->setCurrentCell(rowOf(QStringLiteral("Paracetamol")), 1);
        WidgetProbe::button(page, QStringLiteral("Delete"))->click();
        QCOMPARE(dialogs.last().title, QStringLiteral("Pharmacy"));
        QCOMPARE(dialogs.last().text, QStringLiteral("Used by 1 medicine(s). Deactivate it instead of deleting"));
        list->setCurrentCell(rowOf(QStringLiteral("Zinc")), 1);
        WidgetProbe::button(page, QStringLiteral("Delete"))->click();
        // The handler has been recording since before the first click, so neither delete asked for
        // a confirmation.
        QCOMPARE(dialogs.count(Dialogs::Kind::Question), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM medicine_generics WHERE id=%1").arg(spare)), 0);
        QCOMPARE(list->rowCount(), 1);

        // Another list is read when its inner tab comes into view.
        auto* forms = inner->widget(2)->findChild<QTableWidget*>(QStringLiteral("pharmacyMasterList"));
        QVERIFY(masters.ensure(Pharmacy::DosageForm, QStringLiteral("Lozenge")) > 0);
        // Adding an entry does not fill the list either; its page has not been in view so far.
        QCOMPARE(forms->rowCount(), 0);
        inner->setCurrentIndex(2);
        // Compared with the table's own count, so the check holds whatever other dosage forms are
        // present.
        QCOMPARE(forms->rowCount(), count(QStringLiteral("SELECT COUNT(*) FROM medicine_dosage_forms")));
        QVERIFY(!forms->findItems(QStringLiteral("Lozenge"), Qt::MatchExactly).isEmpty());
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
    PharmacyShop m_shop;
    // Ids of the two units, set again by init() for each test.
    int m_tab = 0;
    int m_strip = 0;
};

ORVANE_TEST_MAIN(TstPharmacyMedicinesTab)
#include "tst_pharmacymedicinestab.moc"
