// The coach-mark tour engine over a plain test window: which steps a tour keeps, where the
// bubble goes, the delayed advances, Skip and the chain flags, and what the dimming lets
// through to the page.

#include "support/eventwait.h"
#include "support/testenvironment.h"
#include "support/testmain.h"
#include "ui/guidecoach.h"
#include "ui/machinesettings.h"
#include "ui/phrasebook.h"

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {

// Finds a bubble button by object name. The result is null when there is no such button, and the
// callers use it unchecked.
QPushButton* bubbleButton(GuideCoach* coach, const char* name)
{
    return coach->bubble()->findChild<QPushButton*>(QLatin1String(name));
}

// A missing label gives an empty string, so the comparison fails with a message instead of
// crashing the test.
QString bubbleLabel(GuideCoach* coach, const char* name)
{
    const auto* label = coach->bubble()->findChild<QLabel*>(QLatin1String(name));
    return label ? label->text() : QString();
}

// Fills in only the target and texts; the tests set doneWhen, clickAdvance, showNext or nextLabel
// on the returned step when they need them.
CoachStep step(QWidget* target, const QString& title = QStringLiteral("Title"))
{
    CoachStep s;
    s.target = target;
    s.title = title;
    s.text = QStringLiteral("Body");
    return s;
}

// A shown top-level window of the given size with a child widget at `target`.
struct Host
{
    QWidget window;
    // Both buttons are children of window, which deletes them; any tour must be over before a test
    // uses them past the life of the Host.
    QPushButton* target = nullptr;
    QPushButton* other = nullptr;

    Host(QSize size, QRect targetGeometry)
    {
        window.resize(size);
        target = new QPushButton(QStringLiteral("Target"), &window);
        target->setGeometry(targetGeometry);
        other = new QPushButton(QStringLiteral("Other"), &window);
        // Keeps the second button in the bottom right corner, away from the targets the tests
        // place near the top left: an 800x600 host puts it at (740, 560).
        other->setGeometry(QRect(size.width() - 60, size.height() - 40, 50, 30));
        window.show();
    }
};

// Counts the paint events that reach the widget it is installed on as an event filter.
class PaintCounter : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // Returning false passes the event on, so the watched widget still paints normally.
        return false;
    }
};

} // namespace

// A bubble button moves the tour at once, while doneWhen and a clicked target move it after a
// delay. Checks of the first kind therefore compare directly, and those of the second use the QTRY
// macros or wait past the timers.
class TstGuideCoach : public QObject
{
    Q_OBJECT

private slots:
    // Resets the chain flags, which outlive a single test. The first end() closes a chain that a
    // failed test left open, begin() clears the aborted flag, which end() leaves as it is, and the
    // last end() leaves no chain active. The wait lets deferred deletions run.
    void cleanup()
    {
        GuideTour::end();
        GuideTour::begin();
        GuideTour::end();
        QTest::qWait(0);
    }

    // A tour text is in the language the machine is set to, never both stacked.
    void tourTextsFollowTheLanguage()
    {
        const TestEnvironment env;
        QCOMPARE(GuideTour::t("Next", "পরবর্তী"), QStringLiteral("Next"));
        QCOMPARE(Phrasebook::tourText("Skip guide"), QStringLiteral("Skip guide"));
        machineSettings().setValue(QStringLiteral("language"), QStringLiteral("bn"));
        QCOMPARE(GuideTour::t("Next", "পরবর্তী"), QStringLiteral("পরবর্তী"));
        QCOMPARE(Phrasebook::tourText("Skip guide"), QStringLiteral("গাইড বন্ধ করুন"));
        // A text without a Bengali line stays English rather than going blank.
        QCOMPARE(GuideTour::t("Next", ""), QStringLiteral("Next"));
        // The language is still Bangla here, so a text missing from the table comes back
        // unchanged.
        QCOMPARE(Phrasebook::tourText("no such tour text"), QStringLiteral("no such tour text"));
    }

