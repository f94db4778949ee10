// A saved purchase as a printable document: an 80 mm or 58 mm roll, the classic A4 page or
// the modern A4 page, previewed in a window from which it is printed.

#include "pages/purchases/purchasewidget.h"
#include "data/settings/shopidentity.h"

#include "auth/employeeutil.h"
#include "core/documentdue.h"
#include "data/databasemanager.h"
#include "data/purchases/purchasefigures.h"
#include "pages/printing/a4invoicetemplate.h"
#include "pages/purchases/purchasedocument.h"
#include "pages/shared/purchasedocsdialog.h"
#include "pharmacy/pharmacydocs.h"
#include "printing/barcode39.h"
#include "printing/invoicesettings.h"
#include "printing/printutil.h"
#include "ui/dialogs.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDialog>
#include <QHBoxLayout>
#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <algorithm>

namespace PurchaseDocument {

// Draws a size by size picture laid out on a 21 by 21 grid: three corner squares, a few fixed
// dots, and a fill taken from the MD5 digest of the text. The same text gives the same picture.
// The digest is one-way, so the text itself cannot be read back out of the cells.
QImage makeSimpleQrImage(const QString& text, int size)
{
    // MD5 gives 16 bytes, that is 128 bits, whatever the length of the text. The fill loop below
    // reads them one bit per free cell.
    const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5);
    QImage img(size, size, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    // 21 cells plus a white margin one cell wide on each side make 23 steps. At size 72 a cell is
    // about 3.13 pixels, which is why the cells are drawn as QRectF and not as whole pixels.
    const double side = double(size) / 23.0;
    // Takes grid coordinates from 0 to 20; the + 1 moves the cell past the white margin. Rows are
    // the y axis, so r goes into the second coordinate.
    const auto dark = [&](int r, int c) { p.drawRect(QRectF((c + 1) * side, (r + 1) * side, side, side)); };
    // Top left corners, as row and column, of the three 7 by 7 squares. 14 + 7 = 21, so the outer
    // two end exactly at the edge of the grid.
    for (const auto& [r0, c0] : {std::pair{0, 0}, std::pair{0, 14}, std::pair{14, 0}}) {
        for (int i = 0; i < 7; ++i) {
            for (int j = 0; j < 7; ++j) {
                // The outer ring and the 3 by 3 centre are dark and the band between them stays
                // white. Cell (1, 1) is neither ring nor centre and is left out; (3, 3) is centre
                // and is drawn.
                const bool ring = i == 0 || i == 6 || j == 0 || j == 6;
                const bool centre = i >= 2 && i <= 4 && j >= 2 && j <= 4;
                if (ring || centre)
                    dark(r0 + i, c0 + j);
            }
        }
    }
    // Alternate dots on row 6 and column 6, in the gap between the corner squares. The fill loop
    // skips that row and column, so the dots stay as drawn here.
    for (const auto& [r, c] : {std::pair{6, 8}, std::pair{6, 10}, std::pair{6, 12}, std::pair{8, 6}, std::pair{10, 6},
                               std::pair{12, 6}})
        dark(r, c);
    // Counts only the cells that take a digest bit, not every cell visited, so the skipped areas
    // use up no bits.
    int bit = 0;
    for (int r = 0; r < 21; ++r) {
        for (int c = 0; c < 21; ++c) {
            // Keeps the fill out of the corner squares, the white band next to them, and row and
            // column 6. Of the 441 cells 208 remain free.
            const bool skip = (r <= 8 && c <= 8) || (r <= 8 && c >= 13) || (r >= 13 && c <= 8) || r == 6 || c == 6;
            if (skip)
                continue;
            // The % 16 starts the digest again once its 128 bits are used up: bit 128 reads byte 0
            // once more. With 208 free cells the first 80 bits are used twice, and without the
            // wrap at() would run past the end.
            const auto byte = static_cast<unsigned char>(digest.at((bit / 8) % 16));
            if ((byte >> (bit % 8)) & 1)
                dark(r, c);
            ++bit;
        }
    }
    return img;
}

// Folds the rows of one item into a single row, in the order the items first appear. Quantities,
// totals and bonus are added up and serials joined; every other field, unit_cost and item_name
// among them, keeps the value of the item's first row. Rows without an item_id read as 0 and so
// fold together too.
QList<QVariantMap> groupLines(const QList<QVariantMap>& lines)
{
    QList<QVariantMap> grouped;
    for (const QVariantMap& line : lines) {
        const int itemId = line.value(QStringLiteral("item_id")).toInt();
        // A linear search in the result so far, which keeps the order of the purchase where a map
        // keyed by id would sort the items by number.
        auto it = std::find_if(grouped.begin(), grouped.end(), [itemId](const QVariantMap& g) {
            return g.value(QStringLiteral("item_id")).toInt() == itemId;
        });
        // A first row is copied whole and gets no _merged flag, so its purchase unit fields still
        // describe the complete line. documentHtml relies on this when it picks a line's unit and
        // price.
        if (it == grouped.end()) {
            grouped.append(line);
            continue;
        }
        QVariantMap& g = *it;
        // A missing key counts as 0. Two rows of 2 and 3 pieces with totals 20 and 36 become qty 5
        // and line_total 56.
        for (const char* key : {"qty", "line_total", "bonus_qty"})
            g.insert(QLatin1String(key), g.value(QLatin1String(key)).toDouble() + line.value(QLatin1String(key)).toDouble());
        // The serials gathered so far and those of the new row are split at commas, trimmed and
        // joined again: "A1,A2" and " A3" give "A1, A2, A3". Blank parts are dropped, so a row
        // without serials leaves no stray comma. Repeated serials are kept.
        QStringList serials;
        for (const QString& text : {g.value(QStringLiteral("serial_no")).toString(),
                                    line.value(QStringLiteral("serial_no")).toString()}) {
            for (const QString& part : text.split(u',', Qt::SkipEmptyParts)) {
                if (!part.trimmed().isEmpty())
                    serials << part.trimmed();
            }
        }
        g.insert(QStringLiteral("serial_no"), serials.join(QStringLiteral(", ")));
        // Tells later code that qty and line_total are now sums, so fields taken from the first
        // row alone, such as purchase_qty, must not be used as the line's quantity.
        g.insert(QStringLiteral("_merged"), true);
    }
    return grouped;
}

namespace {

// The shop's texts as the page prints them, held as plain text. The two HTML builders in this
// namespace escape each one where it enters the markup, so nothing escaped may be stored here or
// it would be escaped twice.
struct Shop
{
    QString name, sub, addr, phone, email, tax, website, footer;
};

// The money figures of one purchase, worked out once in documentHtml and handed to each layout, so
// the roll and both A4 pages agree on what is due.
struct Figures
{
    double subtotal = 0, discount = 0, total = 0, paid = 0, due = 0;
    double dueDiscount = 0; // taken off the due when it was settled (paid 900 + 100 discount)
    double returned = 0;    // what was sent back: off the due, the total stays as bought
    // One of "paid", "partial" or "unpaid", derived from the due and the paid amount in
    // documentHtml. The classic A4 page picks its badge by it.
    QString payStatus;
};

// A key that is not in the map gives an empty string, which the layouts take as "leave this row
// out" or replace with a dash.
QString docText(const QVariantMap& m, const char* key)
{
    return m.value(QLatin1String(key)).toString();
}

// A missing or non-numeric value gives 0, so callers need no separate test for an absent field.
double docNumber(const QVariantMap& m, const char* key)
{
    return m.value(QLatin1String(key)).toDouble();
}

// Must wrap each stored text that goes into the markup. A supplier named "A & B <Ltd>" would
// otherwise break the tags around it.
QString h(const QString& s)
{
    return s.toHtmlEscaped();
}

// Two decimals, no currency sign and no thousands separators, which keeps amounts short on a roll:
// 1234.5 prints as 1234.50.
QString money2(double v)
{
    return QString::number(v, 'f', 2);
}

// Builds the receipt for a roll as one HTML string, top to bottom. Texts from the purchase and the
// shop are escaped here; logoUri goes in as it is. Amounts come from the figures passed in, except
// a line total, which can be worked out from quantity and price.
QString rollHtml(const QVariantMap& po, const QString& pid, const QList<QVariantMap>& grouped, const Figures& f,
                 const Shop& shop, const QString& logoUri, int widthMm)
{
    // Only 58 selects the small sizes; any other width gets those of the 80 mm roll. Body width
    // and font sizes belong together, so a change to one usually needs a look at the other.
    const bool narrow = widthMm == 58;
    const int fBase = narrow ? 9 : 12;
    const int fSmall = narrow ? 8 : 11;
    const int fShop = narrow ? 12 : 16;
    const int fTotal = narrow ? 11 : 14;
    const int metaLabW = narrow ? 50 : 68;
    const int bodyW = narrow ? 160 : 264;
    // The extra style comes last on purpose: a later declaration wins, so passing font-weight:900
    // overrides the bold set before it.
    const auto fs = [](int px, const QString& extra = QString()) {
        return QStringLiteral("font-family:Arial,Tahoma,sans-serif;font-weight:bold;color:#000;font-size:%1px;%2")
            .arg(px)
            .arg(extra);
    };
    // Does not escape its text, because callers also pass ready markup such as the contact lines
    // joined with <br>. Whoever calls it has to escape stored texts first. Both values are filled
    // in by one arg() call, so a %1 or %2 inside the text is not taken for a placeholder.
    const auto cdiv = [&](const QString& text, int px, const QString& extra = QString()) {
        return QStringLiteral("<div style='text-align:center;%1'>%2</div>").arg(fs(px, extra), text);
    };
    const auto openTable = [&](int px, int pad) {
        return QStringLiteral("<table width='100%' cellspacing='0' cellpadding='%1' style='%2'>").arg(pad).arg(fs(px));
    };
    // Escapes the label but not the value, which is expected to be a formatted amount. A bold row
    // uses the larger total size as well as the heavier weight.
    const auto totRow = [&](const QString& label, const QString& value, bool bold) {
        const QString style = bold ? fs(fTotal, QStringLiteral("font-weight:900;")) : fs(fBase);
        return QStringLiteral("<tr><td style='%1'>%2</td><td align='right' style='%1;white-space:nowrap;'>%3</td></tr>")
            .arg(style, h(label), value);
    };
    // Unlike cdiv this escapes both label and value itself, so callers pass plain text. Escaping
    // before the call would print a visible &amp;amp; for an ampersand.
    const auto metaRow = [&](const QString& label, const QString& value) {
        return QStringLiteral("<tr><td valign='top' width='%1' style='%2'>%3</td><td style='%2'>: %4</td></tr>")
            .arg(metaLabW)
            .arg(fs(fBase), h(label), h(value));
    };
    // The line is the top border of a one-cell table, so it can be put between any two blocks, but
    // not inside an open table. Within the totals table sepRow does that job.
    const QString dashed = QStringLiteral("<table width='100%' cellspacing='0' cellpadding='0' style='margin:3px 0;'>"
                                          "<tr><td style='border-top:1px dashed #000;height:1px;'></td></tr></table>");
    const QString sepRow =
        QStringLiteral("<tr><td colspan='2' style='border-top:1px solid #000;height:1px;'></td></tr>");

    QString out;
    out.reserve(16000);
    out += QStringLiteral("<html><head><meta charset='utf-8'><meta name='paper' content='thermal%1'></head>"
                          "<body style='%2'>")
               .arg(widthMm)
               .arg(fs(fBase, QStringLiteral("margin:0;padding:2px 2px;line-height:1.25;width:%1px;").arg(bodyW)));
    out += cdiv(h(shop.name), fShop, QStringLiteral("font-weight:900;margin-top:2px;"));
    if (!shop.sub.isEmpty())
        out += cdiv(h(shop.sub), fSmall);
    if (!shop.addr.isEmpty())
        out += cdiv(h(shop.addr), fSmall);
    // Each contact is escaped as it is added, because the <br> between them has to reach cdiv as
    // markup. Empty ones are left out, so no label stands without a value.
    QStringList contacts;
    if (!shop.phone.isEmpty())
        contacts << QStringLiteral("Tel: ") + h(shop.phone);
    if (!shop.email.isEmpty())
        contacts << QStringLiteral("Email: ") + h(shop.email);
    if (!shop.tax.isEmpty())
        contacts << QStringLiteral("Tax: ") + h(shop.tax);
    if (!shop.website.isEmpty())
        contacts << QStringLiteral("Web: ") + h(shop.website);
    if (!contacts.isEmpty())
        out += cdiv(contacts.join(QStringLiteral("<br>")), fSmall);
    if (!logoUri.isEmpty())
        out += QStringLiteral("<div style='text-align:center;margin:3px 0;'><img src='%1' height='30' border='0'></div>")
                   .arg(logoUri);
    out += dashed + cdiv(QStringLiteral("PURCHASE INVOICE"), fBase + 2, QStringLiteral("font-weight:900;")) + dashed;
    out += openTable(fBase, 1);
    out += metaRow(QStringLiteral("PO No"), pid);
    // Only the date part is kept: "2024-05-01 14:30:00" prints as 2024-05-01.
    out += metaRow(QStringLiteral("Date"), docText(po, "purchase_date").left(10));
    const QString supplier = docText(po, "supplier_name");
    out += metaRow(QStringLiteral("Supplier"), supplier.isEmpty() ? QStringLiteral("—") : supplier);
    if (!docText(po, "invoice_no").isEmpty())
        out += metaRow(QStringLiteral("Supp.Inv"), docText(po, "invoice_no"));
    out += QStringLiteral("</table>");
    out += dashed;
    out += QStringLiteral("<table width='100%' cellspacing='0' cellpadding='0' style='%1'><tr><td>ITEM / QTY x "
                          "PRICE</td><td align='right'>TOTAL</td></tr></table>")
               .arg(fs(fSmall));
    out += dashed;
    out += openTable(fBase, 1);
    for (const QVariantMap& line : grouped) {
        const double qty = docNumber(line, "qty");
        const double price = docNumber(line, "unit_cost");
        double lineTot = docNumber(line, "line_total");
        // A row stored without a total falls back to quantity times price: 3 at 12.50 prints
        // 37.50. A stored total is preferred, since it may hold a discount that the product does
        // not show.
        if (lineTot < 0.0001)
            lineTot = qty * price;
        QString qtyTxt = UiStyle::qty(qty);
        const double bonus = docNumber(line, "bonus_qty");
        // The tiny threshold keeps a rounding residue from printing as a bonus. Free pieces are
        // shown behind +B next to the paid quantity and take no part in the line total.
        if (bonus > 1e-7)
            qtyTxt += QStringLiteral(" +B") + UiStyle::qty(bonus);
        const QString serials = docText(line, "serial_no").trimmed();
        out += QStringLiteral("<tr><td colspan='2' style='%1'>%2</td></tr>").arg(fs(fBase), h(docText(line, "item_name")));
        // An item takes two rows: its name over the full width, then quantity and price on the
        // left with the total on the right. Long names can wrap that way without squeezing the
        // amounts.
        out += QStringLiteral("<tr><td style='%1;padding-bottom:2px;'>&nbsp;&nbsp;%2 x %3</td>"
                              "<td align='right' style='%4;white-space:nowrap;padding-bottom:2px;'>%5</td></tr>")
                   .arg(fs(fSmall), h(qtyTxt), money2(price), fs(fBase), money2(lineTot));
        if (!serials.isEmpty())
            out += QStringLiteral("<tr><td colspan='2' style='%1;padding-left:4px;'>S/N: %2</td></tr>")
                       .arg(fs(fSmall), h(serials));
    }
    out += QStringLiteral("</table>");
    out += dashed;
    out += openTable(fBase, 1);
    out += totRow(QStringLiteral("Subtotal:"), money2(f.subtotal), false);
    // Optional amounts are tested against 0.009 and not 0, so float residue such as 0.0000001
    // prints no "0.00" row while a real 0.01 still appears.
    if (f.discount > 0.009)
        out += totRow(QStringLiteral("Discount:"), money2(f.discount), false);
    out += sepRow;
    out += totRow(QStringLiteral("Net Total:"), money2(f.total), true);
    // Stands below the net total because a return does not change that total; it is already taken
    // off in f.due.
    if (f.returned > 0.009)
        out += totRow(QStringLiteral("Returned:"), money2(f.returned), false);
    out += totRow(QStringLiteral("Paid:"), money2(f.paid), false);
    if (f.dueDiscount > 0.009)
        out += totRow(QStringLiteral("Due Discount:"), money2(f.dueDiscount), false);
    if (f.due > 0.009)
        out += totRow(QStringLiteral("Due:"), money2(f.due), true);
    out += QStringLiteral("</table>");
    const QString method = docText(po, "payment_method");
    // A purchase without a payment method prints CASH. The method is put in upper case before it
    // is escaped, since the other order would turn an entity such as &amp;lt; into &amp;LT;.
    out += dashed
        + cdiv(QStringLiteral("Payment: ") + (method.isEmpty() ? QStringLiteral("CASH") : h(method.toUpper())), fBase)
        + dashed;
    out += cdiv(QStringLiteral("Thank You!"), fBase + 1, QStringLiteral("font-weight:900;"));
    if (!shop.footer.isEmpty())
        out += cdiv(h(shop.footer), fSmall, QStringLiteral("margin-top:3px;"));
    out += dashed + cdiv(QStringLiteral("ORVANE — A Product of Kestrova"), fSmall);
    out += QStringLiteral("</body></html>");
    return out;
}

// Builds the classic A4 page as one string of tables, each block opened and closed in order. The
// items, the payment box and the summary all draw on the same grouped lines and figures the roll
// uses. Stored texts are escaped where they are inserted, while the three image URIs go in
// unchanged.
QString classicA4Html(const QVariantMap& po, const QString& pid, const QList<QVariantMap>& grouped, const Figures& f,
                      const Shop& shop, const QString& logoUri, const QString& barcodeUri, const QString& qrUri)
{
    const auto money = [](double v) { return UiStyle::moneyOrZero(v, -1).toHtmlEscaped(); };
    // The bonus column needs both the shop's bonus setting and at least one line with a bonus. The
    // header and every row test this one flag; testing line by line instead would give rows with
    // different numbers of cells.
    bool showBonus = false;
    if (DatabaseManager::instance().isBonusEnabled()) {
        for (const QVariantMap& line : grouped)
            showBonus = showBonus || docNumber(line, "bonus_qty") > 1e-7;
    }
    // The name stored with the purchase comes first. Only a purchase without one shows the
    // employee who is using the program now.
    QString preparedBy = docText(po, "created_by").trimmed();
    if (preparedBy.isEmpty())
        preparedBy = currentEmployeeName();
    const QString preparedRole = currentEmployeeRole();
    const QString box = QStringLiteral("border:1px solid #bbb;");
    // %1 is the caption text and %2 an extra style, although %2 comes first in the string. Callers
    // without a style still pass an empty QString, or a literal %2 would stay in the page.
    const QString caption = QStringLiteral("<div style='font-size:7pt;font-weight:bold;text-transform:uppercase;"
                                           "border-bottom:1px solid #ddd;%2'>%1</div>");

    QString out;
    out.reserve(16000);
    out += QStringLiteral("<html><head><meta charset='utf-8'><meta name='paper' content='a4'></head>"
                          "<body style='font-family:Arial,Helvetica,sans-serif;font-size:8.5pt;color:#000;margin:0;"
                          "padding:0;'>");
    // Shop header.
    // A shop without a logo prints none, not an empty "LOGO" box in its place.
    out += logoUri.isEmpty()
        ? QStringLiteral("<table width='100%' cellspacing='0' cellpadding='0'><tr><td width='1' valign='top'>")
        : QStringLiteral("<table width='100%' cellspacing='0' cellpadding='0'><tr><td width='70' valign='top'>"
                         "<img src='%1' width='60' height='60'>")
              .arg(logoUri);
    // Closes the logo cell that both forms above leave open, and starts the cell with the shop's
    // texts, which stays open until the table ends.
    out += QStringLiteral("</td><td align='right' valign='top'><div style='font-size:14pt;font-weight:900;"
                          "text-transform:uppercase;'>%1</div>")
               .arg(h(shop.name));
    if (!shop.sub.isEmpty())
        out += QStringLiteral("<div style='font-size:8.5pt;color:#333;'>%1</div>").arg(h(shop.sub));
    // The website is not among these lines; this page prints it in the footer, under the time of
    // generation.
    QStringList contact;
    if (!shop.addr.isEmpty())
        contact << h(shop.addr);
    if (!shop.phone.isEmpty())
        contact << QStringLiteral("Mobile: ") + h(shop.phone);
    if (!shop.email.isEmpty())
        contact << QStringLiteral("Email: ") + h(shop.email);
    if (!shop.tax.isEmpty())
        contact << QStringLiteral("Tax: ") + h(shop.tax);
    if (!contact.isEmpty())
        out += QStringLiteral("<div style='font-size:8pt;color:#333;line-height:130%;'>%1</div>")
                   .arg(contact.join(QStringLiteral("<br>")));
    out += QStringLiteral("</td></tr></table>");
    // Title.
    out += QStringLiteral("<div align='center' style='margin-top:6px;margin-bottom:4px;'><span style='font-size:15pt;"
                          "font-weight:900;letter-spacing:2px;border:2px solid #000;padding:3px 22px;'>PURCHASE "
                          "ORDER</span></div><hr style='border:0;border-top:2px solid #000;'>");
    // Party row.
    out += QStringLiteral("<table width='100%' cellspacing='0' cellpadding='0' style='margin:6px 0;'><tr>"
                          "<td width='49%' valign='top' style='") + box + QStringLiteral("padding:4px;'>")
        + caption.arg(QStringLiteral("SUPPLIER"), QString())
        + QStringLiteral("<div style='font-size:10pt;font-weight:800;'>%1</div><div style='font-size:8pt;color:#333;'>"
                         "%2</div></td><td width='2%'></td>")
              .arg(h(docText(po, "supplier_name")), h(docText(po, "supplier_phone")))
        + QStringLiteral("<td width='49%' valign='top' style='") + box + QStringLiteral("padding:4px;'>")
        + caption.arg(QStringLiteral("PO DETAILS"), QStringLiteral("text-align:right;"))
        + QStringLiteral("<table width='100%' cellspacing='0' cellpadding='1' style='font-size:8pt;'>");
    // Escapes the value only; the labels are fixed texts. An empty value still prints its row
    // here, where the roll leaves out an empty supplier invoice number.
    const auto detail = [&](const QString& label, const QString& value) {
        return QStringLiteral("<tr><td align='right' style='color:#555;'>%1</td><td align='right'><b>%2</b></td></tr>")
            .arg(label, h(value));
    };
    out += detail(QStringLiteral("PO No."), pid) + detail(QStringLiteral("Date:"), docText(po, "purchase_date").left(10))
        + detail(QStringLiteral("Supplier Invoice:"), docText(po, "invoice_no"))
        + detail(QStringLiteral("Payment:"), docText(po, "payment_method"));
    out += QStringLiteral("</table></td></tr></table>");
    // Items.
    const QString th = QStringLiteral("<th width='%1' align='%2' style='border:1px solid #000;font-size:7pt;'>%3</th>");
    out += QStringLiteral("<table width='100%' cellspacing='0' cellpadding='4' style='border-collapse:collapse;"
                          "font-size:8pt;margin:4px 0;'><tr>");
    out += th.arg(QStringLiteral("4%"), QStringLiteral("center"), QStringLiteral("#"))
        + th.arg(QStringLiteral("42%"), QStringLiteral("left"), QStringLiteral("PRODUCT / DESCRIPTION"))
        + th.arg(QStringLiteral("8%"), QStringLiteral("right"), QStringLiteral("QTY"));
    if (showBonus)
        out += th.arg(QStringLiteral("8%"), QStringLiteral("center"), QStringLiteral("BONUS"));
    out += th.arg(QStringLiteral("14%"), QStringLiteral("right"), QStringLiteral("UNIT COST"))
        + th.arg(QStringLiteral("12%"), QStringLiteral("left"), QStringLiteral("SERIAL"))
        + th.arg(QStringLiteral("14%"), QStringLiteral("right"), QStringLiteral("SUBTOTAL")) + QStringLiteral("</tr>");
    // A template for one cell: alignment, extra style, content. It escapes nothing, so item names
    // and serials go through h() and amounts through money() before they reach it.
    const QString td = QStringLiteral("<td align='%1' style='border:1px solid #ccc;%2'>%3</td>");
    // Numbers the printed rows after grouping. An item bought in three rows takes one number, so
    // the last number can be lower than the count of stored lines.
    int n = 0;
    for (const QVariantMap& line : grouped) {
        const double bonus = docNumber(line, "bonus_qty");
        const QString serial = docText(line, "serial_no").trimmed();
        out += QStringLiteral("<tr>") + td.arg(QStringLiteral("center"), QString(), QString::number(++n))
            + td.arg(QStringLiteral("left"), QStringLiteral("font-weight:bold;"), h(docText(line, "item_name")))
            + td.arg(QStringLiteral("right"), QString(), UiStyle::qty(docNumber(line, "qty")));
        if (showBonus)
            out += td.arg(QStringLiteral("center"), QString(),
                          bonus > 1e-7 ? UiStyle::qty(bonus) : QStringLiteral("—"));
        out += td.arg(QStringLiteral("right"), QString(), money(docNumber(line, "unit_cost")))
            + td.arg(QStringLiteral("left"), QStringLiteral("font-size:7pt;"),
                     serial.isEmpty() ? QStringLiteral("—") : h(serial))
            + td.arg(QStringLiteral("right"), QStringLiteral("font-weight:bold;"), money(docNumber(line, "line_total")))
            + QStringLiteral("</tr>");
    }
    out += QStringLiteral("</table>");
    // Payment and summary.
    out += QStringLiteral("<table width='100%' cellspacing='0' cellpadding='0' style='margin:4px 0;'><tr>"
                          "<td width='49%' valign='top' style='") + box + QStringLiteral("padding:4px;'>")
        + caption.arg(QStringLiteral("PAYMENT HISTORY"), QString())
        + QStringLiteral("<table width='100%' cellspacing='0' cellpadding='2' style='font-size:8pt;'>"
                         "<tr><td>%1</td><td align='right'><b>%2</b></td></tr>"
                         "<tr><td style='border-top:1px solid #000;padding-bottom:3px;'><b>Total Paid</b></td>"
                         "<td align='right' style='border-top:1px solid #000;padding-bottom:3px;'><b>%2</b></td></tr>")
              .arg(h(docText(po, "payment_method")), money(f.paid));
    if (f.dueDiscount > 0.01)
        out += QStringLiteral("<tr><td>Due Discount</td><td align='right'>%1</td></tr>").arg(money(f.dueDiscount));
    if (f.due > 0.01)
        out += QStringLiteral("<tr><td><b>PO DUE</b></td><td align='right'><b>%1</b></td></tr>").arg(money(f.due));
    out += QStringLiteral("</table>");
    // An unpaid purchase gets no badge at all. The status already counts returns and a due
    // discount, so "paid" can appear although the cash paid is below the total.
    if (f.payStatus == QLatin1String("paid"))
        out += QStringLiteral("<div style='margin-top:4px;'><span style='font-size:8pt;font-weight:bold;border:1.5px "
                              "solid #000;padding:2px 8px;background:#eef6ee;'>✓ PAID IN FULL</span></div>");
    else if (f.payStatus == QLatin1String("partial"))
        out += QStringLiteral("<div style='margin-top:4px;'><span style='font-size:8pt;font-weight:bold;border:1.5px "
                              "solid #000;padding:2px 8px;background:#fff4ed;'>◈ PARTIAL</span></div>");
    // Ends the payment cell and opens the summary beside it. 49% + 2% + 49% fill the row, the same
    // split as the supplier and details boxes above.
    out += QStringLiteral("</td><td width='2%'></td><td width='49%' valign='top' style='") + box
        + QStringLiteral("padding:4px;'>") + caption.arg(QStringLiteral("SUMMARY"), QString())
        + QStringLiteral("<table width='100%' cellspacing='0' cellpadding='2' style='font-size:8pt;'>")
        + QStringLiteral("<tr><td>Subtotal</td><td align='right'>%1</td></tr>").arg(money(f.subtotal));
    if (f.discount > 0.01)
        out += QStringLiteral("<tr><td>Discount</td><td align='right'>(-) %1</td></tr>").arg(money(f.discount));
    // The total as bought, before returns. Returns, payments and the due discount follow beneath
    // it with a (-), and the due closes the list.
    out += QStringLiteral("<tr><td style='border-top:1px solid #000;padding-bottom:3px;font-size:11pt;font-weight:900;'>"
                          "Total:</td><td align='right' style='border-top:1px solid #000;padding-bottom:3px;"
                          "font-size:11pt;font-weight:900;'>%1</td></tr>")
               .arg(money(f.total));
    if (f.returned > 0.01)
        out += QStringLiteral("<tr><td>Returned</td><td align='right'>(-) %1</td></tr>").arg(money(f.returned));
    out += QStringLiteral("<tr><td>Amount Paid</td><td align='right'>(-) %1</td></tr>").arg(money(f.paid));
    if (f.dueDiscount > 0.01)
        out += QStringLiteral("<tr><td>Due Discount</td><td align='right'>(-) %1</td></tr>").arg(money(f.dueDiscount));
    if (f.due > 0.01)
        out += QStringLiteral("<tr><td style='border-top:1px solid #000;padding-bottom:2px;font-weight:900;'>Due</td>"
                              "<td align='right' style='border-top:1px solid #000;padding-bottom:2px;"
                              "font-weight:900;'>%1</td></tr>")
                   .arg(money(f.due));
    out += QStringLiteral("</table></td></tr></table>");
    // Codes and stock-in note.
    out += QStringLiteral("<table width='100%' cellspacing='0' cellpadding='4' style='margin:4px 0;'><tr>");
    // Without a barcode image the cell still prints the purchase number, so the box is never empty
    // and the table keeps its three columns.
    out += QStringLiteral("<td width='30%' valign='top' style='") + box + QStringLiteral("'>")
        + caption.arg(QStringLiteral("BARCODE"), QString())
        + (barcodeUri.isEmpty() ? QString() : QStringLiteral("<img src='%1' height='32'>").arg(barcodeUri))
        + QStringLiteral("<div style='font-size:7pt;'>%1</div></td>").arg(h(pid));
    out += QStringLiteral("<td width='22%' valign='top' style='") + box + QStringLiteral("'>")
        + caption.arg(QStringLiteral("VERIFY"), QString())
        + (qrUri.isEmpty() ? QString() : QStringLiteral("<img src='%1' width='64' height='64'>").arg(qrUri))
        + QStringLiteral("<div style='font-size:7pt;'>Scan to verify</div></td>");
    out += QStringLiteral("<td width='48%' valign='top' style='") + box + QStringLiteral("background:#f8fafc;'>")
        + caption.arg(QStringLiteral("STOCK IN NOTE"), QString())
        + QStringLiteral("<div style='font-size:7.5pt;color:#333;line-height:140%;'>▸ Items and serials have been added "
                         "to inventory.<br>▸ Verify received quantities against this PO.<br>▸ Report any damage or "
                         "shortage immediately.<br>▸ Keep this copy for accounts &amp; audit.</div></td>");
    out += QStringLiteral("</tr></table>");
    // Signatures.
    const auto sign = [&](const QString& width, const QString& cap, const QString& name, const QString& sub) {
        // One signature column: a blank line to sign on, then caption, name and role. Name and
        // role are escaped here because the middle column is filled with employee data; the
        // caption is a fixed text.
        return QStringLiteral("<td width='%1' align='center' valign='bottom'><div style='border-bottom:1px solid #000;"
                              "height:28px;margin:0 12px;'></div><div style='font-size:7pt;font-weight:bold;'>%2</div>"
                              "<div style='font-size:8pt;font-weight:800;'>%3</div><div style='font-size:7pt;"
                              "color:#666;'>%4</div></td>")
            .arg(width, cap, h(name), h(sub));
    };
    out += QStringLiteral("<table width='100%' cellspacing='0' cellpadding='0' style='margin-top:8px;"
                          "margin-bottom:4px;'><tr>")
        + sign(QStringLiteral("33%"), QStringLiteral("RECEIVED BY"), QStringLiteral("—"), QStringLiteral("Store / Warehouse"))
        + sign(QStringLiteral("34%"), QStringLiteral("PREPARED BY"), preparedBy, preparedRole)
        + sign(QStringLiteral("33%"), QStringLiteral("AUTHORIZED"), QStringLiteral("—"), QStringLiteral("Manager"))
        + QStringLiteral("</tr></table>");
    // Trimmed first, so notes made only of blanks print no empty box.
    const QString notes = docText(po, "notes").trimmed();
    if (!notes.isEmpty())
        out += QStringLiteral("<div style='font-size:8pt;border:1px solid #ccc;padding:3px 6px;margin-bottom:3px;'>"
                              "<b>Notes:</b> %1</div>")
                   .arg(h(notes));
    // The shop's footer text is printed as the terms. "Generated" is the time this HTML was built
    // and not the purchase date, so opening the same purchase again later shows a new time.
    out += QStringLiteral("<hr style='border:0;border-top:1.5px solid #000;'><table width='100%' cellspacing='0' "
                          "cellpadding='0' style='font-size:7.5pt;color:#444;margin-top:3px;'><tr>"
                          "<td width='34%'><b>Terms:</b> %1</td><td width='32%' align='center'><b>Thank you for your "
                          "supply!<br><span style='font-size:7pt;font-weight:normal;'>We value our partnership."
                          "</span></b></td><td width='34%' align='right' style='font-size:7pt;color:#666;'>Generated: "
                          "%2<br>%3</td></tr></table>")
               .arg(h(shop.footer),
                    QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm")), h(shop.website));
    out += QStringLiteral("</body></html>");
    return out;
}

} // namespace

// Reads the purchase, folds its lines, works out the figures and hands them to one of three
// layouts: roll, classic A4 or modern A4. Returns an empty string when the purchase is not found.
// thermalWidth may be null; otherwise it receives 58 or 80 for a roll and 0 in every other case,
// and the caller chooses the paper by it.
QString documentHtml(const QString& pid, int* thermalWidth)
{
    DatabaseManager& db = DatabaseManager::instance();
    const QVariantMap po = db.getPurchase(pid);
    // Set before the first return, so a caller never reads a stale width when the purchase is
    // missing or the page is A4.
    if (thermalWidth)
        *thermalWidth = 0;
    if (po.isEmpty())
        return {};
    const QList<QVariantMap> grouped = groupLines(db.getPurchaseLines(pid));
    // The settings are built from the JSON stored on this purchase, and shop texts, paper type and
    // logo are all read through them.
    const InvoiceSettings settings(docText(po, "invoice_settings_json"));
    const auto getSet = [&](const char* key, const QString& def = QString()) {
        return settings.get(QLatin1String(key), def);
    };
    Shop shop;
    shop.name = ShopIdentity::printedName(getSet("shop_name", QString()));
    shop.sub = getSet("shop_sub");
    shop.addr = getSet("shop_address");
    shop.phone = getSet("shop_phone");
    shop.email = getSet("shop_email");
    shop.tax = getSet("shop_tax");
    shop.footer = getSet("footer_text", QStringLiteral("Goods once sold not returnable. E&OE."));
    shop.website = getSet("website");
    // With nothing set the page is A4. Only thermal80 and thermal58 lead to a roll; any other
    // value also ends up on A4.
    const QString invoiceType = getSet("invoice_type", QStringLiteral("a4"));

    Figures f;
    f.subtotal = docNumber(po, "subtotal");
    f.discount = docNumber(po, "discount");
    f.total = docNumber(po, "total");
    f.paid = docNumber(po, "paid");
    // The due as the purchase list reads it: what a settlement's discount took off is not owed.
    f.dueDiscount = std::max(0.0, docNumber(po, "due_discount"));
    f.returned = PurchaseFigures::returnedValue(db.database(), pid, po.value(QStringLiteral("branch_id")).toInt());
    // Worked out from the total, what was paid, the due discount and the returns rather than read
    // from a field of the purchase, so a later return or settlement shows on a reprint.
    f.due = DocumentDue::ofPurchase(f.total, f.paid, f.dueDiscount, f.returned);
    // The due is tested first. A purchase settled by a return or discount is "paid" even when
    // nothing was paid in money. Due 0.004 is paid; due 100 with 900 paid is partial; due 1000
    // with 0 paid is unpaid.
    f.payStatus = f.due < 0.01 ? QStringLiteral("paid") : (f.paid > 0.01 ? QStringLiteral("partial")
                                                                          : QStringLiteral("unpaid"));
    const bool thermal = invoiceType == QLatin1String("thermal80") || invoiceType == QLatin1String("thermal58");
    // Means something only when thermal is true. For an A4 page it holds 80, which is why
    // thermalWidth is filled inside the thermal branch and not here.
    const int width = invoiceType == QLatin1String("thermal58") ? 58 : 80;

    // The logo the purchase was saved with (its snapshot's thumbnail), else this device's
    // own logo file; a path that came with synced settings is never opened.
    QString logoUri = settings.hasSnapshot() ? settings.snapshotLogoUri() : QString();
    if (logoUri.isEmpty())
        logoUri = Barcode39::loadLogoDataUri(getSet("shop_logo"), thermal ? 48 : 256);
    // Both pictures are made from the purchase number. The barcode goes to either A4 page, the
    // square picture to the classic one only.
    const QString barcodeUri = Barcode39::imageToDataUri(Barcode39::makeCode39Barcode(pid, 32, 1));
    const QString qrUri = Barcode39::imageToDataUri(makeSimpleQrImage(pid, 72));

    if (thermal) {
        if (thermalWidth)
            *thermalWidth = width;
        return rollHtml(po, pid, grouped, f, shop, logoUri, width);
    }
    // Every template other than the modern one gives the classic page, so an unknown template key
    // still prints.
    if (A4Invoice::currentTemplate() != A4Invoice::keyModern())
        return classicA4Html(po, pid, grouped, f, shop, logoUri, barcodeUri, qrUri);

    A4Invoice::Doc md;
    md.invoiceNo = pid;
    md.date = docText(po, "purchase_date").left(10);
    md.heading = QStringLiteral("Purchase Number");
    md.barcodeUri = barcodeUri;
    md.logoUri = logoUri;
    md.partyLabel = QStringLiteral("Supplier:");
    const QString name = docText(po, "supplier_name").trimmed();
    md.partyName = name.isEmpty() ? QStringLiteral("—") : name;
    md.partyMobile = docText(po, "supplier_phone").trimmed();
    const QString supplierId = docText(po, "supplier_id");
    // The phone saved on the purchase wins and the supplier's record only fills the gap. Email and
    // address come from that record alone, so they show its present state and are not set for a
    // purchase without a supplier id.
    if (!supplierId.isEmpty()) {
        const QVariantMap s = db.getSupplier(supplierId);
        if (md.partyMobile.isEmpty())
            md.partyMobile = docText(s, "phone").trimmed();
        md.partyEmail = docText(s, "email").trimmed();
        md.partyAddress = docText(s, "address").trimmed();
    }
    md.shopName = shop.name;
    md.shopSub = shop.sub;
    md.shopPhone = shop.phone;
    md.shopEmail = shop.email;
    md.shopTax = shop.tax;
    md.shopAddress = shop.addr;
    md.website = shop.website;
    md.currency = getSet("currency");
    md.discount = f.discount;
    md.paid = f.paid;
    md.dueDiscount = f.dueDiscount;
    md.paidLabel = QStringLiteral("Paid Amount");
    // The purchase as stored: its lines at their amounts, its returns off the due.
    A4Invoice::Stored stored;
    stored.subtotal = f.subtotal;
    stored.invoiced = f.total;
    stored.returned = f.returned;
    stored.due = f.due;
    md.stored = stored;
    for (const QVariantMap& g : grouped) {
        A4Invoice::Line l;
        l.name = docText(g, "item_name");
        if (g.value(QStringLiteral("_merged")).toBool()) {
            // Lines of one item bought in several rows (a serial each, or two units) are
            // shown in the item's own unit with their real quantity, at the price that
            // makes up their stored total.
            l.qty = docNumber(g, "qty");
            // Dividing the summed total by the summed quantity gives an average price: 2 at 10 and
            // 3 at 12 make 56 / 5 = 11.20. The guard avoids a division by zero and then takes the
            // first row's unit cost.
            l.price = l.qty > 1e-9 ? docNumber(g, "line_total") / l.qty : docNumber(g, "unit_cost");
        } else {
            // A line that was not merged is shown in the unit it was bought in. Two boxes of 12 at
            // 120 a box, stored as 24 pieces at 10, print as 2 at 120 with the box's short name.
            // Quantity and price each fall back to the base unit when their purchase value is
            // missing or 0.
            const double pq = docNumber(g, "purchase_qty");
            const double pc = docNumber(g, "purchase_unit_cost");
            l.qty = pq > 0 ? pq : docNumber(g, "qty");
            l.price = pc > 0 ? pc : docNumber(g, "unit_cost");
            l.unit = docText(g, "purchase_unit_short").trimmed();
        }
        const double lineTotal = docNumber(g, "line_total");
        // A total of practically zero counts as not stored and is replaced by price times
        // quantity. The test uses the absolute value, so a negative total is kept as it stands.
        l.amount = std::abs(lineTotal) < 0.0001 ? l.price * l.qty : lineTotal;
        // What the line total lacks against price times quantity is shown as the line's discount:
        // 2 at 120 is 240, a stored 228 gives 12. A total above the product gives 0, never a
        // negative discount. A merged line priced from its own total comes out at 0.
        l.discount = std::max(0.0, A4Invoice::round2(l.price * l.qty - *l.amount));
        double vat = 0;
        // The vat value received here is not used further: every line goes to the template with a
        // vatPct of 0.
        A4Invoice::lookupItem(g.value(QStringLiteral("item_id")).toInt(), l.unit, vat);
        l.vatPct = 0;
        md.lines.append(l);
    }
    return A4Invoice::renderModern(md);
}

} // namespace PurchaseDocument

// Opens the preview and waits until it is closed. An unknown purchase opens nothing and shows no
// message. allowPrint decides whether there is a print button at all; the documents button is
// there either way.
void PurchaseWidget::showPurchase(const QString& pid, bool allowPrint)
{
    int width = 0;
    QString html = PurchaseDocument::documentHtml(pid, &width);
    if (html.isEmpty())
        return;
    const bool thermal = width > 0;
    // A pharmacy business prints the pharmacy purchase invoice (batches, free quantities,
    // trade discounts) on the same paper; the ordinary page stays when it has none.
    const QSqlDatabase shopDb = DatabaseManager::instance().database();
    // Only the HTML is replaced. The paper width keeps the value documentHtml gave, so the
    // pharmacy layout has to match it, and the replacement must be done before the print handler
    // below copies html.
    if (Pharmacy::Docs::pharmacyOnly(shopDb)) {
        const QString layout = !thermal ? QStringLiteral("a4")
                                        : (width == 58 ? QStringLiteral("thermal58") : QStringLiteral("thermal80"));
        const QString pharmacyHtml = Pharmacy::Docs::purchaseInvoice(shopDb, pid, layout);
        if (!pharmacyHtml.isEmpty())
            html = pharmacyHtml;
    }

    // Lives on the stack and owns the widgets created below, directly or through its layout, so
    // all of them go when this method returns. That works because exec at the end blocks until the
    // window is closed.
    QDialog dlg(this);
    dlg.setWindowTitle(QStringLiteral("Purchase ") + pid);
    dlg.resize(thermal ? QSize(380, 640) : QSize(820, 700));
    auto* root = new QVBoxLayout(&dlg);
    root->setContentsMargins(8, 6, 8, 6);
    root->setSpacing(6);
    auto* view = new QTextBrowser(&dlg);
    view->setObjectName(QStringLiteral("purchaseDocumentView"));
    // With both switched off a click on a link in the page neither opens a browser nor loads
    // another page into the view, so the preview keeps showing the document that the button
    // prints.
    view->setOpenExternalLinks(false);
    view->setOpenLinks(false);
    view->setHtml(html);
    root->addWidget(view, 1);
    auto* row = new QHBoxLayout;
    auto* docsBtn = new QPushButton(PurchaseDocsDialog::buttonText(pid, nullptr), &dlg);
    docsBtn->setObjectName(QStringLiteral("btnSecondary"));
    docsBtn->setFixedHeight(34);
    docsBtn->setMinimumWidth(150);
    docsBtn->setToolTip(QStringLiteral("Documents are kept on this device only."));
    row->addWidget(docsBtn);
    row->addStretch();
    if (allowPrint) {
        auto* printBtn = new QPushButton(QStringLiteral("🖨  Print Purchase"), &dlg);
        printBtn->setObjectName(QStringLiteral("btnPrimary"));
        printBtn->setFixedHeight(34);
        printBtn->setMinimumWidth(150);
        row->addWidget(printBtn);
        // Printing a document needs its own right, whichever way the preview was opened.
        gateWidget(printBtn, QStringLiteral("purchase"), QStringLiteral("print"));
        // Everything the handler needs is captured by value, so what is printed is the HTML shown
        // in the preview; the purchase is not read again. With dlg as context the connection ends
        // together with the window.
        connect(printBtn, &QPushButton::clicked, &dlg, [this, pid, html, thermal, width] {
            // The right is checked again at the click, so printing does not depend on the state of
            // the button alone.
            if (!requireModuleAction(this, QStringLiteral("purchase"), QStringLiteral("print")))
                return;
            // A new printer object for each click, so choices made in an earlier print dialog do
            // not carry over to the next one.
            QPrinter printer(QPrinter::HighResolution);
            PrintUtil::nameDocument(printer, QStringLiteral("Purchase ") + pid);
            printer.setFullPage(false);
            // Needed for the roll only. For A4 the width is 0 here and the value is not used.
            const double side = PrintUtil::thermalSideMarginMm(width);
            if (thermal)
                printer.setPageLayout(QPageLayout(QPageSize(QSizeF(width, 297), QPageSize::Millimeter),
                                                  QPageLayout::Portrait, QMarginsF(side, 3, side, 3),
                                                  QPageLayout::Millimeter, QMarginsF(0, 0, 0, 0)));
            else
                printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                                  QMarginsF(8, 8, 8, 8), QPageLayout::Millimeter,
                                                  QMarginsF(0, 0, 0, 0)));
            // The page layout is set before the dialog is created, so the dialog starts with the
            // right paper instead of the printer's default.
            QPrintDialog pd(&printer, this);
            pd.setWindowTitle(thermal ? QStringLiteral("Print Thermal Purchase (%1mm)").arg(width)
                                      : QStringLiteral("Print Purchase"));
            // Cancelling prints nothing and returns to the preview, which stays open for another
            // try.
            if (Dialogs::exec(&pd) != QDialog::Accepted)
                return;
            // The margins handed over repeat those of the page layout above: side and 3 for the
            // roll, 8 for A4. Change them in both places, or the text is laid out for a different
            // width than the page has.
            if (thermal)
                PrintUtil::printHtmlOnRoll(printer, html, width, side, 3);
            else
                PrintUtil::printHtmlOnSheet(printer, html, QPageSize::A4, 8);
        });
    }
    auto* closeBtn = new QPushButton(QStringLiteral("Close"), &dlg);
    closeBtn->setObjectName(QStringLiteral("btnSecondary"));
    closeBtn->setFixedHeight(34);
    closeBtn->setMinimumWidth(90);
    row->addWidget(closeBtn);
    root->addLayout(row);
    dlg.setStyleSheet(UiStyle::buttons() + UiStyle::fields());
    connect(closeBtn, &QPushButton::clicked, &dlg, &QDialog::accept);
    // A plain pointer for the handler to copy, used as the parent of the documents window. It
    // stays valid because the connection is tied to dlg and cannot fire after dlg is gone.
    QDialog* d = &dlg;
    connect(docsBtn, &QPushButton::clicked, &dlg, [d, docsBtn, pid] {
        PurchaseDocsDialog docs(pid, nullptr, d);
        Dialogs::exec(&docs);
        // The text is asked for again because documents may have been added or removed in the
        // window that just closed.
        docsBtn->setText(PurchaseDocsDialog::buttonText(pid, nullptr));
    });
    Dialogs::exec(&dlg);
}
