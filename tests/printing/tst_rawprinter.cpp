/*
 * Tests the drawer pulse from RawPrint::sendDrawerPulse down to the printer classes beneath it. A
 * recording printer shows which steps ran and in what order, CupsRawPrinter is run against a small
 * shell script in place of lp, and FileRawPrinter writes into a temporary directory. The functions
 * ending in _data fill the rows that the slot of the same name then runs through once per row. One
 * last case swaps the printer factory, which other callers of createPrinter share, and puts it
 * back.
 */
#include "printing/rawprinter.h"
#include "support/recordingrawprinter.h"
#include "support/testmain.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestRawPrinter : public QObject
{
    Q_OBJECT

private slots:
    void pulseBytesAreTheDrawerKick();
    void eachStep_data();
    void eachStep();
    void queueNames_data();
    void queueNames();
    void cupsPassesTheQueueAsOneArgument();
    void cupsReportsAFailingLp();
    void fileFormAppendsTheBytes();
    void factoryCanBeReplacedAndRestored();
};

// Pins the exact bytes and the document name. The name is written out again in the expected steps
// and in the lp arguments below, so changing it means changing all three places.
void TestRawPrinter::pulseBytesAreTheDrawerKick()
{
    QCOMPARE(RawPrint::drawerPulseBytes(), QByteArray::fromHex("1b700019fa"));
    QCOMPARE(RawPrint::drawerDocumentName(), QStringLiteral("ORVANE POS Cash Drawer"));
}

// Each row gives a fault and the complete list of steps expected after it. The rule behind the
// lists is that whatever was started gets ended, in reverse order, and whatever failed to start
// does not.
void TestRawPrinter::eachStep_data()
{
    QTest::addColumn<QString>("failStep");
    QTest::addColumn<qint64>("shortWrite");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("steps");

    const QString open = QStringLiteral("open:Receipt-1");
    const QString doc = QStringLiteral("startDoc:ORVANE POS Cash Drawer:RAW");
    // An empty failStep together with a shortWrite of -1 means that nothing goes wrong.
    QTest::newRow("every step works") << QString() << qint64(-1) << true << QString()
                                      << QStringList{open, doc, "startPage", "write", "endPage", "endDoc", "close"};
    // Nothing was opened, so close must not appear.
    QTest::newRow("printer cannot be opened")
        << "open" << qint64(-1) << false
        << "Could not open the selected receipt printer (Windows error 1801)." << QStringList{open};
    // The document never started, so the printer is closed without an endDoc.
    QTest::newRow("job cannot be started")
        << "startDoc" << qint64(-1) << false
        << "Could not start the drawer command (Windows error 1801). Check that the receipt printer is online."
        << QStringList{open, doc, "close"};
    QTest::newRow("page cannot be started: no write, document still ended")
        << "startPage" << qint64(-1) << false
        << "The receipt printer did not accept the drawer pulse (Windows error 1801)."
        << QStringList{open, doc, "startPage", "endDoc", "close"};
    QTest::newRow("write refused")
        << "write" << qint64(-1) << false
        << "The receipt printer did not accept the drawer pulse (Windows error 1801)."
        << QStringList{open, doc, "startPage", "write", "endPage", "endDoc", "close"};
    // No step reports a failure here, so the message carries 0 and not the log's failCode. Only
    // comparing the written count, 4, with the 5 bytes of the pulse reveals the fault.
    QTest::newRow("four of five bytes written counts as a failure")
        << QString() << qint64(4) << false << "The receipt printer did not accept the drawer pulse (Windows error 0)."
        << QStringList{open, doc, "startPage", "write", "endPage", "endDoc", "close"};
    // Success is decided by the write, and endDoc and close still follow the failed endPage.
    QTest::newRow("a failing end of page does not undo a done write")
        << "endPage" << qint64(-1) << true << QString()
        << QStringList{open, doc, "startPage", "write", "endPage", "endDoc", "close"};
}

void TestRawPrinter::eachStep()
{
    QFETCH(QString, failStep);
    QFETCH(qint64, shortWrite);
    QFETCH(bool, ok);
    QFETCH(QString, message);
    QFETCH(QStringList, steps);

    RawPrintLog log;
    log.failStep = failStep;
    log.failCode = 1801;
    log.shortWrite = shortWrite;
    RecordingRawPrinter printer(&log);
    // A preset text shows that a successful send leaves the caller's error string alone.
    QString error = QStringLiteral("untouched");
    QCOMPARE(RawPrint::sendDrawerPulse(printer, QStringLiteral("Receipt-1"), &error), ok);
    QCOMPARE(error, ok ? QStringLiteral("untouched") : message);
    QCOMPARE(log.steps, steps);
    if (ok)
        QCOMPARE(log.bytes, QByteArray::fromHex("1b700019fa"));
    // A null error pointer is allowed.
    RawPrintLog again = log;
    // The copy keeps the fault settings, so the second run meets the same failure, this time with
    // nowhere to put the message.
    again.steps.clear();
    RecordingRawPrinter second(&again);
    QCOMPARE(RawPrint::sendDrawerPulse(second, QStringLiteral("Receipt-1"), nullptr), ok);
}

