// The branch manager page and its edit and users dialogs, offscreen against the stand-in:
// what they send, what reaches the local table (only through the branch pull), and who
// may change branches.

#include "branchuitestutil.h"
#include "pages/branches/branchdialogs.h"
#include "pages/branches/branchmanagerpage.h"
#include "pages/branches/branchselector.h"
#include "support/testmain.h"
#include "sync/branchpull.h"
#include "ui/scripteddialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <memory>

using namespace ApiTest;
using namespace BranchFixture;
using namespace BranchUiTest;

namespace {

// Finds a button by its exact visible text, emoji and double blanks included, and takes the first
// match. Callers click the result at once, so the text in a test has to match the widget's label
// to the character.
QPushButton* button(QWidget* parent, const QString& text)
{
    // findChildren searches the whole subtree, so buttons nested in cards or inner containers are
    // found too.
    for (QPushButton* b : parent->findChildren<QPushButton*>()) {
        if (b->text() == text)
            return b;
    }
    qWarning() << "no button" << text;
    return nullptr;
}

// Finds an input by its placeholder, since the fields are told apart by nothing else here. An
// empty placeholder is a usable key as well: the edit dialog has one field without any, its code
// field.
QLineEdit* edit(QWidget* parent, const QString& placeholder)
{
    for (QLineEdit* e : parent->findChildren<QLineEdit*>()) {
        if (e->placeholderText() == placeholder)
            return e;
    }
    qWarning() << "no field" << placeholder;
    return nullptr;
}

// Looks the label up by object name. Unlike button() and edit() it prints nothing on a miss; it
// just returns null.
QLabel* labelNamed(QWidget* parent, const QString& objectName)
{
    return parent->findChild<QLabel*>(objectName);
}

// Reads the figures of the page's stat cards in child order: total, active, not active. The labels
// share one object name, so only their order tells them apart.
QStringList statValues(QWidget* page)
{
    QStringList out;
    for (QLabel* l : page->findChildren<QLabel*>(QStringLiteral("statValue")))
        out << l->text();
    return out;
}

// Makes the row with this code the current one, which is what the row actions work on. It returns
// false and leaves the selection alone when no row matches. Column 1 holds the code.
bool selectCode(QWidget* page, const QString& code)
{
    auto* table = page->findChild<QTableWidget*>();
    for (int row = 0; row < table->rowCount(); ++row) {
        // item() is null for a cell that was never filled, so it is tested before its text is
        // read.
        if (table->item(row, 1) && table->item(row, 1)->text() == code) {
            table->setCurrentCell(row, 0);
            return true;
        }
    }
    return false;
}

// The placeholders double as lookup keys for edit(). Name, address and phone have the same
// placeholder in the add form and in the edit dialog; the code field has this one only in the add
// form.
const QString kNameField = QStringLiteral("e.g. Downtown Store");
const QString kCodeField = QStringLiteral("e.g. DHK1 (2-16 chars: A-Z, 0-9, _ -)");
const QString kAddressField = QStringLiteral("Street, city");
const QString kPhoneField = QStringLiteral("e.g. +880 1XXX-XXXXXX");
const QString kCodeMessage = QStringLiteral("Code must be 2-16 characters: letters A-Z, digits 0-9, underscore or hyphen.");
const QString kRequired = QStringLiteral("Branch name and code are required.");
// The refusal of the local role check. The server's own refusal is worded differently, which lets
// a test tell which of the two stopped an action.
const QString kDenied = QStringLiteral("Only the owner or an administrator can manage branches.");

} // namespace

class TstBranchManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString())); }
    void init();
    void cleanup()
    {
        // The host goes first, so that no widget outlives the environment it was built in.
        m_host.reset();
        m_env.reset();
    }

    void pageShowsTheServerList();
    void addBranch_data();
    void addBranch();
    void addRefusedByServer();
    void newBranchStartsReadyToSell_data();
    void newBranchStartsReadyToSell();
    void editBranch();
    void editCancelledOrRefused();
    void deactivate_data();
    void deactivate();
    void branchUsers();
    void ownerIsListedUnderTheSessionName();
    void memberListAndUnassignable();
    void nonOwnerIsRefusedByTheServer();
    void writesCheckedAtEveryEntryPoint_data();
    void writesCheckedAtEveryEntryPoint();
    void pickerOpensTheManagerAndPullsAfter();

private:
    QWidget* buildPage()
    {
        // The page gets the host as its parent, so resetting m_host in cleanup() takes the page
        // along. The result can be null, hence the check in the tests that call this.
        QWidget* page = BranchSelector::createBranchManagerWidget(m_host.get());
        if (page)
            m_host->show();
        return page;
    }
    // Creates the branch on the server only. The local table does not know it until a pull runs.
    bool createBranch(const QString& name, const QString& code)
    {
        return createServerBranch(m_owner.businessId, name, code);
    }
    qint64 serverBranchId(const QString& code) { return BranchUiTest::serverBranchId(m_owner.businessId, code); }
    // Reads one column of the local branch row. SQL cannot bind a column name, so that part is
    // pasted into the statement while the code is bound. The code must be given in its stored
    // form, in upper case.
    QString localValue(const QString& column, const QString& code)
    {
        // The column is one of this test's fixed names.
        return scalar(QStringLiteral("SELECT %1 FROM branches WHERE code=?").arg(column), {code}).toString();
    }
    // Builds a request path below the owner's business: for business 7 and the tail "/12/users" it
    // gives "/v1/businesses/7/branches/12/users".
    QString path(const QString& tail = QString()) const { return branchesPath(m_owner.businessId) + tail; }
    // Counts reads of the branch list since the journal was last cleared. Zero means that the page
    // did not reload.
    int branchListReads() { return int(requests(m_standin, QStringLiteral("GET"), path()).size()); }

    CloudStandin m_standin{cloudStandinProgram()};
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<QWidget> m_host;
    Owner m_owner;
    int m_counter = 0;
};

// Runs before each test and each data row. The order matters: the account has to exist before the
// local sign-in, and the pull needs both the sign-in and the open database. A failed check here
// makes Qt Test skip the test function.
void TstBranchManager::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_standin.clearFaults();
    ApiClient::instance().configure(m_standin.baseUrl(), 10000, QString());
    m_owner = registerOwner(QStringLiteral("mgr%1@example.com").arg(++m_counter));
    QVERIFY(m_owner.businessId > 0);
    signInLocally(m_owner.userId, m_owner.businessId, QStringLiteral("owner"));
    QVERIFY(openLocalBusiness());
    // openLocalBusiness() leaves just the main branch in the table; this pull lines it up with the
    // server, so a later pull reports only what the test itself changed.
    QVERIFY(BranchPull::pull().ok);
    m_host = std::make_unique<QWidget>();
    // Comes last, so that registration and the first pull do not count as requests of the test.
    m_standin.clearJournal();
}

