#pragma once

#include "printing/rawprinter.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// A raw printer for tests: it records every step and the bytes of each job in a shared
// log, and can be told to fail one step (with a code) or to report a short write.
// Header-only; link orvane_printing.
struct RawPrintLog
{
    QStringList steps;       // "open:<name>", "startDoc:<doc>:<type>", "startPage", "write", ...
    QByteArray bytes;        // everything written
    int jobs = 0;            // documents started
    QString failStep;        // "open", "startDoc", "startPage", "write", "endPage", "endDoc"
    quint32 failCode = 5;
    qint64 shortWrite = -1;  // when >= 0, the write succeeds but reports this many bytes
};

class RecordingRawPrinter : public RawPrint::RawPrinter
{
public:
    explicit RecordingRawPrinter(RawPrintLog* log) : m_log(log) {}

    bool open(const QString& printerName) override { return step(QStringLiteral("open"), printerName); }
    bool startDocument(const QString& documentName, const QString& dataType) override
    {
        if (!step(QStringLiteral("startDoc"), documentName + QLatin1Char(':') + dataType))
            return false;
        ++m_log->jobs;
        return true;
    }
    bool startPage() override { return step(QStringLiteral("startPage")); }
    bool write(const QByteArray& bytes, qint64* written) override
    {
        if (written)
            *written = 0;
        if (!step(QStringLiteral("write")))
            return false;
        const qint64 n = m_log->shortWrite >= 0 ? qMin<qint64>(m_log->shortWrite, bytes.size()) : bytes.size();
        m_log->bytes += bytes.left(int(n));
        if (written)
            *written = n;
        return true;
    }
    bool endPage() override { return step(QStringLiteral("endPage")); }
    bool endDocument() override { return step(QStringLiteral("endDoc")); }
    void close() override { m_log->steps << QStringLiteral("close"); }
    quint32 lastErrorCode() const override { return m_code; }

    // Installs a factory that hands out recorders writing into `log`.
    static void install(RawPrintLog* log)
    {
        RawPrint::setFactory([log] { return std::make_unique<RecordingRawPrinter>(log); });
    }
    static void uninstall() { RawPrint::setFactory({}); }

private:
    bool step(const QString& name, const QString& detail = QString())
    {
        m_log->steps << (detail.isEmpty() ? name : name + QLatin1Char(':') + detail);
        if (m_log->failStep == name) {
            m_code = m_log->failCode;
            return false;
        }
        return true;
    }

    RawPrintLog* m_log;
    quint32 m_code = 0;
};
