// The per-branch availability and price dialog and the bulk assignment to a branch,
// driven headless through the dialog seam.

#include "../items/itemfixture.h"
#include "support/testmain.h"

#include "auth/rolemanager.h"
#include "pages/inventory/itembranchdialogs.h"
#include "ui/scripteddialogs.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

using namespace ItemFixture;

namespace {

// Keeps the order in which findChildren() returns the buttons. The tests rely on it: position 0 is
// the main branch and position 1 the second.
QList<QPushButton*> toggles(QDialog* d)
{
    QList<QPushButton*> out;
    for (QPushButton* b : d->findChildren<QPushButton*>()) {
        if (b->objectName() == QLatin1String("brToggle"))
            out << b;
    }
    return out;
}

// Finds a button by its exact caption and returns null when there is none. Callers click the
// result directly, so a changed caption has to be changed here as well.
QPushButton* button(QDialog* d, const QString& text)
{
    for (QPushButton* b : d->findChildren<QPushButton*>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// A missing label gives an empty string, so the comparison in the test fails with a readable
// message instead of dereferencing null.
QString labelText(QDialog* d, const char* name)
{
    auto* l = d->findChild<QLabel*>(QLatin1String(name));
    return l ? l->text() : QString();
}

} // namespace

class TstItemBranchDialogs : public QObject
{
    Q_OBJECT

    Session m_session;

private slots:
    // The session is opened once for the whole class, while init() runs before each test function.
    // Tests that set the second branch to Inactive depend on that reset to leave it usable for
    // those that follow.
    void initTestCase() { QVERIFY(m_session.open()); }
    void init()
    {
        resetAsAdmin(m_session);
    }

    // With an id that matches no product the function answers false before any dialog opens, which
    // the empty request list proves.
    void missingProductShowsNothing()
    {
        Dialogs::ScriptedHandler dialogs;
        QVERIFY(!showItemBranchDialog(nullptr, 999999));
        QCOMPARE(dialogs.requests().size(), 0);
    }

    // Switching the second branch on assigns the product there at the prices typed.
    void assignsToSecondBranch()
    {
        DatabaseManager& db = DatabaseManager::instance();
        // The name contains markup characters on purpose: the title label must show them
        // literally, which is why its text format is checked as well.
        const int id = db.addItem(product(QStringLiteral("<b>Bold</b> & Co"), QStringLiteral("B-1")));
        QVERIFY(id > 0);
        const int second = m_session.biz.secondBranch;
        Dialogs::ScriptedHandler dialogs;
        QString title;
        Qt::TextFormat format = Qt::AutoText;
        QString countBefore;
        QString countAfter;
        // QVERIFY cannot be used in here, because it leaves with a plain return and this lambda
        // has to return an int. A failed precondition returns Rejected instead, and the check on
        // showItemBranchDialog() then fails.
        dialogs.answerDialog([&](QDialog* d) {
            auto* t = d->findChild<QLabel*>(QStringLiteral("brTitle"));
            title = t->text();
            format = t->textFormat();
            const QList<QPushButton*> list = toggles(d);
            if (list.size() != 2)
                return int(QDialog::Rejected);
            countBefore = labelText(d, "brCount");
            // The list runs across both branch cards, so position 4 is counted from the first
            // card's first field. Adding or moving a spin box in a card shifts it.
            const QList<QDoubleSpinBox*> fields = d->findChildren<QDoubleSpinBox*>();
            // The main branch comes first; the second card's fields start disabled.
            QDoubleSpinBox* secondSale = fields.at(4);
            const bool disabledFirst = !secondSale->isEnabled();
            // Switching the toggle on has to enable the card's fields straight away; only then is
            // a price typed. The count label is read afterwards and must have gone from 1 to 2.
            list.at(1)->setChecked(true);
            if (!disabledFirst || !secondSale->isEnabled())
                return int(QDialog::Rejected);
            secondSale->setValue(222);
            countAfter = labelText(d, "brCount");
            button(d, QStringLiteral("Save changes"))->click();
            return d->result();
        });
        QVERIFY(showItemBranchDialog(nullptr, id));
        QCOMPARE(title, QStringLiteral("<b>Bold</b> & Co"));
        QCOMPARE(format, Qt::PlainText);
        QCOMPARE(countBefore, QStringLiteral("1 of 2 branches selected"));
        QCOMPARE(countAfter, QStringLiteral("2 of 2 branches selected"));
        // The result is read back from the database, so this proves the price was stored and not
        // merely shown.
        QVERIFY(db.isItemAssignedToBranch(id, second));
        QCOMPARE(db.itemBranchPrices(id, second).value(QStringLiteral("sale_price")).toDouble(), 222.0);
        QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 0);
    }

    // A branch that stopped being available while the dialog was open: the refusal is
    // reported and, with nothing written, the dialog answers false.
    void refusedAssignmentIsReported()
    {
        DatabaseManager& db = DatabaseManager::instance();
        const int id = db.addItem(product(QStringLiteral("Lamp"), QStringLiteral("L-1")));
        QVERIFY(id > 0);
        // The product starts with no branch at all, so the second branch is the only one to be
        // written. When that is refused nothing has changed, and the answer is false even though
        // the dialog was accepted.
        QVERIFY(db.unassignItemFromBranch(id, m_session.biz.mainBranch));
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog([&](QDialog* d) {
            const QList<QPushButton*> list = toggles(d);
            if (list.size() != 2)
                return int(QDialog::Rejected);
            list.at(1)->setChecked(true);
            // The branch is switched off only after the dialog has been built with both toggles.
            // Done earlier, it would not reproduce a branch that disappears while the dialog is
            // open.
            exec(QStringLiteral("UPDATE branches SET status='Inactive' WHERE id=?"), {m_session.biz.secondBranch});
            return int(QDialog::Accepted);
        });
        QVERIFY(!showItemBranchDialog(nullptr, id));
        QVERIFY(!db.isItemAssignedToBranch(id, m_session.biz.secondBranch));
        QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 1);
        QCOMPARE(dialogs.last().title, QStringLiteral("Branches"));
        // The text is matched from the colon onwards; what comes before it is not checked.
        QVERIFY(dialogs.last().text.contains(QStringLiteral(": The product could not be made available")));
    }