// Feeds the page a fixed list and checks each part that shows it, then makes a reload fail to see
// what stays on screen.
void TstBranchManager::pageShowsTheServerList()
{
    // Each row covers a case: an active main branch with its status in capitals, a name holding
    // markup next to a status that is not active, and a row with no status at all. Only the first
    // counts as active, so the cards read 3, 1 and 2.
    const QJsonArray served{
        QJsonObject{{QStringLiteral("id"), 1}, {QStringLiteral("name"), QStringLiteral("Main Branch")},
                    {QStringLiteral("code"), QStringLiteral("MAIN")}, {QStringLiteral("branch_type"), QStringLiteral("Regular")},
                    {QStringLiteral("status"), QStringLiteral("ACTIVE")}, {QStringLiteral("is_main"), true}},
        QJsonObject{{QStringLiteral("id"), 2}, {QStringLiteral("name"), QStringLiteral("<b>Gulshan</b>")},
                    {QStringLiteral("code"), QStringLiteral("GUL")}, {QStringLiteral("branch_type"), QStringLiteral("Kiosk")},
                    {QStringLiteral("status"), QStringLiteral("Suspended")}},
        QJsonObject{{QStringLiteral("id"), 3}, {QStringLiteral("name"), QStringLiteral("Banani")},
                    {QStringLiteral("code"), QStringLiteral("BAN")}, {QStringLiteral("branch_type"), QStringLiteral("Regular")}},
    };
    // Set before the page is built, because building the page already loads the list.
    m_standin.addFault(respond(200, QJsonObject{{QStringLiteral("branches"), served}}, path(), QStringLiteral("GET")));
    QWidget* page = buildPage();
    QVERIFY(page);
    QCOMPARE(page->objectName(), QStringLiteral("branchManagerPage"));
    QCOMPARE(statValues(page), (QStringList{QStringLiteral("3"), QStringLiteral("1"), QStringLiteral("2")}));
    QCOMPARE(labelNamed(page, QStringLiteral("statusLine"))->text(), QStringLiteral("Total branches: 3   |   Active: 1"));
    auto* table = page->findChild<QTableWidget*>();
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("Main Branch   ★ Main"));
    // The markup has to appear as typed characters, not as bold text.
    QCOMPARE(table->item(1, 0)->text(), QStringLiteral("<b>Gulshan</b>"));
    QVERIFY(table->item(0, 1)->font().bold());
    QCOMPARE(table->item(1, 2)->text(), QStringLiteral("Kiosk"));
    // The badge shows the server's status as it came. A missing status leaves just the dot and its
    // blanks.
    const QStringList badges{QStringLiteral("●  ACTIVE"), QStringLiteral("●  Suspended"), QStringLiteral("●  ")};
    // Widths are measured further down, so the page gets a real size and is waited for until its
    // window is exposed.
    page->resize(1280, 720);
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page));
    for (int row = 0; row < 3; ++row) {
        QWidget* badge = table->cellWidget(row, 3);
        // The badge lies on top of its cell. Without this attribute it would take the mouse events
        // itself, and a click or double-click on it would not reach the table row below.
        QVERIFY(badge->testAttribute(Qt::WA_TransparentForMouseEvents));
        auto* pill = badge->findChild<QLabel*>();
        QCOMPARE(pill->text(), badges.at(row));
        // This colour is kept for the active row; neither a suspended branch nor one without a
        // status may have it.
        QCOMPARE(pill->styleSheet().contains(QStringLiteral("#dcfce7")), row == 0);
        // The whole badge fits its cell, whatever style reaches it later: the pill holds its
        // text in its own font (bold, 12 px) with its padding (12 a side), and the column
        // holds the badge.
        QFont pillFont = pill->font();
        // The measuring font is set by hand, because pill->font() need not yet carry the size and
        // weight that a style sheet gives the label.
        pillFont.setPixelSize(12);
        pillFont.setBold(true);
        // For a text 60 px wide this asks for at least 84 px: the text and twice 12 px of padding.
        const int needed = QFontMetrics(pillFont).horizontalAdvance(pill->text()) + 24;
        QVERIFY2(pill->minimumWidth() >= needed, qPrintable(QStringLiteral("%1 < %2").arg(pill->minimumWidth()).arg(needed)));
        // The second comparison is strict, so the badge has to leave some room around the pill and
        // not merely equal it.
        QVERIFY2(table->columnWidth(3) >= badge->minimumWidth() && badge->minimumWidth() > pill->minimumWidth(),
                 qPrintable(QStringLiteral("%1 < %2").arg(table->columnWidth(3)).arg(badge->minimumWidth())));
    }

    // A failed reload keeps what the table shows, and row actions find nothing to act on.
    m_standin.addFault(respond(500, QJsonObject{{QStringLiteral("message"), QStringLiteral("Backend down")}}, path(),
                               QStringLiteral("GET")));
    // The factory returns a plain QWidget, and reloadTable() belongs to the page class. The reload
    // finishes within the call, so its outcome can be checked on the next line.
    static_cast<BranchManagerPage*>(page)->reloadTable();
    QCOMPARE(labelNamed(page, QStringLiteral("statusLine"))->text(), QStringLiteral("Could not load branches: Backend down"));
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(statValues(page).value(0), QStringLiteral("3"));
    // Row 1 is still on screen and can be made current, yet the action answers as if nothing were
    // selected: after a failed load the page no longer matches its rows to branches.
    table->setCurrentCell(1, 0);
    Dialogs::ScriptedHandler dialogs;
    button(page, QStringLiteral("⛔  Deactivate"))->click();
    QCOMPARE(dialogs.last().text, QStringLiteral("Select a branch in the table first."));
    QCOMPARE(writes(m_standin), QStringList{});
}

void TstBranchManager::addBranch_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("sent");    // the code sent; empty when the form refuses
    QTest::addColumn<QString>("message"); // the refusal

    // Blanks at both ends are dropped and the code is put in upper case: " dhk-1 " is sent as
    // "DHK-1" and " Dhaka One " as "Dhaka One".
    QTest::newRow("lower case with blanks") << " Dhaka One " << " dhk-1 " << "DHK-1" << "";
    QTest::newRow("underscore") << "Second Main" << "MAIN_2" << "MAIN_2" << "";
    QTest::newRow("one character") << "Dhaka" << "a" << "" << kCodeMessage;
    QTest::newRow("inner blank") << "Dhaka" << "DH K" << "" << kCodeMessage;
    // The letters A to Q are 17 characters, one above the limit; the single "a" two rows up is one
    // below the minimum.
    QTest::newRow("seventeen characters") << "Dhaka" << "ABCDEFGHIJKLMNOPQ" << "" << kCodeMessage;
    QTest::newRow("other characters") << "Dhaka" << "DHK.1" << "" << kCodeMessage;
    // A value of blanks only counts as missing. The check for missing values comes before the one
    // for the code's form, so the code " " gets the message about required fields, not the one
    // about 2-16 characters.
    QTest::newRow("no name") << "   " << "DHK" << "" << kRequired;
    QTest::newRow("no code") << "Dhaka" << " " << "" << kRequired;
}

