#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <utility>

// The printable form of a quotation, order or return, and the pages made from it. The
// builders in documentprinthelper fill a Doc from the database; render() turns it into one
// HTML page for the paper the settings choose.
namespace DocumentPrintHelper::detail {

struct DocRow
{
    QString name;
    QString serial;
    QString qty;
    QString bonus;
    double price = 0;
    double total = 0;
    QString reason;
    // The number behind `qty`, for a layout that prints its own quantity text.
    double qtyValue = 0;
};

struct DocTotal
{
    QString label;
    QString value;  // already formatted for print
    bool big = false;
    // The amount behind `value`: formatted money cannot be read back reliably (grouping,
    // decimal comma, sign), so a layout that needs the number takes it from here.
    double amount = 0;
};

struct Doc
{
    QString title;
    QString accent = QStringLiteral("#1d4ed8");
    QList<std::pair<QString, QString>> meta;
    QString partyLabel;
    QString partyName;
    QString partyPhone;
    QString priceHead = QStringLiteral("Price");
    QList<DocRow> rows;
    QList<DocTotal> totals;
    QString notes;
    QString footerNote;
    bool showReason = false;
    QString preparedBy;
    QString preparedRole;
};

struct PaperInfo
{
    bool thermal = false;
    double widthMm = 0;  // 80 or 58 on a roll, 0 on A4
};

// Snapshot first, then the live branch setting, then `def`; blank never wins.
QString getSet(const QString& key, const QString& def);
// Replaces this thread's snapshot by the members of a stored invoice settings text.
void loadInvoiceSettingsSnapshot(const QString& json);

// Clears this thread's snapshot when the scope ends, however it is left.
class InvoiceSnapshotGuard
{
public:
    InvoiceSnapshotGuard() = default;
    ~InvoiceSnapshotGuard();
    InvoiceSnapshotGuard(const InvoiceSnapshotGuard&) = delete;
    InvoiceSnapshotGuard& operator=(const InvoiceSnapshotGuard&) = delete;
};

QString esc(const QString& s);
PaperInfo paperInfo();
// The paper a page was laid out for, as render() marked it; nothing for other HTML.
std::optional<PaperInfo> paperOfPage(const QString& html);
// The amount of the last emphasised totals line, 0 when there is none.
double grandTotal(const Doc& d);
QString render(const Doc& d);
QString renderA4(const Doc& d);
QString renderThermal(const Doc& d, double widthMm);
QString qtyText(double q);

} // namespace DocumentPrintHelper::detail
