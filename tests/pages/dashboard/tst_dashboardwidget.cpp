// The opening page itself: the card grid's columns by width, the cards and captions of
// each business mode, the chart's axis and labels, the period buttons and the custom
// range, the figures of the branch view, the sales card, the latest job sheets and the
// refresh after an automatic sync.

#include "auth/rolemanager.h"
#include "dashboardfixture.h"
#include "pages/dashboard/dashboardwidget.h"
#include "pages/dashboard/simplebarchart.h"
#include "support/statementcounter.h"
#include "support/testmain.h"
#include "sync/pulledstockrebuild.h"
#include "sync/syncmanager.h"
#include "ui/scripteddialogs.h"
#include "ui/uistyle.h"

#include <QDateEdit>
#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QtTest>

#include <memory>

using namespace DashboardFixture;

namespace {

// Finds a label by its object name at any depth below the page, or returns null. Most callers use
// the result unchecked, so these object names are a contract between the page and the tests:
// renaming a label in the page means renaming it here.
QLabel* pageLabel(QWidget* page, const char* name)
{
    return page->findChild<QLabel*>(QLatin1String(name));
}

// Matches the whole caption, case included, and returns the first hit or null. A test can
// therefore also use it to check that a button with a given text exists, as the period test does
// with the date range.
QPushButton* pageButton(QWidget* page, const QString& text)
{
    for (QPushButton* b : page->findChildren<QPushButton*>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// isVisibleTo(page) asks whether a card would show if the page did, so a card hidden by mode or
// role is left out even while the page itself is not on screen. The list keeps the order of
// findChildren, which the tests compare with the cells of the grid.
QList<QFrame*> visibleCards(QWidget* page)
{
    QList<QFrame*> cards;
    for (QFrame* f : page->findChildren<QFrame*>(QStringLiteral("statCard"))) {
        if (f->isVisibleTo(page))
            cards.append(f);
    }
    return cards;
}

// Columns of the card grid: the highest column a card sits in, plus one.
int gridColumns(QWidget* page)
{
    // A missing grid gives -1, which cannot be mistaken for the 0 of a grid without items.
    auto* grid = page->findChild<QGridLayout*>(QStringLiteral("dashboardStatGrid"));
    if (!grid)
        return -1;
    int columns = 0;
    for (int i = 0; i < grid->count(); ++i) {
        int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
        // The occupied cells are read because QGridLayout::columnCount() does not shrink once
        // cards have moved out of a column. After a change from five columns to three it would
        // still say 5, while the highest occupied column is 2, which gives 3 here.
        grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
        columns = std::max(columns, column + 1);
    }
    return columns;
}

// Makes the page's scroll viewport exactly `width` pixels wide.
bool setViewportWidth(QWidget* page, int width)
{
    // The page must be shown before this is called, as layouts and pending resizes are not worked
    // through on a hidden widget.
    auto* scroll = page->findChild<QScrollArea*>();
    // One resize may not be enough: a new width can reflow the cards and make a scroll bar come or
    // go, which changes the difference between page and viewport. Each attempt measures that
    // difference afresh. With a page of 1000 and a viewport of 980, asking for 944 resizes the
    // page to 964.
    for (int attempt = 0; attempt < 5; ++attempt) {
        page->resize(width + (page->width() - scroll->viewport()->width()), 720);
        QCoreApplication::processEvents();
        if (scroll->viewport()->width() == width)
            return true;
    }
    return scroll->viewport()->width() == width;
}

// The cell comes back as a point, x being the column and y the row, so the third card of the
// second row is (2, 1). A card outside the grid gives (-1, -1), which equals no expected cell.
QPoint cardPosition(QWidget* page, QFrame* card)
{
    auto* grid = page->findChild<QGridLayout*>(QStringLiteral("dashboardStatGrid"));
    const int index = grid->indexOf(card);
    int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
    if (index >= 0)
        grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
    return {column, row};
}

// Writes the table directly, replacing the value of an existing key. The tests call refresh() on
// the page afterwards, since the page was already built in init() when the setting changes.
void setSetting(const char* key, const QString& value)
{
    exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)"), {QLatin1String(key), value});
}

} // namespace

// The session is opened once and shared, while each test, and each data row, gets reset data and a
// newly built page. The tests reach the widgets by object name or caption and compare the texts
// shown, so they also hold the page to those names.
class TestDashboardWidget : public QObject
{
    Q_OBJECT

private slots:
    // When this check fails, Qt Test runs none of the test functions.
    void initTestCase() { QVERIFY(m_session.open()); }
    void init()
    {
        // The reset comes before the page is built, so that the constructor already sees the clean
        // data and the admin role.
        resetAsAdmin(m_session);
        m_page = std::make_unique<DashboardWidget>();
    }
    // Runs after a failed test too, so no page from one test is still alive and listening when the
    // next one resets the data.
    void cleanup() { m_page.reset(); }
    // The last page has already been destroyed by cleanup() when the environment goes.
    void cleanupTestCase() { m_session.env.reset(); }