// Runs the add form once per data row. An empty `sent` means that the form itself refuses and
// nothing goes out; otherwise the branch has to travel to the server, back through the pull and
// into the page.
void TstBranchManager::addBranch()
{
    QFETCH(QString, name);
    QFETCH(QString, code);
    QFETCH(QString, sent);
    QFETCH(QString, message);

    QWidget* page = buildPage();
    QVERIFY(page);
    // Building the page has already asked for the list; without this the check for an empty
    // journal below could not hold.
    m_standin.clearJournal();
    Dialogs::ScriptedHandler dialogs;
    edit(page, kNameField)->setText(name);
    edit(page, kCodeField)->setText(code);
    edit(page, kAddressField)->setText(QStringLiteral(" Road 5 "));
    edit(page, kPhoneField)->setText(QStringLiteral("0180"));
    button(page, QStringLiteral("➕  Add Branch"))->click();

    // A refusal in the form costs no request, not even a read, and the fields keep the text
    // exactly as typed, blanks included, so that the user can correct it.
    if (sent.isEmpty()) {
        QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 1);
        QCOMPARE(dialogs.last().title, QStringLiteral("Branches"));
        QCOMPARE(dialogs.last().text, message);
        QCOMPARE(m_standin.journal().size(), 0);
        QCOMPARE(edit(page, kNameField)->text(), name);
        QCOMPARE(edit(page, kCodeField)->text(), code);
        return;
    }
    // One word that the branch is there, with what it was given.
    QCOMPARE(dialogs.requests().size(), 1);
    // startsWith, because the message goes on to say what the new branch was given.
    QCOMPARE(dialogs.last().kind, Dialogs::Kind::Information);
    QVERIFY2(dialogs.last().text.startsWith(QStringLiteral("Branch \"%1\" was added.").arg(name.trimmed())),
             qPrintable(dialogs.last().text));
    QCOMPARE(writes(m_standin), QStringList{QStringLiteral("POST ") + path()});
    // Whole objects are compared, so an extra or missing key fails too. " Road 5 " went out
    // trimmed, and the branch type is sent although the test never chose one.
    QCOMPARE(onlyBody(m_standin, QStringLiteral("POST"), path()),
             (QJsonObject{{QStringLiteral("name"), name.trimmed()},
                          {QStringLiteral("code"), sent},
                          {QStringLiteral("address"), QStringLiteral("Road 5")},
                          {QStringLiteral("phone"), QStringLiteral("0180")},
                          {QStringLiteral("branch_type"), QStringLiteral("Regular")}}));
    for (const QString& field : {kNameField, kCodeField, kAddressField, kPhoneField})
        QVERIFY(edit(page, field)->text().isEmpty());
    // Reached the local table through the pull, and the page shows the server's list.
    QCOMPARE(localValue(QStringLiteral("name"), sent), name.trimmed());
    // The branch context is keyed by the local id, not the server's. It must already know the new
    // branch, which shows that it was refreshed after the pull.
    QVERIFY(BranchContext::instance().canAccessBranch(localValue(QStringLiteral("id"), sent).toInt()));
    // The main branch and the new one.
    QCOMPARE(BranchContext::instance().availableBranches().size(), 2);
    QCOMPARE(page->findChild<QTableWidget*>()->rowCount(), 2);
}

void TstBranchManager::newBranchStartsReadyToSell_data()
{
    QTest::addColumn<bool>("given"); // the form's two offers left ticked
    QTest::newRow("products and a till") << true;
    QTest::newRow("neither") << false;
}

// A branch made here starts with the business's own details (the ones typed at setup), and,
// unless the owner unticks the offers, with every product of the catalogue and a cash
// account that its till takes money into; what it was given is said once.
void TstBranchManager::newBranchStartsReadyToSell()
{
    QFETCH(bool, given);
    // These rows are the source of the details copied to the new branch. The insert replaces,
    // since the fresh database may already hold some of the keys.
    QVERIFY(exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('shop_name', 'Rahman Telecom'), "
                                "('shop_sub', 'Phones and repairs'), ('shop_phone', '01711000000'), "
                                "('shop_address', 'Mirpur Road, Dhaka')")));
    // Two active products; the count of item_branches and the message further down both rest on
    // this number.
    for (const char* sku : {"P1", "P2"})
        QVERIFY(exec(QStringLiteral("INSERT INTO items (item_code, name, sku, is_active) VALUES (?, ?, ?, 1)"),
                     {QLatin1String(sku), QStringLiteral("Phone ") + QLatin1String(sku), QLatin1String(sku)}));
    QWidget* page = buildPage();
    QVERIFY(page);
    m_standin.clearJournal();
    Dialogs::ScriptedHandler dialogs;
    edit(page, kNameField)->setText(QStringLiteral("Station"));
    edit(page, kCodeField)->setText(QStringLiteral("STN"));
    // Both boxes are set in either case, so the outcome does not hang on how the form presets
    // them.
    page->findChild<QCheckBox*>(QStringLiteral("branchAssignProducts"))->setChecked(given);
    page->findChild<QCheckBox*>(QStringLiteral("branchOpenCashAccount"))->setChecked(given);
    page->findChild<QPushButton*>(QStringLiteral("branchAddButton"))->click();

    // The server's branch carries the business's phone and address when none was typed.
    const QJsonObject sent = onlyBody(m_standin, QStringLiteral("POST"), path());
    // Address and phone were left blank, so the business's values stand in for them. In
    // addBranch(), where they are typed, the typed ones are sent.
    QCOMPARE(sent.value(QStringLiteral("phone")).toString(), QStringLiteral("01711000000"));
    QCOMPARE(sent.value(QStringLiteral("address")).toString(), QStringLiteral("Mirpur Road, Dhaka"));
    // The local id, found by code once the pull has stored the branch. The settings, product and
    // account rows read below are keyed by it.
    const int branch = localValue(QStringLiteral("id"), QStringLiteral("STN")).toInt();
    QVERIFY(branch > 0);
    // Reads one setting of the new branch, for example detail("shop_name"). The id is captured by
    // value, the key is bound.
    const auto detail = [branch](const char* key) {
        return scalar(QStringLiteral("SELECT value FROM branch_settings WHERE branch_id=? AND setting_key=?"),
                      {branch, QLatin1String(key)})
            .toString();
    };
    QCOMPARE(detail("shop_name"), QStringLiteral("Rahman Telecom"));
    QCOMPARE(detail("shop_sub"), QStringLiteral("Phones and repairs"));
    QCOMPARE(detail("shop_phone"), QStringLiteral("01711000000"));
    QCOMPARE(detail("shop_address"), QStringLiteral("Mirpur Road, Dhaka"));
    // They travel to the branch's other devices.
    QVERIFY(scalar(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='branch_settings' "
                                  "AND payload LIKE '%Rahman Telecom%'"))
                .toInt()
            >= 1);
    // The page the user left stays on its branch.
    QCOMPARE(BranchContext::instance().branchId(), DatabaseManager::instance().mainBranchId());

    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM item_branches WHERE branch_id=?"), {branch}).toInt(), given ? 2 : 0);
    // The account is named after the branch: "Station" gives "Station Cash".
    const int till = scalar(QStringLiteral("SELECT id FROM accounts WHERE branch_id=? AND name='Station Cash'"), {branch}).toInt();
    QCOMPARE(till > 0, given);
    // The payment setting may be stored under either spelling of its key, so the two are added up.
    // With till 5, one entry gives 5 + 0 = 5 and passes, while entries under both would give 10
    // and fail. With the offers unticked both must be absent.
    QCOMPARE(detail("pay_account_Cash").toInt() + detail("pay_account_cash").toInt(), given ? till : 0);
    QCOMPARE(dialogs.count(Dialogs::Kind::Information), 1);
    // One message appears either way; only its mention of products and account depends on the
    // offers.
    QCOMPARE(dialogs.last().text.contains(QLatin1String("2 product(s) can be sold there.")), given);
    QCOMPARE(dialogs.last().text.contains(QLatin1String("Station Cash")), given);
}

