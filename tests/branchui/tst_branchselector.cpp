// The branch picker against the branch context: who sees it with which entries, what a
// choice does, and the switch it makes when the current branch has left its list.

#include "branch/branchfixture.h"
#include "pages/branches/branchselector.h"
#include "support/testmain.h"
#include "ui/scripteddialogs.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QStyleOptionComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QToolButton>

#include <memory>

using namespace BranchFixture;

namespace {

// Drives the branch picker on local data alone and compares what it lists with what BranchContext
// and DatabaseManager hold. A test writes branches and branch_users rows, signs a user in, calls
// refreshBranches() so that the context loads them, and then builds the picker. That order
// matters, because the picker reads the table itself while the context knows only what it loaded
// last. Choices are made by changing the combo box from code, and the signals of picker and
// context show who was told.
QStringList entries(const BranchSelector& picker)
{
    auto* combo = picker.findChild<QComboBox*>();
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

// Finds the box by type on each call. It belongs to the picker, so the pointer must not outlive
// it.
QComboBox* combo(const BranchSelector& picker)
{
    return picker.findChild<QComboBox*>();
}

// Takes the first QLabel under the picker as its caption, so another label placed before it would
// mislead the tests.
QLabel* caption(const BranchSelector& picker)
{
    return picker.findChild<QLabel*>();
}

} // namespace

// Every test starts with a single active branch, MAIN of business B1. Tests that need a real
// choice call addTwoMore() and then refresh the context.
class TstBranchSelector : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openDatabase());
        // Removes whatever branches the opened database holds, since their number decides whether
        // the picker is shown and what it lists.
        QVERIFY(exec(QStringLiteral("DELETE FROM branches")));
        m_main = addBranch(QStringLiteral("Main Branch"), QStringLiteral("MAIN"), QStringLiteral("Active"), true,
                           QStringLiteral("B1"));
        QVERIFY(m_main > 0);
    }
    void cleanup() { m_env.reset(); }

    void visibility_data();
    void visibility();
    void compactHidesOnlyTheCaption();
    void choosing_data();
    void choosing();
    void refusedSwitchPutsTheListBack();
    void listOpensBelowWithNoNameCut();
    void lostBranchIsSwitchedWithSignalsOn();
    void managerNeedsBusinessAndManager_data();
    void managerNeedsBusinessAndManager();

private:
    int addTwoMore()
    {
        m_dhaka = addBranch(QStringLiteral("Dhaka"), QStringLiteral("DHK"), QStringLiteral("Active"), false,
                            QStringLiteral("B1"));
        m_sylhet = addBranch(QStringLiteral("Sylhet"), QStringLiteral("SYL"), QStringLiteral("Active"), false,
                             QStringLiteral("B1"));
        return m_dhaka > 0 && m_sylhet > 0;
    }
    // Only writes the row; a context that is already loaded learns of it at the next
    // refreshBranches(). A failed insert marks the running test as failed but returns only from
    // this helper.
    void grant(const QString& user, int branchId)
    {
        QVERIFY(exec(QStringLiteral("INSERT INTO branch_users (business_id, branch_id, user_id, status) "
                                    "VALUES ('B1',?,?,'active')"),
                     {branchId, user}));
    }

    std::unique_ptr<TestEnvironment> m_env;
    int m_main = 0;
    // Valid only in a test that has called addTwoMore(). init() renews m_main alone, and Qt Test
    // uses one object for all tests.
    int m_dhaka = 0;
    int m_sylhet = 0;
};

