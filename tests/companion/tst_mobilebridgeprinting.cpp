// Network receipt printing through the companion facade: the per-device printer settings,
// the ESC/POS raster stream a loopback listener receives, refusals before a job starts, and
// a job that outlives its bridge.

#include "companion/mobilebridge.h"
#include "companion/mobilebridge_p.h"
#include "support/testmain.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

namespace {

// Accepts connections on 127.0.0.1 only and keeps every byte each one sent.
class LoopbackPrinter : public QObject
{
public:
    LoopbackPrinter()
    {
        // Port 0 lets the system pick a free port, which port() reports afterwards, so no fixed
        // number can clash with another program.
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so the queue is drained each
            // time.
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                // The slot number is captured by value, so each connection keeps writing to its
                // own entry while later ones append to the lists. A reference into m_jobs could
                // dangle after an append.
                const int index = int(m_jobs.size());
                m_jobs.append(QByteArray());
                m_done.append(false);
                connect(s, &QTcpSocket::readyRead, this, [this, s, index] { m_jobs[index] += s->readAll(); });
                // What is left in the socket is read before the done flag is set, so once
                // finished(i) is true, job(i) holds everything that arrived. The socket is
                // emitting this signal, hence deleteLater instead of delete.
                connect(s, &QTcpSocket::disconnected, this, [this, s, index] {
                    m_jobs[index] += s->readAll();
                    m_done[index] = true;
                    s->deleteLater();
                });
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    // An index with no connection yet gives false, which lets a test poll before the printer has
    // been contacted. job() likewise returns an empty array.
    bool finished(int i) const { return i < m_done.size() && m_done[i]; }
    QByteArray job(int i) const { return m_jobs.value(i); }

private:
    QTcpServer m_server;
    QList<QByteArray> m_jobs;
    QList<bool> m_done;
};

// Result of parseStream(). The other fields are filled in as parsing goes, so after a failure they
// describe only the part read before the fault named in why.
struct ParsedStream
{
    bool ok = false;
    QString why;
    int bytesPerLine = 0;
    QList<int> bands;
    bool cut = false;
    int blackBits = 0;
};

// Reads a stream back by its commands; anything out of place makes ok false with the reason.
ParsedStream parseStream(const QByteArray& s)
{
    ParsedStream p;
    // Past the end this yields -1, which equals no byte, so a stream that stops early fails the
    // comparisons below. The uchar cast keeps bytes above 0x7F from turning negative.
    const auto at = [&s](int i) { return i < s.size() ? uchar(s[i]) : -1; };
    // The length is given because the sequence ends in a zero byte, which would otherwise be taken
    // as the end of the string.
    if (!s.startsWith(QByteArray("\x1B\x40\x1B\x61\x00", 5))) {
        p.why = QStringLiteral("no initialise and left alignment");
        return p;
    }
    int i = 5;
    // Each band has an eight byte header: four command bytes, then width in bytes and height in
    // lines. The loop stops at the first bytes that don't open another band.
    while (at(i) == 0x1D && at(i + 1) == 0x76) {
        if (at(i + 2) != 0x30 || at(i + 3) != 0x00) {
            p.why = QStringLiteral("raster mode not normal");
            return p;
        }
        // Both sizes are stored low byte first. A height of 128 arrives as 128, 0 and one of 300
        // would arrive as 44, 1.
        const int x = at(i + 4) + 256 * at(i + 5);
        const int y = at(i + 6) + 256 * at(i + 7);
        // Zero means no band has been read yet, so the first one sets the width the rest must
        // match.
        if (p.bytesPerLine && x != p.bytesPerLine) {
            p.why = QStringLiteral("band width changed");
            return p;
        }
        p.bytesPerLine = x;
        p.bands.append(y);
        i += 8;
        // Counting stops at the end of the data, but i still moves on by the full declared size. A
        // band with missing bytes therefore lands past the end and fails the feed check.
        for (int k = 0; k < x * y && i + k < s.size(); ++k)
            p.blackBits += qPopulationCount(quint32(uchar(s[i + k])));
        i += x * y;
    }
    if (at(i) != 0x1B || at(i + 1) != 0x64 || at(i + 2) != 0x04) {
        p.why = QStringLiteral("no feed after the bands");
        return p;
    }
    i += 3;
    if (i == s.size()) {
        p.ok = true;
        return p;
    }
    // The whole remainder must equal the cut command, so bytes after the cut are an error too.
    if (s.mid(i) == QByteArray("\x1D\x56\x42\x00", 4)) {
        p.cut = true;
        p.ok = true;
        return p;
    }
    p.why = QStringLiteral("trailing bytes");
    return p;
}

// The fill value is the raw grey level, 0 for black to 255 for white.
QImage greyPage(int width, int height, int grey)
{
    QImage img(width, height, QImage::Format_Grayscale8);
    img.fill(grey);
    return img;
}

} // namespace

// Qt Test runs the private slots: initTestCase() once, init() before each test and each data row,
// and a slot ending in _data to supply the rows of its namesake. storePrinter() sits outside that
// section so that it isn't run as a test.
class TestMobileBridgePrinting : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_settingsDir;

