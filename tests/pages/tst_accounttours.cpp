// The Accounts page's first-use tour step: the coach on "+ Add" handing over to the coach
// over the Add Account dialog, where the user creates a real account.

#include "data/accountsfixture.h"
#include "pages/accounts/accountwidget.h"
#include "support/testmain.h"
#include "ui/guidecoach.h"
#include "ui/scripteddialogs.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace {

QPushButton* tourAddButton(AccountWidget& page)
{
    for (QPushButton* b : page.findChildren<QPushButton*>(QStringLiteral("btnPrimary"))) {
        if (!b->property("typesAdd").toBool() && b->text() == QLatin1String("+ Add"))
            return b;
    }
    return nullptr;
}

QString coachTitle(GuideCoach* coach)
{
    return coach->bubble()->findChild<QLabel*>(QStringLiteral("coachTitle"))->text();
}

QPushButton* coachButton(GuideCoach* coach, const char* name)
{
    return coach->bubble()->findChild<QPushButton*>(QLatin1String(name));
}

// The coach a host carries that is still running; null when none.
GuideCoach* runningCoach(QObject* host)
{
    for (GuideCoach* c : host->findChildren<GuideCoach*>(Qt::FindDirectChildrenOnly)) {
        if (!c->isDone())
            return c;
    }
    return nullptr;
}

// Presses the page's "+ Add" once its own tour is on screen (the tour waits in a loop of
// its own), after noting the page coach's step count and title.
void pressAddWhenTheTourRuns(AccountWidget& page, int* pageSteps, QString* pageTitle)
{
    auto* poll = new QTimer(&page);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, &page, [poll, &page, pageSteps, pageTitle] {
        GuideCoach* coach = runningCoach(&page);
        if (!coach)
            return;
        poll->stop();
        poll->deleteLater();
        *pageSteps = coach->stepCount();
        *pageTitle = coachTitle(coach);
        // The user must press the real button: the bubble offers no Next.
        QVERIFY(!coachButton(coach, "coachNext")->isVisible());
        tourAddButton(page)->click();
    });
    poll->start();
}

} // namespace

class TstAccountTours : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(AccountsFixture::setUp()); }
    void cleanupTestCase() { AccountsFixture::tearDown(); }
    void init()
    {
        QVERIFY(AccountsFixture::reset());
        GuideTour::begin();
    }
    void cleanup() { GuideTour::end(); }

    // One step on "+ Add"; the dialog's seven steps in form order, the last without Next;
    // Save with an empty name keeps the dialog open on its last step, a named save creates
    // the account and ends the tour as completed.
    void createAccountTour()
    {
        AccountWidget page;
        page.resize(1280, 720);
        page.show();
        Dialogs::ScriptedHandler dialogs;
        QStringList titles;
        bool lastHasNext = true;
        bool keptOpenOnBlankName = false;
        int stepAfterBlankSave = -1;
        dialogs.answerDialog([&](QDialog* form) {
            if (form->windowTitle() != QLatin1String("Add Account"))
                return int(QDialog::Rejected);
            form->show();
            QTest::qWaitFor([form] { return runningCoach(form) != nullptr; }, 60000);
            GuideCoach* coach = runningCoach(form);
            if (!coach)
                return int(QDialog::Rejected);
            for (int i = 0; i < coach->stepCount(); ++i) {
                titles << coachTitle(coach).section(QLatin1Char('\n'), 0, 0);
                if (i + 1 < coach->stepCount())
                    coachButton(coach, "coachNext")->click();
            }
            lastHasNext = coachButton(coach, "coachNext")->isVisible();
            QPushButton* save = nullptr;
            for (QPushButton* b : form->findChildren<QPushButton*>()) {
                if (b->text().contains(QLatin1String("Save")))
                    save = b;
            }
            save->click();
            keptOpenOnBlankName = form->isVisible() && form->result() != QDialog::Accepted;
            stepAfterBlankSave = coach->currentIndex();
            form->findChild<QLineEdit*>(QStringLiteral("accountName"))->setText(QStringLiteral("Cash in Hand"));
            save->click();
            return form->result();
        });
        int pageSteps = 0;
        QString pageTitle;
        pressAddWhenTheTourRuns(page, &pageSteps, &pageTitle);
        page.runCreateAccountGuide();

        QCOMPARE(pageSteps, 1);
        QCOMPARE(pageTitle, QStringLiteral("Step 4: Create an account"));
        QCOMPARE(titles, (QStringList{QStringLiteral("Name *"), QStringLiteral("Account Type *"),
                                      QStringLiteral("Sub Type"), QStringLiteral("Account Number"),
                                      QStringLiteral("Note"), QStringLiteral("Opening Balance"),
                                      QStringLiteral("Save the account")}));
        QVERIFY(!lastHasNext);
        QVERIFY(keptOpenOnBlankName);
        QCOMPARE(stepAfterBlankSave, 6);
        QVERIFY(!GuideTour::aborted());
        QCOMPARE(AccountsFixture::scalar(QStringLiteral("SELECT COUNT(*) FROM accounts WHERE name='Cash in Hand'")).toInt(), 1);
        QVERIFY(!runningCoach(&page));
    }

    // Skip in the dialog coach leaves the dialog open and marks the chain aborted.
    void skipLeavesTheDialogOpen()
    {
        AccountWidget page;
        page.show();
        Dialogs::ScriptedHandler dialogs;
        bool openAfterSkip = false;
        dialogs.answerDialog([&](QDialog* form) {
            form->show();
            QTest::qWaitFor([form] { return runningCoach(form) != nullptr; }, 60000);
            if (GuideCoach* coach = runningCoach(form))
                coachButton(coach, "coachSkip")->click();
            openAfterSkip = form->isVisible();
            form->reject();
            return int(QDialog::Rejected);
        });
        int pageSteps = 0;
        QString pageTitle;
        pressAddWhenTheTourRuns(page, &pageSteps, &pageTitle);
        page.runCreateAccountGuide();
        QVERIFY(openAfterSkip);
        QVERIFY(GuideTour::aborted());
        QCOMPARE(AccountsFixture::scalar(QStringLiteral("SELECT COUNT(*) FROM accounts")).toInt(), 0);
    }
};

ORVANE_TEST_MAIN(TstAccountTours)
#include "tst_accounttours.moc"
