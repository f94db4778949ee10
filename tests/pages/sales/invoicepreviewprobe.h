#pragma once

// A sale's invoice as its preview shows it, read back as text: the printing tests compare
// each printed figure with the stored sale.

#include "pages/sales/saleinvoicepreview.h"
#include "ui/scripteddialogs.h"

#include <QDialog>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTextBrowser>

#include <cmath>

namespace InvoicePreviewProbe {

// The invoice's preview in `type` ("a4", "thermal80", ...) as plain text, one printed cell
// or line an entry.
inline QStringList printed(const QString& saleId, const QString& type)
{
    Dialogs::ScriptedHandler dialogs;
    QString shown;
    dialogs.answerDialog([&shown](QDialog* d) {
        if (auto* browser = d->findChild<QTextBrowser*>(QStringLiteral("invoiceBrowser")))
            shown = browser->toPlainText();
        return int(QDialog::Rejected);
    });
    SaleInvoicePreview::open(nullptr, saleId, type, true);
    QStringList out;
    for (const QString& l : shown.split(QLatin1Char('\n'))) {
        const QString t = l.trimmed();
        if (!t.isEmpty())
            out << t;
    }
    return out;
}

// The amount printed in the entry after the caption, read back as a number ("(-) 50.00",
// "1,155.00 OMR"); NaN when the caption is not printed. The last one: a column of the line
// table may carry the same caption.
inline double amountAfter(const QStringList& printed, const QString& caption)
{
    const qsizetype at = printed.lastIndexOf(caption);
    if (at < 0 || at + 1 >= printed.size())
        return std::nan("");
    static const QRegularExpression number(QStringLiteral("-?[0-9][0-9,]*(\\.[0-9]+)?"));
    const QRegularExpressionMatch m = number.match(printed.at(at + 1));
    if (!m.hasMatch())
        return std::nan("");
    return m.captured(0).remove(QLatin1Char(',')).toDouble();
}

} // namespace InvoicePreviewProbe