    // Even half a unit of stock locks the main branch: "Clear" must leave its toggle on and
    // disabled, with the reason in the tooltip.
    void lockedBranchKeepsItsToggle()
    {
        DatabaseManager& db = DatabaseManager::instance();
        QVariantMap p = product(QStringLiteral("Stocked"), QStringLiteral("S-1"));
        p.insert(QStringLiteral("opening_qty"), 0.5);
        const int id = db.addItem(p);
        QVERIFY(id > 0);
        Dialogs::ScriptedHandler dialogs;
        bool lockedOn = false;
        QString tip;
        dialogs.answerDialog([&](QDialog* d) {
            button(d, QStringLiteral("Clear"))->click();
            const QList<QPushButton*> list = toggles(d);
            lockedOn = list.at(0)->isChecked() && !list.at(0)->isEnabled();
            tip = list.at(0)->toolTip();
            return int(QDialog::Rejected);
        });
        QVERIFY(!showItemBranchDialog(nullptr, id));
        QVERIFY(lockedOn);
        QCOMPARE(tip, QStringLiteral("Stock is not zero - cannot remove from this branch"));
        QVERIFY(db.isItemAssignedToBranch(id, m_session.biz.mainBranch));
    }

    // The bulk dialog lists what the chosen branch lacks. Both products start in the current
    // branch, so the count goes from 0 there, through two listed rows for the second branch, back
    // to 0 once they are assigned.
    void assignTwoProducts()
    {
        DatabaseManager& db = DatabaseManager::instance();
        const int a = db.addItem(product(QStringLiteral("Alpha"), QStringLiteral("A-1")));
        const int b = db.addItem(product(QStringLiteral("Beta"), QStringLiteral("B-2")));
        QVERIFY(a > 0 && b > 0);
        const int second = m_session.biz.secondBranch;
        Dialogs::ScriptedHandler dialogs;
        QString countOpen;
        QString countAfter;
        QStringList texts;
        dialogs.answerDialog([&](QDialog* d) {
            auto* combo = d->findChild<QComboBox*>(QStringLiteral("assignBranch"));
            auto* list = d->findChild<QListWidget*>(QStringLiteral("assignList"));
            auto* count = d->findChild<QLabel*>(QStringLiteral("assignCount"));
            countOpen = count->text(); // the current branch holds both already
            // The branch has to be chosen before the list is walked, because the rows belong to
            // the selected branch.
            combo->setCurrentIndex(combo->findData(second));
            for (int i = 0; i < list->count(); ++i) {
                texts << list->item(i)->text();
                list->item(i)->setCheckState(Qt::Checked);
            }
            // Assigning does not close the dialog, so the refreshed count can still be read after
            // the click.
            d->findChild<QPushButton*>(QStringLiteral("assignSelected"))->click();
            countAfter = count->text();
            return int(QDialog::Rejected);
        });
        // The answer is true although the dialog ended with Rejected: the assignment had already
        // been made by the button, and closing afterwards does not undo it.
        QVERIFY(showAssignProductsDialog(nullptr));
        QCOMPARE(countOpen, QStringLiteral("0 product(s) not yet assigned to this branch"));
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments. A row shows the name, three spaces and the code in square brackets.
        QCOMPARE(texts, (QStringList{QStringLiteral("Alpha   [A-1]"), QStringLiteral("Beta   [B-2]")}));
        QCOMPARE(dialogs.last().title, QStringLiteral("Assign products"));
        QCOMPARE(dialogs.last().text, QStringLiteral("2 product(s) assigned."));
        QCOMPARE(countAfter, QStringLiteral("0 product(s) not yet assigned to this branch"));
        QVERIFY(db.isItemAssignedToBranch(a, second));
        QVERIFY(db.isItemAssignedToBranch(b, second));
    }

    // With the second branch inactive there is nowhere else to assign to, so the function answers
    // false without opening a dialog or showing a message.
    void assignNeedsTwoBranches()
    {
        exec(QStringLiteral("UPDATE branches SET status='Inactive' WHERE id=?"), {m_session.biz.secondBranch});
        Dialogs::ScriptedHandler dialogs;
        QVERIFY(!showAssignProductsDialog(nullptr));
        QCOMPARE(dialogs.requests().size(), 0);
    }
};

ORVANE_TEST_MAIN(TstItemBranchDialogs)
#include "tst_itembranchdialogs.moc"
