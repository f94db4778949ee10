/*
 * Sends the cash drawer pulse as one raw print job and supplies the printer forms used where there
 * is no Windows spooler. sendDrawerPulse() drives a RawPrinter through its steps and turns a
 * failed one into a message, while createPrinter() asks the installed factory before falling back
 * to the system form. The CUPS form only gathers the queue, program and title in its early steps
 * and sends everything in write() by running lp. The file form keeps one file open from open() to
 * close().
 */
#include "printing/rawprinter.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cerrno>

namespace RawPrint {

namespace {

// A function-local static is built on first use, so the factory can be set or read before this
// file's other statics exist.
Factory& installedFactory()
{
    static Factory factory;
    return factory;
}

// Applied separately to starting lp and to waiting for its end, so one write can block the caller
// for about twice this long.
constexpr int kLpTimeoutMs = 15000;

} // namespace

RawPrinter::~RawPrinter() = default;

QByteArray drawerPulseBytes()
{
    // The third byte is zero, so the length must come from sizeof (5 here); a constructor that
    // measured the string would stop after two bytes.
    static const char bytes[] = {'\x1B', '\x70', '\x00', '\x19', '\xFA'};
    return QByteArray(bytes, int(sizeof bytes));
}

QString drawerDocumentName()
{
    return QStringLiteral("ORVANE POS Cash Drawer");
}

bool sendDrawerPulse(RawPrinter& printer, const QString& printerName, QString* error)
{
    if (!printer.open(printerName)) {
        if (error)
            *error = QStringLiteral("Could not open the selected receipt printer (Windows error %1).")
                         .arg(printer.lastErrorCode());
        return false;
    }
    if (!printer.startDocument(drawerDocumentName(), QStringLiteral("RAW"))) {
        // The code is read before close(), which may replace it. No document was started, so
        // endDocument() is left out on this path.
        const quint32 code = printer.lastErrorCode();
        printer.close();
        if (error)
            *error = QStringLiteral("Could not start the drawer command (Windows error %1). ").arg(code)
                + QStringLiteral("Check that the receipt printer is online.");
        return false;
    }
    const QByteArray bytes = drawerPulseBytes();
    const bool pageStarted = printer.startPage();
    bool done = false;
    if (pageStarted) {
        qint64 written = 0;
        // A call that succeeds but sends fewer than all the bytes counts as a failure, because
        // part of a pulse command is not a pulse.
        done = printer.write(bytes, &written) && written == bytes.size();
    }
    // Taken before the closing steps below, since a failure in one of them could overwrite the
    // code of the step that mattered.
    const quint32 code = done ? 0 : printer.lastErrorCode();
    // Whatever happened, the job and the printer are closed in order.
    if (pageStarted)
        printer.endPage();
    printer.endDocument();
    printer.close();
    if (done)
        return true;
    if (error)
        *error = QStringLiteral("The receipt printer did not accept the drawer pulse (Windows error %1).").arg(code);
    return false;
}

void setFactory(Factory factory)
{
    installedFactory() = std::move(factory);
}

std::unique_ptr<RawPrinter> createPrinter()
{
    // An empty std::function tests false, which is how setFactory({}) restores the system form.
    if (installedFactory())
        return installedFactory()();
    return createSystemPrinter();
}

#ifndef Q_OS_WIN
std::unique_ptr<RawPrinter> createSystemPrinter()
{
    // A value of blanks only is trimmed to nothing and counts as unset, so the job goes to CUPS.
    const QString device = qEnvironmentVariable("ORVANE_CASH_DRAWER_DEVICE").trimmed();
    if (!device.isEmpty())
        return std::make_unique<FileRawPrinter>(device);
    return std::make_unique<CupsRawPrinter>();
}
#endif

// ---- CUPS ------------------------------------------------------------------------------------

CupsRawPrinter::CupsRawPrinter(QString lpProgram)
    : m_program(std::move(lpProgram))
{
}

bool CupsRawPrinter::isValidQueueName(const QString& name)
{
    // CUPS queue names are at most 127 printable characters without blanks, "/", "#",
    // quotes or "\"; a leading "-" would read as an option.
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9_.@+][A-Za-z0-9_.@+:=-]{0,126}$"));
    return allowed.match(name).hasMatch();
}

// Checks and remembers the name without contacting CUPS, so a queue that does not exist only shows
// up when lp fails in write().
bool CupsRawPrinter::open(const QString& printerName)
{
    m_code = 0;
    if (!isValidQueueName(printerName)) {
        m_code = EINVAL;
        return false;
    }
    m_queue = printerName;
    return true;
}

