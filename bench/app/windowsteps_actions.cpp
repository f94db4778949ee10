// The whole-shop actions, run from their buttons in the window as a user runs them: a
// month's salaries for 950 employees, "Present All" over them, the A3 PDF of their month's
// attendance sheet and a product CSV of 10,000 new products with opening stock. Each step
// lasts until the action has told its end (its closing message); what the meter prints is
// the longest the window stood still meanwhile. The staff are added to the copy of the shop
// file before the first of them (the files a shop is measured on have none).
//
// BENCH_WINDOW_CSV_ROWS=<n> rows of the product CSV (10,000).

#include "windowmeter.h"

#include "benchsupport.h"

#include "app/mainwindow.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "pages/hr/hrwidget.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <memory>

using namespace WindowMeter;

namespace {

constexpr int kStaff = 950;

struct Shared
{
    QTemporaryDir dir;
    bool ready = false;
    bool told = false; // the action under way said how it ended
    QString said;
};

// Answers the action's own questions as the user goes on with it, and notes its end.
WindowBench::DialogAnswer goOn(const std::shared_ptr<Shared>& shared, const QString& file)
{
    shared->told = false;
    shared->said.clear();
    return [shared, file](const Dialogs::Request& request) {
        Dialogs::Reply reply;
        switch (request.kind) {
        case Dialogs::Kind::Exec:
            reply.button = QDialog::Accepted;
            break;
        case Dialogs::Kind::Question:
            reply.button = QMessageBox::Yes;
            break;
        case Dialogs::Kind::GetOpenFileName:
        case Dialogs::Kind::GetSaveFileName:
            reply.ok = true;
            reply.text = file;
            break;
        default:
            reply.button = QMessageBox::Ok;
            shared->told = true;
            shared->said = request.text.left(80).replace(QLatin1Char('\n'), QLatin1Char(' '));
            break;
        }
        return reply;
    };
}

int rowsOf(const char* table)
{
    QSqlQuery q(DatabaseManager::instance().database());
    return q.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))) && q.next() ? q.value(0).toInt()
                                                                                                  : -1;
}

