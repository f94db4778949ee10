/*
 * Runs the technician register by its buttons, search box, dialogs and row actions, and compares
 * the page with the database and the exported file. The tests share one database that init()
 * empties, numbering included, so the employee ID of the n-th technician added in a test is known
 * beforehand. Where a test needs technicians in the list, it adds them before it builds the page.
 * Dialog answers are queued before the click that needs them, because the dialog is answered while
 * that click is still being handled.
 */
#include "data/duesfixture.h"
#include "support/testmain.h"

#include "data/parties/recordnumbers.h"
#include "pages/registerpagecheck.h"
#include "pages/repairs/technicianwidget.h"
#include "pages/stylecount.h"
#include "ui/scripteddialogs.h"
#include "ui/uistyle.h"

#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>

#include <tuple>

namespace {

using AccountsFixture::dm;
using SqlTest::exec;
using SqlTest::scalar;

QTableWidget* techTable(const TechnicianWidget& page)
{
    return page.findChild<QTableWidget*>(QStringLiteral("technicianTable"));
}

QAction* techAction(const TechnicianWidget& page, int row, const QString& text)
{
    return RegisterPageCheck::rowAction(techTable(page), row, 8, text);
}

// Goes through the data layer, not plain SQL, so that the technician is given an employee ID; that
// ID is returned, and the tests take an empty one as a failure. The fixed and default values
// reappear in the expected export, so changing one here means changing it there.
QString addTech(const QString& name, double salary = 15000, const QString& skill = QStringLiteral("Laptop"))
{
    return dm().addTechnician({{QStringLiteral("name"), name},
                               {QStringLiteral("mobile"), QStringLiteral("01700000000")},
                               {QStringLiteral("skill"), skill},
                               {QStringLiteral("salary"), salary},
                               {QStringLiteral("joining_date"), QStringLiteral("2024-02-01")},
                               {QStringLiteral("is_active"), 1}});
}

QString empId(int n)
{
    return RecordNumbers::seriesPrefix(QStringLiteral("EMP")) + QStringLiteral("%1").arg(n, 5, 10, QLatin1Char('0'));
}

} // namespace

class TstTechnicianWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(DuesFixture::setUp()); }
    void cleanupTestCase() { DuesFixture::tearDown(); }
    void init()
    {
        QVERIFY(DuesFixture::resetDues());
        // The two tables of used numbers are emptied along with technicians, so that numbering
        // begins at 1 in each test, as empId(1) for the first one added expects.
        QVERIFY(SqlTest::execAll({QStringLiteral("DELETE FROM technicians"), QStringLiteral("DELETE FROM hr_used_employee_ids"),
                                  QStringLiteral("DELETE FROM retired_record_numbers")}));
        QVERIFY(DuesFixture::addCustomer(QStringLiteral("CUS00001")));
    }

    // Built in the window, the page's sheet is in place before its widgets are made and its
    // parts (lists, details, cards) are made in their places: none is styled again by a sheet
    // set on the finished page or by a move into it.
    void buildingStylesEachWidgetOnce()
    {
        const StyleCount::Result r = StyleCount::measure([](QWidget* host) { return new TechnicianWidget(host); }, 2);
        QVERIFY(r.widgets > 10);
        QVERIFY2(r.styledAgain == 0, qPrintable(r.describe()));
    }

    // 26 technicians are one more than a page holds. Their numbers are filled to two digits so
    // that the search for Tech 07 has a single match.
    void aSearchBuildsOnlyThePagesCells()
    {
        for (int i = 1; i <= 26; ++i)
            QVERIFY(!addTech(QStringLiteral("Tech %1").arg(i, 2, 10, QLatin1Char('0'))).isEmpty());
        TechnicianWidget page;
        QTableWidget* t = techTable(page);
        QCOMPARE(t->rowCount(), 25);
        // Widgets given up with deleteLater stay children until their delete event is run, and
        // would be counted. The events are run before both counts so that these compare only what
        // is in use.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const qsizetype fullPage = RegisterPageCheck::widgetsIn(t);
        page.findChild<QLineEdit*>(QStringLiteral("technicianSearch"))->setText(QStringLiteral("Tech 07"));
        QTRY_COMPARE(t->rowCount(), 1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // No widgets a row: a page of 25 and a page of one hold the same.
        QCOMPARE(RegisterPageCheck::widgetsIn(t), fullPage);
        QCOMPARE(t->item(0, 2)->text(), QStringLiteral("Tech 07"));
        QCOMPARE(t->item(0, 7)->text(), QStringLiteral("Active"));
        QVERIFY(techAction(page, 0, QStringLiteral("Profile")));
    }

    // The head and toolbar are the registers' own: a bold title, 38-pixel buttons, the
    // salary heading on the right as its figures.
    void headAndToolbarReadAsTheOtherRegisters()
    {
        TechnicianWidget page;
        page.resize(1280, 720);
        page.show();
        QLabel* title = nullptr;
        for (QLabel* l : page.findChildren<QLabel*>()) {
            if (l->text() == QLatin1String("Technicians"))
                title = l;
        }
        QVERIFY(title);
        QCOMPARE(title->styleSheet(), UiStyle::pageTitle());
        // The equality above would also hold if both were empty; this makes sure the shared style
        // really sets a weight.
        QVERIFY(UiStyle::pageTitle().contains(QLatin1String("font-weight")));
        for (const QString& caption : {QStringLiteral("+ New Technician"), QStringLiteral("⬇ Export")}) {
            QPushButton* b = RegisterPageCheck::button(page, caption);
            QVERIFY2(b, qPrintable(caption));
            QTRY_COMPARE(b->height(), 38);
        }
        QCOMPARE(RegisterPageCheck::labelText(page, "technicianCount"), QStringLiteral("0 technicians"));
        QCOMPARE(techTable(page)->horizontalHeaderItem(5)->textAlignment(), int(Qt::AlignRight | Qt::AlignVCenter));
    }

    // Three jobs of one technician: 1500 delivered, 900 cancelled and 700 in repair. Completed and
    // income count the delivered one alone, giving 1 and ৳ 1500; pending is the rest, 3 - 1 = 2,
    // so the cancelled job is in it.
    void profileShowsTheJobFigures()
    {
        const QString id = addTech(QStringLiteral("Sabbir"));
        const int branch = DuesFixture::branch();
        for (const auto& [job, status, cost] : {std::tuple{"J-1", "Delivered", 1500.0}, std::tuple{"J-2", "Cancelled", 900.0},
                                                std::tuple{"J-3", "In Repair", 700.0}})
            QVERIFY(exec(QStringLiteral("INSERT INTO jobsheets (job_id, customer_id, technician_id, status, estimated_cost, "
                                        "branch_id) VALUES (?, 'CUS00001', ?, ?, ?, ?)"),
                         {QLatin1String(job), id, QLatin1String(status), cost, branch}));
        TechnicianWidget page;
        QCOMPARE(techTable(page)->item(0, 5)->text(), QStringLiteral("৳ 15000"));
        techAction(page, 0, QStringLiteral("Profile"))->trigger();
        QCOMPARE(page.findChild<QStackedWidget*>()->currentIndex(), 1);
        QCOMPARE((QStringList{RegisterPageCheck::labelText(page, "statAssigned"), RegisterPageCheck::labelText(page, "statCompleted"),
                              RegisterPageCheck::labelText(page, "statPending"), RegisterPageCheck::labelText(page, "statIncome")}),
                 (QStringList{"3", "1", "2", "৳ 1500"}));
    }

    // The first row has both fields wrong, to show that the name is checked first. The second has
    // nine digits between spaces, eleven characters in all, so it is refused only if the spaces
    // are cut before counting. The third shows that ten letters pass: the length is checked, not
    // the digits.
    void dialogChecksNameThenMobile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("mobile");
        QTest::addColumn<QString>("message");
        QTest::newRow("blank name first") << "  " << "123" << "Name is required.";
        QTest::newRow("nine characters") << "Rafi" << " 017000000 " << "Enter a valid mobile number.";
        QTest::newRow("ten of any kind") << "Rafi" << "abcdefghij" << "New Technician: ";
    }

    // The expected text also tells the outcome: one that begins with "New" is the notice of a
    // save, and then one row has to exist, else none. It is matched by its start, as the notice
    // goes on with the new ID.
    void dialogChecksNameThenMobile()
    {
        QFETCH(QString, name);
        QFETCH(QString, mobile);
        QFETCH(QString, message);
        TechnicianWidget page;
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog([&](QDialog* d) {
            d->findChild<QLineEdit*>(QStringLiteral("technicianName"))->setText(name);
            d->findChild<QLineEdit*>(QStringLiteral("technicianMobile"))->setText(mobile);
            RegisterPageCheck::button(*d, QStringLiteral("Save"))->click();
            return d->result();
        });
        RegisterPageCheck::button(page, QStringLiteral("+ New Technician"))->click();
        QVERIFY(dialogs.last().text.startsWith(message));
        const bool saved = message.startsWith(QLatin1String("New"));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM technicians")).toInt(), saved ? 1 : 0);
        if (saved)
            QCOMPARE(dialogs.last().text, QStringLiteral("New Technician: ") + empId(1));
    }

    // Page 2 holds one row of the 26, so deleting it leaves that page empty and the list has to
    // fall back to page 1 of 1. The next technician gets 27: a number drawn from the 25 rows left
    // would be 26.
    void deletedNumbersStayTaken()
    {
        for (int i = 1; i <= 26; ++i)
            QCOMPARE(addTech(QStringLiteral("Tech %1").arg(i)), empId(i));
        TechnicianWidget page;
        RegisterPageCheck::button(page, QStringLiteral("Next ›"))->click();
        QCOMPARE(RegisterPageCheck::labelText(page, "technicianCount"), QStringLiteral("26–26 of 26 technicians"));
        QCOMPARE(techTable(page)->item(0, 0)->text(), QStringLiteral("26"));
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerButton(QMessageBox::Yes);
        techAction(page, 0, QStringLiteral("Delete"))->trigger();
        QCOMPARE(dialogs.last().text, QStringLiteral("Technician deleted."));
        QCOMPARE(RegisterPageCheck::labelText(page, "technicianCount"), QStringLiteral("1–25 of 25 technicians"));
        QCOMPARE(RegisterPageCheck::labelText(page, "pageInfo"), QStringLiteral("Page 1 of 1"));
        // The newest was EMP…00026 and it is gone; its number is not handed out again.
        QCOMPARE(addTech(QStringLiteral("Next")), empId(27));
    }

    // Nadia is added second but listed first, so she is row 0 of the table and SL 1 in the file,
    // with empId(2). Her missing skill is a dash on the page but an empty field in the file.
    void exportWritesEveryMatchExactly()
    {
        QVERIFY(!addTech(QStringLiteral("Karim, Sr"), 15000).isEmpty());
        QVERIFY(!addTech(QStringLiteral("Nadia \"N\""), 0, QString()).isEmpty());
        QVERIFY(exec(QStringLiteral("UPDATE technicians SET is_active=0 WHERE name LIKE 'Nadia%'")));
        TechnicianWidget page;
        QCOMPARE(techTable(page)->item(0, 4)->text(), QStringLiteral("—"));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("tech.csv"));
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerText(path);
        RegisterPageCheck::button(page, QStringLiteral("⬇ Export"))->click();
        QCOMPARE(dialogs.last().text, QStringLiteral("Exported 2 technician(s) to:\n%1").arg(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file is compared byte for byte: a UTF-8 byte-order mark, the headings, then lines
        // ended by a line feed, the last one too. A field with a comma is put in quotes, and
        // quotes inside a field are doubled.
        const QByteArray expected = QByteArray("\xEF\xBB\xBF") + "SL,Employee ID,Name,Mobile,Skill,Salary,Joined,Status\n"
                                    + QStringLiteral("1,%1,\"Nadia \"\"N\"\"\",01700000000,,0,2024-02-01,Inactive\n"
                                                     "2,%2,\"Karim, Sr\",01700000000,Laptop,15000,2024-02-01,Active\n")
                                          .arg(empId(2), empId(1))
                                          .toUtf8();
        QCOMPARE(file.readAll(), expected);
    }
};

ORVANE_TEST_MAIN(TstTechnicianWidget)
#include "tst_technicianwidget.moc"