bool CupsRawPrinter::startDocument(const QString& documentName, const QString& dataType)
{
    // An empty queue means that open() did not succeed or that close() has already run.
    if (m_queue.isEmpty() || dataType != QLatin1String("RAW")) {
        m_code = EINVAL;
        return false;
    }
    // The path found is kept in the object, so later jobs skip the search.
    if (m_program.isEmpty())
        m_program = QStandardPaths::findExecutable(QStringLiteral("lp"));
    if (m_program.isEmpty()) {
        m_code = ENOENT;
        return false;
    }
    m_title = documentName;
    return true;
}

bool CupsRawPrinter::startPage()
{
    return !m_program.isEmpty();
}

// Each call runs its own lp process and so makes its own print job; a caller must pass the whole
// command in one call.
bool CupsRawPrinter::write(const QByteArray& bytes, qint64* written)
{
    if (written)
        *written = 0;
    QProcess lp;
    lp.setProgram(m_program);
    lp.setArguments({QStringLiteral("-d"), m_queue, QStringLiteral("-t"), m_title, QStringLiteral("-o"),
                     QStringLiteral("raw")});
    lp.setProcessChannelMode(QProcess::MergedChannels);
    lp.start(QIODevice::ReadWrite);
    if (!lp.waitForStarted(kLpTimeoutMs)) {
        m_code = ENOENT;
        return false;
    }
    const qint64 queued = lp.write(bytes);
    // lp reads its input until the end of file. Without this close it would keep waiting, and the
    // wait below would run into the timeout.
    lp.closeWriteChannel();
    if (!lp.waitForFinished(kLpTimeoutMs)) {
        lp.kill();
        lp.waitForFinished(1000);
        m_code = ETIMEDOUT;
        return false;
    }
    if (lp.exitStatus() != QProcess::NormalExit || lp.exitCode() != 0) {
        // A normal exit passes on lp's own status, for example 1, while a crash has no usable
        // status and becomes EIO.
        m_code = lp.exitStatus() == QProcess::NormalExit ? quint32(lp.exitCode()) : quint32(EIO);
        return false;
    }
    // lp took the whole job from its standard input.
    if (written)
        *written = queued;
    // The call still returns true on a short count; the code is set so that a caller comparing the
    // counts has something to report.
    if (queued != bytes.size())
        m_code = EIO;
    return true;
}

bool CupsRawPrinter::endPage()
{
    return true;
}

bool CupsRawPrinter::endDocument()
{
    m_title.clear();
    return true;
}

void CupsRawPrinter::close()
{
    m_queue.clear();
}

// ---- File or device node ----------------------------------------------------------------------

struct FileRawPrinter::Impl
{
    QString path;
    QFile file;
};

FileRawPrinter::FileRawPrinter(QString path)
    : d(std::make_unique<Impl>())
{
    d->path = std::move(path);
}

// Defined here, where Impl is complete, because unique_ptr cannot destroy a type that is only
// declared in the header.
FileRawPrinter::~FileRawPrinter() = default;

// The printer name is ignored: the target was fixed when the object was built.
bool FileRawPrinter::open(const QString&)
{
    m_code = 0;
    d->file.setFileName(d->path);
    if (d->path.isEmpty() || !d->file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        // An empty path gives an errno value, but a failed open gives Qt's own file error number,
        // so the two come from different number ranges.
        m_code = d->path.isEmpty() ? quint32(EINVAL) : quint32(d->file.error());
        return false;
    }
    return true;
}

bool FileRawPrinter::startDocument(const QString&, const QString& dataType)
{
    if (dataType != QLatin1String("RAW")) {
        m_code = EINVAL;
        return false;
    }
    return d->file.isOpen();
}

bool FileRawPrinter::startPage()
{
    return d->file.isOpen();
}

bool FileRawPrinter::write(const QByteArray& bytes, qint64* written)
{
    const qint64 n = d->file.write(bytes);
    // QFile::write() returns -1 on failure, which is reported as 0 bytes written.
    if (written)
        *written = qMax<qint64>(0, n);
    if (n < 0 || !d->file.flush()) {
        m_code = quint32(d->file.error());
        return false;
    }
    if (n != bytes.size())
        m_code = EIO;
    return true;
}

bool FileRawPrinter::endPage()
{
    return true;
}

bool FileRawPrinter::endDocument()
{
    return true;
}

void FileRawPrinter::close()
{
    d->file.close();
}

} // namespace RawPrint
