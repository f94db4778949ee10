// What a device sends is the record as it was made, whatever branch its window shows when the
// push goes: a pharmacy that makes goods and has a loan, its owner's till and her back office's
// device, the shop with a second branch, Station, no step works in. The owner's till makes a
// record in the main branch, looks at Station through her Sync Now and back: the back office's
// device then holds the record as the till does, its stock is the sum of its movements, and
// nothing of the modules waits on either; a copy coming back of what a device sent leaves
// nothing waiting to go out there either.

#include "shoptill.h"
#include "support/cloudstandin.h"
#include "support/testmain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TestSentAsMade : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void aRecordMadeInTheMainBranchGoesWhileTheWindowShowsStation_data();
    void aRecordMadeInTheMainBranchGoesWhileTheWindowShowsStation();
    void aCopyComingBackOfWhatWasSentLeavesNothingToSend();

private:
    // The word after "OK <command>", the whole answer in `m_error` when there is none.
    QString answer(ShopTill& device, const QString& command);
    bool run(ShopTill& device, const QStringList& commands);
    // The module figures of `key` on the device.
    QJsonArray figures(ShopTill& device, const QString& key);
    // What the modules keep waiting on the device, empty when nothing.
    QString held(ShopTill& device);

    std::unique_ptr<CloudStandin> m_standin;
    QTemporaryDir m_folders;
    std::unique_ptr<ShopTill> m_till;
    std::unique_ptr<ShopTill> m_office;
    QString m_error;
};

namespace {

// A whole Sync Now: it held, nothing waits and nothing was parked.
bool sentAsMadeWhole(const QString& said)
{
    return said.section(QLatin1Char(' '), 2, 4) == QLatin1String("1 0 0");
}

} // namespace

QString TestSentAsMade::answer(ShopTill& device, const QString& command)
{
    QString why;
    const QString line = device.ask(command, &why);
    if (line.isEmpty())
        m_error = device.name + QLatin1Char(' ') + command + QStringLiteral(": ") + why;
    return line.section(QLatin1Char(' '), 2, 2);
}

bool TestSentAsMade::run(ShopTill& device, const QStringList& commands)
{
    for (const QString& command : commands) {
        QString why;
        const QString line = device.ask(command, &why);
        if (line.isEmpty() || (command == QLatin1String("sync") && !sentAsMadeWhole(line))) {
            m_error = device.name + QLatin1Char(' ') + command + QStringLiteral(": ") + (line.isEmpty() ? why : line);
            return false;
        }
    }
    return true;
}

QJsonArray TestSentAsMade::figures(ShopTill& device, const QString& key)
{
    return device.json(QStringLiteral("modfigures"), &m_error).toObject().value(key).toArray();
}

QString TestSentAsMade::held(ShopTill& device)
{
    const QString line = device.ask(QStringLiteral("modheld"), &m_error);
    const QJsonObject modules = QJsonDocument::fromJson(line.section(QLatin1Char(' '), 2).toUtf8()).object();
    for (auto it = modules.constBegin(); it != modules.constEnd(); ++it) {
        if (!it.value().toArray().isEmpty())
            return device.name + QLatin1Char(' ') + it.key() + QLatin1Char(' ') + compactJson(it.value());
    }
    return {};
}