void TstBranchSelector::visibility_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("boundTo");   // "", or the code of the role's branch
    QTest::addColumn<int>("branches");      // active branches of the business: 1 or 3
    QTest::addColumn<QStringList>("granted"); // branch_users rows of the user, by code
    QTest::addColumn<bool>("allBranches");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("selected");

    const QString main = QStringLiteral("Main Branch (MAIN)");
    const QString dhaka = QStringLiteral("Dhaka (DHK)");
    const QString sylhet = QStringLiteral("Sylhet (SYL)");
    const QString all = QStringLiteral("All Branches");

    // In a business with several branches, a cashier with neither a bound branch nor a grant has
    // nothing to list.
    QTest::newRow("none accessible") << "cashier" << "" << 3 << QStringList{} << false << false << QStringList{}
                                     << QString();
    QTest::newRow("one branch, owner") << "owner" << "" << 1 << QStringList{} << false << false
                                       << QStringList{main} << main;
    QTest::newRow("one branch, admin") << "admin" << "" << 1 << QStringList{} << false << false
                                       << QStringList{main} << main;
    // A single entry does not by itself hide the picker. It stays visible here because the
    // business has three branches, while an owner of a single-branch business does not see it.
    QTest::newRow("one, role bound to it") << "cashier" << "DHK" << 3 << QStringList{} << false << true
                                           << QStringList{dhaka} << dhaka;
    QTest::newRow("one, unbound user of a multi-branch business")
        << "cashier" << "" << 3 << QStringList{QStringLiteral("SYL")} << false << true << QStringList{sylhet}
        << sylhet;
    // With only one branch in the business the cashier needs no grant to reach it, unlike in the
    // first row.
    QTest::newRow("one, unbound user of a single-branch business")
        << "cashier" << "" << 1 << QStringList{} << false << false << QStringList{main} << main;
    // The owner reaches every branch without branch_users rows and also gets the All Branches
    // entry.
    QTest::newRow("three, owner") << "owner" << "" << 3 << QStringList{} << false << true
                                  << QStringList{main, dhaka, sylhet, all} << main;
    QTest::newRow("three, owner in All Branches") << "owner" << "" << 3 << QStringList{} << true << true
                                                  << QStringList{main, dhaka, sylhet, all} << all;
    // Two entries make a list but do not bring All Branches, which the owner's rows have.
    QTest::newRow("two of three, unbound user")
        << "cashier" << "" << 3 << QStringList{QStringLiteral("MAIN"), QStringLiteral("SYL")} << false << true
        << QStringList{main, sylhet} << main;
}

void TstBranchSelector::visibility()
{
    QFETCH(QString, role);
    QFETCH(QString, boundTo);
    QFETCH(int, branches);
    QFETCH(QStringList, granted);
    QFETCH(bool, allBranches);
    QFETCH(bool, shown);
    QFETCH(QStringList, expected);
    QFETCH(QString, selected);

    if (branches == 3)
        QVERIFY(addTwoMore());
    // Without addTwoMore() only MAIN is a usable id here, and the single-branch rows name no other
    // code.
    const QHash<QString, int> ids{{QStringLiteral("MAIN"), m_main}, {QStringLiteral("DHK"), m_dhaka},
                                  {QStringLiteral("SYL"), m_sylhet}};
    for (const QString& code : granted)
        grant(QStringLiteral("u-1"), ids.value(code));
    // An empty boundTo is not in the hash, so value() falls back to 0, which means a role bound to
    // no branch.
    signIn(QStringLiteral("u-1"), role, ids.value(boundTo, 0));
    BranchContext& context = BranchContext::instance();
    // Must follow the grants and the sign-in, as the context works out the accessible branches
    // from both.
    context.refreshBranches();
    if (allBranches)
        QVERIFY(context.setAllBranchesMode(true));

    QWidget window;
    // The window owns the picker and deletes it. Having a parent also lets isVisibleTo() tell the
    // picker's own state from the window's.
    auto* picker = new BranchSelector(&window);
    window.show();
    QCOMPARE(picker->isVisibleTo(&window), shown);
    QCOMPARE(entries(*picker), expected);
    QCOMPARE(combo(*picker)->currentText(), selected);
    QCOMPARE(caption(*picker)->isVisibleTo(&window), shown);
    // The header never offers the manage button.
    QVERIFY(!picker->findChild<QToolButton*>()->isVisibleTo(&window));
    // Building the picker chose nothing on the user's behalf.
    QCOMPARE(context.isAllBranches(), allBranches);
}

void TstBranchSelector::compactHidesOnlyTheCaption()
{
    QVERIFY(addTwoMore());
    // Bound to Dhaka in a business of three branches, this user sees a picker with one entry, so
    // there is a caption to hide.
    signIn(QStringLiteral("u-1"), QStringLiteral("cashier"), m_dhaka);
    BranchContext::instance().refreshBranches();
    QWidget window;
    auto* picker = new BranchSelector(&window);
    window.show();
    picker->setCompact(true);
    QVERIFY(!caption(*picker)->isVisibleTo(&window));
    QVERIFY(combo(*picker)->isVisibleTo(&window));
    // Setting the same state again must not toggle it.
    picker->setCompact(true);
    QVERIFY(!caption(*picker)->isVisibleTo(&window));
    // A reload works out the visibility anew and must not bring the caption back in compact mode.
    picker->reload();
    QVERIFY(!caption(*picker)->isVisibleTo(&window));
    picker->setCompact(false);
    QVERIFY(caption(*picker)->isVisibleTo(&window));

    // Without a visible list the caption stays away.
    signIn(QStringLiteral("u-1"), QStringLiteral("cashier"), 0);
    BranchContext::instance().refreshBranches();
    // The unbound cashier has no grants, so the refresh leaves nothing to list and the picker
    // hides without a reload() from the test.
    QVERIFY(!picker->isVisibleTo(&window));
    picker->setCompact(true);
    // Leaving compact mode normally shows the caption; here it must not, because the list it
    // belongs to is hidden.
    picker->setCompact(false);
    QVERIFY(!caption(*picker)->isVisibleTo(&window));
}