// "main" is well formed, so the form lets it through, but in upper case it clashes with the main
// branch's code. The refusal therefore comes from the server, and the form keeps what was typed.
void TstBranchManager::addRefusedByServer()
{
    QWidget* page = buildPage();
    QVERIFY(page);
    m_standin.clearJournal();
    Dialogs::ScriptedHandler dialogs;
    edit(page, kNameField)->setText(QStringLiteral("Another Main"));
    edit(page, kCodeField)->setText(QStringLiteral("main"));
    button(page, QStringLiteral("➕  Add Branch"))->click();
    QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 1);
    QCOMPARE(dialogs.last().text, QStringLiteral("Another branch already uses this code."));
    QCOMPARE(edit(page, kNameField)->text(), QStringLiteral("Another Main"));
    QCOMPARE(edit(page, kCodeField)->text(), QStringLiteral("main"));
    // Neither a pull nor a reload followed the refusal.
    const QJsonArray journal = m_standin.journal();
    // The journal counts reads as well, so a single entry rules out any follow-up request.
    QCOMPARE(journal.size(), 1);
    QCOMPARE(journal.at(0).toObject().value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
}

// Follows an edit from the double-click through the dialog and the PUT to the local row and the
// reloaded table.
void TstBranchManager::editBranch()
{
    QVERIFY(createBranch(QStringLiteral("Uttara"), QStringLiteral("UTR")));
    // Brings the new branch into the local table before the edit, so the later change of name
    // there is an update of an existing row.
    QVERIFY(BranchPull::pull().branchesChanged);
    QWidget* page = buildPage();
    QVERIFY(page);
    QVERIFY(selectCode(page, QStringLiteral("UTR")));
    m_standin.clearJournal();

    Dialogs::ScriptedHandler dialogs;
    QStringList placeholders;
    // Queued before the double-click, because the dialog runs inside that call. The script may
    // capture locals by reference for the same reason: it has finished before they go out of
    // scope.
    dialogs.answerDialog([&](QDialog* dialog) {
        for (QLineEdit* e : dialog->findChildren<QLineEdit*>())
            placeholders << e->placeholderText();
        edit(dialog, kNameField)->setText(QStringLiteral("  Uttara North "));
        edit(dialog, QStringLiteral("Branch manager's name"))->setText(QStringLiteral("Rahim"));
        edit(dialog, QStringLiteral("e.g. DHK-"))->setText(QStringLiteral("UT-"));
        // The empty placeholder picks the code field. " utr " has to be sent as "UTR".
        edit(dialog, QString())->setText(QStringLiteral(" utr "));
        button(dialog, QStringLiteral("Save Changes"))->click();
        return dialog->result();
    });
    // A double-click on any cell opens the edit dialog for its row.
    auto* table = page->findChild<QTableWidget*>();
    // Emitting the signal stands for the mouse. Column 2 is chosen to show that the edit is not
    // tied to the name column.
    emit table->cellDoubleClicked(table->currentRow(), 2);

    QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 1);
    QCOMPARE(dialogs.requests(Dialogs::Kind::Exec).at(0).title, QStringLiteral("Edit Branch"));
    QCOMPARE(dialogs.unanswered(), 0);
    // Pins down the dialog's fields in their order: name, code, manager, phone, address, invoice
    // prefix. It also confirms that just one field has no placeholder, on which the lookup of the
    // code field relies.
    QCOMPARE(placeholders, (QStringList{kNameField, QString(), QStringLiteral("Branch manager's name"), kPhoneField,
                                        kAddressField, QStringLiteral("e.g. DHK-")}));
    const QString branchPath = path(QStringLiteral("/%1").arg(serverBranchId(QStringLiteral("UTR"))));
    QCOMPARE(writes(m_standin), QStringList{QStringLiteral("PUT ") + branchPath});
    // The dialog sends its fields in full: the untouched address and phone go as empty strings and
    // are not left out. The branch type is not part of an edit.
    QCOMPARE(onlyBody(m_standin, QStringLiteral("PUT"), branchPath),
             (QJsonObject{{QStringLiteral("name"), QStringLiteral("Uttara North")},
                          {QStringLiteral("code"), QStringLiteral("UTR")},
                          {QStringLiteral("manager_name"), QStringLiteral("Rahim")},
                          {QStringLiteral("address"), QString()},
                          {QStringLiteral("phone"), QString()},
                          {QStringLiteral("invoice_prefix"), QStringLiteral("UT-")}}));
    QCOMPARE(localValue(QStringLiteral("name"), QStringLiteral("UTR")), QStringLiteral("Uttara North"));
    QCOMPARE(localValue(QStringLiteral("invoice_prefix"), QStringLiteral("UTR")), QStringLiteral("UT-"));
    // The reload rebuilt the rows, so the branch is looked up by code again before its name is
    // read.
    QVERIFY(selectCode(page, QStringLiteral("UTR")));
    QCOMPARE(table->item(table->currentRow(), 0)->text(), QStringLiteral("Uttara North"));
}

