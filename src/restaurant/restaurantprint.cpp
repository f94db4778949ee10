/*
 * Turns an order, given by its id, into the HTML of a kitchen-style token or an invoice, and puts
 * that HTML on paper or on screen. The order and its lines are read from the restaurant service,
 * the shop's own words and the paper from the branch settings. The HTML is laid out for one paper,
 * and the same paper must then go to the printing step, so the entry points ask for it again right
 * after building. A stored mode decides between nothing, a silent print and a preview, and a
 * silent print that fails ends in the preview. The last two functions stand apart: they print or
 * save as PDF a document the caller has already built.
 */
#include "restaurant/restaurantprint.h"

#include "data/databasemanager.h"
#include "data/settings/quantitytext.h"
#include "printing/htmlescape.h"
#include "printing/printoutcome.h"
#include "printing/printutil.h"
#include "restaurant/orderstanding.h"
#include "restaurant/restaurantservice.h"
#include "ui/dialogs.h"
#include "ui/languagemanager.h"

#include <QDialog>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>
#include <QHBoxLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace Restaurant::Print {

namespace {

// A caption of the printed token and invoice in the language the program is set to; the
// shop's own words (its name, heading, footer) and the order's values stay as stored.
QString rpText(const char* english)
{
    return LanguageManager::currentText(QString::fromUtf8(english));
}

// A caption whose bare word means something else on screen (the sidebar's "Item" group):
// its row is named for the print, and the English print keeps the bare word.
QString rpPrinted(const char* english)
{
    // The table is asked for "Item (printed)"; when the lookup hands the key back unchanged there
    // is no translation, and the suffix must be dropped or the paper would read "Item (printed)"
    // instead of "Item".
    const QString key = QString::fromUtf8(english) + QStringLiteral(" (printed)");
    const QString shown = LanguageManager::currentText(key);
    return shown == key ? QString::fromUtf8(english) : shown;
}

// The payment stamp, "*** PAID ***": its word in the program's language between the marks.
QString stampText(const QString& label)
{
    return QStringLiteral("*** ") + LanguageManager::currentText(label) + QStringLiteral(" ***");
}

} // namespace