const Registrar actions(50, "actions: whole shop", [](WindowBench& bench) {
    MainWindow& window = bench.window();
    auto shared = std::make_shared<Shared>();
    const QDate lastMonth = QDate::currentDate().addMonths(-1);
    const QDate sheetFrom(lastMonth.year(), lastMonth.month(), 1);
    const QString csv = shared->dir.filePath(QStringLiteral("products.csv"));
    const int csvRows = qEnvironmentVariableIsSet("BENCH_WINDOW_CSV_ROWS")
        ? std::max(1, qEnvironmentVariableIntValue("BENCH_WINDOW_CSV_ROWS"))
        : 10000;

    Step prepare;
    prepare.name = QStringLiteral("staff and CSV written");
    prepare.measured = false;
    prepare.run = [&bench, shared, sheetFrom, csv, csvRows] {
        QSqlDatabase db = DatabaseManager::instance().database();
        const int branch = BranchContext::instance().branchId();
        const QString month = QDate::currentDate().toString(QStringLiteral("yyyy-MM"));
        shared->ready = Bench::exec(db, QStringLiteral("BEGIN"))
            && Bench::fillStaff(db, branch, kStaff, sheetFrom, month) && Bench::exec(db, QStringLiteral("COMMIT"))
            && Bench::writeProductCsv(csv, csvRows, 800001);
        if (!shared->ready) {
            Bench::exec(db, QStringLiteral("ROLLBACK"));
            bench.note(QStringLiteral("the staff or the CSV could not be written"));
        }
    };
    bench.add(std::move(prepare));

    const auto hr = [&window] { return static_cast<HRWidget*>(window.page(6)); };
    // As the section's sidebar entry opens it (MainWindow::onSidebarItemClicked).
    const auto section = [&window, hr](const QString& name) {
        if (window.isPageBuilt(6))
            hr()->prepareTab(name);
        window.showPage(6);
        hr()->showTab(name);
    };
    const auto told = [shared] { return !shared->ready || shared->told; };
    const auto closing = [&bench, shared](const QString& what) {
        return [&bench, shared, what] { bench.note(what + QStringLiteral(": ") + shared->said); };
    };

    // Each section shown on its own first, so an action's figure is the action's alone.
    const auto showSection = [&bench, shared, section](const QString& name) {
        Step show;
        show.name = QStringLiteral("HR › %1 (with %2 employees)").arg(name).arg(kStaff);
        show.run = [shared, section, name] {
            if (shared->ready)
                section(name);
        };
        bench.add(std::move(show));
    };

    // The page's own first show (its sidebar entry opens the register) is a click of its
    // own, before the first section's.
    Step page;
    page.name = QStringLiteral("HR › Employees, first show (with %1 employees)").arg(kStaff);
    page.run = [&window, shared] {
        if (shared->ready)
            window.showPage(6);
    };
    bench.add(std::move(page));
    showSection(QStringLiteral("Monthly Salary"));
    Step salaries;
    salaries.name = QStringLiteral("HR › Monthly Salary: generate, %1 employees").arg(kStaff);
    salaries.timeoutMs = 600000;
    salaries.run = [&bench, shared, hr] {
        if (!shared->ready)
            return;
        bench.answerDialogs(goOn(shared, QString()));
        if (auto* button = hr()->findChild<QPushButton*>(QStringLiteral("payrollGenerateBtn")))
            button->click();
    };
    salaries.done = told;
    salaries.after = [&bench, shared] {
        bench.note(QStringLiteral("%1 slips: %2").arg(rowsOf("hr_payroll")).arg(shared->said));
    };
    bench.add(std::move(salaries));
    // The month's list with every slip made: its show again and a change of its filter.
    Step again;
    again.name = QStringLiteral("HR › Monthly Salary shown again (%1 slips)").arg(kStaff);
    again.run = [shared, section] {
        if (shared->ready)
            section(QStringLiteral("Monthly Salary"));
    };
    bench.add(std::move(again));
    Step ready;
    ready.name = QStringLiteral("HR › Monthly Salary: status Ready (%1 slips)").arg(kStaff);
    ready.run = [shared, hr] {
        if (!shared->ready)
            return;
        if (auto* status = hr()->findChild<QComboBox*>(QStringLiteral("payrollFilterStatus")))
            status->setCurrentIndex(1);
    };
    bench.add(std::move(ready));

    showSection(QStringLiteral("Attendance"));
    Step present;
    present.name = QStringLiteral("HR › Attendance: Present All, %1 employees").arg(kStaff);
    present.timeoutMs = 600000;
    present.run = [&bench, shared, hr] {
        if (!shared->ready)
            return;
        bench.answerDialogs(goOn(shared, QString()));
        if (auto* button = hr()->findChild<QPushButton*>(QStringLiteral("dailyPresentAll")))
            button->click();
    };
    present.done = told;
    present.after = closing(QStringLiteral("told"));
    bench.add(std::move(present));

    showSection(QStringLiteral("Attendance Report"));
    Step sheet;
    sheet.name = QStringLiteral("HR › Attendance Report: A3 PDF of a month, %1 employees").arg(kStaff);
    sheet.timeoutMs = 600000;
    const QString pdf = shared->dir.filePath(QStringLiteral("sheet.pdf"));
    sheet.run = [&bench, shared, hr, sheetFrom, pdf] {
        if (!shared->ready)
            return;
        if (auto* from = hr()->findChild<QDateEdit*>(QStringLiteral("sheetFromEdit")))
            from->setDate(sheetFrom);
        if (auto* to = hr()->findChild<QDateEdit*>(QStringLiteral("sheetToEdit")))
            to->setDate(sheetFrom.addDays(sheetFrom.daysInMonth() - 1));
        bench.answerDialogs(goOn(shared, pdf));
        if (auto* button = hr()->findChild<QPushButton*>(QStringLiteral("hrSheetSavePdf")))
            button->click();
    };
    sheet.done = told;
    sheet.after = [&bench, pdf] { bench.note(QStringLiteral("%1 KB").arg(QFileInfo(pdf).size() / 1024)); };
    bench.add(std::move(sheet));

    Step import;
    import.name = QStringLiteral("Products › Import CSV, %1 new products").arg(csvRows);
    import.timeoutMs = 1800000;
    import.run = [&bench, &window, shared, csv] {
        if (!shared->ready)
            return;
        window.showPage(7);
        bench.answerDialogs(goOn(shared, csv));
        if (auto* button = window.page(7)->findChild<QPushButton*>(QStringLiteral("btnImport")))
            button->click();
    };
    import.done = told;
    import.after = closing(QStringLiteral("told"));
    bench.add(std::move(import));
});

} // namespace