// Three rounds on the same selected row: cancelled, refused by the dialog, refused by the server.
// None of them reloads the table, so the selection made at the start serves them all.
void TstBranchManager::editCancelledOrRefused()
{
    QVERIFY(createBranch(QStringLiteral("Uttara"), QStringLiteral("UTR")));
    // No pull is needed first: the page lists the server's branches, so UTR has a row here before
    // the local table knows it.
    QWidget* page = buildPage();
    QVERIFY(page);
    QVERIFY(selectCode(page, QStringLiteral("UTR")));
    m_standin.clearJournal();
    Dialogs::ScriptedHandler dialogs;

    // Cancelled.
    dialogs.answerDialog([](QDialog* dialog) {
        button(dialog, QStringLiteral("Cancel"))->click();
        return dialog->result();
    });
    button(page, QStringLiteral("✏️  Edit Selected"))->click();

    // An empty name keeps the dialog open; the user then backs out.
    bool stayedOpen = false;
    dialogs.answerDialog([&](QDialog* dialog) {
        edit(dialog, kNameField)->clear();
        button(dialog, QStringLiteral("Save Changes"))->click();
        // An accepted save would have set the result to Accepted. Anything else means that the
        // dialog did not close with success after its warning.
        stayedOpen = dialog->result() != QDialog::Accepted;
        return int(QDialog::Rejected);
    });
    button(page, QStringLiteral("✏️  Edit Selected"))->click();
    QVERIFY(stayedOpen);
    // value(0) gives an empty request when no warning came, so the comparison fails cleanly and
    // does not run past the end of the list.
    QCOMPARE(dialogs.requests(Dialogs::Kind::Warning).value(0).text, kRequired);
    // Covers both rounds so far: neither cancelling nor an empty name reaches the server.
    QCOMPARE(m_standin.journal().size(), 0);

    // The server refuses a code another branch has; the dialog stays as typed.
    QString codeAfter;
    // "main" has a valid form, so this time the PUT is sent. The field must still read "main"
    // afterwards: the change to upper case applies to what is sent, not to what the user sees.
    dialogs.answerDialog([&](QDialog* dialog) {
        edit(dialog, QString())->setText(QStringLiteral("main"));
        button(dialog, QStringLiteral("Save Changes"))->click();
        codeAfter = edit(dialog, QString())->text();
        return dialog->result();
    });
    button(page, QStringLiteral("✏️  Edit Selected"))->click();
    QCOMPARE(codeAfter, QStringLiteral("main"));
    QCOMPARE(dialogs.requests(Dialogs::Kind::Warning).value(1).text, QStringLiteral("Another branch already uses this code."));
    QCOMPARE(dialogs.requests(Dialogs::Kind::Warning).value(1).title, QStringLiteral("Branches"));
    // One refused PUT and nothing after it: no pull, no reload.
    QCOMPARE(m_standin.journal().size(), 1);
    QCOMPARE(branchListReads(), 0);
}

void TstBranchManager::deactivate_data()
{
    QTest::addColumn<QString>("code");       // the row selected; empty for none
    QTest::addColumn<int>("answer");         // the answer to the question, when one is asked
    QTest::addColumn<QString>("information"); // the refusal shown instead of a question
    QTest::addColumn<bool>("sent");

    // The first three rows are turned away before any question is asked, so their answer stays 0.
    // Only the last row may lead to a request.
    QTest::newRow("nothing selected") << "" << 0 << "Select a branch in the table first." << false;
    QTest::newRow("main branch") << "MAIN" << 0 << "The Main Branch cannot be deactivated." << false;
    QTest::newRow("already inactive") << "BAN" << 0 << "This branch is already inactive." << false;
    QTest::newRow("answered No") << "UTR" << int(QMessageBox::No) << "" << false;
    QTest::newRow("answered Yes") << "UTR" << int(QMessageBox::Yes) << "" << true;
}

// Each row starts from the same three branches: main and UTR active, BAN inactive.
void TstBranchManager::deactivate()
{
    QFETCH(QString, code);
    QFETCH(int, answer);
    QFETCH(QString, information);
    QFETCH(bool, sent);

    QVERIFY(createBranch(QStringLiteral("Uttara"), QStringLiteral("UTR")));
    QVERIFY(createBranch(QStringLiteral("Banani"), QStringLiteral("BAN")));
    // BAN is switched off through the API directly, not through the page, so this step does not
    // depend on what is being tested.
    QVERIFY(ApiClient::instance().deactivateBranch(m_owner.businessId, serverBranchId(QStringLiteral("BAN"))));
    QVERIFY(BranchPull::pull().branchesChanged);
    QWidget* page = buildPage();
    QVERIFY(page);
    if (!code.isEmpty())
        QVERIFY(selectCode(page, code));
    m_standin.clearJournal();

    Dialogs::ScriptedHandler dialogs;
    // 0 is QMessageBox::NoButton and stands for "no answer queued"; Yes and No are non-zero.
    if (answer)
        dialogs.answerButton(QMessageBox::StandardButton(answer));
    button(page, QStringLiteral("⛔  Deactivate"))->click();

    if (!information.isEmpty()) {
        QCOMPARE(dialogs.count(Dialogs::Kind::Question), 0);
        QCOMPARE(dialogs.count(Dialogs::Kind::Information), 1);
        QCOMPARE(dialogs.last().title, QStringLiteral("Branches"));
        QCOMPARE(dialogs.last().text, information);
    } else {
        // Both rows that get this far select UTR, which is why the name can be fixed in the
        // expected text.
        const Dialogs::Request question = dialogs.requests(Dialogs::Kind::Question).value(0);
        QCOMPARE(question.title, QStringLiteral("Deactivate branch"));
        QCOMPARE(question.text, QStringLiteral("Deactivate \"Uttara\"?\n\nExisting records are kept, but the branch will "
                                               "no longer be active."));
        QCOMPARE(question.buttons, QMessageBox::Yes | QMessageBox::No);
    }
    const QString deactivatePath = path(QStringLiteral("/%1/deactivate").arg(serverBranchId(QStringLiteral("UTR"))));
    // Whether the action was turned away or answered with No, UTR has to be still active in the
    // local table.
    if (!sent) {
        QCOMPARE(writes(m_standin), QStringList{});
        QCOMPARE(localValue(QStringLiteral("status"), QStringLiteral("UTR")), QStringLiteral("Active"));
        return;
    }
    QCOMPARE(writes(m_standin), QStringList{QStringLiteral("POST ") + deactivatePath});
    // An empty object is also what onlyBody() returns when it finds no request, so it is the check
    // of the writes just above that proves one was sent.
    QCOMPARE(onlyBody(m_standin, QStringLiteral("POST"), deactivatePath), QJsonObject{});
    QCOMPARE(localValue(QStringLiteral("status"), QStringLiteral("UTR")), QStringLiteral("Inactive"));
    // Three branches in all, one of them active (main), two not (UTR and BAN). An inactive branch
    // stays in the list but drops out of the branches on offer, which leaves one there.
    QCOMPARE(statValues(page), (QStringList{QStringLiteral("3"), QStringLiteral("1"), QStringLiteral("2")}));
    QCOMPARE(BranchContext::instance().availableBranches().size(), 1);
}