void TstBranchSelector::choosing_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("allBranches");
    QTest::newRow("a branch") << "Sylhet (SYL)" << false;
    QTest::newRow("All Branches") << "All Branches" << true;
}

void TstBranchSelector::choosing()
{
    QFETCH(QString, entry);
    QFETCH(bool, allBranches);

    QVERIFY(addTwoMore());
    signIn(QStringLiteral("u-1"), QStringLiteral("owner"));
    BranchContext& context = BranchContext::instance();
    context.refreshBranches();
    BranchSelector picker;
    QSignalSpy branchSpy(&picker, &BranchSelector::branchChanged);
    QSignalSpy allSpy(&picker, &BranchSelector::allBranchesSelected);
    // Changing the index stands for the user's choice. The picker starts on MAIN, so both rows are
    // real changes; setting the same index again would emit nothing.
    combo(picker)->setCurrentIndex(combo(picker)->findText(entry));
    // A choice emits exactly one of the two signals, so a listener does not handle it twice.
    QCOMPARE(allSpy.count(), allBranches ? 1 : 0);
    QCOMPARE(branchSpy.count(), allBranches ? 0 : 1);
    if (!allBranches)
        QCOMPARE(branchSpy.at(0).at(0).toInt(), m_sylhet);
    QCOMPARE(context.isAllBranches(), allBranches);
    // All Branches mode keeps the last branch underneath.
    QCOMPARE(context.branchId(), allBranches ? m_main : m_sylhet);
    // The database layer keeps its own current branch, which has to agree with the context in both
    // modes.
    QCOMPARE(DatabaseManager::instance().currentBranchId(), allBranches ? m_main : m_sylhet);
}

// The list drops below the box (a click at the same spot never lands on another entry), and
// the box and its list are wide enough for every name in the bold face they are drawn in.
void TstBranchSelector::listOpensBelowWithNoNameCut()
{
    QVERIFY(addTwoMore());
    signIn(QStringLiteral("u-1"), QStringLiteral("owner"));
    BranchContext::instance().refreshBranches();
    BranchSelector picker;
    picker.show();
    // Waits until the picker is on screen, so that its style and font are applied before anything
    // is measured.
    QVERIFY(QTest::qWaitForWindowExposed(&picker));
    QComboBox* box = combo(picker);
    QStyleOptionComboBox option;
    option.initFrom(box);
    // With the hint at 0 the list drops down like a menu below the box and is not laid over the
    // current entry.
    QCOMPARE(box->style()->styleHint(QStyle::SH_ComboBox_Popup, &option, box), 0);
    QFont bold = box->font();
    bold.setPixelSize(13);
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    for (int i = 0; i < box->count(); ++i) {
        // The box needs 34 pixels more than the text, the list only the text itself. For a name
        // 120 pixels wide that means at least 154 for the box and 120 for the list.
        QVERIFY2(box->minimumWidth() >= metrics.horizontalAdvance(box->itemText(i)) + 34, qPrintable(box->itemText(i)));
        QVERIFY(box->view()->minimumWidth() >= metrics.horizontalAdvance(box->itemText(i)));
    }
}

void TstBranchSelector::refusedSwitchPutsTheListBack()
{
    QVERIFY(addTwoMore());
    // refreshBranches() comes before Khulna is added and is not repeated, which is what makes
    // context and picker differ.
    signIn(QStringLiteral("u-1"), QStringLiteral("owner"));
    BranchContext& context = BranchContext::instance();
    context.refreshBranches();
    // A branch the picker lists (it reads the table afresh) but the context has not
    // loaded yet: the context refuses it.
    const int late = addBranch(QStringLiteral("Khulna"), QStringLiteral("KHL"), QStringLiteral("Active"), false,
                               QStringLiteral("B1"));
    BranchSelector picker;
    QSignalSpy branchSpy(&picker, &BranchSelector::branchChanged);
    QSignalSpy contextSpy(&context, &BranchContext::branchChanged);
    // Finding the id proves that the picker does list the branch, so the refusal below comes from
    // the context.
    const int index = combo(picker)->findData(late);
    QVERIFY(index >= 0);
    combo(picker)->setCurrentIndex(index);
    QCOMPARE(combo(picker)->currentData().toInt(), m_main);
    // The box moved to Khulna and back, yet neither step may look like a branch change to a
    // listener.
    QCOMPARE(branchSpy.count(), 0);
    QCOMPARE(contextSpy.count(), 0);
    QCOMPARE(context.branchId(), m_main);
}

