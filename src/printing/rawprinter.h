#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

// Raw bytes to a named receipt printer, unchanged by any driver: the channel the cash
// drawer kick travels on. One job walks open, start document, start page, write, end page,
// end document, close; each platform form maps those steps onto its own spooler and keeps
// the numeric code of the step that failed.
namespace RawPrint {

class RawPrinter
{
public:
    virtual ~RawPrinter();

    virtual bool open(const QString& printerName) = 0;
    virtual bool startDocument(const QString& documentName, const QString& dataType) = 0;
    virtual bool startPage() = 0;
    // True when the call itself succeeded; `written` receives how many bytes went out.
    virtual bool write(const QByteArray& bytes, qint64* written) = 0;
    virtual bool endPage() = 0;
    virtual bool endDocument() = 0;
    virtual void close() = 0;
    // The platform's code of the last failure (0 when none is known).
    virtual quint32 lastErrorCode() const = 0;
};

// ESC p 0 25 250: a 50 ms pulse on the drawer kick connector's pin 2, then 500 ms off.
QByteArray drawerPulseBytes();
QString drawerDocumentName();

// Sends the drawer pulse as one job through `printer`. On failure `error` (when given)
// receives the message of the failed step; the job is tried once.
bool sendDrawerPulse(RawPrinter& printer, const QString& printerName, QString* error);

// Where the system form sends a job: the Windows spooler on Windows; elsewhere CUPS
// (`lp -o raw`) or, when ORVANE_CASH_DRAWER_DEVICE names a file or device node, that file.
// The device path comes from the program's environment only, never from a stored setting.
std::unique_ptr<RawPrinter> createSystemPrinter();

// The printer used for the next job: the installed factory's when there is one, otherwise
// the system form. Tests install a recording form; an empty factory puts the system one back.
using Factory = std::function<std::unique_ptr<RawPrinter>()>;
void setFactory(Factory factory);
std::unique_ptr<RawPrinter> createPrinter();

// The CUPS form. The queue name is checked against the characters CUPS allows and passed
// as one argument to `lp`, which runs without a shell.
class CupsRawPrinter : public RawPrinter
{
public:
    // `lpProgram` empty: `lp` found on the PATH.
    explicit CupsRawPrinter(QString lpProgram = QString());

    bool open(const QString& printerName) override;
    bool startDocument(const QString& documentName, const QString& dataType) override;
    bool startPage() override;
    bool write(const QByteArray& bytes, qint64* written) override;
    bool endPage() override;
    bool endDocument() override;
    void close() override;
    quint32 lastErrorCode() const override { return m_code; }

    static bool isValidQueueName(const QString& name);

private:
    QString m_program;
    QString m_queue;
    QString m_title;
    quint32 m_code = 0;
};

// A file or device node (for example a USB printer's /dev/usb/lp0) opened for appending.
class FileRawPrinter : public RawPrinter
{
public:
    explicit FileRawPrinter(QString path);
    ~FileRawPrinter() override;

    bool open(const QString& printerName) override;
    bool startDocument(const QString& documentName, const QString& dataType) override;
    bool startPage() override;
    bool write(const QByteArray& bytes, qint64* written) override;
    bool endPage() override;
    bool endDocument() override;
    void close() override;
    quint32 lastErrorCode() const override { return m_code; }

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    quint32 m_code = 0;
};

} // namespace RawPrint