// Assigns a member to a branch and removes the same member again within one dialog session, then
// checks the two requests.
void TstBranchManager::branchUsers()
{
    QVERIFY(createBranch(QStringLiteral("Uttara"), QStringLiteral("UTR")));
    // Has to run while the client is signed in as the owner, who may add members.
    const qint64 tech = addMember(m_owner.businessId, QStringLiteral("Tech"),
                                  QStringLiteral("tech%1@example.com").arg(m_counter),
                                  QStringLiteral("tech_%1").arg(m_counter));
    QVERIFY(tech > 0);
    QWidget* page = buildPage();
    QVERIFY(page);
    QVERIFY(selectCode(page, QStringLiteral("UTR")));
    // Worked out before the journal is cleared, because the id lookup reads the branch list and
    // the test ends by checking that no such read took place.
    const QString usersPath = path(QStringLiteral("/%1/users").arg(serverBranchId(QStringLiteral("UTR"))));
    m_standin.clearJournal();

    Dialogs::ScriptedHandler dialogs;
    // The script only collects values, and the checks follow after the click. QVERIFY and QCOMPARE
    // leave with a plain return, which a lambda returning an int cannot do, and the dialog's
    // widgets are not to be relied on once it has closed.
    QStringList members;
    QStringList afterAssign;
    QString statusAfterAssign;
    QString statusAfterRemove;
    // -1 can never be a row count, so a script that did not run cannot pass for an emptied table.
    int rowsAfterRemove = -1;
    int tableRoom = 0;
    QString keptUser;
    dialogs.answerDialog([&](QDialog* dialog) {
        // The combo boxes are told apart by child order: the user list first, the role list
        // second.
        auto* userList = dialog->findChildren<QComboBox*>().value(0);
        auto* roleList = dialog->findChildren<QComboBox*>().value(1);
        auto* table = dialog->findChild<QTableWidget*>();
        // Several users show at once, never one row.
        tableRoom = table->minimumHeight() / table->verticalHeader()->defaultSectionSize();
        members = comboEntries(userList);
        // The entries carry the user id as text, so it has to be looked up as a string; the number
        // itself would not be the stored form.
        userList->setCurrentIndex(userList->findData(QString::number(tech)));
        roleList->setCurrentText(QStringLiteral("Manager"));
        // The dialog's check box makes this the user's default branch; it is sent as is_default.
        dialog->findChild<QCheckBox*>()->setChecked(true);
        button(dialog, QStringLiteral("Assign User"))->click();
        for (int c = 0; c < 3; ++c)
            afterAssign << table->item(0, c)->text();
        statusAfterAssign = labelNamed(dialog, QStringLiteral("statusLine"))->text();
        // Read after the assignment, to show that refilling the table does not reset the chosen
        // user.
        keptUser = userList->currentText();

        table->setCurrentCell(0, 0);
        button(dialog, QStringLiteral("Remove Selected"))->click();
        rowsAfterRemove = table->rowCount();
        statusAfterRemove = labelNamed(dialog, QStringLiteral("statusLine"))->text();
        button(dialog, QStringLiteral("Close"))->click();
        return dialog->result();
    });
    // Queued here but used inside the script, when Remove Selected asks for confirmation. It has
    // to be in place before the click below opens the dialog.
    dialogs.answerButton(QMessageBox::Yes);
    button(page, QStringLiteral("👥  Assign Users…"))->click();

    QCOMPARE(dialogs.requests(Dialogs::Kind::Exec).value(0).title, QStringLiteral("Branch Users – Uttara"));
    QVERIFY2(tableRoom >= 4, qPrintable(QString::number(tableRoom)));
    QCOMPARE(members, (QStringList{QStringLiteral("Owner (mgr%1@example.com)").arg(m_counter),
                                   QStringLiteral("Tech (tech%1@example.com)").arg(m_counter)}));
    // The table shows the role as the server returns it, in lower case, while the request carries
    // "Manager" as chosen.
    QCOMPARE(afterAssign, (QStringList{QStringLiteral("Tech"), QStringLiteral("tech%1@example.com").arg(m_counter),
                                       QStringLiteral("manager")}));
    QCOMPARE(statusAfterAssign, QStringLiteral("Assigned users: 1"));
    QCOMPARE(keptUser, QStringLiteral("Tech (tech%1@example.com)").arg(m_counter));
    const Dialogs::Request question = dialogs.requests(Dialogs::Kind::Question).value(0);
    QCOMPARE(question.title, QStringLiteral("Remove user"));
    QCOMPARE(question.text, QStringLiteral("Remove Tech from this branch?"));
    QCOMPARE(rowsAfterRemove, 0);
    QCOMPARE(statusAfterRemove, QStringLiteral("Assigned users: 0"));

    const QString removePath = usersPath + QStringLiteral("/%1/delete").arg(tech);
    // The order counts: assign first, then remove. Removal is a POST to a path ending in /delete,
    // not an HTTP DELETE.
    QCOMPARE(writes(m_standin), (QStringList{QStringLiteral("POST ") + usersPath, QStringLiteral("POST ") + removePath}));
    QCOMPARE(onlyBody(m_standin, QStringLiteral("POST"), usersPath),
             (QJsonObject{{QStringLiteral("user_id"), tech},
                          {QStringLiteral("role"), QStringLiteral("Manager")},
                          {QStringLiteral("is_default"), true}}));
    QCOMPARE(onlyBody(m_standin, QStringLiteral("POST"), removePath), QJsonObject{});
    // Branch users are the server's: nothing was written locally and the page did not
    // reload.
    QCOMPARE(branchListReads(), 0);
}

