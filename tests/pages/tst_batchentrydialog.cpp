// The batch dialog of medicine lines and its date picker: the acceptance checks in their
// order, the expiry questions at their edges, and what an accepted dialog returns.

#include "pages/pharmacy/batchentrydialog.h"
#include "support/testmain.h"
#include "support/widgetprobe.h"
#include "ui/scripteddialogs.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using Dialogs::Kind;
using Pharmacy::BatchEntryDialog;
using Pharmacy::BatchInput;

namespace {

using WidgetProbe::field;

// The caption is checked as well as the object name, because the date picker's confirming button
// is called btnPrimary too. Callers click the result at once, so the caption has to stay exactly
// "Save Batch".
QPushButton* saveButton(QDialog* d)
{
    for (QPushButton* b : d->findChildren<QPushButton*>(QStringLiteral("btnPrimary")))
        if (b->text() == QLatin1String("Save Batch"))
            return b;
    return nullptr;
}

} // namespace

class TstBatchEntryDialog : public QObject
{
    Q_OBJECT

private slots:
    // Expiry against today: the past asks one question, today to six months ahead the other,
    // later none. Each row: days or months ahead, expected question title ("" = none).
    void expiryQuestions_data()
    {
        // The rows are built from the current date, so they sit on the same edges on whatever day
        // the test runs.
        QTest::addColumn<QDate>("expiry");
        QTest::addColumn<QString>("asked");
        const QDate today = QDate::currentDate();
        QTest::newRow("yesterday") << today.addDays(-1) << "Already expired";
        QTest::newRow("today") << today << "Near expiry";
        // The six-month edge is inclusive: this row is still asked about, and one day more is not.
        // addMonths() falls back to the last day of a shorter month, so from 31 August the edge is
        // the end of February and the next row is 1 March.
        QTest::newRow("six months") << today.addMonths(6) << "Near expiry";
        QTest::newRow("six months and a day") << today.addMonths(6).addDays(1) << "";
    }
    void expiryQuestions()
    {
        QFETCH(QDate, expiry);
        QFETCH(QString, asked);
        Dialogs::ScriptedHandler dialogs;
        BatchInput in;
        in.batchNo = QStringLiteral("B1");
        in.expiryDate = expiry.toString(Qt::ISODate);
        in.mrp = 7.25;
        in.freeQty = 3;
        // The answer is queued before prompt() is called, since prompt() returns only once its
        // dialog has been dealt with. The result is read after the click, so it is Accepted only
        // if the save went through.
        dialogs.answerDialog([](QDialog* d) {
            saveButton(d)->click();
            return d->result();
        });
        // A Yes is queued only for rows that expect a question; the "" row must get through
        // without one.
        if (!asked.isEmpty())
            dialogs.answerButton(QMessageBox::Yes);
        // Both flags are false here, which hides the MRP and the free quantity. The presets 7.25
        // and 3 show how differently the two hidden values come back.
        QVERIFY(BatchEntryDialog::prompt(QStringLiteral("Napa"), &in, false, QStringLiteral("Batch Details"), nullptr,
                                         QString(), false));
        QStringList titles;
        // The batch dialog is recorded as an Exec request as well, so those are skipped and only
        // the message boxes remain to compare.
        for (const Dialogs::Request& r : dialogs.requests())
            if (r.kind != Kind::Exec)
                titles << r.title;
        QCOMPARE(titles, asked.isEmpty() ? QStringList() : QStringList{asked});
        QCOMPARE(in.expiryDate, expiry.toString(QStringLiteral("yyyy-MM-dd")));
        QCOMPARE(in.mrp, 7.25); // hidden MRP keeps the preset
        QCOMPARE(in.freeQty, 0.0); // hidden free quantity gives 0
    }

