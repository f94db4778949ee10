// A device that joins at the end of a day reads every figure as the device that was there: the
// owner's till works a whole day of a pharmacy that also sells phones, shirts and syrup, cooks,
// makes goods, repairs, pays its staff, repays a loan and sells on installments, in Station
// and the main branch (sales of plain, serial, size, weighed and carton lines, returns, a
// purchase return, collections and supplier payments, advances, expenses, a transfer, a second
// warehouse, a pharmacy batch, a repair job, an installment contract, a loan, a salary, a
// production, a restaurant order, deletions and reversals). A new till of the owner's signs in
// at the end of the day, its header on the main branch, and syncs: every reader (the books
// record by record, what every line cost, the profit of the shop and of each branch, stock and
// its value, serials, batches, dues, payroll, loans, installments, the module figures and the
// balance sheet of today and yesterday against the openings) reads on it what it reads on the
// owner's till.

#include "costreading.h"
#include "shoptill.h"
#include "support/cloudstandin.h"
#include "support/testmain.h"

#include <QDate>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

class TestLateDevice : public QObject
{
    Q_OBJECT

private slots:
    void aTillThatJoinsAtTheEndOfTheDayReadsAsTheOneThatWasThere();
};

namespace {

// One step of the day: its command ("$name" for what an earlier step answered), and the name
// its answer's first word is kept under (none: nothing kept).
struct DayStep
{
    QString keep;
    QString command;
};

QList<DayStep> dayOfWork(const QString& month)
{
    return {
        {{}, QStringLiteral("setup owner@late.test password1 Late_Pharmacy 01711000000 Mirpur_Road en Pharmacy")},
        {{}, QStringLiteral("stock")},
        {{}, QStringLiteral("customer CUS-2 Rahim")},
        {{}, QStringLiteral("branch Station STN")},
        {{}, QStringLiteral("use STN")},
        {{}, QStringLiteral("fund 500000")},
        {QStringLiteral("purchase"), QStringLiteral("purchase P1 6 0")},
        {{}, QStringLiteral("purchase P2 2 0")},
        {{}, QStringLiteral("serialitem HX 9000")},
        {{}, QStringLiteral("buyserials HX IMEI-1,IMEI-2")},
        {{}, QStringLiteral("variantitem SHIRT 800")},
        {{}, QStringLiteral("batchitem SYR 120")},
        {{}, QStringLiteral("medicine NAPA 2")},
        {{}, QStringLiteral("dish DISH 250")},
        {{}, QStringLiteral("mfgsetup")},
        {QStringLiteral("karim"), QStringLiteral("staff Karim")},
        {{}, QStringLiteral("warehousestock on")},
        {{}, QStringLiteral("bin WH2")},
        {QStringLiteral("plain"), QStringLiteral("sell P1 1 CUS-1 1000")},
        {QStringLiteral("serial"), QStringLiteral("sellserial HX CUS-1 IMEI-1")},
        {QStringLiteral("size"), QStringLiteral("sellvariant SHIRT-M-BLUE 1 CUS-1")},
        {QStringLiteral("batch"), QStringLiteral("sellitem SYR 2 CUS-1 0")},
        {QStringLiteral("weighed"), QStringLiteral("sell P2 0.75 CUS-1 0 2000 kg 1")},
        {QStringLiteral("carton"), QStringLiteral("sell P1 2 CUS-2 1000 1000 ctn 0.5")},
        {QStringLiteral("medicine"), QStringLiteral("sellmedicine NAPA 3 CUS-1")},
        {{}, QStringLiteral("return $plain P1 1 1000")},
        {QStringLiteral("unpaid"), QStringLiteral("sell P1 2 CUS-1 0")},
        {{}, QStringLiteral("return $unpaid P1 1 0")},
        {{}, QStringLiteral("collect $unpaid 300")},
        {{}, QStringLiteral("returnserial $serial")},
        {{}, QStringLiteral("phreturn $medicine NAPA 1 Good")},
        {{}, QStringLiteral("exchange $size SHIRT-L-BLUE")},
        {{}, QStringLiteral("collect $carton 500")},
        {{}, QStringLiteral("paysupplier $purchase 3600")},
        {{}, QStringLiteral("purchasereturn $purchase P1 1 600")},
        {{}, QStringLiteral("advancefor $karim 600 2")},
        {{}, QStringLiteral("expense 300")},
        {{}, QStringLiteral("payroll ") + month},
        {{}, QStringLiteral("paysalary $karim ") + month},
        {QStringLiteral("loan"), QStringLiteral("loan 12000 6")},
        {{}, QStringLiteral("repay $loan 2000")},
        {{}, QStringLiteral("repay $loan 1000")},
        {{}, QStringLiteral("unrepay $loan 1000")},
        {QStringLiteral("contract"), QStringLiteral("contract 6 250")},
        {{}, QStringLiteral("icollect $contract 250")},
        {QStringLiteral("collection"), QStringLiteral("icollect $contract 250")},
        {{}, QStringLiteral("ireverse $collection")},
        {QStringLiteral("job"), QStringLiteral("newjob CUS-1 500")},
        {{}, QStringLiteral("jobpay $job 500")},
        {{}, QStringLiteral("produce 2")},
        {QStringLiteral("run"), QStringLiteral("produce 1")},
        {{}, QStringLiteral("unproduce $run")},
        {{}, QStringLiteral("rstorder DISH")},
        {{}, QStringLiteral("deletesale $weighed")},
        {{}, QStringLiteral("use main")},
        {{}, QStringLiteral("transfer P1 2 STN")},
        {{}, QStringLiteral("sell P2 1 CUS-2 2000")},
        {{}, QStringLiteral("use STN")},
    };
}

// Every reader of the device in each branch's view, by branch and name: its whole answer. The
// device is left looking at the branch it looked at.
QHash<QString, QString> readers(ShopTill& device, const QHash<QString, QString>& kept, const QString& month, QString* error)
{
    QHash<QString, QString> read;
    const QString was = device.ask(QStringLiteral("access"), error).section(QLatin1Char(' '), 2, 2);
    const QStringList commands{QStringLiteral("books"), QStringLiteral("modfigures"), QStringLiteral("undofigures"),
                               QStringLiteral("digest STN"), QStringLiteral("digest MAIN"), QStringLiteral("figures STN"),
                               QStringLiteral("figures MAIN"), QStringLiteral("stockvalue"), QStringLiteral("totals"),
                               QStringLiteral("medvalue"), QStringLiteral("phbatches"),
                               QStringLiteral("duefigures CUS-1 SUP-1"), QStringLiteral("payhistory CUS-1 SUP-1"),
                               QStringLiteral("loanfig ") + kept.value(QStringLiteral("loan")),
                               QStringLiteral("installments ") + kept.value(QStringLiteral("contract")),
                               QStringLiteral("slip %1 %2").arg(kept.value(QStringLiteral("karim")), month),
                               QStringLiteral("sheetcheck 1")};
    for (const QString& branch : {QStringLiteral("STN"), QStringLiteral("main")}) {
        device.ask(QStringLiteral("use ") + branch, error);
        for (const QString& command : commands)
            read.insert(branch + QStringLiteral(": ") + command, device.ask(command, error));
        read.insert(branch + QStringLiteral(": costs"), compactJson(costsOn(device, error)));
    }
    device.ask(QStringLiteral("use ") + (was == QLatin1String("MAIN") ? QStringLiteral("main") : was), error);
    return read;
}

} // namespace