// An owner whose server record carries only the e-mail's local part (an account that signed
// itself up) is listed under the name the session knows.
void TstBranchManager::ownerIsListedUnderTheSessionName()
{
    // Takes a further number, since init() has already used the current one for this test's first
    // owner.
    const QString local = QStringLiteral("rina%1").arg(++m_counter);
    const QString email = local + QStringLiteral("@example.com");
    ApiClient& api = ApiClient::instance();
    // Signs the client in as a second owner, with the e-mail's local part as the name. From here
    // on m_owner no longer describes the signed-in user.
    QVERIFY2(api.registerAccount(local, email, QStringLiteral("password1"), QStringLiteral("Rina Telecom"), {}),
             qPrintable(api.lastError()));
    const qint64 business = api.businesses().value(0).toMap().value(QStringLiteral("id")).toLongLong();
    const QString uid = api.user().value(QStringLiteral("id")).toString();
    // The session carries the full display name, which the server record lacks. This is the name
    // the list has to show.
    AuthManager::instance().setSession({{QStringLiteral("id"), uid}, {QStringLiteral("user_id"), uid},
                                        {QStringLiteral("email"), email}, {QStringLiteral("display_name"), QStringLiteral("Rina Akter")}},
                                       uid, QString::number(business), QStringLiteral("php_api"), false);
    RoleManager::instance().setCurrentEmployee(uid, QStringLiteral("owner"), 0);
    QVERIFY(BranchPull::pull().ok);
    // The business is passed explicitly, because createBranch() would use the one of m_owner.
    QVERIFY(createServerBranch(business, QStringLiteral("Uttara"), QStringLiteral("UTR")));
    QWidget* page = buildPage();
    QVERIFY(page);
    QVERIFY(selectCode(page, QStringLiteral("UTR")));
    Dialogs::ScriptedHandler dialogs;
    QStringList members;
    dialogs.answerDialog([&](QDialog* dialog) {
        members = comboEntries(dialog->findChildren<QComboBox*>().value(0));
        return int(QDialog::Rejected);
    });
    button(page, QStringLiteral("👥  Assign Users…"))->click();
    QCOMPARE(members, QStringList{QStringLiteral("Rina Akter (%1)").arg(email)});
}

// Opens the users dialog directly, with canned answers for a member list of unusual entries and a
// user list that fails to load.
void TstBranchManager::memberListAndUnassignable()
{
    QVERIFY(createBranch(QStringLiteral("Uttara"), QStringLiteral("UTR")));
    // The first member has no e-mail and is listed by name alone. The second has an e-mail address
    // as uid, not a numeric id, and so can be listed but not assigned.
    const QJsonArray members{
        QJsonObject{{QStringLiteral("uid"), QStringLiteral("55")}, {QStringLiteral("name"), QStringLiteral("No Mail")}},
        QJsonObject{{QStringLiteral("uid"), QStringLiteral("x@y.com")}, {QStringLiteral("name"), QStringLiteral("Mailed")},
                    {QStringLiteral("email"), QStringLiteral("x@y.com")}},
    };
    m_standin.addFault(respond(200, QJsonObject{{QStringLiteral("members"), members}},
                               QStringLiteral("/v1/businesses/%1/members").arg(m_owner.businessId), QStringLiteral("GET")));
    // The wildcard stands for the part after the branch list, so it catches the read of the
    // branch's users whatever the id is.
    m_standin.addFault(respond(500, QJsonObject{{QStringLiteral("message"), QStringLiteral("Users unavailable")}},
                               path(QStringLiteral("/*")), QStringLiteral("GET")));
    Dialogs::ScriptedHandler dialogs;
    QStringList entries;
    QString status;
    dialogs.answerDialog([&](QDialog* dialog) {
        auto* userList = dialog->findChildren<QComboBox*>().value(0);
        entries = comboEntries(userList);
        status = labelNamed(dialog, QStringLiteral("statusLine"))->text();
        // Picks the member without a numeric id; Assign User then answers as if no user had been
        // chosen.
        userList->setCurrentIndex(1);
        button(dialog, QStringLiteral("Assign User"))->click();
        // The users never loaded, so the table has no row to remove and the dialog only gives a
        // hint.
        button(dialog, QStringLiteral("Remove Selected"))->click();
        return int(QDialog::Accepted);
    });
    m_standin.clearJournal();
    BranchDialogs::branchUsersDialog(m_host.get(), m_owner.businessId,
                                     {{QStringLiteral("id"), serverBranchId(QStringLiteral("UTR"))},
                                      {QStringLiteral("name"), QStringLiteral("Uttara")}});
    QCOMPARE(entries, (QStringList{QStringLiteral("No Mail"), QStringLiteral("Mailed (x@y.com)")}));
    QCOMPARE(status, QStringLiteral("Could not load users: Users unavailable"));
    QCOMPARE(dialogs.requests(Dialogs::Kind::Warning).value(0).text, QStringLiteral("Select a user first."));
    QCOMPARE(dialogs.requests(Dialogs::Kind::Information).value(0).text, QStringLiteral("Select a user to remove."));
    QCOMPARE(writes(m_standin), QStringList{});
}

// The counterpart of writesCheckedAtEveryEntryPoint(): here the local role allows the action and
// the server turns it down.
void TstBranchManager::nonOwnerIsRefusedByTheServer()
{
    // Done while the client is still the owner; after the login below the server would refuse it.
    QVERIFY(createBranch(QStringLiteral("Uttara"), QStringLiteral("UTR")));
    const QString email = QStringLiteral("tech%1@example.com").arg(m_counter);
    QVERIFY(addMember(m_owner.businessId, QStringLiteral("Tech"), email, QStringLiteral("tech_%1").arg(m_counter)) > 0);
    // The device still holds an admin role for this user; the server knows better.
    ApiClient& api = ApiClient::instance();
    // Switches the client to the technician, with the password that addMember() sets.
    QVERIFY(api.login(email, QStringLiteral("secret1")));
    RoleManager::instance().setCurrentEmployee(api.user().value(QStringLiteral("id")).toString(),
                                               QStringLiteral("admin"), 0);
    QWidget* page = buildPage();
    QVERIFY(page);
    m_standin.clearJournal();
    // Differs from kDenied, so a match proves that the refusal came back from the server and not
    // from the local role check.
    const QString refusal = QStringLiteral("Only the owner or an admin can change members and branches.");

    Dialogs::ScriptedHandler dialogs;
    edit(page, kNameField)->setText(QStringLiteral("Dhaka"));
    edit(page, kCodeField)->setText(QStringLiteral("DHK"));
    button(page, QStringLiteral("➕  Add Branch"))->click();
    QCOMPARE(dialogs.last().kind, Dialogs::Kind::Warning);
    QCOMPARE(dialogs.last().text, refusal);
    QCOMPARE(edit(page, kNameField)->text(), QStringLiteral("Dhaka"));

    QVERIFY(selectCode(page, QStringLiteral("UTR")));
    // The local check passes for the admin role, so the question is asked and needs an answer
    // before the request goes out.
    dialogs.answerButton(QMessageBox::Yes);
    button(page, QStringLiteral("⛔  Deactivate"))->click();
    QCOMPARE(dialogs.last().kind, Dialogs::Kind::Warning);
    QCOMPARE(dialogs.last().text, refusal);

    // Taken before serverBranchId() is called below, which adds a read of its own. Two entries
    // mean one request per attempt, with no pull or reload after either.
    const QJsonArray journal = m_standin.journal();
    QCOMPARE(journal.size(), 2);
    QCOMPARE(writes(m_standin), (QStringList{QStringLiteral("POST ") + path(),
                                             QStringLiteral("POST ") + path(QStringLiteral("/%1/deactivate").arg(
                                                 serverBranchId(QStringLiteral("UTR"))))}));
    // DHK was never created. UTR exists on the server but was made after the pull in init(), so
    // its absence also shows that the refused actions did not start a pull.
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM branches WHERE code IN ('DHK','UTR')")).toInt(), 0);
}