    // Each pair of rows is the narrowest width for a column count and the width one pixel below
    // it. The limits 398, 580, 762 and 944 lie 182 pixels apart, so a change to card width,
    // spacing or margins in the page moves them and needs new numbers here.
    void cardGridColumnsFollowTheViewportWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("944") << 944 << 5;
        QTest::newRow("943") << 943 << 4;
        QTest::newRow("762") << 762 << 4;
        QTest::newRow("761") << 761 << 3;
        QTest::newRow("580") << 580 << 3;
        QTest::newRow("579") << 579 << 2;
        QTest::newRow("398") << 398 << 2;
        QTest::newRow("397") << 397 << 1;
    }
    void cardGridColumnsFollowTheViewportWidth()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
        QVERIFY(setViewportWidth(m_page.get(), width));
        QCOMPARE(gridColumns(m_page.get()), columns);
        // A short last row does not spread: the columns past the count do not stretch.
        auto* grid = m_page->findChild<QGridLayout*>(QStringLiteral("dashboardStatGrid"));
        // Stretch belongs to the column and stays when its cards leave, so the page has to clear
        // it when the grid narrows. At 579 pixels, columns 0 and 1 must have stretch 1 and columns
        // 2 to 4 stretch 0.
        for (int c = 0; c < 5; ++c)
            QCOMPARE(grid->columnStretch(c), c < columns ? 1 : 0);
    }

    // The rows cross the business mode with the batch expiry setting. Only the value "1" switches
    // batch expiry on, which adds two cards in general mode, from 10 to 12, and changes the
    // expired caption there. Pharmacy shows 11 cards with the setting off, and hybrid keeps
    // "Expired Medicines" with it on.
    void cardsAndCaptionsFollowTheBusinessMode_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("batchExpiry");
        QTest::addColumn<int>("cards");
        QTest::addColumn<bool>("jobSheets");
        QTest::addColumn<QString>("jobsCaption");
        QTest::addColumn<QString>("expiredCaption");
        QTest::newRow("general") << "general" << "0" << 10 << true << "Open Jobs" << "Expired Medicines";
        QTest::newRow("general with batch expiry") << "general" << "1" << 12 << true << "Open Jobs" << "Expired Stock";
        QTest::newRow("batch expiry written as true is off")
            << "general" << "true" << 10 << true << "Open Jobs" << "Expired Medicines";
        QTest::newRow("pharmacy") << "pharmacy" << "0" << 11 << false << "Open Jobs" << "Expired Medicines";
        QTest::newRow("hybrid") << "hybrid" << "1" << 12 << true << "Open Jobs" << "Expired Medicines";
        QTest::newRow("footwear") << "footwear" << "0" << 10 << false << "Pairs Sold" << "Expired Medicines";
        QTest::newRow("clothing") << "clothing" << "0" << 10 << false << "Pieces Sold" << "Expired Medicines";
        QTest::newRow("restaurant") << "restaurant" << "0" << 10 << true << "Open Orders" << "Expired Medicines";
        QTest::newRow("grocery") << "grocery" << "0" << 10 << true << "Stock Decrease / Loss"
                                 << "Expired Medicines";
    }
    void cardsAndCaptionsFollowTheBusinessMode()
    {
        QFETCH(QString, mode);
        QFETCH(QString, batchExpiry);
        QFETCH(int, cards);
        QFETCH(bool, jobSheets);
        QFETCH(QString, jobsCaption);
        QFETCH(QString, expiredCaption);
        setSetting("business_mode", mode);
        setSetting("batch_expiry_enabled", batchExpiry);
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
        // Any width from 944 up gives five columns, which the cell arithmetic below relies on.
        QVERIFY(setViewportWidth(m_page.get(), 1200));
        m_page->refresh();
        QCOMPARE(visibleCards(m_page.get()).size(), cards);
        QCOMPARE(pageLabel(m_page.get(), "titleJobs")->text(), jobsCaption);
        QCOMPARE(pageLabel(m_page.get(), "titleExpired")->text(), expiredCaption);
        // This test stores no job sheets, so the label for an empty list stands for the whole job
        // sheet panel: it is visible exactly in the modes that have the panel.
        QLabel* noJobs = m_page->findChild<QLabel*>(QStringLiteral("dashboardNoJobs"));
        QVERIFY(noJobs);
        // Polls while events run, because the job sheet panel need not be settled when refresh()
        // returns.
        QTRY_COMPARE(noJobs->isVisibleTo(m_page.get()), jobSheets);
        // Visible cards fill the grid from the top left; hidden ones take no cell.
        const QList<QFrame*> shown = visibleCards(m_page.get());
        // Five cards to a row: card 7 belongs at column 7 % 5 = 2 and row 7 / 5 = 1. A hidden card
        // that kept its cell would shift all the cards after it away from these positions.
        for (int i = 0; i < shown.size(); ++i)
            QCOMPARE(cardPosition(m_page.get(), shown.at(i)), QPoint(i % 5, i / 5));
        if (mode == QLatin1String("pharmacy")) {
            QLabel* expired = pageLabel(m_page.get(), "valExpired");
            // The value label's parent is its card. Column 0 of row 2 is index 10, the last of the
            // eleven pharmacy cards.
            QCOMPARE(cardPosition(m_page.get(), qobject_cast<QFrame*>(expired->parentWidget())), QPoint(0, 2));
        }
    }

    // The card beside the purchases shows the period's net sales: its caption says so in
    // every mode that shows it.
    void netCardSaysWhatItShows_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("general") << "general";
        QTest::newRow("footwear") << "footwear";
        QTest::newRow("clothing") << "clothing";
    }
    void netCardSaysWhatItShows()
    {
        QFETCH(QString, mode);
        setSetting("business_mode", mode);
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
        m_page->refresh();
        QCOMPARE(pageLabel(m_page.get(), "titleNet")->text(), QStringLiteral("Net Sales"));
    }

    void chartAxisAndLabels()
    {
        // The axis has five texts at four equal steps. With no sales at all it still runs to 4, so
        // the scale never has a height of zero.
        QCOMPARE(SimpleBarChart::axisTexts(0), QStringList({"0", "1", "2", "3", "4"}));
        QCOMPARE(SimpleBarChart::axisTexts(10), QStringList({"0", "3", "6", "9", "12"}));
        // Four steps of 28 end at 112, whereas steps of 25 would end exactly at the highest value:
        // the axis keeps room above the tallest point.
        QCOMPARE(SimpleBarChart::axisTexts(100).last(), QStringLiteral("112"));
        // A month of 31 points has every third one labelled, 11 labels in all, while the seven
        // points of a week each keep theirs.
        QCOMPARE(SimpleBarChart::labelledPoints(31), QList<int>({0, 3, 6, 9, 12, 15, 18, 21, 24, 27, 30}));
        QCOMPARE(SimpleBarChart::labelledPoints(7).size(), 7);
        QCOMPARE(SimpleBarChart::labelledPoints(0).size(), 0);
        // A narrow chart keeps fewer labels, spread over the whole period, never none.
        QCOMPARE(SimpleBarChart::labelledPoints(31, 4), QList<int>({0, 9, 18, 27}));
        // A limit equal to the default number of labels changes nothing.
        QCOMPARE(SimpleBarChart::labelledPoints(31, 11), SimpleBarChart::labelledPoints(31));
        // Even a limit of zero keeps the first point labelled.
        QCOMPARE(SimpleBarChart::labelledPoints(31, 0), QList<int>({0}));
        QCOMPARE(SimpleBarChart::labelledPoints(7, 3), QList<int>({0, 3, 6}));

        // Painting an empty chart, a single point and a shorter sales line does not fail.
        SimpleBarChart chart;
        chart.resize(400, 260);
        QImage image(chart.size(), QImage::Format_ARGB32);
        // render() paints into the image without a window on screen. This first call covers a
        // chart that has been given no data at all.
        chart.render(&image);
        chart.setPurchaseData({{QStringLiteral("01/03"), 5.0}, {QStringLiteral("02/03"), 9.0}});
        // Two purchase points against one sales point: painting must not index the shorter series
        // by the length of the longer one.
        chart.setData({{QStringLiteral("01/03"), 100.0}});
        chart.render(&image);
        QCOMPARE(chart.salesData().size(), 1);
    }

    void thisMonthShowsTheBranchViewsSales()
    {
        const QDate today = QDate::currentDate();
        // One second past midnight lies in the current day, month and year and is already past at
        // practically any hour the test runs.
        QVERIFY(datedSale(QStringLiteral("S-MAIN"), m_session.biz.mainBranch, day(today, "00:00:01"), 100, 100));
        QVERIFY(datedSale(QStringLiteral("S-NORTH"), m_session.biz.secondBranch, day(today, "00:00:01"), 50, 50));
        // No refresh() follows, so the click itself has to read the figures again. Only the main
        // branch is in view: 100, without the 50 of the other branch.
        QTest::mouseClick(pageButton(m_page.get(), QStringLiteral("This Month")), Qt::LeftButton);
        QCOMPARE(pageLabel(m_page.get(), "valSalesToday")->text(), UiStyle::moneyOrZero(100, 0));
        QCOMPARE(pageLabel(m_page.get(), "valNet")->text(), UiStyle::moneyOrZero(100, 0));
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        // The branch view was changed from outside the page, so the test asks for the new reading
        // itself; it adds both branches, 100 + 50.
        m_page->refresh();
        QCOMPARE(pageLabel(m_page.get(), "valSalesToday")->text(), UiStyle::moneyOrZero(150, 0));
        // Nothing was bought, and the card must still print a zero amount instead of staying
        // empty.
        QCOMPARE(pageLabel(m_page.get(), "valPurchaseDue")->text(), UiStyle::moneyOrZero(0, 0));
    }

    void quickButtonsSetTheirRanges_data()
    {
        const QDate today = QDate::currentDate();
        QTest::addColumn<QString>("button");
        QTest::addColumn<QDate>("from");
        QTest::newRow("today") << "Today" << today;
        // Weeks start on Monday. dayOfWeek() runs from 1 for Monday to 7 for Sunday, so a
        // Wednesday goes back 1 - 3 = -2 days and a Sunday -6, both to the Monday of the same
        // week.
        QTest::newRow("this week") << "This Week" << today.addDays(1 - today.dayOfWeek());
        QTest::newRow("this month") << "This Month" << QDate(today.year(), today.month(), 1);
        QTest::newRow("this year") << "This Year" << QDate(today.year(), 1, 1);
    }
    void quickButtonsSetTheirRanges()
    {
        QFETCH(QString, button);
        QFETCH(QDate, from);
        const QDate today = QDate::currentDate();
        QPushButton* pressed = pageButton(m_page.get(), button);
        QVERIFY(pressed);
        QTest::mouseClick(pressed, Qt::LeftButton);
        QCOMPARE(m_page->filterFrom(), from);
        // Every quick range ends today, not at the end of the week, month or year.
        QCOMPARE(m_page->filterTo(), today);
        const QString range = QStringLiteral("%1 ~ %2").arg(from.toString(QStringLiteral("dd/MM/yyyy")),
                                                            today.toString(QStringLiteral("dd/MM/yyyy")));
        // The button for the custom range carries the current range as its caption, so finding it
        // by that text checks the text.
        QVERIFY(pageButton(m_page.get(), range));
        for (const char* caption : {"Today", "This Week", "This Month", "This Year"}) {
            QPushButton* b = pageButton(m_page.get(), QLatin1String(caption));
            // The highlight has to follow the button pressed and not the dates: on 1 January,
            // Today, This Month and This Year all give the same range, yet only one may be marked.
            QCOMPARE(b->styleSheet().contains(QLatin1String("#163a70")), b == pressed);
        }
        // The chart has a point a day for up to 45 days, else a point a week.
        const int days = int(from.daysTo(today) + 1);
        auto* chart = m_page->findChild<SimpleBarChart*>();
        // Weeks are rounded up so that a part week gets its own point: 45 days give 45 points, 46
        // days give (46 + 6) / 7 = 7, and 365 days give 53.
        QCOMPARE(chart->salesData().size(), days <= 45 ? days : (days + 6) / 7);
    }

    void customRangeIsPutInOrderAndCancelChangesNothing()
    {
        Dialogs::ScriptedHandler dialogs;
        QPushButton* rangeButton = nullptr;
        // The caption is made of dates that depend on the current day, so the button is recognised
        // by the separator between them.
        for (QPushButton* b : m_page->findChildren<QPushButton*>()) {
            if (b->text().contains(QLatin1String(" ~ ")))
                rangeButton = b;
        }
        QVERIFY(rangeButton);
        // The answer is set before the click, because the dialog opens and is answered while the
        // click is being handled. The dates are given the wrong way round on purpose, 10 May to 1
        // May, and the page has to swap them.
        dialogs.answerDialog([](QDialog* dialog) {
            dialog->findChild<QDateEdit*>(QStringLiteral("rangeFrom"))->setDate(QDate(2025, 5, 10));
            dialog->findChild<QDateEdit*>(QStringLiteral("rangeTo"))->setDate(QDate(2025, 5, 1));
            return int(QDialog::Accepted);
        });
        QTest::mouseClick(rangeButton, Qt::LeftButton);
        QCOMPARE(rangeButton->text(), QStringLiteral("01/05/2025 ~ 10/05/2025"));
        QCOMPARE(m_page->filterFrom(), QDate(2025, 5, 1));
        // A custom range belongs to no quick button, so none of the four may stay highlighted.
        for (const char* caption : {"Today", "This Week", "This Month", "This Year"})
            QVERIFY(!pageButton(m_page.get(), QLatin1String(caption))->styleSheet().contains(QLatin1String("#163a70")));

        // Created only now, so that it leaves out the reads of the accepted range and counts just
        // those of the cancelled one.
        StatementCounter counter(DatabaseManager::instance().database());
        dialogs.answerDialog(int(QDialog::Rejected));
        QTest::mouseClick(rangeButton, Qt::LeftButton);
        // Two dialogs were run, which proves that the second click did open one; without this, the
        // zero statements below could come from a click that did nothing.
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 2);
        QCOMPARE(rangeButton->text(), QStringLiteral("01/05/2025 ~ 10/05/2025"));
        QCOMPARE(counter.count(), 0);
    }

    void theSalesCardOpensFromAnyPartOfIt()
    {
        Dialogs::ScriptedHandler dialogs;
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
        QLabel* value = pageLabel(m_page.get(), "valSalesToday");
        // The click goes to the native window at the label's position, and Qt then picks the
        // widget under that point as it does for a user. Sent straight to the label, it would skip
        // that choice and miss a widget lying on top. This is why the page must be exposed first.
        QTest::mouseClick(m_page->window()->windowHandle(), Qt::LeftButton, {},
                          value->mapTo(m_page->window(), value->rect().center()));
        QTRY_COMPARE(dialogs.count(Dialogs::Kind::Exec), 1);
        QLabel* other = pageLabel(m_page.get(), "valInvoiceDue");
        QTest::mouseClick(m_page->window()->windowHandle(), Qt::LeftButton, {},
                          other->mapTo(m_page->window(), other->rect().center()));
        // Gives a dialog opened from a queued call the chance to appear before the count is
        // compared; the count must still be 1 from the sales card.
        QCoreApplication::processEvents();
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 1);
    }

    void aSearchStartsFromTwoCharacters()
    {
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
        auto* search = m_page->findChild<QLineEdit*>();
        auto* popup = m_page->findChild<QListWidget*>(QStringLiteral("dashboardSearchPopup"));
        auto* timer = m_page->findChild<QTimer*>(QStringLiteral("dashboardSearchTimer"));
        QVERIFY(search && popup && timer);
        // Three characters typed but only one left after trimming, so the timer must not start.
        search->setText(QStringLiteral(" a "));
        QVERIFY(!timer->isActive());
        search->setText(QStringLiteral("ab"));
        // Typing only starts the timer; the search itself follows when it runs out, hence the wait
        // for the popup.
        QVERIFY(timer->isActive());
        QTRY_VERIFY(popup->isVisible());
        // A search without hits still opens the popup, with a single row that repeats the text
        // searched for.
        QCOMPARE(popup->count(), 1);
        QCOMPARE(popup->item(0)->text(), QStringLiteral("No results for \"ab\""));
        search->setText(QStringLiteral("a"));
        // Falling below two characters closes the popup at once and leaves no timer running that
        // could open it again.
        QVERIFY(!popup->isVisible());
        QVERIFY(!timer->isActive());
    }

    void latestJobSheetsShowTheirStatusAndDay()
    {
        // Only this job gets a fixed date and time; the row is expected to show the day without
        // the time.
        QVERIFY(jobSheet(QStringLiteral("JOB-1"), m_session.biz.mainBranch, QStringLiteral("Repairing"),
                         QStringLiteral("2026-03-10 09:30:00")));
        QVERIFY(jobSheet(QStringLiteral("JOB-2"), m_session.biz.mainBranch, QStringLiteral("On Hold")));
        // Markup in both the number and the status, the latter also being a status the page does
        // not know.
        QVERIFY(jobSheet(QStringLiteral("<b>JOB-3</b>"), m_session.biz.mainBranch, QStringLiteral("<i>Odd</i>")));
        m_page->refresh();
        QTRY_COMPARE(m_page->findChildren<QWidget*>(QStringLiteral("dashboardJobRow")).size(), 3);
        // Stored text is shown as typed, never as markup.
        for (QWidget* row : m_page->findChildren<QWidget*>(QStringLiteral("dashboardJobRow"))) {
            // A QLabel left at its default format guesses from the text and would render
            // "<b>JOB-3</b>" in bold, so each label in a row has to be set to plain text.
            for (QLabel* label : row->findChildren<QLabel*>())
                QCOMPARE(label->textFormat(), Qt::PlainText);
        }
        QList<QString> badges;
        // Joins the badge text with the first declaration of its style sheet, as in
        // "Repairing|background:#fd7e14". The page must therefore keep the background colour first
        // in that style sheet.
        for (QLabel* badge : m_page->findChildren<QLabel*>(QStringLiteral("dashboardJobStatus")))
            badges.append(badge->text() + QLatin1Char('|') + badge->styleSheet().section(QLatin1Char(';'), 0, 0));
        QVERIFY(badges.contains(QStringLiteral("Repairing|background:#fd7e14")));
        // "On Hold" and the unknown status below share the same grey.
        QVERIFY(badges.contains(QStringLiteral("On Hold|background:#6c757d")));
        QVERIFY(badges.contains(QStringLiteral("<i>Odd</i>|background:#6c757d")));
        bool dayOnly = false;
        for (QLabel* label : m_page->findChildren<QLabel*>()) {
            if (label->text() == QLatin1String("2026-03-10"))
                dayOnly = true;
        }
        QVERIFY(dayOnly);
        // The label for an empty list must be gone from the page, not just hidden, once there are
        // rows.
        QVERIFY(!m_page->findChild<QLabel*>(QStringLiteral("dashboardNoJobs")));
    }

    void anAutomaticSyncRefreshesOnlyWhenRowsChanged()
    {
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
        QLabel* sales = pageLabel(m_page.get(), "valSalesToday");
        // A marker in place of the figure: any refresh writes over it, so finding "kept" later
        // means the page did not reload. The test emits the sync signal itself, and no real sync
        // runs.
        sales->setText(QStringLiteral("kept"));
        // A successful sync, but no row has changed since the page was shown, so nothing is
        // reloaded.
        emit SyncManager::instance().autoSyncFinished(true, QStringLiteral("Push complete"));
        QCOMPARE(sales->text(), QStringLiteral("kept"));

        // From here on there is a change to pick up, so the next two signals are ignored for other
        // reasons: the first reports a failure, the second reaches a hidden page.
        QVERIFY(datedSale(QStringLiteral("S-SYNC"), m_session.biz.mainBranch, day(QDate::currentDate(), "00:00:01"),
                          70, 70));
        emit SyncManager::instance().autoSyncFinished(false, QStringLiteral("Offline"));
        QCOMPARE(sales->text(), QStringLiteral("kept"));
        m_page->hide();
        emit SyncManager::instance().autoSyncFinished(true, QStringLiteral("Push + pull complete"));
        QCOMPARE(sales->text(), QStringLiteral("kept"));
        m_page->show();
        emit SyncManager::instance().autoSyncFinished(true, QStringLiteral("Push + pull complete"));
        // Compared without waiting, so the page has to reload while the signal is being delivered.
        QCOMPARE(sales->text(), UiStyle::moneyOrZero(70, 0));
    }

    // Showing the page again reads nothing when no row changed since it last read, in the
    // same branch view; a write, or another branch view, is read again on the next show.
    void aShowReadsAgainOnlyAfterAChange()
    {
        QLabel* sales = pageLabel(m_page.get(), "valSalesToday");
        // The first call reads the figures and sets the state that later calls compare against.
        m_page->refreshOnShow();
        {
            // The inner block ends the counter before the test stores its own sales, so those
            // statements are not counted.
            StatementCounter counter(DatabaseManager::instance().database());
            QVERIFY(counter.isAttached());
            sales->setText(QStringLiteral("kept"));
            m_page->refreshOnShow();
            QCOMPARE(sales->text(), QStringLiteral("kept"));
            // The stamp's own two reads, nothing of the figures.
            QCOMPARE(counter.count(), 2);
        }
        QVERIFY(datedSale(QStringLiteral("S-SHOW"), m_session.biz.mainBranch, day(QDate::currentDate(), "00:00:01"),
                          80, 80));
        m_page->refreshOnShow();
        QCOMPARE(sales->text(), UiStyle::moneyOrZero(80, 0));
        // A sale in the other branch leaves the figure in view at 80, yet it is a change as well.
        // The next call takes it in, and only the one after that must leave the marker alone.
        QVERIFY(datedSale(QStringLiteral("S-SHOW-N"), m_session.biz.secondBranch, day(QDate::currentDate(), "00:00:01"),
                          20, 20));
        m_page->refreshOnShow();
        sales->setText(QStringLiteral("kept"));
        m_page->refreshOnShow();
        QCOMPARE(sales->text(), QStringLiteral("kept"));
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        // Nothing was written since the last read; the wider branch view alone forces the reading,
        // 80 + 20.
        m_page->refreshOnShow();
        QCOMPARE(sales->text(), UiStyle::moneyOrZero(100, 0));
    }

    // The stock a pull left to the background rebuild: the stock cards on screen follow it
    // once the rebuild ends.
    void stockCardsFollowTheStockRebuild()
    {
        QList<int> ids;
        // More pairs than kFewPairs, so that the rebuild is left to the background instead of
        // being done within the call.
        for (int i = 0; i < PulledStockRebuild::kFewPairs + 4; ++i)
            ids << stockedItem(QStringLiteral("Item %1").arg(i), 5);
        // An id of 0 stands for an item that could not be stored.
        QVERIFY(!ids.contains(0));
        // The branch stock stands apart from the movements, as pulled movements leave it
        // until the rebuild.
        QVERIFY(exec(QStringLiteral("UPDATE item_branch_stock SET qty=0")));
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
        m_page->refresh();
        QLabel* low = pageLabel(m_page.get(), "valLowStock");
        // With every branch quantity at 0, each of the items counts as low stock.
        QCOMPARE(low->text(), QString::number(ids.size()));
        const int branch = DatabaseManager::instance().currentBranchId();
        // A pair is an item and a branch; here one pair per item is marked, all in the current
        // branch.
        for (int id : std::as_const(ids))
            QVERIFY(PulledStockRebuild::mark(DatabaseManager::instance().database(), id, branch));
        PulledStockRebuild& rebuild = PulledStockRebuild::instance();
        // The spy is attached before the rebuild starts, or a quick finish could be missed.
        QSignalSpy ended(&rebuild, &BackgroundFileRun::finished);
        // False says that the stock is not up to date yet and the background run has the work.
        QVERIFY(!rebuild.bringUpToDate());
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 30000);
        // The test does not call refresh() here: the page itself has to follow the end of the
        // rebuild, after which the stock of 5 per item is back and none is low.
        QTRY_COMPARE(low->text(), QStringLiteral("0"));
    }

    // What goods cost and what was bought are for a role that may view purchases, as on the
    // sales invoice: a cashier sees the sales cards but not the purchases, their dues and
    // returns, nor the stock's value; her chart draws the sales alone, and neither the
    // purchase dues list nor the cash flow's purchase rows are shown to her.
    void costFiguresAreForWhoMayViewPurchases_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("costs");
        QTest::newRow("cashier") << "cashier" << false;
        QTest::newRow("waiter") << "waiter" << false;
        QTest::newRow("kitchen") << "kitchen" << false;
        QTest::newRow("accountant") << "accountant" << false;
        QTest::newRow("sales manager") << "sales_manager" << false;
        QTest::newRow("purchase manager") << "purchase_manager" << true;
        QTest::newRow("manager") << "manager" << true;
        QTest::newRow("owner") << "owner" << true;
    }
    void costFiguresAreForWhoMayViewPurchases()
    {
        QFETCH(QString, role);
        QFETCH(bool, costs);
        const QDate today = QDate::currentDate();
        QVERIFY(datedSale(QStringLiteral("S-1"), m_session.biz.mainBranch, day(today, "00:00:01"), 300, 100));
        // There is a purchase in the period, so whatever stays hidden below is withheld because of
        // the role and not for want of data.
        QVERIFY(datedPurchase(QStringLiteral("P-1"), m_session.biz.mainBranch, day(today, "00:00:01"), 700));
        // The role changes after the page was built as admin, so the page has to apply it when it
        // is shown or refreshed, not just in its constructor.
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-2"), role, m_session.biz.mainBranch);
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
        QVERIFY(setViewportWidth(m_page.get(), 1200));
        m_page->refresh();
        const auto cardShown = [this](const char* value) {
            return pageLabel(m_page.get(), value)->parentWidget()->isVisibleTo(m_page.get());
        };
        QVERIFY(cardShown("valSalesToday"));
        QVERIFY(cardShown("valInvoiceDue"));
        QVERIFY(cardShown("valNet"));
        for (const char* value : {"valPurchase", "valPurchaseDue", "valPurchaseReturn", "valStockValue"})
            QVERIFY2(cardShown(value) == costs, value);
        // The cards shown fill the grid from the top left, the hidden ones take no cell.
        const QList<QFrame*> shown = visibleCards(m_page.get());
        // The ten cards of the general mode less the four cost cards leave six, which fill one row
        // of five and one cell of the next.
        QCOMPARE(shown.size(), costs ? 10 : 6);
        for (int i = 0; i < shown.size(); ++i)
            QCOMPARE(cardPosition(m_page.get(), shown.at(i)), QPoint(i % 5, i / 5));

        auto* chart = m_page->findChild<SimpleBarChart*>();
        QCOMPARE(chart->showsPurchases(), costs);
        // The purchase figures must not even be handed to the chart; hiding the series alone would
        // not pass.
        QCOMPARE(chart->purchaseData().isEmpty(), !costs);
        QVERIFY(!chart->salesData().isEmpty());
        QCOMPARE(pageLabel(m_page.get(), "dashboardChartTitle")->text(),
                 costs ? QStringLiteral("Purchase vs Sales") : QStringLiteral("Sales"));
        auto* purchaseDues = m_page->findChild<QTableWidget*>(QStringLiteral("purchaseDueTable"));
        QCOMPARE(purchaseDues->isVisibleTo(m_page.get()), costs);
        // These are the purchase rows of the cash flow. Row 0 is checked below to show that the
        // table itself stays.
        for (int row : {1, 3, 7})
            QCOMPARE(m_page->findChild<QLabel*>(QStringLiteral("dashboardCashFlowName%1").arg(row))->isVisibleTo(m_page.get()),
                     costs);
        QVERIFY(m_page->findChild<QLabel*>(QStringLiteral("dashboardCashFlowName0"))->isVisibleTo(m_page.get()));
    }

    // The day's cash flow has a row for every kind of movement: in a pharmacy the repair row
    // alone is left out, and the rows after it (transfers, other movements) stay whole.
    void aPharmacyLeavesOutTheRepairRowAlone()
    {
        setSetting("business_mode", QStringLiteral("pharmacy"));
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
        m_page->refresh();
        for (int row = 0; row < 12; ++row) {
            for (const QString& name : {QStringLiteral("dashboardCashFlowName%1"), QStringLiteral("dashboardCashFlow%1")}) {
                QLabel* cell = m_page->findChild<QLabel*>(name.arg(row));
                // Both the name and the amount label must exist in every row, the hidden repair
                // row 5 included, so the page hides that row and does not renumber the ones after
                // it.
                QVERIFY2(cell, qPrintable(name.arg(row)));
                QCOMPARE(cell->isVisibleTo(m_page.get()), row != 5);
            }
        }
    }

private:
    // Declared before the page, so that it is destroyed after it: members go in reverse order, and
    // the page works on the session's data.
    DashboardSession m_session;
    std::unique_ptr<DashboardWidget> m_page;
};

// The class with Q_OBJECT is defined in this source file, so the generated moc code has to be
// included at its end or the test will not link.
ORVANE_TEST_MAIN(TestDashboardWidget)
#include "tst_dashboardwidget.moc"