void TestLateDevice::aTillThatJoinsAtTheEndOfTheDayReadsAsTheOneThatWasThere()
{
    QTemporaryDir folders;
    CloudStandin standin(cloudStandinProgram());
    QVERIFY2(folders.isValid() && standin.start(), qPrintable(standin.errorString()));
    ShopTill owner(standin.baseUrl(), folders.filePath(QStringLiteral("owner")), QStringLiteral("owner"));
    ShopTill late(standin.baseUrl(), folders.filePath(QStringLiteral("late")), QStringLiteral("late"));
    QString error;
    QVERIFY2(owner.start(&error) && late.start(&error), qPrintable(error));
    const QString month = QDate::currentDate().toString(QStringLiteral("yyyy-MM"));
    QHash<QString, QString> kept;
    static const QRegularExpression named(QStringLiteral("\\$([a-z]+)"));
    for (const DayStep& step : dayOfWork(month)) {
        QString command = step.command;
        for (const QRegularExpressionMatch& m : named.globalMatch(step.command))
            command.replace(m.captured(0), kept.value(m.captured(1)));
        const QString answer = owner.ask(command, &error);
        QVERIFY2(!answer.isEmpty(), qPrintable(command + QStringLiteral(": ") + error));
        if (!step.keep.isEmpty())
            kept.insert(step.keep, answer.section(QLatin1Char(' '), 2, 2));
    }
    const auto quiet = [&error](ShopTill& device) {
        const QString line = device.ask(QStringLiteral("sync"), &error);
        return line.startsWith(QLatin1String("OK sync 1 0 0")) && device.ask(QStringLiteral("phsync"), &error) == QLatin1String("OK phsync 0");
    };
    QVERIFY2(quiet(owner), qPrintable(error));

    QVERIFY2(!late.ask(QStringLiteral("signin owner@late.test password1"), &error).isEmpty(), qPrintable(error));
    for (ShopTill* device : {&late, &late, &owner, &late})
        QVERIFY2(quiet(*device), qPrintable(device->name + QLatin1Char(' ') + error));
    const QHash<QString, QString> there = readers(owner, kept, month, &error);
    const QHash<QString, QString> joined = readers(late, kept, month, &error);
    QStringList differ;
    for (auto it = there.cbegin(); it != there.cend(); ++it) {
        if (joined.value(it.key()) != it.value())
            differ << it.key() + QStringLiteral("\n  owner: ") + it.value() + QStringLiteral("\n  late:  ") + joined.value(it.key());
    }
    QVERIFY2(differ.isEmpty(), qPrintable(differ.join(QLatin1Char('\n'))));
    // Each branch's sheet stands on its openings on both, today and yesterday, and names no
    // line read as it stands today.
    for (const char* branch : {"main", "STN"})
        QCOMPARE(there.value(QLatin1String(branch) + QStringLiteral(": sheetcheck 1")).section(QLatin1Char(' '), 2, 3),
                 QStringLiteral("0 0"));
}

ORVANE_TEST_MAIN(TestLateDevice)
#include "tst_latedevice.moc"
