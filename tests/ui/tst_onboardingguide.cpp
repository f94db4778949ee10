// The quick-start guide dialog: the cards each business mode gets, moving through them,
// how it closes and what it names, the progress bar, the texts in the chosen language and the
// per-machine pending flag.

#include "data/settings/businessmode.h"
#include "support/testenvironment.h"
#include "support/testmain.h"
#include "ui/languagemanager.h"
#include "ui/onboardingguide.h"
#include "ui/phrasebook.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// Finds a button by object name at any depth in the dialog. An unknown name gives a null pointer,
// and the tests use the result unchecked, so renaming a button in the guide crashes them instead
// of failing with a message.
QPushButton* button(QDialog& dialog, const char* name)
{
    return dialog.findChild<QPushButton*>(QLatin1String(name));
}

QLabel* label(QDialog& dialog, const char* name)
{
    return dialog.findChild<QLabel*>(QLatin1String(name));
}

// Collects the titles as the steps hold them, in card order. These are the English lookup keys,
// whatever language the labels show, so they can be compared with fixed English texts.
QStringList titles(const OnboardingGuideDialog& dialog)
{
    QStringList out;
    for (const OnboardingGuideDialog::Step& step : dialog.steps())
        out << step.title;
    return out;
}

// The text the guide shows for an English text: the chosen language's, one line.
QString shown(const QString& english)
{
    return LanguageManager::currentText(english);
}

} // namespace

