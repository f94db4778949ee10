// The main window's guide launcher: the quick-start guide shown for the business, the pages
// its cards open with their tours, and the first-use chain of page tours with its Skip and
// its closing messages. The page tours here are real coaches over the window that end the
// way each test says, so the chain runs through the engine's nested loops as in use.

#include "shellfixture.h"
#include "support/eventwait.h"
#include "support/testmain.h"

#include "ui/guidecoach.h"
#include "ui/onboardingguide.h"
#include "ui/phrasebook.h"
#include "ui/scripteddialogs.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

using namespace ShellFixture;
using PageTour = MainWindow::PageTour;

namespace {

enum class Ending { Done, Skip };

struct Behaviour
{
    Ending ending = Ending::Done;
    bool result = true;
};

const QHash<PageTour, QString> kTourNames{
    {PageTour::AddProduct, "AddProduct"},   {PageTour::ProductList, "ProductList"}, {PageTour::CreateAccount, "CreateAccount"},
    {PageTour::Sale, "Sale"},               {PageTour::ShopInvoice, "ShopInvoice"}, {PageTour::AddCustomer, "AddCustomer"},
    {PageTour::JobSheet, "JobSheet"},       {PageTour::Purchase, "Purchase"},       {PageTour::Backup, "Backup"},
};

// Installs page tours on the window and logs each run as "Name@page" (with "!" when no
// chain was active around it).
class Tours
{
public:
    explicit Tours(MainWindow& window)
        : m_window(window)
    {
    }

    void install(PageTour tour, Behaviour behaviour = {})
    {
        m_window.setPageTour(tour, [this, tour, behaviour] {
            m_log << kTourNames.value(tour) + QLatin1Char('@') + QString::number(m_window.currentPage())
                         + (GuideTour::active() ? QString() : QStringLiteral("!"));
            CoachStep step;
            step.target = m_window.page(m_window.currentPage());
            step.title = kTourNames.value(tour);
            GuideCoach* coach = GuideCoach::start(&m_window, {step});
            const char* button = behaviour.ending == Ending::Skip ? "coachSkip" : "coachNext";
            QTimer::singleShot(0, coach, [coach, button] {
                coach->bubble()->findChild<QPushButton*>(QLatin1String(button))->click();
            });
            GuideCoach::waitFor(coach);
            return behaviour.result;
        });
    }

    void installAll(const QHash<PageTour, Behaviour>& special = {})
    {
        for (auto it = kTourNames.cbegin(); it != kTourNames.cend(); ++it)
            install(it.key(), special.value(it.key()));
    }

    const QStringList& log() const { return m_log; }

private:
    MainWindow& m_window;
    QStringList m_log;
};

QString greatJob()
{
    return QStringLiteral("Great job! You have added a product, added stock, created an account and learned how to make "
                          "a sale. Open the Guide button any time to repeat this tour.\n"
                          "চমৎকার! আপনি প্রোডাক্ট যোগ, স্টক যোগ, অ্যাকাউন্ট তৈরি এবং বিক্রি করা শিখে ফেলেছেন। এই ট্যুর "
                          "আবার দেখতে যেকোনো সময় Guide বাটন চাপুন।");
}

QString noProduct()
{
    return QStringLiteral("The tour stopped because no product was saved. Press the Guide button to start again.\n"
                          "প্রোডাক্ট সংরক্ষণ না হওয়ায় ট্যুর থেমে গেছে। আবার শুরু করতে Guide বাটন চাপুন।");
}

QPushButton* guideButton(QDialog* dialog, const char* name)
{
    return dialog->findChild<QPushButton*>(QLatin1String(name));
}

// Answers the guide by pressing Next `nexts` times and then the named button.
void answerGuide(Dialogs::ScriptedHandler& handler, int nexts, const char* last, QStringList* titles = nullptr)
{
    handler.answerDialog([nexts, last, titles](QDialog* dialog) {
        auto* guide = qobject_cast<OnboardingGuideDialog*>(dialog);
        if (!guide)
            return int(QDialog::Rejected);
        if (titles) {
            for (const OnboardingGuideDialog::Step& step : guide->steps())
                *titles << step.title;
        }
        for (int i = 0; i < nexts; ++i)
            guideButton(dialog, "guidePrimary")->click();
        guideButton(dialog, last)->click();
        return dialog->result();
    });
}

} // namespace

class TestGuideLauncher : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Environment> m_env;