void TestSentAsMade::initTestCase()
{
    m_standin = std::make_unique<CloudStandin>(cloudStandinProgram());
    QVERIFY2(m_standin->start(), qPrintable(m_standin->errorString()));
    QVERIFY(m_folders.isValid());
    m_till = std::make_unique<ShopTill>(m_standin->baseUrl(), m_folders.filePath(QStringLiteral("till")), QStringLiteral("till"));
    m_office = std::make_unique<ShopTill>(m_standin->baseUrl(), m_folders.filePath(QStringLiteral("office")),
                                          QStringLiteral("office"));
    QVERIFY2(m_till->start(&m_error) && m_office->start(&m_error), qPrintable(m_error));
    QVERIFY2(run(*m_till, {QStringLiteral("setup owner@asmade.test password1 Corner_Pharmacy 01711000000 Mirpur_Road en Pharmacy"),
                           QStringLiteral("branch Station STN"), QStringLiteral("use main"), QStringLiteral("stock 10"),
                           QStringLiteral("fund 500000"), QStringLiteral("newmedicine NAPA 20"),
                           QStringLiteral("phbuy NAPA NA-0 20 10 400"), QStringLiteral("mfgsetup"), QStringLiteral("sync")}),
             qPrintable(m_error));
    QVERIFY2(run(*m_office, {QStringLiteral("signin owner@asmade.test password1"), QStringLiteral("sync"),
                             QStringLiteral("sync")}),
             qPrintable(m_error));
}

void TestSentAsMade::cleanupTestCase()
{
    m_office.reset();
    m_till.reset();
    m_standin.reset();
}

// Both synced looking at the main branch, so what a case left waiting goes before the next.
void TestSentAsMade::cleanup()
{
    for (ShopTill* device : {m_till.get(), m_office.get(), m_till.get()})
        device->ask(QStringLiteral("sync"));
}

void TestSentAsMade::aRecordMadeInTheMainBranchGoesWhileTheWindowShowsStation_data()
{
    QTest::addColumn<QString>("made");
    QTest::addColumn<QString>("figure");
    // Its movement goes with the batch's: the back office's bin is the sum of its movements.
    QTest::newRow("a batch's unit marked damaged") << QStringLiteral("phdamage NAPA NA-0 1") << QStringLiteral("batches");
    QTest::newRow("a production finished") << QStringLiteral("produce 1") << QStringLiteral("productions");
    QTest::newRow("a loan taken") << QStringLiteral("loan 12000 6") << QStringLiteral("loans");
}

void TestSentAsMade::aRecordMadeInTheMainBranchGoesWhileTheWindowShowsStation()
{
    QFETCH(QString, made);
    QFETCH(QString, figure);
    ShopTill& till = *m_till;
    ShopTill& office = *m_office;
    QVERIFY2(run(till, {made, QStringLiteral("use STN"), QStringLiteral("sync"), QStringLiteral("use main")}), qPrintable(m_error));
    QVERIFY2(run(office, {QStringLiteral("sync")}), qPrintable(m_error));
    QCOMPARE(answer(office, QStringLiteral("stockcheck")), QStringLiteral("0"));
    QCOMPARE(answer(office, QStringLiteral("modcheck")), QStringLiteral("0"));
    const QJsonArray onTill = figures(till, figure);
    QVERIFY(!onTill.isEmpty());
    QCOMPARE(compactJson(figures(office, figure)), compactJson(onTill));
    QCOMPARE(held(till), QString());
    QCOMPARE(held(office), QString());
}

// The back office sends a record of its own first, so the till's production comes back to it
// in the pull of the sync that sent it, among the office's.
void TestSentAsMade::aCopyComingBackOfWhatWasSentLeavesNothingToSend()
{
    ShopTill& till = *m_till;
    ShopTill& office = *m_office;
    QVERIFY2(run(till, {QStringLiteral("sync"), QStringLiteral("produce 2")}), qPrintable(m_error));
    QVERIFY2(run(office, {QStringLiteral("customer CUS-7 Karim"), QStringLiteral("sync")}), qPrintable(m_error));
    QVERIFY2(run(till, {QStringLiteral("sync")}), qPrintable(m_error));
    QCOMPARE(held(till), QString());
    QVERIFY2(run(office, {QStringLiteral("sync")}), qPrintable(m_error));
    QCOMPARE(compactJson(figures(office, QStringLiteral("productions"))),
             compactJson(figures(till, QStringLiteral("productions"))));
}

ORVANE_TEST_GUILESS_MAIN(TestSentAsMade)
#include "tst_sentasmade.moc"