void TstBranchSelector::lostBranchIsSwitchedWithSignalsOn()
{
    QVERIFY(addTwoMore());
    // Two grants, so that one accessible branch remains when Dhaka is taken away.
    grant(QStringLiteral("u-1"), m_dhaka);
    grant(QStringLiteral("u-1"), m_sylhet);
    signIn(QStringLiteral("u-1"), QStringLiteral("cashier"));
    BranchContext& context = BranchContext::instance();
    context.refreshBranches();
    QVERIFY(context.setCurrentBranch(m_dhaka));

    BranchSelector picker;
    QCOMPARE(combo(picker)->currentData().toInt(), m_dhaka);
    // The user is taken off Dhaka; the context still has it as current.
    QVERIFY(exec(QStringLiteral("DELETE FROM branch_users WHERE branch_id=?"), {m_dhaka}));

    QSignalSpy pickerSpy(&picker, &BranchSelector::branchChanged);
    // No branch has the id -1, so a listener that was not called cannot pass for one that saw the
    // right branch.
    int seenBranch = -1;
    int seenEntry = -1;
    int notices = 0;
    // Ties the connection to this test. The context is a singleton and outlives the locals the
    // lambda refers to; receiver is declared after them and so is destroyed first, which
    // disconnects it.
    QObject receiver;
    connect(&context, &BranchContext::branchChanged, &receiver, [&] {
        ++notices;
        seenBranch = context.branchId();
        seenEntry = combo(picker)->currentData().toInt();
        // A listener that asks the picker to follow, as the main window does, finds it
        // already settled.
        picker.onExternalBranchChanged();
    });
    picker.reload();
    // One notice, although the listener calls back into the picker while the signal is being
    // delivered. A second switch from there would count again.
    QCOMPARE(notices, 1);
    QCOMPARE(seenBranch, m_sylhet);
    // The box already shows Sylhet when the context's signal arrives, so a listener does not see
    // the two disagree.
    QCOMPARE(seenEntry, m_sylhet);
    QCOMPARE(context.branchId(), m_sylhet);
    QCOMPARE(DatabaseManager::instance().currentBranchId(), m_sylhet);
    // The picker's own signal reports a choice made in it. This switch was not one, so only the
    // context announces it.
    QCOMPARE(pickerSpy.count(), 0);
    QCOMPARE(entries(picker), QStringList{QStringLiteral("Sylhet (SYL)")});
}

void TstBranchSelector::managerNeedsBusinessAndManager_data()
{
    QTest::addColumn<QString>("business");
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");

    QTest::newRow("no business") << "" << "owner" << "Branches" << "No business selected.";
    // The other tests use B1 as their business id. The manager needs a numeric id, so even the
    // owner gets the same answer as with no business.
    QTest::newRow("business id not a number") << "B1" << "owner" << "Branches" << "No business selected.";
    QTest::newRow("cashier") << "12" << "cashier" << "Permission denied"
                             << "Only the owner or an administrator can manage branches.";
    // The role name contains "admin", but a role bound to one branch does not count as an
    // administrator of the business.
    QTest::newRow("branch-bound admin role") << "12" << "br_3_branch_admin" << "Permission denied"
                                             << "Only the owner or an administrator can manage branches.";
}

void TstBranchSelector::managerNeedsBusinessAndManager()
{
    QFETCH(QString, business);
    QFETCH(QString, role);
    QFETCH(QString, title);
    QFETCH(QString, text);

    signIn(QStringLiteral("u-1"), role, 0, business);
    BranchContext::instance().refreshBranches();
    BranchSelector picker;
    // Has to exist before openBranchManager(), so that the message is recorded here and does not
    // wait for a click.
    Dialogs::ScriptedHandler dialogs;
    picker.openBranchManager();
    // The user gets one warning and the manager dialog is not run at all.
    QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 0);
    QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 1);
    QCOMPARE(dialogs.last().title, title);
    QCOMPARE(dialogs.last().text, text);
    // The factory applies the same conditions and returns null, so a caller that embeds the widget
    // must check the result.
    QVERIFY(!BranchSelector::createBranchManagerWidget(&picker));
}

ORVANE_TEST_MAIN(TstBranchSelector)
#include "tst_branchselector.moc"
