#pragma once

#include <QProcess>
#include <QRegularExpression>
#include <QSizeF>
#include <QString>

// Reads a printed PDF with pdfinfo: the page count and the first page's size in
// millimetres. Pages is -1 when the file could not be read.
struct PdfProbe
{
    int pages = -1;
    QSizeF sizeMm;

    // The text of the file laid out as on the page (pdftotext -layout); empty on failure.
    static QString text(const QString& path)
    {
        QProcess p;
        p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
        if (!p.waitForFinished(30000) || p.exitCode() != 0)
            return QString();
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    static PdfProbe read(const QString& path)
    {
        PdfProbe probe;
        QProcess p;
        p.start(QStringLiteral("pdfinfo"), {path});
        if (!p.waitForFinished(30000) || p.exitCode() != 0)
            return probe;
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        const auto pages = QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"),
                                              QRegularExpression::MultilineOption).match(out);
        const auto size = QRegularExpression(QStringLiteral("^Page size:\\s+([0-9.]+) x ([0-9.]+) pts"),
                                             QRegularExpression::MultilineOption).match(out);
        if (!pages.hasMatch() || !size.hasMatch())
            return probe;
        probe.pages = pages.captured(1).toInt();
        const double ptPerMm = 72.0 / 25.4;
        probe.sizeMm = QSizeF(size.captured(1).toDouble() / ptPerMm, size.captured(2).toDouble() / ptPerMm);
        return probe;
    }
};
