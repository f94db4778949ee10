/*
 * Turns receipt HTML into an ESC/POS picture for a network printer and keeps this device's printer
 * settings. printHtml and testPrint read the stored settings and pass them to printRaw, which
 * checks mode, host and port, renders the page on the calling thread and starts a pool job for the
 * blocking socket work. The job reports back through PrintRelay, which emits printFinished on the
 * bridge's thread. A true result from printRaw therefore means only that the job was started.
 * Bluetooth and system printing are answered with an error text here.
 */
#include "companion/mobilebridge.h"

#include "companion/mobilebridge_p.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QHostAddress>
#include <QImage>
#include <QMutex>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpSocket>
#include <QTextDocument>
#include <QThreadPool>

#include <cmath>
#include <memory>

namespace {

// This list decides which settings exist: savePrinterSettings drops any other key, and
// printerSettings returns exactly these. A new setting has to be added here or it is never stored.
const QStringList& printerKeys()
{
    static const QStringList keys{QStringLiteral("print_mode"),   QStringLiteral("printer_name"),
                                  QStringLiteral("printer_address"), QStringLiteral("printer_ip"),
                                  QStringLiteral("printer_port"), QStringLiteral("printer_paper"),
                                  QStringLiteral("printer_cut")};
    return keys;
}

// Used for a key that was never stored. Name and addresses fall through to an empty text, and the
// mode starts as "system", which testPrint refuses until another one is chosen.
QString printerDefault(const QString& key)
{
    if (key == QLatin1String("print_mode"))
        return QStringLiteral("system");
    if (key == QLatin1String("printer_port"))
        return QStringLiteral("9100");
    if (key == QLatin1String("printer_paper"))
        return QStringLiteral("58");
    if (key == QLatin1String("printer_cut"))
        return QStringLiteral("0");
    return QString();
}

// Per device, never in the database: each phone or till has its own printer.
QSettings& printerStore()
{
    // One store is created on first use and shared by later calls. The two names decide where the
    // settings live, so changing either would make saved printers disappear.
    static QSettings store(QStringLiteral("Kestrova"), QStringLiteral("OrvanePrinter"));
    return store;
}

// An IP address, or a host name of letters, digits and hyphens in dot-separated labels:
// nothing else reaches the socket.
bool isPrinterHost(const QString& host)
{
    if (host.isEmpty() || host.size() > 253)
        return false;
    // Also lets IPv6 addresses through, whose colons the label pattern below would refuse.
    if (!QHostAddress(host).isNull())
        return true;
    // A label has 1 to 63 characters, one plus up to 61 plus one, and begins and ends with a
    // letter or digit: "till-2" passes, "-till" does not.
    static const QRegularExpression label(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?$"));
    const QStringList labels = host.split(QLatin1Char('.'));
    // split() keeps empty parts, so "shop..lan" and "shop." fail on their empty label.
    for (const QString& part : labels) {
        if (!label.match(part).hasMatch())
            return false;
    }
    return true;
}

// 0 when the text is not a port.
int printerPort(const QString& text)
{
    bool ok = false;
    // Base 10 is fixed, so "0x50" is refused; " 9100 " gives 9100 and "70000" gives 0. Since 0 is
    // outside the accepted range, it can serve as the failure value.
    const int port = text.trimmed().toInt(&ok, 10);
    return ok && port >= 1 && port <= 65535 ? port : 0;
}

QString badPortMessage()
{
    return QStringLiteral("The printer port must be a number from 1 to 65535.");
}

QString badHostMessage()
{
    return QStringLiteral("The printer address is not a valid host name or IP address.");
}

// `dots` is the width of the printed image and `layoutWidth` the narrower width in which the text
// is laid out before scaling. The ratios, 384/180 and 576/272, are both about 2.1, so a font size
// prints nearly alike on either roll.
struct PrintGeometry
{
    int dots;
    int layoutWidth;
};

// Anything other than 80 gets the narrow roll. Both dot widths divide by 8, into 48 and 72 bytes a
// line, so rows need no padding bits.
PrintGeometry geometryFor(int paperMm)
{
    return paperMm == 80 ? PrintGeometry{576, 272} : PrintGeometry{384, 180};
}

// The page as the printer will see it, or a null image when it is taller than the printer
// takes (`*tooLong` then true).
QImage renderReceipt(QString html, int paperMm, bool* tooLong)
{
    // Finds tables without a width attribute, which QTextDocument would shrink to their content
    // instead of filling the roll. A width given only inside a style has no equals sign after it,
    // so such a table is matched too.
    static const QRegularExpression bareTable(QStringLiteral("<table(?![^>]*\\bwidth\\s*=)"),
                                              QRegularExpression::CaseInsensitiveOption);
    // Matches only this exact spelling with plain text inside; the replacement is a thin black
    // table row, which spans the paper at any width.
    static const QRegularExpression dash(QStringLiteral("<div class='dash'>[^<]*</div>"));
    html.replace(bareTable, QStringLiteral("<table width='100%'"));
    html.replace(dash, QStringLiteral("<table width='100%' cellspacing='0' cellpadding='0' style='margin:3px 0'>"
                                      "<tr><td height='1' bgcolor='#000000' style='font-size:1px;line-height:1px'>"
                                      "</td></tr></table>"));
    const PrintGeometry geo = geometryFor(paperMm);
    const double scale = double(geo.dots) / geo.layoutWidth;
    QTextDocument doc;
    doc.setDocumentMargin(0);
    doc.setHtml(html);
    doc.setTextWidth(geo.layoutWidth);
    // A layout 500 units high on the 80 mm roll gives 500 x 576/272 = 1058.8, rounded up to 1059,
    // plus 4 = 1063 dots. The value stays a double until the limit has been checked, so an
    // enormous page cannot overflow an int.
    const double heightDots = std::ceil(doc.size().height() * scale) + 4;
    *tooLong = heightDots > MobilePrint::kMaxPageDots;
    if (*tooLong)
        return QImage();
    const int height = std::max(8, int(heightDots));
    QImage page(geo.dots, height, QImage::Format_Grayscale8);
    // A new QImage holds undefined pixels; without the fill, whatever is dark among them would be
    // printed.
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Text is drawn in layout units but rasterised at printer resolution, which keeps letters
    // sharper than enlarging a small picture would.
    painter.scale(scale, scale);
    doc.drawContents(&painter);
    painter.end();
    return page;
}

// The ESC/POS stream of one page of HTML on a roll of `paperMm`; empty, with `*tooLong`
// true, when the page is taller than the printer takes.
QByteArray escposRasterFromHtml(const QString& html, int paperMm, bool cut, bool* tooLong)
{
    const QImage page = renderReceipt(html, paperMm, tooLong);
    return *tooLong ? QByteArray() : MobilePrint::rasterStream(page, cut);
}

// Sends the whole stream and returns an empty text on success, else the reason. It blocks for
// seconds at a time, so it belongs on a worker thread; the socket is created here so that it lives
// in that same thread.
QString networkSend(const QString& host, int port, const QByteArray& data)
{
    QTcpSocket socket;
    socket.connectToHost(host, quint16(port), QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    if (!socket.waitForConnected(5000))
        return QStringLiteral("Could not reach the printer at %1:%2 (%3)").arg(host).arg(port).arg(socket.errorString());
    qint64 done = 0;
    // write() may take only part of the data, so the loop goes on from the number of bytes
    // accepted.
    while (done < data.size()) {
        const qint64 n = socket.write(data.constData() + done, data.size() - done);
        if (n < 0)
            return QStringLiteral("Printer did not accept the data: %1").arg(socket.errorString());
        done += n;
    }
    // write() only fills the socket's buffer, so the job is not done until that is empty. The 15
    // seconds apply to each wait for progress, not to the whole job.
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(15000))
            return QStringLiteral("Printer did not accept the data: %1").arg(socket.errorString());
    }
    socket.disconnectFromHost();
    // The connection may already be closed by now, and then there is nothing to wait for. A
    // timeout here is not reported, because the buffer has been emptied.
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.waitForDisconnected(2000);
    return QString();
}

// Carries a finished job back to the interface thread. It is a child of the bridge, so it
// dies with it; the worker posts only while holding the lock and only while the relay
// lives, and Qt drops the posted call of a relay deleted before it ran. A job that outlives
// its bridge thus ends quietly instead of calling into a destroyed object.
class PrintRelay : public QObject
{
public:
    // Shared by the relay and its running jobs, so it outlives the relay while a job still holds
    // it. `relay` is read and cleared only under `lock`.
    struct Link
    {
        QMutex lock;
        PrintRelay* relay = nullptr;
    };