void TestRawPrinter::queueNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << "EPSON_TM-T20" << true;
    QTest::newRow("with host") << "receipt@shop.local" << true;
    QTest::newRow("empty") << "" << false;
    // A leading dash could be read by lp as an option; the dash inside EPSON_TM-T20 is accepted.
    QTest::newRow("option-like") << "-oraw" << false;
    QTest::newRow("blank") << "My Printer" << false;
    QTest::newRow("slash") << "a/b" << false;
    QTest::newRow("hash") << "a#b" << false;
    QTest::newRow("shell text") << "x;rm -rf ~" << false;
    QTest::newRow("command substitution") << "$(reboot)" << false;
    // The letters are all acceptable, so only the length can cause the refusal.
    QTest::newRow("too long") << QString(128, QLatin1Char('p')) << false;
}

void TestRawPrinter::queueNames()
{
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QCOMPARE(RawPrint::CupsRawPrinter::isValidQueueName(name), valid);
    // The program does not exist, yet open succeeds for a valid name: opening checks the name and
    // does not need lp.
    RawPrint::CupsRawPrinter printer(QStringLiteral("/nonexistent/lp"));
    QCOMPARE(printer.open(name), valid);
}

namespace {

// A stand-in for lp that records its arguments and the job's bytes.
QString writeFakeLp(const QTemporaryDir& dir, int exitCode)
{
    const QString path = dir.filePath(QStringLiteral("lp"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    // Each argument goes on a line of its own, so one that had been split at a space would show up
    // as two lines. Standard input is saved as the job, and the exit code is the caller's choice.
    f.write(QStringLiteral("#!/bin/sh\n"
                           "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"%1/args\"\n"
                           "cat > \"%1/job\"\n"
                           "exit %2\n")
                .arg(dir.path())
                .arg(exitCode)
                .toUtf8());
    // Closing flushes the script, and Linux refuses to run a file that is still open for writing.
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

// A file that cannot be opened reads as empty, so the caller's comparison fails.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

void TestRawPrinter::cupsPassesTheQueueAsOneArgument()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    RawPrint::CupsRawPrinter printer(writeFakeLp(dir, 0));
    QString error;
    QVERIFY2(RawPrint::sendDrawerPulse(printer, QStringLiteral("Receipt_1"), &error), qPrintable(error));
    QCOMPARE(readAll(dir.filePath(QStringLiteral("args"))),
             QByteArray("-d\nReceipt_1\n-t\nORVANE POS Cash Drawer\n-o\nraw\n"));
    QCOMPARE(readAll(dir.filePath(QStringLiteral("job"))), QByteArray::fromHex("1b700019fa"));
}

void TestRawPrinter::cupsReportsAFailingLp()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    RawPrint::CupsRawPrinter printer(writeFakeLp(dir, 1));
    QString error;
    QVERIFY(!RawPrint::sendDrawerPulse(printer, QStringLiteral("Receipt_1"), &error));
    // The number in the message is the exit code of lp, 1 here.
    QCOMPARE(error, QStringLiteral("The receipt printer did not accept the drawer pulse (Windows error 1)."));

    // A missing program passes open as well, so the error is the one about the pulse and not the
    // one about opening.
    RawPrint::CupsRawPrinter missing(dir.filePath(QStringLiteral("no-such-lp")));
    QVERIFY(!RawPrint::sendDrawerPulse(missing, QStringLiteral("Receipt_1"), &error));
    QVERIFY(error.startsWith(QStringLiteral("The receipt printer did not accept the drawer pulse")));
}

void TestRawPrinter::fileFormAppendsTheBytes()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("drawer.bin"));
    // A new printer is made on each turn, so the second pulse must be added to a file that an
    // earlier object wrote: 5 bytes, then 10.
    for (int i = 0; i < 2; ++i) {
        RawPrint::FileRawPrinter printer(path);
        QString error;
        QVERIFY2(RawPrint::sendDrawerPulse(printer, QStringLiteral("ignored"), &error), qPrintable(error));
    }
    QCOMPARE(readAll(path), QByteArray::fromHex("1b700019fa1b700019fa"));

    // The parent directories are not created, so this fails at open.
    RawPrint::FileRawPrinter bad(dir.filePath(QStringLiteral("missing/dir/drawer.bin")));
    QString error;
    QVERIFY(!RawPrint::sendDrawerPulse(bad, QString(), &error));
    QVERIFY(error.startsWith(QStringLiteral("Could not open the selected receipt printer")));
}

void TestRawPrinter::factoryCanBeReplacedAndRestored()
{
    RawPrintLog log;
    RecordingRawPrinter::install(&log);
    auto printer = RawPrint::createPrinter();
    QVERIFY(dynamic_cast<RecordingRawPrinter*>(printer.get()));
    RecordingRawPrinter::uninstall();
    // The assignment also destroys the recording printer while the log it points to still exists.
    printer = RawPrint::createPrinter();
    QVERIFY(!dynamic_cast<RecordingRawPrinter*>(printer.get()));
}

ORVANE_TEST_GUILESS_MAIN(TestRawPrinter)
#include "tst_rawprinter.moc"