    // The refusals in order, the dialog staying open at each; then the accepted record.
    void refusalsThenAccept()
    {
        Dialogs::ScriptedHandler dialogs;
        BatchInput in;
        in.mrp = 1;
        // A year ahead lies beyond the six-month edge, so the final save raises no expiry question
        // and no Yes has to be queued.
        const QDate expiry = QDate::currentDate().addYears(1);
        // One handler covers all three saves, because a refused save leaves the same dialog open.
        // The warnings and the picker come up while it is still running and take the answers
        // queued below, which stand in the order they are needed.
        dialogs.answerDialog([&](QDialog* d) {
            auto* batch = field<QLineEdit>(d, "batchNoEdit");
            // Blanks alone count as no batch number. The next value has blanks around it and must
            // come back trimmed, as "BN-7".
            batch->setText(QStringLiteral("   "));
            saveButton(d)->click(); // no batch number
            batch->setText(QStringLiteral("  BN-7 "));
            saveButton(d)->click(); // no expiry
            field<QPushButton>(d, "expiryMonthYearButton")->click(); // picker answered below
            field<QCheckBox>(d, "mfgDateCheck")->setChecked(true);
            field<QDateEdit>(d, "mfgDateEdit")->setDate(QDate::currentDate());
            saveButton(d)->click(); // a year after the mfg date: accepted
            return d->result();
        });
        dialogs.answerButton(QMessageBox::Ok); // "Batch required"
        dialogs.answerButton(QMessageBox::Ok); // "Expiry Date required"
        dialogs.answerDialog([&](QDialog* picker) {
            field<QCalendarWidget>(picker, "expiryDateCalendar")->setSelectedDate(expiry);
            field<QPushButton>(picker, "btnPrimary")->click();
            return picker->result();
        });
        QVERIFY(BatchEntryDialog::prompt(QStringLiteral("Napa"), &in, true, QStringLiteral("Batch Details"), nullptr,
                                         QStringLiteral("Box"), true));
        const QList<Dialogs::Request> warnings = dialogs.requests(Kind::Warning);
        // Exactly two warnings also proves that the third save was not refused.
        QCOMPARE(warnings.size(), 2);
        QCOMPARE(warnings.at(0).text, QStringLiteral("Batch No is required."));
        QCOMPARE(warnings.at(1).text, QStringLiteral("Choose the full expiry date."));
        QCOMPARE(in.batchNo, QStringLiteral("BN-7"));
        QCOMPARE(in.mfgDate, QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
        QCOMPARE(in.expiryDate, expiry.toString(QStringLiteral("yyyy-MM-dd")));
    }

    // An expiry on the manufacturing date is refused; without "Mfg Date" it is not compared.
    void expiryMustFollowMfg()
    {
        Dialogs::ScriptedHandler dialogs;
        BatchInput in;
        in.batchNo = QStringLiteral("B2");
        // Both dates are set to the same day, 30 days back, so this checks that an equal date is
        // refused and the expiry has to be strictly later.
        const QDate day = QDate::currentDate().addDays(-30);
        in.mfgDate = day.toString(Qt::ISODate);
        in.expiryDate = day.toString(Qt::ISODate);
        dialogs.answerDialog([](QDialog* d) {
            saveButton(d)->click();
            // Rejected stands for the user cancelling after the refusal, which makes prompt()
            // answer false.
            return int(QDialog::Rejected);
        });
        QVERIFY(!BatchEntryDialog::prompt(QString(), &in, false, QStringLiteral("Batch"), nullptr, QString(), true));
        QCOMPARE(dialogs.last().text, QStringLiteral("Expiry Date must be after Mfg Date."));
        QCOMPARE(in.batchNo, QStringLiteral("B2")); // cancelled: preset untouched

        // Text that does not parse as a date opens the dialog with the box unticked and the editor
        // disabled, and it comes back as an empty string. The record still holds the expiry of 30
        // days ago from the cancelled round, hence the Yes queued below.
        in.mfgDate = QStringLiteral("not a date");
        bool mfgOff = false;
        dialogs.answerDialog([&](QDialog* d) {
            // The state is captured here because the widgets can be reached only while the dialog
            // is being handled; it is verified after prompt() returns.
            mfgOff = !field<QCheckBox>(d, "mfgDateCheck")->isChecked() && !field<QDateEdit>(d, "mfgDateEdit")->isEnabled();
            saveButton(d)->click();
            return d->result();
        });
        dialogs.answerButton(QMessageBox::Yes); // already expired: continue
        QVERIFY(BatchEntryDialog::prompt(QString(), &in, false, QStringLiteral("Batch"), nullptr, QString(), true));
        QVERIFY(mfgOff);
        QVERIFY(in.mfgDate.isEmpty());
    }

    // "Clear" in the picker empties the expiry again; the button says so.
    void clearingTheExpiry()
    {
        Dialogs::ScriptedHandler dialogs;
        BatchInput in;
        in.batchNo = QStringLiteral("B3");
        in.expiryDate = QDate::currentDate().addYears(2).toString(Qt::ISODate);
        QString before;
        QString after;
        dialogs.answerDialog([&](QDialog* d) {
            auto* exp = field<QPushButton>(d, "expiryMonthYearButton");
            before = exp->text();
            // The click returns only when the picker has closed, so the caption read next already
            // shows the cleared state.
            exp->click();
            after = exp->text();
            saveButton(d)->click();
            return int(QDialog::Rejected);
        });
        dialogs.answerDialog([](QDialog* picker) {
            field<QPushButton>(picker, "btnClearDate")->click();
            return picker->result();
        });
        QVERIFY(!BatchEntryDialog::prompt(QString(), &in, false, QStringLiteral("Batch")));
        QCOMPARE(before, QStringLiteral("\U0001F4C5  ") + Pharmacy::expiryDateLabelFromDate(QDate::currentDate().addYears(2)));
        QCOMPARE(after, QStringLiteral("\U0001F4C5  Select expiry date"));
        // A cleared expiry is refused with the same message as one that was never chosen.
        QCOMPARE(dialogs.last().text, QStringLiteral("Choose the full expiry date."));
    }

    // The dialogs are built directly and never executed, so their widgets can be inspected without
    // any scripted answer.
    void pickerAndLabel()
    {
        QCOMPARE(Pharmacy::expiryDateLabelFromDate(QDate(2027, 12, 31)), QStringLiteral("31 Dec 2027"));
        QVERIFY(Pharmacy::expiryDateLabelFromDate(QDate()).isEmpty());
        // The braces matter: with round brackets, picker(QDate()) would be read as a function
        // declaration. An invalid date makes the picker start on today.
        Pharmacy::FullDatePickerDialog picker{QDate()};
        QCOMPARE(picker.selectedDate(), QDate::currentDate());
        auto* month = field<QComboBox>(&picker, "expiryDateMonthSelector");
        auto* year = field<QComboBox>(&picker, "expiryDateYearSelector");
        QCOMPARE(year->count(), 201);
        // The year is looked up by its item data, not by its position. The month index counts from
        // 0, so index 1 is February and the calendar must show month 2.
        year->setCurrentIndex(year->findData(2030));
        month->setCurrentIndex(1);
        auto* calendar = field<QCalendarWidget>(&picker, "expiryDateCalendar");
        QCOMPARE(calendar->yearShown(), 2030);
        QCOMPARE(calendar->monthShown(), 2);
        QCOMPARE(calendar->firstDayOfWeek(), Qt::Saturday);
        // Both flags are true here, so that the free quantity and MRP fields can be examined. Free
        // quantity takes whole numbers only, while MRP takes two decimals.
        BatchEntryDialog d(QStringLiteral("X"), BatchInput(), true, QStringLiteral("H"), nullptr, QString(), true);
        auto* free = field<QDoubleSpinBox>(&d, "freeQtySpin");
        auto* mrp = field<QDoubleSpinBox>(&d, "mrpSpin");
        QCOMPARE(free->decimals(), 0);
        QCOMPARE(free->maximum(), 1000000.0);
        QCOMPARE(mrp->decimals(), 2);
        QCOMPARE(mrp->maximum(), 100000000.0);
    }
};

ORVANE_TEST_MAIN(TstBatchEntryDialog)
#include "tst_batchentrydialog.moc"