    explicit PrintRelay(MobileBridge* bridge)
        : QObject(bridge)
        , m_bridge(bridge)
        , m_link(std::make_shared<Link>())
    {
        setObjectName(QStringLiteral("orvanePrintRelay"));
        m_link->relay = this;
    }
    // Taking the lock waits for a deliver() in progress; once the pointer is null, later jobs find
    // no relay and return.
    ~PrintRelay() override
    {
        QMutexLocker guard(&m_link->lock);
        m_link->relay = nullptr;
    }

    std::shared_ptr<Link> link() const { return m_link; }

    // Reuses the bridge's one relay or creates it on first use. Call it on the bridge's thread,
    // since a QObject child must be created in its parent's thread.
    static PrintRelay* of(MobileBridge* bridge)
    {
        auto* relay = bridge->findChild<PrintRelay*>(QStringLiteral("orvanePrintRelay"), Qt::FindDirectChildrenOnly);
        return relay ? relay : new PrintRelay(bridge);
    }

    static void deliver(const std::shared_ptr<Link>& link, bool ok, const QString& message)
    {
        QMutexLocker guard(&link->lock);
        if (!link->relay)
            return;
        PrintRelay* relay = link->relay;
        // Posted while the lock is held, so the relay cannot be destroyed between the null check
        // and the call. Queuing moves the signal to the relay's own thread.
        QMetaObject::invokeMethod(
            relay, [relay, ok, message] { emit relay->m_bridge->printFinished(ok, message); }, Qt::QueuedConnection);
    }

private:
    MobileBridge* m_bridge;
    std::shared_ptr<Link> m_link;
};

} // namespace

