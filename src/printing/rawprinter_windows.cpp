/*
 * Carries a raw job through the Windows print spooler, one spooler call for each RawPrinter step.
 * The handle obtained in open() is shared by the later steps until close() gives it back, and a
 * failing step stores the system error code for lastErrorCode().
 */
#include "printing/rawprinter.h"

#include <QtGlobal>

#ifdef Q_OS_WIN

#include <windows.h>
#include <winspool.h>

#include <vector>

// The Windows form: the spooler's own raw job, unchanged by the printer driver.
namespace RawPrint {

namespace {

class WindowsRawPrinter : public RawPrinter
{
public:
    // Gives the handle back even if the caller never reached close().
    ~WindowsRawPrinter() override { close(); }

    bool open(const QString& printerName) override
    {
        // The API takes a writable string pointer, so the name is copied into a local wide string
        // first.
        std::wstring name = printerName.toStdWString();
        if (!OpenPrinterW(name.data(), &m_printer, nullptr)) {
            // Keeps close() from passing on a handle that was never opened.
            m_printer = nullptr;
            return failed();
        }
        return true;
    }

    bool startDocument(const QString& documentName, const QString& dataType) override
    {
        // Held in members because info only points at these characters.
        m_docName = documentName.toStdWString();
        m_dataType = dataType.toStdWString();
        DOC_INFO_1W info{};
        info.pDocName = m_docName.data();
        info.pOutputFile = nullptr;
        info.pDatatype = m_dataType.data();
        // Returns the job number, so 0 is the failure value; the 1 names the DOC_INFO_1W layout.
        if (StartDocPrinterW(m_printer, 1, reinterpret_cast<LPBYTE>(&info)) == 0)
            return failed();
        return true;
    }

    bool startPage() override { return StartPagePrinter(m_printer) ? true : failed(); }

    bool write(const QByteArray& bytes, qint64* written) override
    {
        DWORD out = 0;
        const BOOL ok = WritePrinter(m_printer, const_cast<char*>(bytes.constData()), DWORD(bytes.size()), &out);
        if (written)
            *written = qint64(out);
        return ok ? true : failed();
    }

    bool endPage() override { return EndPagePrinter(m_printer) ? true : failed(); }
    bool endDocument() override { return EndDocPrinter(m_printer) ? true : failed(); }

    void close() override
    {
        // The null check and the reset make a second close() do nothing, such as the destructor's
        // after sendDrawerPulse() has closed.
        if (m_printer) {
            ClosePrinter(m_printer);
            m_printer = nullptr;
        }
    }

    quint32 lastErrorCode() const override { return m_code; }

private:
    bool failed()
    {
        // Must run straight after the failed call, as another API call may replace the thread's
        // last error.
        m_code = quint32(GetLastError());
        return false;
    }

    HANDLE m_printer = nullptr;
    std::wstring m_docName;
    std::wstring m_dataType;
    quint32 m_code = 0;
};

} // namespace

std::unique_ptr<RawPrinter> createSystemPrinter()
{
    return std::make_unique<WindowsRawPrinter>();
}

} // namespace RawPrint

#endif