    // The bubble's own captions say what the tour phrase table says, in the machine's
    // language.
    void captionsMatchTheTourTable_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << "en";
        QTest::newRow("Bangla") << "bn";
    }

    void captionsMatchTheTourTable()
    {
        QFETCH(QString, language);
        const TestEnvironment env;
        machineSettings().setValue(QStringLiteral("language"), language);
        Host host({600, 400}, {20, 20, 80, 30});
        GuideCoach* coach = GuideCoach::start(&host.window, {step(host.target), step(host.other)});
        // Gives the expected caption. For Bangla it asks the phrase table directly, so the bubble
        // is held against the table and not against its own wording.
        const auto shown = [&language](const char* english) {
            const QString en = QLatin1String(english);
            return language == QLatin1String("bn") ? Phrasebook::tourBengali(en) : en;
        };
        QCOMPARE(bubbleButton(coach, "coachSkip")->text(), shown("Skip guide"));
        QCOMPARE(bubbleButton(coach, "coachBack")->text(), shown("Back"));
        QCOMPARE(bubbleButton(coach, "coachNext")->text(), shown("Next"));
        // The tour has two steps, so one click reaches the last one and the same button changes
        // its caption.
        bubbleButton(coach, "coachNext")->click();
        QCOMPARE(bubbleButton(coach, "coachNext")->text(), shown("Done"));
        coach->finish(true);
    }

    // Nine buttons less two hidden ones leave seven steps, and the null target added later must
    // not make an eighth.
    void hiddenStepsLeaveTheCount()
    {
        QWidget host;
        host.resize(800, 600);
        auto* layout = new QVBoxLayout(&host);
        QList<QPushButton*> buttons;
        for (int i = 0; i < 9; ++i) {
            buttons << new QPushButton(QString::number(i), &host);
            layout->addWidget(buttons.last());
        }
        // These two are hidden explicitly and the host is shown before the steps are added, so no
        // other button counts as hidden merely because its parent is not yet on screen.
        buttons.at(2)->hide();
        buttons.at(6)->hide();
        host.show();

        QList<CoachStep> steps;
        for (int i = 0; i < 9; ++i)
            GuideCoach::add(steps, &host, buttons.at(i), QStringLiteral("Step %1").arg(i), QStringLiteral("a < b\nc"));
        // A null target is dropped by add() in the same way as a hidden one.
        GuideCoach::add(steps, &host, nullptr, QStringLiteral("none"), QString());
        QCOMPARE(steps.size(), 7);
        // A step's own label takes the place of the usual caption, here the one for the last step.
        steps.last().nextLabel = GuideTour::t("Finish", "শেষ করুন");

        // Without a host or without steps no tour starts and start() returns null. waitFor() must
        // accept that null, so callers can pass the result straight on.
        QVERIFY(!GuideCoach::start(nullptr, steps));
        QVERIFY(!GuideCoach::start(&host, {}));
        GuideCoach::waitFor(nullptr);

        GuideCoach* coach = GuideCoach::start(&host, steps);
        QVERIFY(coach);
        QSignalSpy finished(coach, &GuideCoach::finished);
        QCOMPARE(bubbleLabel(coach, "coachStep"), QStringLiteral("1 / 7"));
        QCOMPARE(bubbleLabel(coach, "coachTitle"), QStringLiteral("Step 0"));
        // Step texts are plain text: the angle bracket is escaped and the newline becomes a line
        // break, so a text cannot be read as markup by accident.
        QCOMPARE(bubbleLabel(coach, "coachText"), QStringLiteral("a &lt; b<br>c"));
        // The first step has nothing to go back to. isHidden() tells whether the button itself was
        // hidden, whatever the state of its parents.
        QVERIFY(bubbleButton(coach, "coachBack")->isHidden());
        QCOMPARE(bubbleButton(coach, "coachNext")->text(), GuideTour::t("Next", "পরবর্তী"));
        QCOMPARE(bubbleButton(coach, "coachSkip")->text(), GuideTour::t("Skip guide", "গাইড বন্ধ করুন"));
        // Without focus on click, pressing Next leaves the keyboard with the page.
        QCOMPARE(bubbleButton(coach, "coachNext")->focusPolicy(), Qt::NoFocus);

        // Indexes 2 and 6 are missing because those buttons were hidden. The counter numbers the
        // kept steps, so the third step reads "3 / 7" with the title "Step 3".
        const QStringList titles{"Step 0", "Step 1", "Step 3", "Step 4", "Step 5", "Step 7", "Step 8"};
        for (int i = 1; i < 7; ++i) {
            bubbleButton(coach, "coachNext")->click();
            QCOMPARE(bubbleLabel(coach, "coachStep"), QStringLiteral("%1 / 7").arg(i + 1));
            QCOMPARE(bubbleLabel(coach, "coachTitle"), titles.at(i));
            QVERIFY(!bubbleButton(coach, "coachBack")->isHidden());
        }
        QCOMPARE(bubbleButton(coach, "coachNext")->text(), GuideTour::t("Finish", "শেষ করুন"));
        // Back goes from step 7 to 6. Of the two Next clicks that follow, the first returns to
        // step 7 and the second ends the tour.
        bubbleButton(coach, "coachBack")->click();
        QCOMPARE(bubbleLabel(coach, "coachStep"), QStringLiteral("6 / 7"));
        bubbleButton(coach, "coachNext")->click();
        bubbleButton(coach, "coachNext")->click();
        QCOMPARE(finished.size(), 1);
        // The signal's argument is true for a completed tour and false for a skipped one.
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        QVERIFY(coach->isDone());
        QVERIFY(!GuideTour::aborted());
    }

    void lastStepReadsDone()
    {
        Host host({600, 400}, {20, 20, 80, 30});
        QList<CoachStep> steps{step(host.target), step(host.other)};
        steps[1].showNext = true;
        GuideCoach* coach = GuideCoach::start(&host.window, steps);
        bubbleButton(coach, "coachNext")->click();
        QCOMPARE(bubbleButton(coach, "coachNext")->text(), GuideTour::t("Done", "সম্পন্ন"));
        coach->finish(true);
        // finish() hides both widgets before it returns. The coach can still be asked for them
        // here because it is deleted later, from the event loop.
        QVERIFY(coach->bubble()->isHidden());
        QVERIFY(coach->overlay()->isHidden());

        QList<CoachStep> waiting{step(host.target)};
        // With no Next button, the user cannot click past the step; the test has to end the tour
        // itself.
        waiting[0].showNext = false;
        coach = GuideCoach::start(&host.window, waiting);
        QVERIFY(bubbleButton(coach, "coachNext")->isHidden());
        coach->finish(true);
    }

    // The expected points follow from the hole, which is the target grown by 5 on each side, with
    // a gap to the bubble and a margin of 10 to the host's edges. In the first row the hole is
    // centred near x 149, and 149 - 180 = -31 is pushed in to 10.
    void bubblePlacement_data()
    {
        QTest::addColumn<QSize>("hostSize");
        QTest::addColumn<QRect>("target");
        QTest::addColumn<bool>("hideTarget");
        QTest::addColumn<QPoint>("expected");

        // The bubble is 360 wide; the tests pin its height to 200.
        QTest::newRow("below, pushed in from the left edge") << QSize(800, 600) << QRect(100, 50, 100, 30) << false
                                                           << QPoint(10, 100);
        // The hole starts at y 495, and 495 - 16 - 200 = 279.
        QTest::newRow("above when no room below") << QSize(800, 600) << QRect(300, 500, 100, 30) << false
                                                  << QPoint(169, 279);
        // The right margin limits x to 800 - 360 - 10 = 430.
        QTest::newRow("below, pushed in from the right edge") << QSize(800, 600) << QRect(740, 50, 50, 30) << false
                                                            << QPoint(430, 100);
        // The bubble cannot fit between both margins, so the left one wins and it runs over the
        // right edge.
        QTest::newRow("host narrower than the bubble") << QSize(300, 600) << QRect(100, 50, 50, 30) << false
                                                       << QPoint(10, 100);
        // The bubble is centred on the height of the hole: its middle is at y 269, and 269 - 100 =
        // 169.
        QTest::newRow("right of a tall target") << QSize(800, 600) << QRect(50, 20, 100, 500) << false
                                                << QPoint(170, 169);
        // The hole starts at x 595, and 595 - 16 - 360 = 219.
        QTest::newRow("left of a tall target") << QSize(800, 600) << QRect(600, 20, 100, 500) << false
                                               << QPoint(219, 169);
        // No side has room for the bubble, so it goes to the bottom right corner over the target:
        // 800 - 360 - 10 = 430 and 600 - 200 - 10 = 390.
        QTest::newRow("corner beside a tall wide target") << QSize(800, 600) << QRect(200, 20, 450, 500) << false
                                                          << QPoint(430, 390);
        // Below would end near y 370 in a host 300 high, and above would start at a negative y, so
        // the side is tried next.
        QTest::newRow("right when neither below nor above fits") << QSize(800, 300) << QRect(100, 120, 100, 30)
                                                                 << false << QPoint(220, 34);
        // (800 - 360) / 2 = 220 and (600 - 200) / 2 = 200.
        QTest::newRow("centred when the target is hidden") << QSize(800, 600) << QRect(100, 50, 100, 30) << true
                                                           << QPoint(220, 200);
    }

    void bubblePlacement()
    {
        QFETCH(QSize, hostSize);
        QFETCH(QRect, target);
        QFETCH(bool, hideTarget);
        QFETCH(QPoint, expected);

        // Laid out at a different size first: the resize to the size under test must
        // re-place everything at the next refresh.
        Host host(hostSize + QSize(40, 40), target);
        GuideCoach* coach = GuideCoach::start(&host.window, {step(host.target)});
        // Without a fixed height the bubble would depend on fonts and text, and the expected
        // points would not hold on every machine.
        coach->bubble()->setFixedHeight(200);
        host.window.resize(hostSize);
        if (hideTarget)
            host.target->hide();
        // A hidden target leaves no hole. Otherwise a target at (100, 50) of size 100x30 gives a
        // hole at (95, 45) of size 110x40.
        const QRect hole = hideTarget ? QRect() : target.adjusted(-5, -5, 5, 5).intersected(QRect(QPoint(0, 0), hostSize));
        QTRY_COMPARE_WITH_TIMEOUT(coach->overlay()->geometry(), QRect(QPoint(0, 0), hostSize), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(coach->overlay()->hole(), hole, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(coach->bubble()->pos(), expected, 5000);
        QCOMPARE(coach->bubble()->size(), QSize(360, 200));
        coach->finish(true);
    }

    void doneWhenAdvancesOnce()
    {
        Host host({800, 600}, {20, 20, 80, 30});
        bool ready = true;
        QList<CoachStep> steps{step(host.target), step(host.other), step(host.target)};
        // The lambda holds ready by reference, so the variable must outlive the tour that polls
        // it.
        steps[0].doneWhen = [&ready] { return ready; };
        GuideCoach* coach = GuideCoach::start(&host.window, steps);
        // Shown, not yet moved on: the advance waits a moment so the user sees the step.
        QCOMPARE(coach->currentIndex(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(coach->currentIndex(), 1, 5000);

        // The condition is still true, yet the step must stay: if it fired again, Back would throw
        // the user forward at once.
        bubbleButton(coach, "coachBack")->click();
        QCOMPARE(coach->currentIndex(), 0);
        QVERIFY(EventWait::pastTimers(600)); // past several refreshes and the advance delay
        QCOMPARE(coach->currentIndex(), 0);
        coach->finish(true);

        // A test that turns true later moves the tour on when it does.
        ready = false;
        steps[0].doneWhen = [&ready] { return ready; };
        coach = GuideCoach::start(&host.window, steps);
        // Long enough for several refreshes to find the condition false and leave the step alone.
        QVERIFY(EventWait::pastTimers(400));
        QCOMPARE(coach->currentIndex(), 0);
        ready = true;
        QTRY_COMPARE_WITH_TIMEOUT(coach->currentIndex(), 1, 5000);
        coach->finish(true);
    }

    void clickAdvanceFiresOnce()
    {
        Host host({800, 600}, {20, 20, 80, 30});
        QList<CoachStep> steps{step(host.target), step(host.other), step(host.target), step(host.other)};
        steps[0].clickAdvance = true;
        GuideCoach* coach = GuideCoach::start(&host.window, steps);

        host.target->click();
        // The click only starts the delay; the step has not changed yet.
        QCOMPARE(coach->currentIndex(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(coach->currentIndex(), 1, 5000);
        // The hook belongs to its step: clicking the same button later does nothing.
        bubbleButton(coach, "coachNext")->click();
        // Step 2 has the same target but no clickAdvance, so a hook left over from step 0 would
        // show up here as a move to 3.
        QCOMPARE(coach->currentIndex(), 2);
        host.target->click();
        QVERIFY(EventWait::pastTimers(500)); // past the click's advance delay
        QCOMPARE(coach->currentIndex(), 2);

        // Next pressed right after the click: one step forward, not two.
        bubbleButton(coach, "coachBack")->click();
        // Two steps back, from 2 to 0, where clickAdvance is set.
        bubbleButton(coach, "coachBack")->click();
        QCOMPARE(coach->currentIndex(), 0);
        host.target->click();
        bubbleButton(coach, "coachNext")->click();
        QCOMPARE(coach->currentIndex(), 1);
        // If the click's pending advance survived the press of Next, the index would be 2 after
        // this wait.
        QVERIFY(EventWait::pastTimers(500));
        QCOMPARE(coach->currentIndex(), 1);
        coach->finish(true);
    }

    // A tour over a dialog ends, as completed, when the dialog closes.
    void dialogCloseFinishesItsTour()
    {
        QDialog dialog;
        dialog.resize(600, 400);
        auto* target = new QPushButton(QStringLiteral("Save"), &dialog);
        target->setGeometry(20, 20, 80, 30);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        GuideCoach* coach = GuideCoach::start(&dialog, {step(target), step(target)});
        QVERIFY(coach);
        QSignalSpy finished(coach, &GuideCoach::finished);
        // The tour is still on the first of two steps, so it ends because of the dialog and not by
        // running out of steps. The signal has already arrived when reject() returns.
        dialog.reject();
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        QVERIFY(coach->isDone());
    }

    void skipMarksTheChainAborted()
    {
        Host host({800, 600}, {20, 20, 80, 30});
        GuideTour::begin();
        QVERIFY(GuideTour::active());
        QVERIFY(!GuideTour::aborted());

        GuideCoach* coach = GuideCoach::start(&host.window, {step(host.target), step(host.other)});
        QSignalSpy finished(coach, &GuideCoach::finished);
        bubbleButton(coach, "coachNext")->click();
        bubbleButton(coach, "coachSkip")->click();
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QVERIFY(GuideTour::aborted());
        // The tour is already over, so a second finish() sends no signal and does not turn the
        // skip into a completion.
        coach->finish(true);
        QCOMPARE(finished.size(), 1);

        GuideTour::end();
        QVERIFY(!GuideTour::active());
        // The flag outlasts end(), so code that ran the chain can still ask afterwards whether it
        // was skipped; the next begin() clears it.
        QVERIFY(GuideTour::aborted());
        GuideTour::begin();
        QVERIFY(!GuideTour::aborted());

        // Done, a caller's finish and a replacing tour all count as completed.
        coach = GuideCoach::start(&host.window, {step(host.target)});
        // On a single step, Next is already the Done button.
        bubbleButton(coach, "coachNext")->click();
        QVERIFY(coach->isDone());
        coach = GuideCoach::start(&host.window, {step(host.target)});
        QPointer<GuideCoach> first = coach;
        QSignalSpy firstFinished(coach, &GuideCoach::finished);
        // Starting a tour on a window that still has one finishes the old tour first, inside this
        // call. The spy is attached beforehand to catch that signal.
        GuideCoach* second = GuideCoach::start(&host.window, {step(host.other)});
        QCOMPARE(firstFinished.size(), 1);
        QCOMPARE(firstFinished.at(0).at(0).toBool(), true);
        QVERIFY(!second->isDone());
        second->finish(true);
        QVERIFY(!GuideTour::aborted());
        // The replaced coach is deleted from the event loop, so the pointer clears only after a
        // while.
        QTRY_VERIFY(!first);
    }

    void holeLetsClicksThroughAndDimmingBlocks()
    {
        Host host({800, 600}, {100, 100, 120, 40});
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        QSignalSpy targetClicks(host.target, &QPushButton::clicked);
        QSignalSpy otherClicks(host.other, &QPushButton::clicked);
        GuideCoach* coach = GuideCoach::start(&host.window, {step(host.target)});

        const QPoint inside = host.target->geometry().center();
        const QPoint outside = host.other->geometry().center();
        // Hit testing finds the target although the overlay covers the whole window, so the hole
        // is open to the mouse and not merely drawn clear.
        QCOMPARE(host.window.childAt(inside), host.target);
        QCOMPARE(host.window.childAt(outside), coach->overlay());

        // The click goes to the native window so that Qt picks the receiver itself. Sent to the
        // button directly, it would pass by the overlay and prove nothing.
        QTest::mouseClick(host.window.windowHandle(), Qt::LeftButton, {}, inside);
        QCOMPARE(targetClicks.size(), 1);
        QTest::mouseClick(host.window.windowHandle(), Qt::LeftButton, {}, outside);
        QCOMPARE(otherClicks.size(), 0);

        coach->finish(true);
        // The same point now reaches the button, which shows that the dimming had stopped the
        // earlier click.
        QTest::mouseClick(host.window.windowHandle(), Qt::LeftButton, {}, outside);
        QCOMPARE(otherClicks.size(), 1);
    }

    void typingReachesTheHighlightedField()
    {
        QWidget window;
        window.resize(600, 400);
        auto* field = new QLineEdit(&window);
        field->setGeometry(50, 50, 200, 30);
        auto* elsewhere = new QLineEdit(&window);
        elsewhere->setGeometry(50, 300, 200, 30);
        window.show();
        // Focus and key events need an active window, so being exposed is not enough here.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Focus starts on the other field, so the tour can be seen neither to take it nor to move
        // it to its target; the click does that.
        elsewhere->setFocus();
        GuideCoach* coach = GuideCoach::start(&window, {step(field)});
        QVERIFY(elsewhere->hasFocus());
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, field->geometry().center());
        QVERIFY(field->hasFocus());
        // The keys are sent to the window, which hands them to whichever widget has focus.
        for (char key : {'c', 'a', 'b', 'l', 'e'})
            QTest::keyClick(window.windowHandle(), key);
        QCOMPARE(field->text(), QStringLiteral("cable"));
        QCOMPARE(coach->overlay()->focusPolicy(), Qt::NoFocus);
        coach->finish(true);
    }

    void idleTourDoesNotRepaint()
    {
        Host host({800, 600}, {100, 100, 120, 40});
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        GuideCoach* coach = GuideCoach::start(&host.window, {step(host.target)});
        PaintCounter counter;
        coach->overlay()->installEventFilter(&counter);
        // Makes sure the counter is really attached and counting; otherwise the zero expected
        // below could pass for the wrong reason.
        QTRY_VERIFY(counter.paints > 0);
        // The first refreshes lay the tour out; once they and their paints are through,
        // an idle tour paints no more, however many refreshes follow.
        QVERIFY(EventWait::pastTimers(300));
        // Flushes updates still queued, so that they are not counted after the reset.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        counter.paints = 0;
        QVERIFY(EventWait::pastTimers(500));
        QCOMPARE(counter.paints, 0);

        // A widget the page raises over the dimming goes back under it.
        host.other->raise();
        // Stacking is put right by a later refresh, hence the retry.
        QTRY_COMPARE(host.window.childAt(host.other->geometry().center()), coach->overlay());
        coach->finish(true);
    }

    void targetInAScrollAreaIsScrolledIntoView()
    {
        QWidget window;
        window.resize(600, 400);
        auto* layout = new QVBoxLayout(&window);
        auto* scroll = new QScrollArea(&window);
        auto* content = new QWidget;
        content->setFixedSize(500, 5000);
        auto* deep = new QPushButton(QStringLiteral("Deep"), content);
        // At y 1800 in a window 400 high, the button starts far outside the visible part of the
        // scroll area.
        deep->setGeometry(10, 1800, 100, 30);
        scroll->setWidget(content);
        layout->addWidget(scroll);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(scroll->verticalScrollBar()->value(), 0);

        GuideCoach* coach = GuideCoach::start(&window, {step(deep)});
        // start() scrolls before it returns, so no wait is needed; the hole may follow at a later
        // refresh.
        QVERIFY(scroll->verticalScrollBar()->value() > 0);
        QTRY_VERIFY(!coach->overlay()->hole().isEmpty());
        QVERIFY(window.rect().contains(coach->overlay()->hole()));
        coach->finish(true);
    }

    void waitForReturnsWhenTheTourEnds()
    {
        Host host({800, 600}, {20, 20, 80, 30});
        GuideCoach* coach = GuideCoach::start(&host.window, {step(host.target)});
        // waitFor() blocks while it runs events, so the click has to be queued before the call.
        // With the coach as context, the timer is dropped if the coach goes first.
        QTimer::singleShot(0, coach, [coach] { bubbleButton(coach, "coachNext")->click(); });
        QPointer<GuideCoach> ended = coach;
        GuideCoach::waitFor(coach);
        // The coach may or may not be deleted by now, so it is reached through the QPointer.
        QVERIFY(!ended || ended->isDone());
        // Waiting for a tour that is over, or already deleted, must return at once instead of
        // hanging.
        GuideCoach::waitFor(ended);

        // The host closing under a tour ends it without a signal and without a Skip.
        auto* dialog = new QWidget;
        dialog->resize(400, 300);
        auto* button = new QPushButton(dialog);
        dialog->show();
        // Clears the aborted flag, so the check at the end speaks for this tour alone.
        GuideTour::begin();
        coach = GuideCoach::start(dialog, {step(button)});
        QSignalSpy finished(coach, &GuideCoach::finished);
        // The host is deleted while waitFor() is running. As no finished signal comes, the wait
        // has to end on the loss of the tour itself.
        QTimer::singleShot(0, dialog, [dialog] { dialog->deleteLater(); });
        GuideCoach::waitFor(coach);
        // The spy stays readable after its sender is gone, while the coach pointer must no longer
        // be used.
        QCOMPARE(finished.size(), 0);
        QVERIFY(!GuideTour::aborted());
    }
};

ORVANE_TEST_MAIN(TstGuideCoach)
#include "tst_guidecoach.moc"