QByteArray MobilePrint::rasterStream(const QImage& source, bool cut)
{
    // The loop below reads one byte per pixel, which holds only for this format.
    const QImage page = source.format() == QImage::Format_Grayscale8 ? source
                                                                      : source.convertToFormat(QImage::Format_Grayscale8);
    // Rounds up: 384 pixels need 48 bytes, and 390 need 49, whose last two bits stay white.
    const int bytesPerLine = (page.width() + 7) / 8;
    QByteArray out;
    out.reserve(16 + (bytesPerLine + 1) * page.height());
    out.append("\x1B\x40", 2);
    // Lengths are given explicitly because the command contains a zero byte, at which a plain C
    // string would end.
    out.append("\x1B\x61\x00", 3);
    // A page of 300 lines goes out as bands of 128, 128 and 44, each with its own header.
    for (int top = 0; top < page.height(); top += 128) {
        const int lines = std::min(128, page.height() - top);
        // The header gives the width in bytes and the height in lines, low byte first; a 58 mm
        // band of 128 lines carries 48, 0, 128, 0.
        const char header[8] = {0x1D, 0x76, 0x30, 0x00, char(bytesPerLine & 0xFF), char((bytesPerLine >> 8) & 0xFF),
                                char(lines & 0xFF), char((lines >> 8) & 0xFF)};
        out.append(header, 8);
        for (int y = top; y < top + lines; ++y) {
            const uchar* row = page.constScanLine(y);
            for (int b = 0; b < bytesPerLine; ++b) {
                uchar byte = 0;
                // The leftmost pixel is the highest bit: a dark pixel at x = 10 falls in byte 1 as
                // 0x80 >> 2 = 0x20. The width test keeps padding bits from reading past the row.
                for (int bit = 0; bit < 8; ++bit) {
                    const int x = b * 8 + bit;
                    if (x < page.width() && row[x] < 170)
                        byte |= uchar(0x80 >> bit);
                }
                out.append(char(byte));
            }
        }
    }
    out.append("\x1B\x64\x04", 3);
    if (cut)
        out.append("\x1D\x56\x42\x00", 4);
    return out;
}

QVariantMap MobileBridge::printerSettings() const
{
    QSettings& store = printerStore();
    QVariantMap out;
    for (const QString& key : printerKeys())
        out.insert(key, store.value(key, printerDefault(key)).toString());
    return out;
}

// Filters, checks and only then writes, so a refused value leaves all stored settings as they
// were. Keys missing from `values` keep their stored value.
bool MobileBridge::savePrinterSettings(const QVariantMap& values)
{
    QVariantMap clean;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (printerKeys().contains(it.key()))
            clean.insert(it.key(), it.value().toString().trimmed());
    }
    const QString ip = clean.value(QStringLiteral("printer_ip")).toString();
    // An empty host may be saved, which lets the user clear it; printRaw refuses it when printing.
    if (clean.contains(QStringLiteral("printer_ip")) && !ip.isEmpty() && !isPrinterHost(ip)) {
        setError(badHostMessage());
        return false;
    }
    // Unlike the host, a port that is sent must be valid, so an empty one is refused.
    if (clean.contains(QStringLiteral("printer_port")) && printerPort(clean.value(QStringLiteral("printer_port")).toString()) == 0) {
        setError(badPortMessage());
        return false;
    }
    QSettings& store = printerStore();
    for (auto it = clean.cbegin(); it != clean.cend(); ++it)
        store.setValue(it.key(), it.value().toString());
    // Writes the settings out at once instead of leaving that to a later moment.
    store.sync();
    setError(QString());
    return true;
}