// Each test builds its own dialog and drives it through the buttons' object names, then reads back
// the index, the labels, the result code and the emitted signals. No dialog is shared between
// tests.
class TstOnboardingGuide : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row, so a language
    // or flag set by one row meets a newly built environment in the next.
    void init() { m_env = std::make_unique<TestEnvironment>(); }
    // Destroys the old environment before init() builds the next. Without this, make_unique would
    // construct the new one while the old one was still alive.
    void cleanup() { m_env.reset(); }

    // The card count is nine common cards plus one for repair and one for pharmacy: general is 9 +
    // 1 = 10, hybrid 9 + 2 = 11, footwear 9. A new mode needs a row that keeps this sum.
    void cardsFollowTheBusinessMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("productsTitle");
        QTest::addColumn<bool>("repair");
        QTest::addColumn<bool>("pharmacy");

        const QString products = QStringLiteral("Add your products");
        const QString medicines = QStringLiteral("Add your medicines");
        // The casts matter: the column is declared as int, and Qt Test insists that the streamed
        // value has exactly the column's type.
        QTest::newRow("general") << int(Pharmacy::General) << 10 << products << true << false;
        QTest::newRow("pharmacy") << int(Pharmacy::Pharmacy) << 10 << medicines << false << true;
        QTest::newRow("hybrid") << int(Pharmacy::Hybrid) << 11 << medicines << true << true;
        QTest::newRow("footwear") << int(Pharmacy::Footwear) << 9 << products << false << false;
        QTest::newRow("clothing") << int(Pharmacy::Clothing) << 9 << products << false << false;
        QTest::newRow("restaurant") << int(Pharmacy::Restaurant) << 9 << products << false << false;
        QTest::newRow("grocery") << int(Pharmacy::Grocery) << 9 << products << false << false;
    }

    void cardsFollowTheBusinessMode()
    {
        QFETCH(int, mode);
        QFETCH(int, count);
        QFETCH(QString, productsTitle);
        QFETCH(bool, repair);
        QFETCH(bool, pharmacy);

        OnboardingGuideDialog dialog(mode);
        const QStringList list = titles(dialog);
        // Comes before the indexed checks: a failed comparison leaves the function, so at() below
        // is not reached with a list of the wrong length.
        QCOMPARE(list.size(), count);
        QCOMPARE(list.at(2), productsTitle);
        QCOMPARE(list.contains(QStringLiteral("Repair jobs & warranty")), repair);
        QCOMPARE(list.contains(QStringLiteral("Pharmacy tools")), pharmacy);
        QCOMPARE(list.first(), QStringLiteral("Welcome to your new business"));
        QCOMPARE(list.last(), QStringLiteral("Let's try it together"));
        // Six common cards (0 to 5) come before the optional ones. Repair is therefore card 6, and
        // pharmacy is card 7 behind it, or card 6 when there is no repair card.
        if (repair)
            QCOMPARE(list.at(6), QStringLiteral("Repair jobs & warranty"));
        if (pharmacy)
            QCOMPARE(list.at(repair ? 7 : 6), QStringLiteral("Pharmacy tools"));
        QCOMPARE(label(dialog, "guideStep")->text(), shown(QStringLiteral("Step")) + QStringLiteral(" 1 / %1").arg(count));

        QStringList routes;
        for (const OnboardingGuideDialog::Step& step : dialog.steps())
            routes << step.actionRoute;
        // An empty route marks a card that leads to no page: the first and the last. The list is
        // built in card order, so it checks the order of the whole guide as well as the routes.
        QStringList expected{QString(), "business", "products", "customers", "payments", "pos"};
        if (repair)
            expected << "jobs";
        if (pharmacy)
            expected << "pharmacy";
        expected << "purchases" << "backup" << QString();
        QCOMPARE(routes, expected);
    }

    // Uses the hybrid mode because it has 11 cards, so the last index is 10.
    void firstAndLastCard()
    {
        OnboardingGuideDialog dialog(Pharmacy::Hybrid);
        QSignalSpy opened(&dialog, &OnboardingGuideDialog::openRequested);
        QCOMPARE(dialog.windowTitle(), shown(QStringLiteral("Quick Start Guide")));
        QCOMPARE(dialog.width(), 520);
        // The dialog is never shown here, so isVisible() would be false for every child.
        // isHidden() tells whether the button itself was hidden, which is what the card decides.
        QVERIFY(button(dialog, "guideOutline")->isHidden());
        QVERIFY(!button(dialog, "guideSkip")->isHidden());
        QVERIFY(button(dialog, "guideSecondary")->isHidden());
        QCOMPARE(button(dialog, "guidePrimary")->text(), QStringLiteral("Next"));
        QVERIFY(button(dialog, "guidePrimary")->isDefault());
        QCOMPARE(button(dialog, "guideSkip")->focusPolicy(), Qt::NoFocus);
        QCOMPARE(label(dialog, "guideIcon")->text(), QString::fromUtf8("\U0001F3E0"));
        // text() returns the label's markup as set, so the check marks are counted as entities,
        // one for each tip of the first card.
        QCOMPARE(label(dialog, "guideTipsText")->text().count(QStringLiteral("&#10003;")), 2);

        button(dialog, "guidePrimary")->click();
        QCOMPARE(dialog.currentIndex(), 1);
        QVERIFY(!button(dialog, "guideOutline")->isHidden());
        QVERIFY(!button(dialog, "guideSecondary")->isHidden());
        // A literal ampersand, not a shortcut mark under the I.
        QCOMPARE(button(dialog, "guideSecondary")->text(), shown(QStringLiteral("Open Shop & Invoice")).replace(QLatin1Char('&'), QStringLiteral("&&")));
        button(dialog, "guideOutline")->click();
        QCOMPARE(dialog.currentIndex(), 0);
        // click() does not need a visible button, so a second press on the first card still
        // counts. The index must stay at 0 and not become -1.
        button(dialog, "guideOutline")->click();
        QCOMPARE(dialog.currentIndex(), 0);

        // Goes from card 0 to card 10 in ten presses. An eleventh would accept the dialog, which
        // is checked separately below.
        for (int i = 0; i < 10; ++i)
            button(dialog, "guidePrimary")->click();
        QCOMPARE(dialog.currentIndex(), 10);
        QCOMPARE(label(dialog, "guideStep")->text(), shown(QStringLiteral("Step")) + QStringLiteral(" 11 / 11"));
        QVERIFY(button(dialog, "guideSkip")->isHidden());
        QVERIFY(button(dialog, "guideSecondary")->isHidden());
        QCOMPARE(button(dialog, "guidePrimary")->text(), QStringLiteral("Start Guided Tour"));
        const QString dots = label(dialog, "guideDots")->text();
        // One dot for each card. On the last card the highlighted dot must be the last one, and
        // the blank after it is part of the expected markup.
        QCOMPARE(dots.count(QStringLiteral("&#9679;")), 11);
        QVERIFY(dots.endsWith(QStringLiteral("<span style='color:#2563EB;font-size:16px'>&#9679;</span> ")));

        // On the last card the main button accepts the dialog without naming a page, so a caller
        // can tell the guided tour from an opened page by the missing signal.
        button(dialog, "guidePrimary")->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(opened.size(), 0);
    }

    // Five presses lead to card 5, the sixth, whose route is "pos" in the general mode.
    void actionButtonNamesItsPage()
    {
        OnboardingGuideDialog dialog(Pharmacy::General);
        QSignalSpy opened(&dialog, &OnboardingGuideDialog::openRequested);
        // Also read inside the lambda below: a count of 1 at the moment openRequested arrives
        // proves that the dialog was accepted first. A failed QCOMPARE there leaves only the
        // lambda, but the test is still marked as failed.
        QSignalSpy accepted(&dialog, &QDialog::accepted);
        for (int i = 0; i < 5; ++i)
            button(dialog, "guidePrimary")->click();
        QCOMPARE(button(dialog, "guideSecondary")->text(), QStringLiteral("Open POS"));
        // The guide is closed before it names the page, so the page opens over no dialog.
        connect(&dialog, &OnboardingGuideDialog::openRequested, this,
                [&] { QCOMPARE(accepted.size(), 1); });
        button(dialog, "guideSecondary")->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.at(0).at(0).toString(), QStringLiteral("pos"));
    }

    void escapeAndSkipReject_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("escape") << true;
        QTest::newRow("skip") << false;
    }

    // Both ways out must end the same: one rejection and no page named.
    void escapeAndSkipReject()
    {
        QFETCH(bool, escape);
        OnboardingGuideDialog dialog(Pharmacy::General);
        QSignalSpy opened(&dialog, &OnboardingGuideDialog::openRequested);
        QSignalSpy rejected(&dialog, &QDialog::rejected);
        dialog.show();
        // The key press is sent to the dialog's window, so the test waits until it is on screen; a
        // timeout fails here.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Moves to the second card first, so leaving is tried in the middle of the guide, where
        // Escape could be mistaken for a step back.
        button(dialog, "guidePrimary")->click();
        if (escape)
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else
            button(dialog, "guideSkip")->click();
        // The signal is the real proof. Rejected is 0, which is also the result of a dialog that
        // was never closed, so the next check alone would prove little.
        QCOMPARE(rejected.size(), 1);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(opened.size(), 0);
    }

    // The fill is the bar's 464 pixels times the card number over the card count, with the
    // fraction dropped: 464 * 1 / 11 = 42, 464 * 2 / 11 = 84, and 464 * 11 / 11 = 464 on the last
    // card.
    void progressFillFollowsTheCard()
    {
        OnboardingGuideDialog dialog(Pharmacy::Hybrid);
        auto* fill = dialog.findChild<QFrame*>(QStringLiteral("guideProgressFill"));
        // Measured before show(), when no layout has run for the screen yet, and again afterwards:
        // the first width must already be right.
        QCOMPARE(fill->width(), 42);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.findChild<QFrame*>(QStringLiteral("guideProgress"))->width(), 464);
        QCOMPARE(fill->width(), 42);
        button(dialog, "guidePrimary")->click();
        QCOMPARE(fill->width(), 84);
        // One press was made above, so nine more reach index 10.
        for (int i = 0; i < 9; ++i)
            button(dialog, "guidePrimary")->click();
        QCOMPARE(fill->width(), 464);
        QCOMPARE(dialog.width(), 520);
        dialog.reject();
    }

    // The dialog grows with the card: no wrapped text is cut off, on any card.
    void everyCardFitsItsText()
    {
        OnboardingGuideDialog dialog(Pharmacy::Hybrid);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        int nextAt = 0;
        for (int i = 0; i < dialog.steps().size(); ++i) {
            // Lets the layout changes posted by the last press take effect; without it the sizes
            // measured could still be those of the previous card.
            QCoreApplication::processEvents();
            for (const char* name : {"guideTitle", "guideBody", "guideTipsText"}) {
                QLabel* text = label(dialog, name);
                // A label may be hidden itself or sit in a hidden container. Either way its height
                // means nothing, so it is left out.
                if (text->isHidden() || !text->parentWidget()->isVisible())
                    continue;
                // heightForWidth() gives the height the wrapped text needs at the label's present
                // width. A smaller label would cut off its last lines.
                QVERIFY2(text->height() >= text->heightForWidth(text->width()),
                         qPrintable(QStringLiteral("card %1, %2").arg(i + 1).arg(QLatin1String(name))));
            }
            QCOMPARE(dialog.width(), 520);
            // Next stays where the mouse left it, from the first card to the last.
            const int next = button(dialog, "guidePrimary")->mapTo(&dialog, QPoint()).y();
            if (i == 0)
                nextAt = next;
            // Compared with the first card and not the one before, so small shifts cannot add up
            // unnoticed. One pixel is allowed for rounding.
            QVERIFY2(qAbs(next - nextAt) <= 1, qPrintable(QStringLiteral("card %1: y %2, first %3").arg(i + 1).arg(next).arg(nextAt)));
            // Not pressed on the last card, where it would accept and close the dialog.
            if (i + 1 < dialog.steps().size())
                button(dialog, "guidePrimary")->click();
        }
        dialog.reject();
    }

    // Every text of the guide has its Bengali, and shows in the chosen language alone.
    void everyTextInTheChosenLanguage_data()
    {
        // Hybrid covers both optional cards but says "Add your medicines"; general brings in the
        // "Add your products" card, which hybrid does not have.
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("mode");
        QTest::newRow("bn, hybrid") << QStringLiteral("bn") << int(Pharmacy::Hybrid);
        QTest::newRow("bn, general") << QStringLiteral("bn") << int(Pharmacy::General);
        QTest::newRow("en, hybrid") << QStringLiteral("en") << int(Pharmacy::Hybrid);
    }

    void everyTextInTheChosenLanguage()
    {
        QFETCH(QString, language);
        QFETCH(int, mode);
        // A temporary object is enough because setLanguage() stores the code in the machine
        // settings. It must run before the dialog is built, since the texts are compared without
        // any later language change.
        LanguageManager().setLanguage(language);

        OnboardingGuideDialog dialog(mode);
        const QList<OnboardingGuideDialog::Step> steps = dialog.steps();
        // A missing key gives an empty string, and a row that repeats its English counts as
        // untranslated too. The lambda asks the table itself, so these checks hold in the English
        // row as well.
        const auto hasBengali = [](const QString& english) {
            const QString bengali = Phrasebook::interfaceTable().value(english);
            return !bengali.isEmpty() && bengali != english;
        };
        for (const char* fixed : {"Quick Start Guide", "Step", "Skip", "Back", "Next", "Start Guided Tour"})
            QVERIFY2(hasBengali(QLatin1String(fixed)), fixed);
        QVERIFY(!dialog.windowTitle().contains(QLatin1Char('\n')));
        QCOMPARE(button(dialog, "guideSkip")->text(), shown(QStringLiteral("Skip")));
        QCOMPARE(button(dialog, "guideOutline")->text(), shown(QStringLiteral("Back")));

        for (int i = 0; i < steps.size(); ++i) {
            const OnboardingGuideDialog::Step& step = steps.at(i);
            QCOMPARE(dialog.currentIndex(), i);
            QVERIFY2(hasBengali(step.title), qPrintable(step.title));
            QVERIFY2(hasBengali(step.body), qPrintable(step.body));
            QCOMPARE(label(dialog, "guideTitle")->text(), shown(step.title));
            // Takes the expected title straight from the table or the step, not through shown(). A
            // lookup that fell back to English would satisfy the line above but fail here in
            // Bengali.
            QCOMPARE(label(dialog, "guideTitle")->text(),
                     language == QLatin1String("bn") ? Phrasebook::interfaceTable().value(step.title) : step.title);
            QCOMPARE(label(dialog, "guideBody")->text(), shown(step.body));
            const QString tips = label(dialog, "guideTipsText")->text();
            for (const QString& tip : step.tips) {
                QVERIFY2(hasBengali(tip), qPrintable(tip));
                // The tips label holds markup, so a tip is searched for in its escaped form: an
                // ampersand in it appears as "&amp;".
                QVERIFY2(tips.contains(shown(tip).toHtmlEscaped()), qPrintable(tip));
            }
            if (!step.actionLabel.isEmpty()) {
                QVERIFY2(hasBengali(step.actionLabel), qPrintable(step.actionLabel));
                QCOMPARE(button(dialog, "guideSecondary")->text(),
                         shown(step.actionLabel).replace(QLatin1Char('&'), QStringLiteral("&&")));
            }
            // Also pressed on the last card, which accepts the dialog. The loop thus ends with the
            // Accepted result checked below.
            button(dialog, "guidePrimary")->click();
        }
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    // Without a stored value the flag must read as not pending.
    void pendingFlag()
    {
        QVERIFY(!OnboardingGuideDialog::isPending());
        OnboardingGuideDialog::setPending(true);
        QVERIFY(OnboardingGuideDialog::isPending());
        // Reads the value through a separate QSettings object, which fixes the store and the key
        // name. Changing either would lose a flag already saved on a machine.
        QVERIFY(QSettings(QStringLiteral("Kestrova"), QStringLiteral("ORVANE"))
                    .value(QStringLiteral("onboarding/guidePending"))
                    .toBool());
        OnboardingGuideDialog::setPending(false);
        QVERIFY(!OnboardingGuideDialog::isPending());
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
};

// The dialog is made of widgets, which need a running GUI application object, so the guiless main
// used for plain lookups would not do here.
ORVANE_TEST_MAIN(TstOnboardingGuide)
#include "tst_onboardingguide.moc"