private slots:
    void init()
    {
        m_env = std::make_unique<Environment>();
        GuideTour::begin();
        GuideTour::end();
    }

    void cleanup() { m_env.reset(); }

    void skippedGuideOpensNothing()
    {
        MainWindow window;
        OnboardingGuideDialog::setPending(true);
        Tours tours(window);
        tours.installAll();
        Dialogs::ScriptedHandler handler;
        QStringList titles;
        answerGuide(handler, 2, "guideSkip", &titles);

        window.showOnboardingGuide();
        QCOMPARE(handler.count(Dialogs::Kind::Exec), 1);
        QCOMPARE(handler.last().parent.data(), &window);
        QCOMPARE(titles.size(), 10); // General mode
        QVERIFY(!OnboardingGuideDialog::isPending());
        QVERIFY(EventWait::pastTimers(400)); // past the moment a tour chain would start
        QCOMPARE(window.currentPage(), 0);
        QCOMPARE(tours.log(), QStringList());
        QCOMPARE(handler.count(Dialogs::Kind::Information), 0);
    }

    void guideFollowsTheBusinessMode()
    {
        setMode(Pharmacy::Pharmacy);
        MainWindow window;
        Dialogs::ScriptedHandler handler;
        QStringList titles;
        answerGuide(handler, 0, "guideSkip", &titles);
        window.showOnboardingGuide();
        QCOMPARE(titles.size(), 10);
        QCOMPARE(titles.at(2), QStringLiteral("Add your medicines"));
        QVERIFY(titles.contains(QStringLiteral("Pharmacy tools")));
        QVERIFY(!titles.contains(QStringLiteral("Repair jobs & warranty")));
    }

    void startGuidedTourRunsTheChain()
    {
        MainWindow window;
        OnboardingGuideDialog::setPending(true);
        Tours tours(window);
        tours.installAll();
        Dialogs::ScriptedHandler handler;
        answerGuide(handler, 9, "guidePrimary");

        window.showOnboardingGuide();
        QVERIFY(!OnboardingGuideDialog::isPending());
        // The chain starts a moment after the guide has closed, not inside it.
        QCOMPARE(tours.log(), QStringList());
        QTRY_COMPARE_WITH_TIMEOUT(handler.count(Dialogs::Kind::Information), 1, 5000);
        QCOMPARE(tours.log(), (QStringList{"AddProduct@7", "ProductList@7", "CreateAccount@22", "Sale@26"}));
        const Dialogs::Request box = handler.requests(Dialogs::Kind::Information).value(0);
        QCOMPARE(box.title, QStringLiteral("Guided tour\nগাইডেড ট্যুর"));
        QCOMPARE(box.text.section(QLatin1Char('\n'), 1), Phrasebook::tourBengali(box.text.section(QLatin1Char('\n'), 0, 0)));
        QCOMPARE(box.text, greatJob());
        QCOMPARE(box.parent.data(), &window);
        QVERIFY(!GuideTour::active());
        QVERIFY(!GuideTour::aborted());
    }

    void chainStops_data()
    {
        QTest::addColumn<int>("tour");
        QTest::addColumn<int>("ending");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<QString>("box");

        QTest::newRow("skip in the add-product tour")
            << int(PageTour::AddProduct) << int(Ending::Skip) << false << QStringList{"AddProduct@7"} << QString();
        QTest::newRow("no product saved") << int(PageTour::AddProduct) << int(Ending::Done) << false
                                          << QStringList{"AddProduct@7"} << noProduct();
        QTest::newRow("skip in the product list tour")
            << int(PageTour::ProductList) << int(Ending::Skip) << true << QStringList{"AddProduct@7", "ProductList@7"}
            << QString();
        QTest::newRow("skip in the account tour")
            << int(PageTour::CreateAccount) << int(Ending::Skip) << true
            << QStringList{"AddProduct@7", "ProductList@7", "CreateAccount@22"} << QString();
        QTest::newRow("skip in the sale tour")
            << int(PageTour::Sale) << int(Ending::Skip) << true
            << QStringList{"AddProduct@7", "ProductList@7", "CreateAccount@22", "Sale@26"} << QString();
    }

    void chainStops()
    {
        QFETCH(int, tour);
        QFETCH(int, ending);
        QFETCH(bool, result);
        QFETCH(QStringList, log);
        QFETCH(QString, box);

        MainWindow window;
        Tours tours(window);
        tours.installAll({{PageTour(tour), Behaviour{Ending(ending), result}}});
        Dialogs::ScriptedHandler handler;
        window.runInteractiveTour();
        QCOMPARE(tours.log(), log);
        const QList<Dialogs::Request> boxes = handler.requests(Dialogs::Kind::Information);
        QCOMPARE(boxes.size(), box.isEmpty() ? 0 : 1);
        if (!box.isEmpty())
            QCOMPARE(boxes.at(0).text, box);
        QVERIFY(!GuideTour::active());
        QCOMPARE(GuideTour::aborted(), Ending(ending) == Ending::Skip);

        // Pressed again, the chain starts over from the first tour.
        tours.installAll();
        window.runInteractiveTour();
        QCOMPARE(tours.log().mid(log.size()), (QStringList{"AddProduct@7", "ProductList@7", "CreateAccount@22", "Sale@26"}));
        QVERIFY(!GuideTour::aborted());
    }

    void chainRunsOverTheToursThatExist()
    {
        MainWindow window;
        Dialogs::ScriptedHandler handler;
        // The products, accounts and selling pages bring their tours; with them taken away no
        // page of the chain has a tour: nothing moves and nothing claims a tour was done.
        for (PageTour tour : {PageTour::AddProduct, PageTour::ProductList, PageTour::CreateAccount, PageTour::Sale}) {
            QVERIFY(window.hasPageTour(tour));
            window.setPageTour(tour, {});
        }
        window.runInteractiveTour();
        QCOMPARE(window.currentPage(), 0);
        QCOMPARE(handler.requests().size(), 0);
        QVERIFY(!GuideTour::active());

        Tours tours(window);
        tours.install(PageTour::ProductList);
        tours.install(PageTour::CreateAccount);
        window.runInteractiveTour();
        QCOMPARE(tours.log(), (QStringList{"ProductList@7", "CreateAccount@22"}));
        QCOMPARE(window.currentPage(), 22);
        QCOMPARE(handler.count(Dialogs::Kind::Information), 0);
        QVERIFY(!GuideTour::active());
    }

    // A tour of a page the user may not open is passed over: that page is not built, and
    // nothing claims the whole tour was done.
    void chainLeavesPagesTheUserMayNotOpen()
    {
        setEmployee({"dashboard.view", "inventory.view", "inventory.create", "sales.view", "sales.create"});
        MainWindow window;
        QVERIFY(window.canViewPage(7) && !window.canViewPage(22));
        Tours tours(window);
        tours.installAll();
        Dialogs::ScriptedHandler handler;
        window.runInteractiveTour();
        QCOMPARE(tours.log(), (QStringList{"AddProduct@7", "ProductList@7", "Sale@26"}));
        QVERIFY(!window.isPageBuilt(22));
        QCOMPARE(handler.count(Dialogs::Kind::Information), 0);

        window.openGuideTarget(QStringLiteral("payments"));
        QVERIFY(!window.isPageBuilt(22));
        QCOMPARE(tours.log().size(), 3);
    }

    void openGuideTarget_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("page");
        QTest::addColumn<QStringList>("log");

        QTest::newRow("business") << "business" << 21 << QStringList{"ShopInvoice@21"};
        QTest::newRow("products") << "products" << 7 << QStringList{"AddProduct@7", "ProductList@7"};
        QTest::newRow("customers") << "customers" << 1 << QStringList{"AddCustomer@1"};
        QTest::newRow("payments") << "payments" << 22 << QStringList{"CreateAccount@22"};
        QTest::newRow("pos") << "pos" << 26 << QStringList{"Sale@26"};
        QTest::newRow("jobs") << "jobs" << 4 << QStringList{"JobSheet@4"};
        QTest::newRow("pharmacy: page only") << "pharmacy" << 33 << QStringList();
        QTest::newRow("purchases") << "purchases" << 12 << QStringList{"Purchase@12"};
        QTest::newRow("backup") << "backup" << 25 << QStringList{"Backup@25"};
        QTest::newRow("unknown key") << "inventory" << 0 << QStringList();
        QTest::newRow("keys are case-sensitive") << "POS" << 0 << QStringList();
        QTest::newRow("empty key") << "" << 0 << QStringList();
    }

    void openGuideTarget()
    {
        QFETCH(QString, key);
        QFETCH(int, page);
        QFETCH(QStringList, log);

        setMode(Pharmacy::Hybrid);
        MainWindow window;
        Tours tours(window);
        tours.installAll();
        Dialogs::ScriptedHandler handler;
        // A chain state the launcher must leave alone when no tour runs.
        GuideTour::begin();
        GuideTour::markAborted();

        window.openGuideTarget(key);
        QCOMPARE(window.currentPage(), page);
        QCOMPARE(tours.log(), log);
        QCOMPARE(handler.requests().size(), 0);
        QCOMPARE(GuideTour::active(), log.isEmpty());
        QCOMPARE(GuideTour::aborted(), log.isEmpty());
    }

    void productListFollowsOnlyASavedProduct()
    {
        MainWindow window;
        Tours tours(window);
        tours.installAll({{PageTour::AddProduct, Behaviour{Ending::Done, false}}});
        Dialogs::ScriptedHandler handler;
        window.openGuideTarget(QStringLiteral("products"));
        QCOMPARE(tours.log(), QStringList{"AddProduct@7"});
        // A single page tour ends silently, whatever its outcome.
        QCOMPARE(handler.requests().size(), 0);
    }

    void guideCardOpensItsPageAndTour()
    {
        MainWindow window;
        Tours tours(window);
        tours.installAll();
        Dialogs::ScriptedHandler handler;
        answerGuide(handler, 5, "guideSecondary"); // "Open POS"
        window.showOnboardingGuide();
        QCOMPARE(window.currentPage(), 26);
        QCOMPARE(tours.log(), QStringList{"Sale@26"});
        QVERIFY(EventWait::pastTimers(400));
        QCOMPARE(tours.log(), QStringList{"Sale@26"});
        QCOMPARE(handler.requests().size(), 1);
        QVERIFY(!OnboardingGuideDialog::isPending());
    }

    void pendingGuideShowsOnceAtStart()
    {
        Dialogs::ScriptedHandler handler;
        {
            MainWindow window;
            QVERIFY(EventWait::pastTimers(1500)); // past the moment a pending guide shows
            QCOMPARE(handler.count(Dialogs::Kind::Exec), 0);
        }
        OnboardingGuideDialog::setPending(true);
        MainWindow window;
        QCOMPARE(handler.count(Dialogs::Kind::Exec), 0);
        QTRY_COMPARE_WITH_TIMEOUT(handler.count(Dialogs::Kind::Exec), 1, 60000);
        QCOMPARE(handler.last().title, QStringLiteral("Quick Start Guide"));
        QVERIFY(!OnboardingGuideDialog::isPending());
    }

    // In a Bengali window the guide speaks Bengali alone and the tour's bubbles keep English
    // above Bengali: the window's language pass, which runs after every page switch, leaves
    // both as they are.
    void textsStayBilingualInABengaliWindow()
    {
        QVERIFY(Pharmacy::setSettingValue(db(), QStringLiteral("language"), QStringLiteral("bn")));
        MainWindow window;
        QVERIFY(window.isBengali());
        Tours tours(window);
        tours.installAll();
        QStringList bubble;
        window.setPageTour(PageTour::CreateAccount, [&] {
            CoachStep step;
            step.target = window.page(22);
            step.title = GuideTour::t("Create a money account", "একটি টাকার অ্যাকাউন্ট তৈরি করুন");
            GuideCoach* coach = GuideCoach::start(&window, {step});
            QTimer::singleShot(0, coach, [&window, &bubble, coach] {
                window.applyLanguage();
                bubble << coach->bubble()->findChild<QLabel*>(QStringLiteral("coachTitle"))->text()
                       << coach->bubble()->findChild<QPushButton*>(QStringLiteral("coachNext"))->text()
                       << coach->bubble()->findChild<QPushButton*>(QStringLiteral("coachSkip"))->text();
                coach->bubble()->findChild<QPushButton*>(QStringLiteral("coachNext"))->click();
            });
            GuideCoach::waitFor(coach);
            return true;
        });

        Dialogs::ScriptedHandler handler;
        QStringList guide;
        handler.answerDialog([&](QDialog* dialog) {
            window.applyLanguage();
            guide << dialog->windowTitle() << dialog->findChild<QLabel*>(QStringLiteral("guideTitle"))->text()
                  << guideButton(dialog, "guideSkip")->text() << guideButton(dialog, "guidePrimary")->text();
            for (int i = 0; i < 9; ++i)
                guideButton(dialog, "guidePrimary")->click();
            window.applyLanguage();
            guide << guideButton(dialog, "guidePrimary")->text();
            guideButton(dialog, "guidePrimary")->click();
            return dialog->result();
        });
        window.showOnboardingGuide();
        QTRY_COMPARE_WITH_TIMEOUT(handler.count(Dialogs::Kind::Information), 1, 5000);

        QCOMPARE(guide, (QStringList{QStringLiteral("কুইক স্টার্ট গাইড"),
                                     QStringLiteral("আপনার নতুন ব্যবসায় স্বাগতম"), QStringLiteral("এড়িয়ে যান"),
                                     QStringLiteral("পরবর্তী"), QStringLiteral("গাইডেড ট্যুর শুরু করুন")}));
        QCOMPARE(bubble, (QStringList{QStringLiteral("Create a money account\nএকটি টাকার অ্যাকাউন্ট তৈরি করুন"),
                                      QStringLiteral("Done\nসম্পন্ন"), QStringLiteral("Skip guide\nগাইড বন্ধ করুন")}));
        QCOMPARE(handler.requests(Dialogs::Kind::Information).value(0).text, greatJob());
    }

    void guideButtonOpensTheGuide()
    {
        MainWindow window;
        Dialogs::ScriptedHandler handler;
        auto* guide = window.header()->findChild<QPushButton*>(QStringLiteral("headerGuideBtn"));
        QVERIFY(guide);
        guide->click();
        QCOMPARE(handler.count(Dialogs::Kind::Exec), 1);
        QCOMPARE(handler.last().title, QStringLiteral("Quick Start Guide"));
    }
};

ORVANE_TEST_MAIN(TestGuideLauncher)
#include "tst_guidelauncher.moc"