QVariantList MobileBridge::bluetoothPrinters()
{
    setError(QStringLiteral("Bluetooth printer list is only available in the Android app."));
    return {};
}

// Works from the map it is given and not from the store, so host and port are checked again here.
// Paper other than "80" counts as 58, and only "1" asks for a cut.
bool MobileBridge::printRaw(const QVariantMap& printer, const QString& html)
{
    const QString mode = printer.value(QStringLiteral("print_mode")).toString();
    const int paper = printer.value(QStringLiteral("printer_paper")).toString() == QLatin1String("80") ? 80 : 58;
    const bool cut = printer.value(QStringLiteral("printer_cut")).toString() == QLatin1String("1");
    if (mode == QLatin1String("bluetooth")) {
        setError(QStringLiteral("Bluetooth printing is only available in the Android app."));
        return false;
    }
    if (mode != QLatin1String("network")) {
        setError(QStringLiteral("Unknown print mode."));
        return false;
    }
    const QString host = printer.value(QStringLiteral("printer_ip")).toString().trimmed();
    if (host.isEmpty()) {
        setError(QStringLiteral("No printer IP address set. Open Settings > Printer."));
        return false;
    }
    if (!isPrinterHost(host)) {
        setError(badHostMessage());
        return false;
    }
    const int port = printerPort(printer.value(QStringLiteral("printer_port")).toString());
    if (port == 0) {
        setError(badPortMessage());
        return false;
    }
    bool tooLong = false;
    // Rendered before the job starts, so a page that is too long is refused directly instead of
    // through printFinished.
    const QByteArray data = escposRasterFromHtml(html, paper, cut, &tooLong);
    if (tooLong) {
        setError(QStringLiteral("This page is too long for the receipt printer."));
        return false;
    }
    const std::shared_ptr<PrintRelay::Link> link = PrintRelay::of(this)->link();
    // The job captures copies and the link, never the bridge itself, which may be gone before the
    // printer answers.
    QThreadPool::globalInstance()->start([link, host, port, data] {
        const QString failure = networkSend(host, port, data);
        PrintRelay::deliver(link, failure.isEmpty(), failure.isEmpty() ? QStringLiteral("Sent to printer.") : failure);
    });
    setError(QString());
    return true;
}

bool MobileBridge::testPrint()
{
    const QVariantMap settings = printerSettings();
    if (settings.value(QStringLiteral("print_mode")).toString() == QLatin1String("system")) {
        setError(QStringLiteral("Choose Bluetooth or Network printer mode first."));
        return false;
    }
    // The printer name is escaped so that a "<" or "&" in it shows as text. Both values go into
    // one arg() call, so a "%2" inside the name is not replaced by the date.
    const QString page =
        QStringLiteral("<html><body style='font-family:Arial;font-weight:700;color:#000'>"
                       "<div style='text-align:center;font-size:17px;font-weight:900'>PRINTER TEST</div>"
                       "<div style='text-align:center;font-size:12px'>%1</div>"
                       "<div style='text-align:center;font-size:12px'>%2</div>"
                       "<div style='text-align:center;font-size:13px'>বাংলা পরীক্ষা  ৳ 1,250.00</div>"
                       "<div style='text-align:center;font-size:12px'>If you can read this, printing works.</div>"
                       "</body></html>")
            .arg(settings.value(QStringLiteral("printer_name")).toString().toHtmlEscaped(),
                 QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    return printRaw(settings, page);
}

bool MobileBridge::printHtml(const QString& title, const QString& html)
{
    Q_UNUSED(title);
    const QVariantMap settings = printerSettings();
    const QString mode = settings.value(QStringLiteral("print_mode")).toString();
    // Any other mode, "system" included, ends in the error below.
    if (mode == QLatin1String("bluetooth") || mode == QLatin1String("network"))
        return printRaw(settings, html);
    setError(QStringLiteral("Android printing is only available in the Android app."));
    return false;
}

bool MobileBridge::copyToClipboard(const QString& text)
{
    // A process running on a plain QCoreApplication has no clipboard, so the cast is tested before
    // the clipboard is asked for.
    QClipboard* clipboard = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard()
                                                                                        : nullptr;
    if (!clipboard) {
        setError(QStringLiteral("Clipboard is unavailable on this device."));
        return false;
    }
    clipboard->setText(text, QClipboard::Clipboard);
    return true;
}
