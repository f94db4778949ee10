// The products page's first-use tours: the add-product step handing over to the coach over
// the product form (its steps following the business mode), and the product list tour
// handing over to the coach over the stock-in dialog.

#include "../items/itemfixture.h"
#include "support/eventwait.h"
#include "support/testmain.h"

#include "auth/rolemanager.h"
#include "data/settings/businessmode.h"
#include "pages/inventory/itemwidget.h"
#include "pharmacy/pharmacyservice.h"
#include "ui/guidecoach.h"
#include "ui/scripteddialogs.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

using namespace ItemFixture;

namespace {

// Waits for the coach the dialog gets, then walks it and returns the first line of each
// step's title; empty when no coach started.
QStringList walk(const std::function<GuideCoach*()>& coachOf)
{
    QStringList titles;
    // The wait keeps processing events, so the coach can start while this function blocks. Its
    // result is not used; the pointer is asked for again below, which covers both the timeout and
    // the success case.
    QTest::qWaitFor([&coachOf] { return coachOf() != nullptr; }, 60000);
    GuideCoach* coach = coachOf();
    if (!coach)
        return titles;
    for (int i = 0; i < coach->stepCount(); ++i) {
        // Only the text before the first line break is kept, so any further lines in the title
        // label play no part in the comparisons.
        titles << coach->bubble()->findChild<QLabel*>(QStringLiteral("coachTitle"))->text().section(QLatin1Char('\n'), 0, 0);
        // Next is pressed between steps but not on the last one: five steps give five titles and
        // four clicks, and the coach is left standing on its last step.
        if (i + 1 < coach->stepCount())
            coach->bubble()->findChild<QPushButton*>(QStringLiteral("coachNext"))->click();
    }
    return titles;
}

// Runs `action` once the page's own tour has started (the page runs its tour in a loop of
// its own, so the test acts from a timer): the step the tour waits for happens inside it.
void onceThePageTourRuns(ItemWidget& page, const std::function<void()>& action)
{
    // As a child of the page, the timer is destroyed with it if the tour never starts, so it
    // cannot fire on a page that is gone.
    auto* poll = new QTimer(&page);
    poll->setInterval(10);
    // The action is captured by value because this function returns before the timer first fires.
    // The page is captured by reference and must outlive the timer, which the parent link ensures.
    QObject::connect(poll, &QTimer::timeout, &page, [poll, &page, action] {
        if (!page.pageCoach())
            return;
        // The timer is stopped before the action runs. The action may open a dialog that processes
        // events for a long time, and a running timer would then start the action again on top of
        // itself. Deletion is deferred because this code runs inside the timer's own signal.
        poll->stop();
        poll->deleteLater();
        action();
    });
    poll->start();
}

// The first four titles of each mode's expected list, in walking order. The data function appends
// the steps that differ.
const QStringList kCommonHead = {QStringLiteral("Add New Product"), QStringLiteral("Product Name *"),
                                 QStringLiteral("SKU / Barcode *"), QStringLiteral("Category")};

} // namespace

// Each guided test follows one order: queue the script that answers the dialog, start the polling
// timer, then call the page's guide. The guide call blocks until the tour is over, so anything
// that should happen during the tour must be set up before it. What the script and the timer
// recorded is compared after it returns.
class TstProductTours : public QObject
{
    Q_OBJECT

    Session m_session;

private slots:
    // Runs once for the class. The session is shared by the tests, so init() resets it before each
    // of them.
    void initTestCase()
    {
        QVERIFY(m_session.open());
        QVERIFY(Pharmacy::PharmacyService::instance().initialize());
    }
    void init()
    {
        resetAsAdmin(m_session);
        exec(QStringLiteral("INSERT INTO units (name, short_name) VALUES ('Piece','pc')"));
        // The tour state is global, so it is opened for each test and closed in cleanup(), which
        // Qt Test also calls after a failed check. A tour left open by one test therefore does not
        // reach the next.
        GuideTour::begin();
    }
    void cleanup() { GuideTour::end(); }