namespace {

// The sheet a document is laid out for. A roll has a width; A4 is the case with thermal false,
// where the width stays 0 and must not be used, so code tests thermal before it reads widthMm.
struct Paper
{
    bool thermal = false;
    double widthMm = 0.0;
};

// Pixel sizes of the roll documents; narrower rolls get smaller type.
struct Sty
{
    // The builders pass narrow for a roll under 60 mm, so 58 mm gets the 9 px base size and 80 mm
    // the 12 px one.
    explicit Sty(bool narrow)
        : fBase(narrow ? 9 : 12)
        , fSmall(narrow ? 8 : 11)
        , fShop(narrow ? 12 : 16)
        , fTotal(narrow ? 11 : 14)
    {
    }
    // The extra declarations come last so that they override the base ones: "font-weight:900;"
    // wins over the bold set here. They are joined on after arg() has run, so a percent sign in
    // them is left alone.
    QString fs(int px, const QString& extra = QString()) const
    {
        return QStringLiteral("font-family:Arial,Tahoma,sans-serif;font-weight:bold;color:#000;font-size:%1px;")
                   .arg(px)
            + extra;
    }
    int fBase;
    int fSmall;
    int fShop;
    int fTotal;
};

RestaurantService& svc()
{
    return RestaurantService::instance();
}

// Stored text has to pass through here before it joins the markup, or a shop or dish name holding
// "<" or "&" would break the layout.
QString esc(const QString& s)
{
    return HtmlEscape::text(s);
}

QString str(const QVariantMap& m, const char* key)
{
    return m.value(QLatin1String(key)).toString();
}

// A missing key or a value that is not a number reads as 0, which makes the optional amount rows
// drop out.
double num(const QVariantMap& m, const char* key)
{
    return m.value(QLatin1String(key)).toDouble();
}

// A blank stored value counts as missing.
QString shopSetting(const QString& key, const QString& def)
{
    // The trim serves the test for blankness alone; a value with text in it is returned with its
    // spaces.
    const QString v = DatabaseManager::instance().branchSetting(key, def, 0);
    return v.trimmed().isEmpty() ? def : v;
}

// The invoice's heading: the shop's own words as stored, or the program's word (which a
// new shop stores as it is offered) in the program's language.
QString invoiceHeading()
{
    // The comparison ignores surrounding spaces but not case: "INVOICE" is translated, while
    // "Invoice" or "Tax Invoice" counts as the shop's own wording and prints as it is.
    const QString stored = shopSetting(QStringLiteral("invoice_heading"), QStringLiteral("INVOICE"));
    return stored.trimmed() == QLatin1String("INVOICE") ? rpText("INVOICE") : stored;
}

// The restaurant's own symbol comes first, then the shop's currency setting. With both blank, or
// with "BDT" or "Tk" in whatever case, the taka sign is printed; another text, such as a euro
// sign, is used as stored.
QString currencySymbol()
{
    QString s = svc().setting(QStringLiteral("currency_symbol"), QString()).trimmed();
    if (s.isEmpty())
        s = shopSetting(QStringLiteral("currency"), QString()).trimmed();
    if (s.isEmpty() || s.compare(QLatin1String("BDT"), Qt::CaseInsensitive) == 0
        || s.compare(QLatin1String("Tk"), Qt::CaseInsensitive) == 0 || s == QLatin1String("$"))
        return QStringLiteral("\u09F3");
    return s;
}

Paper invoicePaper()
{
    // Two exact values choose a roll; whatever else is stored, an unknown word included, ends as
    // A4.
    const QString t = shopSetting(QStringLiteral("invoice_type"), QStringLiteral("a4"));
    if (t == QLatin1String("thermal80"))
        return {true, 80.0};
    if (t == QLatin1String("thermal58"))
        return {true, 58.0};
    return {false, 0.0};
}

// Tokens always go on a roll, even in a shop that prints its invoices on A4.
Paper tokenPaper()
{
    // A 58 mm shop keeps its narrow roll; the other invoice types, A4 and unset among them, give
    // an 80 mm token.
    return {true, shopSetting(QStringLiteral("invoice_type"), QString()) == QLatin1String("thermal58") ? 58.0 : 80.0};
}

QString tableLabel(const QVariantMap& o)
{
    // The name is the one held on the order, while the floor is looked up from the table as it is
    // now. Table "T4" on floor "Roof" gives "T4 (Roof)"; without a table id or a floor name the
    // label is the bare name.
    QString label = str(o, "table_name");
    const int tableId = o.value(QStringLiteral("table_id")).toInt();
    if (tableId > 0) {
        const QString floor = str(svc().tableById(tableId), "floor_name");
        if (!floor.isEmpty())
            label += QStringLiteral(" (") + floor + QLatin1Char(')');
    }
    return label;
}

QString orderTypeLabel(const QString& t)
{
    // "DineIn" is stored without a space and needs its own caption; other types are themselves the
    // words looked up for translation.
    return t == QLatin1String("DineIn") ? rpText("Dine In") : LanguageManager::currentText(t);
}

QString money2(double v)
{
    // Gives a plain point and two decimals with no grouping, whatever the system locale: 1250.5
    // prints as "1250.50".
    return QString::number(v, 'f', 2);
}

// Half a plate, or a dish weighed by the gram, prints as the order stored it.
QString qtyText(double q)
{
    return QuantityText::qty(q);
}

QString dashed()
{
    // The rule is the top border of a one-cell table; the 1 px type keeps the cell's blank from
    // opening a full line of space under it.
    return QStringLiteral("<table width='100%' cellspacing='0' cellpadding='0' style='margin:3px 0;'><tr><td "
                          "style='border-top:1px dashed #000;font-size:1px;height:1px;'>&nbsp;</td></tr></table>");
}

QString cdiv(const Sty& s, const QString& inner, int px, const QString& extra = QString())
{
    // The inner text goes in as markup, unescaped, so callers pass stored text through esc()
    // first. metaRow() differs: it escapes both of its texts itself.
    return QStringLiteral("<div style='text-align:center;") + s.fs(px, extra) + QStringLiteral("'>") + inner
        + QStringLiteral("</div>");
}

QString metaRow(const Sty& s, const QString& k, const QString& v, int px, int labW)
{
    // Yields a bare table row, so it must be placed between an opened table and its closing tag.
    // The label column has a fixed pixel width to line the values up from row to row.
    return QStringLiteral("<tr><td width='") + QString::number(labW) + QStringLiteral("' valign='top' style='")
        + s.fs(px) + QStringLiteral("'>") + esc(k) + QStringLiteral("</td><td style='") + s.fs(px)
        + QStringLiteral("'>") + esc(v) + QStringLiteral("</td></tr>");
}

QString shopHeaderThermal(const Sty& s)
{
    QString h = cdiv(s, esc(shopSetting(QStringLiteral("shop_name"), QStringLiteral("Restaurant"))), s.fShop,
                     QStringLiteral("font-weight:900;"));
    // The lines below the name are optional: a blank setting leaves out its line rather than
    // printing an empty one, and a blank phone takes its "Tel" caption with it.
    const QString sub = shopSetting(QStringLiteral("shop_sub"), QString());
    const QString address = shopSetting(QStringLiteral("shop_address"), QString());
    const QString phone = shopSetting(QStringLiteral("shop_phone"), QString());
    if (!sub.isEmpty())
        h += cdiv(s, esc(sub), s.fSmall);
    if (!address.isEmpty())
        h += cdiv(s, esc(address), s.fSmall);
    if (!phone.isEmpty())
        h += cdiv(s, esc(rpPrinted("Tel") + QStringLiteral(": ") + phone), s.fSmall);
    return h;
}

// The bill as its sale stands: what came back is printed apart and taken off what is
// owed, so a reprint never asks for money the sale no longer does.
OrderStanding payInfoOf(const QVariantMap& o)
{
    OrderStanding p = orderStanding(o);
    // Only the stamp's word is replaced for an order not yet completed; the amounts stay as
    // orderStanding() worked them out, and the invoices print its total as the sum due.
    if (!p.completed)
        p.label = QStringLiteral("UNPAID");
    return p;
}

bool isCancelled(const QVariantMap& item)
{
    // Both invoices and the token skip such lines. The totals are read from the order and not
    // added up from the lines, so skipping one here changes no amount.
    return str(item, "kitchen_status") == QLatin1String("Cancelled");
}

// What a line adds to the subtotal: quantity times price. Its VAT is the order's "Vat/Tax"
// line below, so the lines add up to the subtotal printed under them.
double lineAmount(const QVariantMap& item)
{
    // Two plates at 150.00 print 300.00 even when the line carries 15.00 of VAT.
    return num(item, "qty") * num(item, "unit_price");
}

QString itemName(const QVariantMap& item)
{
    QString name = str(item, "name");
    const QString portion = str(item, "portion");
    if (!portion.isEmpty())
        name += QStringLiteral(" (") + portion + QLatin1Char(')');
    return name;
}

// Lays out and prints on a printer bound to a device; false with the reason when the
// printer refused the paper or the job.
bool printNow(QPrinter& printer, const QString& html, const Paper& paper, QString* why)
{
    // The page is set up here again although the preview has already done so, because the user may
    // have picked another printer in the print dialog since. The reason pointer is written without
    // a test, so callers must pass a real string.
    printer.setFullPage(false);
    printer.setPageOrientation(QPageLayout::Portrait);
    if (paper.thermal) {
        // The same side margin goes to the printer and to the roll layout; if the two differed,
        // the text would be laid out for a width the page does not have.
        const double m = PrintUtil::thermalSideMarginMm(paper.widthMm);
        // The 297 mm is the page length asked of the driver; the width is what matters on a roll,
        // and printHtmlOnRoll() is given it separately. Fuzzy matching lets Qt settle on a known
        // size close to it.
        printer.setPageSize(QPageSize(QSizeF(paper.widthMm, 297), QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch));
        printer.setPageMargins(QMarginsF(m, 3, m, 3), QPageLayout::Millimeter);
        if (!PrintUtil::printHtmlOnRoll(printer, html, paper.widthMm, m, 3)) {
            *why = QStringLiteral("The printer \"%1\" did not accept the %2 mm roll; nothing was printed.")
                       .arg(printer.printerName(), QString::number(paper.widthMm));
            return false;
        }
    } else {
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setPageMargins(QMarginsF(8, 8, 8, 8), QPageLayout::Millimeter);
        PrintUtil::printHtmlOnSheet(printer, html, QPageSize::A4, 8);
    }
    // Asked after the job has been painted, since a printer can accept the page setup and still
    // fail on the job.
    return PrintOutcome::succeeded(printer, why);
}

QString printTitle(const Paper& paper)
{
    // The width is filled in after translation, so a translated caption has to keep its %1. An 80
    // mm roll gives "Print (80mm)".
    return paper.thermal ? rpText("Print (%1mm)").arg(QString::number(paper.widthMm)) : rpText("Print");
}

// Shows the document and blocks until the window is closed. Printing from it leaves it open, so
// the user can try another printer or print a second copy.
void previewDialog(QWidget* parent, const QString& title, const QString& html, const Paper& paper)
{
    QDialog dlg(parent);
    dlg.setObjectName(QStringLiteral("rstPrintPreview"));
    dlg.setWindowTitle(title);
    auto* lay = new QVBoxLayout(&dlg);
    auto* view = new QTextBrowser(&dlg);
    view->setObjectName(QStringLiteral("rstPreviewView"));
    view->setReadOnly(true);
    view->setStyleSheet(QStringLiteral("QTextBrowser{background:#fff;border:1px solid #CBD5E1;}"));
    view->setHtml(html);
    // Keeps the source markup with the view, because toHtml() would return Qt's own rewritten form
    // of it.
    view->setProperty("documentHtml", html);
    if (paper.thermal) {
        // Converts the roll to screen pixels at 96 per inch and adds 36 for the view's
        // surroundings: 80 mm gives 302 + 36 = 338, and 58 mm gives 219 + 36 = 255. The view keeps
        // that width so lines break about where they will on paper.
        const int px = int(96.0 * paper.widthMm / 25.4) + 36;
        view->setFixedWidth(px);
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        row->addWidget(view);
        row->addStretch(1);
        lay->addLayout(row, 1);
        dlg.resize(px + 60, 640);
    } else {
        lay->addWidget(view, 1);
        dlg.resize(760, 760);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    const QString css = QStringLiteral("QPushButton{background:%1;color:#fff;border:none;border-radius:6px;"
                                       "padding:0 22px;font-weight:600;}");
    auto* print = new QPushButton(rpText("\U0001F5A8 Print"), &dlg);
    print->setObjectName(QStringLiteral("rstPreviewPrint"));
    print->setMinimumHeight(36);
    print->setStyleSheet(css.arg(QStringLiteral("#2B6CF6")));
    auto* close = new QPushButton(rpText("Close"), &dlg);
    close->setObjectName(QStringLiteral("rstPreviewClose"));
    close->setMinimumHeight(36);
    close->setStyleSheet(css.arg(QStringLiteral("#64748B")));
    buttons->addWidget(print);
    buttons->addWidget(close);
    lay->addLayout(buttons);
    QObject::connect(close, &QPushButton::clicked, &dlg, &QDialog::accept);
    // The dialog may be captured by reference because it lives on the stack until its exec()
    // returns, and the button belongs to it. The print is made from the source HTML, not from the
    // view, so it matches a direct print.
    QObject::connect(print, &QPushButton::clicked, &dlg, [&dlg, html, paper, title] {
        QPrinter printer(QPrinter::HighResolution);
        printer.setFullPage(false);
        // Set before the print dialog opens so that it starts from the document's paper.
        if (paper.thermal)
            printer.setPageSize(QPageSize(QSizeF(paper.widthMm, 297), QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch));
        else
            printer.setPageSize(QPageSize(QPageSize::A4));
        QPrintDialog pd(&printer, &dlg);
        pd.setWindowTitle(printTitle(paper));
        // Cancelling here returns to the open preview with nothing printed and no message.
        if (Dialogs::exec(&pd) != QDialog::Accepted)
            return;
        QString why;
        if (!printNow(printer, html, paper, &why))
            Dialogs::warning(&dlg, title, why);
    });
    Dialogs::exec(&dlg);
}

// Prints without a dialog on the named printer, else the default one. False with the
// reason when there is no printer or the printer refused the job.
bool printDirect(const QString& printerName, const QString& html, const Paper& paper, QString* why)
{
    // A name that matches no installed printer gives a null info just as an empty name does, so a
    // removed or renamed printer falls back to the default one.
    QPrinterInfo info = printerName.isEmpty() ? QPrinterInfo() : QPrinterInfo::printerInfo(printerName);
    if (info.isNull())
        info = QPrinterInfo::defaultPrinter();
    // Reached when there is no default printer either; the text is shown by dispatch() just before
    // it opens the preview.
    if (info.isNull()) {
        *why = QStringLiteral("No printer found - showing preview instead.\n"
                              "Install / select a printer in Settings -> Restaurant.");
        return false;
    }
    QPrinter printer(info, QPrinter::HighResolution);
    // On failure printNow() has already written its reason, and the line about the preview is
    // added to it, so the user reads both in one message.
    if (printNow(printer, html, paper, why))
        return true;
    *why += QStringLiteral("\nShowing preview instead.");
    return false;
}

void dispatch(QWidget* parent, const QString& title, const QString& html, const Paper& paper, const QString& mode,
              const QString& printerName)
{
    // The mode is compared exactly: "off" does nothing, "direct" prints silently, and every other
    // value, an unknown one included, opens the preview.
    if (mode == QLatin1String("off"))
        return;
    if (mode == QLatin1String("direct")) {
        QString why;
        if (printDirect(printerName, html, paper, &why))
            return;
        // There is no return after the message: control runs on to the preview, so a failed direct
        // print still leaves the user a document to print by hand.
        Dialogs::information(parent, title, why);
    }
    previewDialog(parent, title, html, paper);
}

} // namespace

QString invoiceThermal(const QVariantMap& o, int orderId, const Paper& paper)
{
    const bool narrow = paper.widthMm < 60;
    const Sty s(narrow);
    const int labW = narrow ? 46 : 62;
    const QString cur = currencySymbol();
    // The currency sign goes with the total and the payment rows; line amounts and the subtotal
    // block use plain money2(), which saves width on the roll.
    const auto money = [&cur](double x) { return cur + QLatin1Char(' ') + money2(x); };
    const auto totRow = [&s](const QString& label, const QString& value, bool bold) {
        const QString st = bold ? s.fs(s.fTotal, QStringLiteral("font-weight:900;")) : s.fs(s.fBase);
        return QStringLiteral("<tr><td align='left' style='") + st + QStringLiteral("'>") + esc(label)
            + QStringLiteral("</td><td align='right' style='") + st + QStringLiteral("white-space:nowrap;'>")
            + esc(value) + QStringLiteral("</td></tr>");
    };
    // This opening tag is used again for every block of the bill. Each block must close its table
    // before dashed() is added, since the rule is a table of its own.
    const QString table = QStringLiteral("<table width='100%' cellspacing='0' cellpadding='1'>");
    QString h = QStringLiteral("<body style='margin:0;padding:0;'>") + shopHeaderThermal(s) + dashed();
    h += cdiv(s, esc(invoiceHeading()), s.fBase + 2, QStringLiteral("letter-spacing:1px;"))
        + dashed();
    h += table + metaRow(s, rpText("Invoice"), str(o, "order_no"), s.fBase, labW)
        + metaRow(s, rpText("Token"), str(o, "token_no"), s.fBase, labW)
        + metaRow(s, rpText("Date"), str(o, "created_at"), s.fBase, labW);
    // Table and waiter are printed when the order has them, so a take-away bill shows no empty
    // captions.
    if (!str(o, "table_name").isEmpty())
        h += metaRow(s, rpText("Table"), tableLabel(o), s.fBase, labW);
    h += metaRow(s, rpText("Customer"), str(o, "customer_name"), s.fBase, labW);
    if (!str(o, "waiter_name").isEmpty())
        h += metaRow(s, rpText("Waiter"), str(o, "waiter_name"), s.fBase, labW);
    h += QStringLiteral("</table>") + dashed() + table;
    for (const QVariantMap& it : svc().orderItems(orderId)) {
        if (isCancelled(it))
            continue;
        // A dish takes two rows, its name across both columns and then quantity, price and amount.
        // The texts go through one arg() call, which fills all places in a single pass; in chained
        // calls a dish named "Mix %2" would have its own text replaced.
        h += QStringLiteral("<tr><td colspan='2' style='%1'>%2</td></tr>").arg(s.fs(s.fBase), esc(itemName(it)));
        h += QStringLiteral("<tr><td style='%1'>&nbsp;&nbsp;%2 x %3</td><td align='right' "
                            "style='%1white-space:nowrap;'>%4</td></tr>")
                 .arg(s.fs(s.fSmall), esc(qtyText(num(it, "qty"))), esc(money2(num(it, "unit_price"))),
                      esc(money2(lineAmount(it))));
    }
    h += QStringLiteral("</table>") + dashed() + table;
    h += totRow(rpText("Subtotal"), money2(num(o, "subtotal")), false);
    // An amount of up to 0.004 would print as 0.00, so its row is left out; 0.01 gets one. The
    // same limit decides the VAT, service charge, returned and change rows.
    if (num(o, "discount") > 0.004)
        h += totRow(QStringLiteral("Discount"), money2(num(o, "discount")), false);
    if (num(o, "vat") > 0.004)
        h += totRow(rpText("Vat/Tax"), money2(num(o, "vat")), false);
    if (num(o, "service_charge") > 0.004)
        h += totRow(rpText("Service Charge"), money2(num(o, "service_charge")), false);
    h += QStringLiteral("</table>") + dashed() + table;
    h += totRow(rpPrinted("TOTAL"), money(num(o, "grand_total")), true);
    const OrderStanding pi = payInfoOf(o);
    // A completed order shows what was paid and what is still due, even when either is zero. An
    // open one has no payment to show, so its whole total stands as due.
    if (pi.completed) {
        if (pi.returned > 0.004)
            h += totRow(rpText("Returned"), money(pi.returned), false);
        if (!str(o, "payment_method").isEmpty())
            h += totRow(rpText("Payment"), str(o, "payment_method"), false);
        h += totRow(rpText("Paid"), money(pi.paid), false);
        h += totRow(rpText("Due"), money(pi.due), false);
        if (pi.change > 0.004)
            h += totRow(rpText("Change"), money(pi.change), false);
    } else {
        h += totRow(rpText("Due"), money(pi.total), false);
    }
    h += QStringLiteral("</table>") + dashed();
    h += cdiv(s, esc(stampText(pi.label)), s.fBase + 1);
    // Only the default is translated; a footer the shop has stored prints in the shop's own words.
    h += cdiv(s, esc(shopSetting(QStringLiteral("footer_text"), rpText("Thank you!"))), s.fSmall,
              QStringLiteral("margin-top:4px;"));
    const QString website = shopSetting(QStringLiteral("website"), QString());
    if (!website.isEmpty())
        h += cdiv(s, esc(website), s.fSmall);
    return h + QStringLiteral("</body>");
}

QString invoiceA4(const QVariantMap& o, int orderId)
{
    const QString cur = currencySymbol();
    const auto money = [&cur](double x) { return cur + QLatin1Char(' ') + money2(x); };
    // The style goes into both cells through the repeated %1, so the label and the amount of a
    // bold row match.
    const auto row = [](const QString& label, const QString& value, bool bold) {
        return QStringLiteral("<tr><td align='right'%1>%2</td><td align='right' width='140'%1>%3</td></tr>")
            .arg(bold ? QStringLiteral(" style='font-weight:800;font-size:12pt;'") : QString(), esc(label), esc(value));
    };
    const OrderStanding pi = payInfoOf(o);
    QString h = QStringLiteral("<body style='font-family:Arial,Helvetica,sans-serif;font-size:10pt;color:#000;margin:0;'>");
    h += QStringLiteral("<div style='text-align:center;font-size:18pt;font-weight:900;'>%1</div>")
             .arg(esc(shopSetting(QStringLiteral("shop_name"), QStringLiteral("Restaurant"))));
    for (const char* key : {"shop_sub", "shop_address"}) {
        const QString v = shopSetting(QLatin1String(key), QString());
        if (!v.isEmpty())
            h += QStringLiteral("<div style='text-align:center;'>%1</div>").arg(esc(v));
    }
    const QString phone = shopSetting(QStringLiteral("shop_phone"), QString());
    if (!phone.isEmpty())
        h += QStringLiteral("<div style='text-align:center;'>%1: %2</div>").arg(esc(rpPrinted("Tel")), esc(phone));
    h += QStringLiteral("<div style='text-align:center;font-size:14pt;font-weight:800;margin:8px 0;border-top:2px solid "
                        "#000;border-bottom:2px solid #000;padding:4px 0;'>%1</div>")
             .arg(esc(invoiceHeading()));
    // Returns finished markup with caption and value already escaped, so the results must not go
    // through esc() again.
    const auto meta = [](const char* caption, const QString& value) {
        return QStringLiteral("<b>%1:</b> %2").arg(esc(rpText(caption)), esc(value));
    };
    // All six places are filled in one pass, so a percent sign in a customer's name does no harm.
    // The grid is fixed: Table and Waiter keep their captions here even when empty, unlike on the
    // roll.
    h += QStringLiteral("<table width='100%' cellspacing='0' cellpadding='3'><tr><td>%1</td><td align='right'>%2</td></tr>"
                        "<tr><td>%3</td><td align='right'>%4</td></tr><tr><td>%5</td><td align='right'>%6</td></tr></table>")
             .arg(meta("Invoice", str(o, "order_no")), meta("Date", str(o, "created_at")),
                  meta("Customer", str(o, "customer_name")), meta("Token", str(o, "token_no")),
                  meta("Table", tableLabel(o)), meta("Waiter", str(o, "waiter_name")));
    const QString cell = QStringLiteral("border:1px solid #999;");
    h += QStringLiteral("<table width='100%' cellspacing='0' cellpadding='5' style='border-collapse:collapse;margin-top:8px;'>"
                        "<tr style='background:#EEE;'><th align='left' style='%1'>#</th><th align='left' "
                        "style='%1'>%2</th><th style='%1'>%3</th><th align='right' style='%1'>%4</th><th "
                        "align='right' style='%1'>%5</th></tr>")
             .arg(cell, esc(rpPrinted("Item")), esc(rpText("Qty")), esc(rpText("Rate")), esc(rpText("Total")));
    // Counts printed lines, not stored ones: with the second of three dishes cancelled, the other
    // two are numbered 1 and 2.
    int n = 0;
    for (const QVariantMap& it : svc().orderItems(orderId)) {
        if (isCancelled(it))
            continue;
        ++n;
        h += QStringLiteral("<tr><td style='%1'>%2</td><td style='%1'>%3</td><td align='center' style='%1'>%4</td>"
                            "<td align='right' style='%1'>%5</td><td align='right' style='%1'>%6</td></tr>")
                 .arg(cell, QString::number(n), esc(itemName(it)), esc(qtyText(num(it, "qty"))),
                      esc(money2(num(it, "unit_price"))), esc(money2(lineAmount(it))));
    }
    h += QStringLiteral("</table><table width='100%' cellspacing='0' cellpadding='3' style='margin-top:6px;'>");
    h += row(rpText("Subtotal"), money2(num(o, "subtotal")), false);
    if (num(o, "discount") > 0.004)
        h += row(QStringLiteral("Discount"), money2(num(o, "discount")), false);
    if (num(o, "vat") > 0.004)
        h += row(rpText("Vat/Tax"), money2(num(o, "vat")), false);
    if (num(o, "service_charge") > 0.004)
        h += row(rpText("Service Charge"), money2(num(o, "service_charge")), false);
    h += row(rpText("Grand Total"), money(pi.ordered), true);
    // The payment rows follow the same split as on the roll, so a change to one layout's rows
    // usually belongs in the other as well.
    if (pi.completed) {
        if (pi.returned > 0.004)
            h += row(rpText("Returned"), money(pi.returned), false);
        if (!str(o, "payment_method").isEmpty())
            h += row(rpText("Payment Method"), str(o, "payment_method"), false);
        h += row(rpText("Paid"), money(pi.paid), false);
        h += row(rpText("Due"), money(pi.due), false);
        if (pi.change > 0.004)
            h += row(rpText("Change"), money(pi.change), false);
    } else {
        h += row(rpText("Due"), money(pi.total), false);
    }
    h += QStringLiteral("</table>");
    h += QStringLiteral("<p style='text-align:center;font-weight:800;font-size:12pt;'>%1</p>").arg(esc(stampText(pi.label)));
    h += QStringLiteral("<p style='text-align:center;'>%1</p>")
             .arg(esc(shopSetting(QStringLiteral("footer_text"), rpText("Thank you!"))));
    return h + QStringLiteral("</body>");
}

QString tokenHtml(int orderId)
{
    // The plain order is enough, without its returns, because a token shows no money. An id with
    // no order gives an empty string, which the callers take as nothing to print.
    const QVariantMap o = svc().orderById(orderId);
    if (o.isEmpty())
        return QString();
    const Paper paper = tokenPaper();
    const bool narrow = paper.widthMm < 60;
    const Sty s(narrow);
    const int labW = narrow ? 46 : 62;
    QString h = QStringLiteral("<body style='margin:0;padding:0;'>") + shopHeaderThermal(s) + dashed();
    h += cdiv(s, QStringLiteral("TOKEN"), s.fBase + 2, QStringLiteral("letter-spacing:2px;"));
    // The number is set at three times the shop name's size, to be read at a distance: 48 px on an
    // 80 mm roll and 36 px on a 58 mm one.
    h += cdiv(s, esc(str(o, "token_no")), 3 * s.fShop, QStringLiteral("font-weight:900;"));
    h += dashed() + QStringLiteral("<table width='100%' cellspacing='0' cellpadding='1'>");
    h += metaRow(s, rpText("Order"), str(o, "order_no"), s.fBase, labW);
    if (!str(o, "table_name").isEmpty())
        h += metaRow(s, rpText("Table"), tableLabel(o), s.fBase, labW);
    const QString type = str(o, "order_type");
    // The head count means something at a table only, so it needs both a dine-in order and at
    // least one person recorded.
    if (o.value(QStringLiteral("persons")).toInt() >= 1 && type == QLatin1String("DineIn"))
        h += metaRow(s, rpText("Person"), str(o, "persons"), s.fBase, labW);
    h += metaRow(s, rpText("Type"), orderTypeLabel(type), s.fBase, labW);
    if (!str(o, "waiter_name").isEmpty())
        h += metaRow(s, rpText("Waiter"), str(o, "waiter_name"), s.fBase, labW);
    h += metaRow(s, rpText("Date"), str(o, "created_at"), s.fBase, labW);
    h += QStringLiteral("</table>");
    // The dishes are listed when the setting is "1" or was not stored; another value, "true"
    // included, leaves the token with its number and order details.
    if (svc().setting(QStringLiteral("token_show_items"), QStringLiteral("1")) == QLatin1String("1")) {
        h += dashed() + QStringLiteral("<table width='100%' cellspacing='0' cellpadding='1'>");
        const QString qtyW = QString::number(narrow ? 28 : 36);
        for (const QVariantMap& it : svc().orderItems(orderId)) {
            if (isCancelled(it))
                continue;
            h += QStringLiteral("<tr><td width='%1' valign='top' style='%2'>%3 x</td><td style='%2'>%4</td></tr>")
                     .arg(qtyW, s.fs(s.fBase), esc(qtyText(num(it, "qty"))), esc(str(it, "name")));
        }
        h += QStringLiteral("</table>");
    }
    h += dashed() + cdiv(s, esc(rpText("Please keep this token")), s.fSmall) + QStringLiteral("</body>");
    return h;
}

QString invoiceHtml(int orderId)
{
    // The order is read together with its returns, which payInfoOf() needs to take them off the
    // bill. An unknown order gives an empty string, as with the token.
    const QVariantMap o = orderWithReturns(orderId);
    if (o.isEmpty())
        return QString();
    const Paper paper = invoicePaper();
    return paper.thermal ? invoiceThermal(o, orderId, paper) : invoiceA4(o, orderId);
}

void printTokenAuto(QWidget* parent, int orderId)
{
    const QString html = tokenHtml(orderId);
    if (html.isEmpty())
        return;
    // Without a stored mode a token goes straight to the printer. The HTML was laid out for
    // tokenPaper(), so that is the paper to hand on; A4 here would put a roll's layout on a sheet.
    dispatch(parent, QStringLiteral("Token"), html, tokenPaper(),
             svc().setting(QStringLiteral("token_print_mode"), QStringLiteral("direct")),
             svc().setting(QStringLiteral("token_printer"), QString()));
}

void printInvoiceAuto(QWidget* parent, int orderId)
{
    const QString html = invoiceHtml(orderId);
    if (html.isEmpty())
        return;
    // Without a stored mode an invoice is previewed first, unlike a token, which prints at once.
    dispatch(parent, QStringLiteral("Restaurant Invoice"), html, invoicePaper(),
             svc().setting(QStringLiteral("invoice_print_mode"), QStringLiteral("preview")),
             svc().setting(QStringLiteral("invoice_printer"), QString()));
}

// Opens the preview whatever the print mode says, so an invoice can still be seen and printed in a
// shop that has automatic printing off.
void previewInvoice(QWidget* parent, int orderId)
{
    const QString html = invoiceHtml(orderId);
    if (html.isEmpty())
        return;
    previewDialog(parent, QStringLiteral("POS Invoice #%1").arg(str(svc().orderById(orderId), "order_no")), html,
                  invoicePaper());
}

void previewToken(QWidget* parent, int orderId)
{
    const QString html = tokenHtml(orderId);
    if (html.isEmpty())
        return;
    previewDialog(parent, QStringLiteral("Token"), html, tokenPaper());
}

// False means that nothing was confirmed as printed, either because the user cancelled or because
// the job failed; only a failure brings up a warning, so the caller need not show one.
bool printDocument(QWidget* parent, const QString& title, QTextDocument& doc)
{
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog pd(&printer, parent);
    pd.setWindowTitle(title);
    if (Dialogs::exec(&pd) != QDialog::Accepted)
        return false;
    doc.print(&printer);
    QString why;
    if (PrintOutcome::succeeded(printer, &why))
        return true;
    Dialogs::warning(parent, title, why);
    return false;
}

bool saveDocumentPdf(QTextDocument& doc, const QString& path, QString* why, QPageLayout::Orientation orientation)
{
    // The reason may be null here, unlike in the printing helpers, so it is tested before it is
    // written.
    const auto refusePdf = [why, &path] {
        if (why)
            *why = QStringLiteral("Could not write the file:\n%1").arg(path);
        return false;
    };
    // QSaveFile writes to a temporary file and puts it in place on commit(), so an existing PDF at
    // the path survives a failed save.
    QSaveFile file(path);
    if (path.trimmed().isEmpty() || !file.open(QIODevice::WriteOnly))
        return refusePdf();
    {
        // The inner block destroys the writer before the file is examined, so nothing can still be
        // writing to it when its size is read and it is committed.
        QPdfWriter writer(&file);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageOrientation(orientation);
        doc.print(&writer);
    }
    // A writer whose painter never began leaves the file empty.
    if (file.error() != QFileDevice::NoError || file.size() <= 0 || !file.commit()) {
        // Discards what was written, leaving the path as it was before the call. The commit is
        // tried last in the test above, so an empty or faulty file does not get that far.
        file.cancelWriting();
        return refusePdf();
    }
    return true;
}

} // namespace Restaurant::Print