    // QVERIFY returns only from this helper, so a refused save is recorded as a failure but the
    // calling test carries on. The blanks around the address are deliberate: jobs must still reach
    // the listener.
    void storePrinter(MobileBridge& bridge, const QString& paper, const QString& cut, quint16 port)
    {
        QVERIFY(bridge.savePrinterSettings({{QStringLiteral("print_mode"), QStringLiteral("network")},
                                            {QStringLiteral("printer_ip"), QStringLiteral(" 127.0.0.1 ")},
                                            {QStringLiteral("printer_port"), QString::number(port)},
                                            {QStringLiteral("printer_paper"), paper},
                                            {QStringLiteral("printer_cut"), cut}}));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_settingsDir.isValid());
        // A new path applies only to QSettings objects created later, so this has to happen before
        // init() opens the store or a bridge is made.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settingsDir.path());
    }

    void init()
    {
        QSettings store(QStringLiteral("Kestrova"), QStringLiteral("OrvanePrinter"));
        store.clear();
        store.sync();
        // The settings are also written through the bridge, so every test starts from system mode,
        // no address, port 9100 and 58 paper, whatever the previous one saved.
        MobileBridge bridge;
        bridge.savePrinterSettings({{QStringLiteral("print_mode"), QStringLiteral("system")},
                                    {QStringLiteral("printer_ip"), QString()},
                                    {QStringLiteral("printer_port"), QStringLiteral("9100")},
                                    {QStringLiteral("printer_paper"), QStringLiteral("58")},
                                    {QStringLiteral("printer_cut"), QStringLiteral("0")},
                                    {QStringLiteral("printer_name"), QString()}});
    }

    void settingsKeepOnlyTheirKeysTrimmed()
    {
        MobileBridge bridge;
        const QVariantMap defaults = bridge.printerSettings();
        // One more than the six keys init() writes.
        QCOMPARE(defaults.size(), 7);
        QCOMPARE(defaults.value(QStringLiteral("print_mode")).toString(), QStringLiteral("system"));
        QCOMPARE(defaults.value(QStringLiteral("printer_port")).toString(), QStringLiteral("9100"));
        QCOMPARE(defaults.value(QStringLiteral("printer_paper")).toString(), QStringLiteral("58"));
        // An unknown key is dropped without failing the save, and the known key beside it is still
        // stored.
        QVERIFY(bridge.savePrinterSettings({{QStringLiteral("printer_ip"), QStringLiteral("  192.168.1.50 ")},
                                            {QStringLiteral("colour"), QStringLiteral("red")}}));
        const QVariantMap now = bridge.printerSettings();
        QCOMPARE(now.value(QStringLiteral("printer_ip")).toString(), QStringLiteral("192.168.1.50"));
        QVERIFY(!now.contains(QStringLiteral("colour")));
        QVERIFY(bridge.lastError().isEmpty());
    }

    void badAddressesAndPortsAreRefused_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("port 0") << "printer_port" << "0";
        QTest::newRow("port empty") << "printer_port" << "";
        QTest::newRow("port words") << "printer_port" << "ninety";
        // One above 65535, the largest port number.
        QTest::newRow("port too big") << "printer_port" << "65536";
        QTest::newRow("host with a command") << "printer_ip" << "10.0.0.1; rm -rf /";
        QTest::newRow("host with a path") << "printer_ip" << "printer/../x";
        QTest::newRow("host with a scheme") << "printer_ip" << "http://printer";
    }
    void badAddressesAndPortsAreRefused()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        MobileBridge bridge;
        const QVariantMap before = bridge.printerSettings();
        QVERIFY(!bridge.savePrinterSettings({{key, value}}));
        QVERIFY(!bridge.lastError().isEmpty());
        // A refused save must leave every setting as it was, not just the offending one.
        QCOMPARE(bridge.printerSettings(), before);

    }

    void refusalsBeforeAJobSendNothing()
    {
        MobileBridge bridge;
        QSignalSpy finished(&bridge, &MobileBridge::printFinished);
        // init() left the mode at system, which has no test page. The steps below change one
        // setting at a time, so each call gets as far as the next refusal.
        QVERIFY(!bridge.testPrint());
        QCOMPARE(bridge.lastError(), QStringLiteral("Choose Bluetooth or Network printer mode first."));
        QVERIFY(!bridge.printHtml(QString(), QStringLiteral("<p>x</p>")));
        QCOMPARE(bridge.lastError(), QStringLiteral("Android printing is only available in the Android app."));
        QVERIFY(bridge.savePrinterSettings({{QStringLiteral("print_mode"), QStringLiteral("bluetooth")}}));
        QVERIFY(!bridge.printHtml(QString(), QStringLiteral("<p>x</p>")));
        QCOMPARE(bridge.lastError(), QStringLiteral("Bluetooth printing is only available in the Android app."));
        QVERIFY(bridge.savePrinterSettings({{QStringLiteral("print_mode"), QStringLiteral("network")}}));
        QVERIFY(!bridge.printHtml(QString(), QStringLiteral("<p>x</p>")));
        QCOMPARE(bridge.lastError(), QStringLiteral("No printer IP address set. Open Settings > Printer."));
        QVERIFY(bridge.bluetoothPrinters().isEmpty());
        QCOMPARE(bridge.lastError(), QStringLiteral("Bluetooth printer list is only available in the Android app."));

        // A page longer than the roll takes is refused instead of becoming one huge image.
        QVERIFY(bridge.savePrinterSettings({{QStringLiteral("printer_ip"), QStringLiteral("127.0.0.1")}}));
        // Mode and address are now both set, so the page length is the only reason left to refuse.
        QString tall;
        for (int i = 0; i < 3000; ++i)
            tall += QStringLiteral("<p>line %1</p>").arg(i);
        QVERIFY(!bridge.printHtml(QString(), tall));
        QCOMPARE(bridge.lastError(), QStringLiteral("This page is too long for the receipt printer."));
        // Runs queued events first, so a count of zero also rules out a signal still waiting for
        // delivery.
        QCoreApplication::processEvents();
        QCOMPARE(finished.count(), 0);
    }

    void printHtmlSendsRasterBands_data()
    {
        QTest::addColumn<QString>("paper");
        QTest::addColumn<QString>("cut");
        QTest::addColumn<int>("bytesPerLine");
        QTest::addColumn<bool>("cuts");
        // 72 bytes a line is 576 dots and 48 bytes is 384, at eight dots to the byte.
        QTest::newRow("80 mm, cut") << "80" << "1" << 72 << true;
        QTest::newRow("58 mm") << "58" << "0" << 48 << false;
        // Only the exact values count: 80mm falls back to the narrow width and yes doesn't switch
        // the cutter on.
        QTest::newRow("80 with a unit is 58") << "80mm" << "yes" << 48 << false;
    }
    void printHtmlSendsRasterBands()
    {
        QFETCH(QString, paper);
        QFETCH(QString, cut);
        QFETCH(int, bytesPerLine);
        QFETCH(bool, cuts);
        LoopbackPrinter printer;
        QVERIFY(printer.port() != 0);
        MobileBridge bridge;
        storePrinter(bridge, paper, cut, printer.port());
        QSignalSpy finished(&bridge, &MobileBridge::printFinished);
        QString html = QStringLiteral("<h2>RECEIPT</h2><table><tr><td>Tea</td><td align=right>40.00</td></tr></table>"
                                      "<div class='dash'>-----</div>");
        for (int i = 0; i < 12; ++i)
            html += QStringLiteral("<p>Item %1 .......... 10.00</p>").arg(i);
        // A true result only means the job was started; its outcome comes later through
        // printFinished.
        QVERIFY(bridge.printHtml(QStringLiteral("ignored"), html));
        QVERIFY(bridge.lastError().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        QCOMPARE(finished.at(0).at(1).toString(), QStringLiteral("Sent to printer."));
        // The sender may report success before the listener has handled the disconnect, so the
        // bytes are read only after this wait.
        QTRY_VERIFY(printer.finished(0));
        const ParsedStream p = parseStream(printer.job(0));
        QVERIFY2(p.ok, qPrintable(p.why));
        QCOMPARE(p.bytesPerLine, bytesPerLine);
        QCOMPARE(p.cut, cuts);
        // The twelve items make the page taller than 128 lines, so splitting into bands is really
        // exercised.
        QVERIFY(p.bands.size() >= 2);
        // Every band except the last must be full; the last takes the remaining 1 to 128 lines.
        for (int i = 0; i < p.bands.size(); ++i) {
            QVERIFY(p.bands[i] >= 1 && p.bands[i] <= 128);
            if (i + 1 < p.bands.size())
                QCOMPARE(p.bands[i], 128);
        }
        QVERIFY(p.blackBits > 100); // the text and the rule were drawn
    }

    void testPageReachesThePrinter()
    {
        LoopbackPrinter printer;
        MobileBridge bridge;
        storePrinter(bridge, QStringLiteral("58"), QStringLiteral("0"), printer.port());
        // Saving one key keeps the network settings stored just before. The angle brackets would
        // read as a tag in HTML; the checks cover a well formed stream, not how the name looks.
        QVERIFY(bridge.savePrinterSettings({{QStringLiteral("printer_name"), QStringLiteral("<Counter>")}}));
        QSignalSpy finished(&bridge, &MobileBridge::printFinished);
        QVERIFY(bridge.testPrint());
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QVERIFY(finished.at(0).at(0).toBool());
        QTRY_VERIFY(printer.finished(0));
        QVERIFY2(parseStream(printer.job(0)).ok, qPrintable(parseStream(printer.job(0)).why));
    }

    void closedPortIsReported()
    {
        quint16 port = 0;
        {
            // The probe closes at the end of this block, which leaves a port number with nobody
            // listening on it.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            port = probe.serverPort();
        }
        MobileBridge bridge;
        storePrinter(bridge, QStringLiteral("58"), QStringLiteral("0"), port);
        QSignalSpy finished(&bridge, &MobileBridge::printFinished);
        QVERIFY(bridge.printHtml(QString(), QStringLiteral("<p>x</p>")));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        const QString message = finished.at(0).at(1).toString();
        // The text in brackets is the reason for the failure and can differ between systems, so
        // only what surrounds it is compared.
        QVERIFY2(message.startsWith(QStringLiteral("Could not reach the printer at 127.0.0.1:%1 (").arg(port)),
                 qPrintable(message));
        QVERIFY(message.endsWith(QLatin1Char(')')));
        // A failed connection is reported through the signal alone, since printHtml() had already
        // succeeded.
        QVERIFY(bridge.lastError().isEmpty());
    }

    void jobOutlivingItsBridgeEndsQuietly()
    {
        LoopbackPrinter printer;
        auto* bridge = new MobileBridge;
        storePrinter(*bridge, QStringLiteral("58"), QStringLiteral("0"), printer.port());
        QVERIFY(bridge->printHtml(QString(), QStringLiteral("<p>late</p>")));
        // Deleted before the event loop runs again, so the job has to finish with data of its own
        // and can't rely on the bridge.
        delete bridge;
        QTRY_VERIFY(printer.finished(0));
        QVERIFY(parseStream(printer.job(0)).ok);
        // Gives pool threads up to five seconds to end, then delivers what they queued, so any
        // late use of the deleted bridge would show up inside this test.
        QThreadPool::globalInstance()->waitForDone(5000);
        QCoreApplication::processEvents();
    }

    void rasterBandsAndThreshold()
    {
        // 300 lines: bands of 128, 128 and 44, each with its own header.
        const ParsedStream bands = parseStream(MobilePrint::rasterStream(greyPage(384, 300, 255), false));
        QVERIFY2(bands.ok, qPrintable(bands.why));
        QCOMPARE(bands.bands, (QList<int>{128, 128, 44}));
        QCOMPARE(bands.blackBits, 0);
        // Grey 169 prints, 170 does not; the leftmost pixel is the byte's top bit.
        const QByteArray dark = MobilePrint::rasterStream(greyPage(384, 1, 169), false);
        // All 384 pixels of the single line are set, with no partial dithering.
        QCOMPARE(parseStream(dark).blackBits, 384);
        QCOMPARE(parseStream(MobilePrint::rasterStream(greyPage(384, 1, 170), true)).blackBits, 0);
        QImage one = greyPage(384, 1, 255);
        one.setPixel(0, 0, qRgb(0, 0, 0));
        const QByteArray s = MobilePrint::rasterStream(one, true);
        // The first image byte follows 5 bytes of setup and 8 of band header, so it is at index
        // 13. With only the leftmost pixel black it is 0x80.
        QCOMPARE(uchar(s.at(5 + 8)), uchar(0x80));
        QVERIFY(s.endsWith(QByteArray("\x1B\x64\x04\x1D\x56\x42\x00", 7)));
    }

    void clipboardTakesTheText()
    {
        MobileBridge bridge;
        // The leading byte order mark and the line break must both come back unchanged.
        const QString csv = QStringLiteral("\uFEFFname,phone\nRahim,017");
        QVERIFY(bridge.copyToClipboard(csv));
        QCOMPARE(QGuiApplication::clipboard()->text(), csv);
    }
};

// The moc output included below defines the meta-object code for the Q_OBJECT class in this
// source, so it has to come after the class.
ORVANE_TEST_MAIN(TestMobileBridgePrinting)
#include "tst_mobilebridgeprinting.moc"