    // The form coach's steps by business mode: the medicine steps (the batch step, the
    // medicine section and its eight fields) only in Pharmacy and Hybrid.
    void formCoachFollowsTheMode_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("titles");
        // The common end of the Pharmacy and Hybrid lists. Product Availability sits inside it,
        // after the section heading, whereas in General it follows Warranty directly.
        const QStringList medicine = {QStringLiteral("Medicine details"), QStringLiteral("Product Availability"),
                                      QStringLiteral("Generic Name"), QStringLiteral("Manufacturer"),
                                      QStringLiteral("Dosage Form"), QStringLiteral("Strength"), QStringLiteral("MRP"),
                                      QStringLiteral("Prescription Required"), QStringLiteral("Antibiotic"),
                                      QStringLiteral("Controlled Medicine"), QStringLiteral("Save the product")};
        // 19 steps: the four common ones and fifteen more, without the batch step or the medicine
        // section.
        QTest::newRow("General") << "General"
                                 << kCommonHead
                                        + QStringList{QStringLiteral("Model / Part Number"), QStringLiteral("Purchase Price *"),
                                                      QStringLiteral("Sale Price *"), QStringLiteral("Wholesale Price"),
                                                      QStringLiteral("Storage Location"),
                                                      QStringLiteral("Opening Stock Quantity"),
                                                      QStringLiteral("Low Stock Alert Level"),
                                                      QStringLiteral("Track Serial Numbers"),
                                                      QStringLiteral("Product Description"),
                                                      QStringLiteral("Product Image"), QStringLiteral("Brand"),
                                                      QStringLiteral("Unit"), QStringLiteral("Warranty"),
                                                      QStringLiteral("Product Availability"),
                                                      QStringLiteral("Save the product")};
        // 26 steps: four common, eleven here and eleven from the medicine list. Model, serial
        // numbers and warranty are absent in this mode.
        QTest::newRow("Pharmacy") << "Pharmacy"
                                  << kCommonHead
                                         + QStringList{QStringLiteral("Purchase Price *"), QStringLiteral("Sale Price *"),
                                                       QStringLiteral("Wholesale Price"),
                                                       QStringLiteral("Storage Location"),
                                                       QStringLiteral("Opening Stock Quantity"),
                                                       QStringLiteral("Opening Batch Details"),
                                                       QStringLiteral("Low Stock Alert Level"),
                                                       QStringLiteral("Product Description"),
                                                       QStringLiteral("Product Image"), QStringLiteral("Brand"),
                                                       QStringLiteral("Unit")}
                                         + medicine;
        // 29 steps, the union of the other two: General's 19 plus the batch step, the medicine
        // heading and its eight fields.
        QTest::newRow("Hybrid") << "Hybrid"
                                << kCommonHead
                                       + QStringList{QStringLiteral("Model / Part Number"), QStringLiteral("Purchase Price *"),
                                                     QStringLiteral("Sale Price *"), QStringLiteral("Wholesale Price"),
                                                     QStringLiteral("Storage Location"),
                                                     QStringLiteral("Opening Stock Quantity"),
                                                     QStringLiteral("Opening Batch Details"),
                                                     QStringLiteral("Low Stock Alert Level"),
                                                     QStringLiteral("Track Serial Numbers"),
                                                     QStringLiteral("Product Description"),
                                                     QStringLiteral("Product Image"), QStringLiteral("Brand"),
                                                     QStringLiteral("Unit"), QStringLiteral("Warranty")}
                                       + medicine;
    }
    void formCoachFollowsTheMode()
    {
        QFETCH(QString, mode);
        QFETCH(QStringList, titles);
        // The mode is stored before the page is built, so the page and the form it opens both find
        // it already in place.
        QVERIFY(Pharmacy::setSettingValue(DatabaseManager::instance().database(), QStringLiteral("business_mode"), mode));
        ItemWidget page;
        page.show();
        Dialogs::ScriptedHandler dialogs;
        QStringList walked;
        int pageSteps = 0;
        // The script plays the user while the page's guide is still waiting. It shows the form
        // itself, walks the coach that appears over it, and then rejects the form. The locals it
        // captures by reference stay valid because the guide returns before this test does.
        dialogs.answerDialog([&](QDialog* form) {
            form->show();
            walked = walk([&page] { return page.productFormCoach(); });
            form->reject();
            return int(QDialog::Rejected);
        });
        onceThePageTourRuns(page, [&page, &pageSteps] {
            // The count is taken before the click, while the page's own coach is on its step. It
            // would stay 0 if the tour never started, and the comparison with 1 would fail.
            pageSteps = page.pageCoach()->stepCount();
            page.findChild<QPushButton*>(QStringLiteral("btnAddProduct"))->click();
        });
        // A cancelled form ends the tour without a saved product, though nothing was skipped.
        QVERIFY(!page.runAddProductGuide());
        // The guide returns false both here and after a skip, so this flag is what tells a
        // cancelled form from a skipped tour.
        QVERIFY(!GuideTour::aborted());
        QCOMPARE(pageSteps, 1);
        // The whole lists are compared, so a missing, extra or reordered step fails the row.
        QCOMPARE(walked, titles);
    }

    // Skip in the form coach leaves the form open; a product saved there still ends the
    // tour as skipped.
    void skipThenSave()
    {
        ItemWidget page;
        page.show();
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog([&](QDialog* form) {
            form->show();
            QTest::qWaitFor([&page] { return page.productFormCoach() != nullptr; }, 60000);
            // Without a coach nothing is skipped, and the test fails at the aborted() check below
            // instead of on a null pointer here.
            if (GuideCoach* coach = page.productFormCoach())
                coach->bubble()->findChild<QPushButton*>(QStringLiteral("coachSkip"))->click();
            form->findChild<QLineEdit*>(QStringLiteral("editName"))->setText(QStringLiteral("Lamp"));
            form->findChild<QCheckBox*>(QStringLiteral("chkSerial"))->setChecked(false);
            form->findChild<QPushButton*>(QStringLiteral("btnSave"))->click();
            // The form's own result, set by the save just clicked, is passed back as the dialog's
            // answer, so the page sees a real acceptance or refusal.
            return form->result();
        });
        onceThePageTourRuns(page, [&page] { page.findChild<QPushButton*>(QStringLiteral("btnAddProduct"))->click(); });
        QVERIFY(!page.runAddProductGuide());
        QVERIFY(GuideTour::aborted());
        // The row proves that the false result above comes from the skip and not from a save that
        // failed.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM items WHERE name='Lamp'")), 1);
    }

    // The stock-in coach: five steps, six when the product tracks serials; the list tour
    // before it has three.
    void stockCoach_data()
    {
        QTest::addColumn<bool>("serial");
        QTest::addColumn<int>("steps");
        QTest::newRow("no serials") << false << 5;
        QTest::newRow("serials") << true << 6;
    }
    void stockCoach()
    {
        QFETCH(bool, serial);
        QFETCH(int, steps);
        QVariantMap p = product(QStringLiteral("Cable"), QStringLiteral("C-1"));
        // Replaces or adds the one product setting that the two data rows differ in.
        p.insert(QStringLiteral("track_serial"), serial ? 1 : 0);
        const int id = DatabaseManager::instance().addItem(p);
        QVERIFY(id > 0);
        ItemWidget page;
        page.show();
        Dialogs::ScriptedHandler dialogs;
        QStringList walked;
        int listSteps = 0;
        dialogs.answerDialog([&](QDialog* stockIn) {
            stockIn->show();
            walked = walk([&page] { return page.stockDialogCoach(); });
            stockIn->reject();
            return int(QDialog::Rejected);
        });
        onceThePageTourRuns(page, [&page, &listSteps, id] {
            listSteps = page.pageCoach()->stepCount();
            // The dialog is opened by product id, without going through a button in the list.
            page.stockInItem(id);
        });
        page.runProductListGuide();
        QCOMPARE(listSteps, 3);
        // The size is compared first because a failed comparison leaves the test, so first() and
        // last() below are not called on an empty list.
        QCOMPARE(walked.size(), steps);
        QCOMPARE(walked.first(), QStringLiteral("Quantity *"));
        QCOMPARE(walked.last(), QStringLiteral("Add Stock"));
        // Checked in both directions: the step must be there with serials and must be missing
        // without them.
        QCOMPARE(walked.contains(QStringLiteral("Serial numbers")), serial);
        QVERIFY(!GuideTour::aborted());
    }

    // Starting the form outside a tour starts no coach.
    void noCoachOutsideATour()
    {
        // init() has called GuideTour::begin() for this test as well. What is absent is a running
        // page guide, as the dialog is opened directly.
        ItemWidget page;
        page.show();
        Dialogs::ScriptedHandler dialogs;
        // Starts as true so that a script that never ran fails the last check instead of passing
        // it.
        bool coach = true;
        dialogs.answerDialog([&](QDialog* form) {
            form->show();
            // Past the moment a tour's form coach would start over the laid-out form.
            EventWait::pastTimers(600);
            coach = page.productFormCoach() != nullptr;
            return int(QDialog::Rejected);
        });
        QVERIFY(!page.openAddProductDialog());
        QVERIFY(!coach);
    }
};

ORVANE_TEST_MAIN(TstProductTours)
#include "tst_producttours.moc"