void TstBranchManager::writesCheckedAtEveryEntryPoint_data()
{
    QTest::addColumn<QString>("entry");
    QTest::newRow("add") << "add";
    QTest::newRow("edit action") << "edit";
    QTest::newRow("edit dialog save") << "save";
    QTest::newRow("deactivate") << "deactivate";
    QTest::newRow("assign user") << "assign";
    QTest::newRow("remove user") << "remove";
}

// Drops the role while the page is open, then tries one way of changing branches per data row.
// Each has to end in the same single warning and send nothing.
void TstBranchManager::writesCheckedAtEveryEntryPoint()
{
    QFETCH(QString, entry);

    QVERIFY(createBranch(QStringLiteral("Uttara"), QStringLiteral("UTR")));
    const qint64 utr = serverBranchId(QStringLiteral("UTR"));
    // Gives the branch one user, so that the remove case has a row to select.
    QVERIFY(ApiClient::instance().addBranchUser(m_owner.businessId, utr, m_owner.userId, QStringLiteral("Staff"), false));
    QWidget* page = buildPage();
    QVERIFY(page);
    QVERIFY(selectCode(page, QStringLiteral("UTR")));
    // Filled in with valid values, so that in the add case the role is the only thing left to stop
    // the request.
    edit(page, kNameField)->setText(QStringLiteral("Dhaka"));
    edit(page, kCodeField)->setText(QStringLiteral("DHK"));
    // The page stays open while the user's role drops to cashier.
    RoleManager::instance().setCurrentEmployee(QString::number(m_owner.userId), QStringLiteral("cashier"), 0);
    m_standin.clearJournal();

    Dialogs::ScriptedHandler dialogs;
    // The branch as the dialogs expect it, for the cases that open them without going through the
    // page.
    const QVariantMap record{{QStringLiteral("id"), utr}, {QStringLiteral("name"), QStringLiteral("Uttara")},
                             {QStringLiteral("code"), QStringLiteral("UTR")}};
    if (entry == QLatin1String("add")) {
        button(page, QStringLiteral("➕  Add Branch"))->click();
    } else if (entry == QLatin1String("edit")) {
        // The page checks the role before it opens the dialog, so none may appear.
        button(page, QStringLiteral("✏️  Edit Selected"))->click();
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 0);
    } else if (entry == QLatin1String("save")) {
        // Opened directly, the dialog does come up; the check then has to happen on Save Changes,
        // and the function reports that nothing was changed.
        dialogs.answerDialog([](QDialog* dialog) {
            button(dialog, QStringLiteral("Save Changes"))->click();
            return dialog->result();
        });
        QVERIFY(!BranchDialogs::editBranchDialog(page, m_owner.businessId, record));
    } else if (entry == QLatin1String("deactivate")) {
        // The answer is there only in case the question were asked; the count below shows that the
        // check comes first.
        dialogs.answerButton(QMessageBox::Yes);
        button(page, QStringLiteral("⛔  Deactivate"))->click();
        QCOMPARE(dialogs.count(Dialogs::Kind::Question), 0);
    } else {
        const bool remove = entry == QLatin1String("remove");
        dialogs.answerDialog([&](QDialog* dialog) {
            auto* userList = dialog->findChildren<QComboBox*>().value(0);
            // Both a user and a row are chosen, so neither button can stop early at its "select
            // first" message and hide the role check.
            userList->setCurrentIndex(userList->findData(QString::number(m_owner.userId)));
            dialog->findChild<QTableWidget*>()->setCurrentCell(0, 0);
            button(dialog, remove ? QStringLiteral("Remove Selected") : QStringLiteral("Assign User"))->click();
            return int(QDialog::Accepted);
        });
        dialogs.answerButton(QMessageBox::Yes);
        BranchDialogs::branchUsersDialog(page, m_owner.businessId, record);
        QCOMPARE(dialogs.count(Dialogs::Kind::Question), 0);
    }
    // Common to all cases: exactly one warning, so a refusal is not reported twice.
    const QList<Dialogs::Request> warnings = dialogs.requests(Dialogs::Kind::Warning);
    QCOMPARE(warnings.size(), 1);
    QCOMPARE(warnings.at(0).title, QStringLiteral("Permission denied"));
    QCOMPARE(warnings.at(0).text, kDenied);
    QCOMPARE(writes(m_standin), QStringList{});
}

// Goes through the picker this time: it opens the manager in a dialog and has to show every new
// branch once that dialog is closed.
void TstBranchManager::pickerOpensTheManagerAndPullsAfter()
{
    BranchSelector picker;
    Dialogs::ScriptedHandler dialogs;
    QString title;
    QSize minimum;
    dialogs.answerDialog([&](QDialog* dialog) {
        title = dialog->windowTitle();
        minimum = dialog->minimumSize();
        // The page is found inside the dialog by the object name that pageShowsTheServerList()
        // checks.
        QWidget* page = dialog->findChild<QWidget*>(QStringLiteral("branchManagerPage"));
        edit(page, kNameField)->setText(QStringLiteral("Mirpur"));
        edit(page, kCodeField)->setText(QStringLiteral("mir"));
        button(page, QStringLiteral("➕  Add Branch"))->click();
        // Another device adds a branch while the dialog is open.
        createBranch(QStringLiteral("Gulshan"), QStringLiteral("GUL"));
        // Gulshan was created on the server after the page's own add had finished, so it can reach
        // the picker only through a further pull once the dialog has closed.
        return int(QDialog::Accepted);
    });
    picker.openBranchManager();
    QCOMPARE(title, QStringLiteral("Manage Branches"));
    // The manager's own size where the screen has room for it; the test's screen may have less.
    QCOMPARE(minimum, QSize(820, 720).boundedTo(Dialogs::roomOnScreen(&picker).size()));
    // Gulshan stands before Mirpur although it was added later, so the entries do not follow the
    // order of creation. The entry for all branches comes last.
    QCOMPARE(comboEntries(picker.findChild<QComboBox*>()), (QStringList{QStringLiteral("Main Branch (MAIN)"), QStringLiteral("Gulshan (GUL)"),
                                   QStringLiteral("Mirpur (MIR)"), QStringLiteral("All Branches")}));
}

ORVANE_TEST_MAIN(TstBranchManager)
#include "tst_branchmanager.moc"
