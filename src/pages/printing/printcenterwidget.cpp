/*
 * Lists sales, repair jobs or purchases page by page, shows the chosen record as an HTML page and
 * prints that page. The type combo decides which queries fill the table, which permission module
 * is checked and which builder makes the HTML. Selecting a row goes through previewCurrent to a
 * builder and into the preview box; printing takes the HTML back out of that box. The free
 * functions at the top escape values and read branch settings for the builders. setupUI has to run
 * before refreshList, which uses the widgets and the timer it creates.
 */
#include "pages/printing/printcenterwidget.h"
#include "printing/printutil.h"
#include "data/settings/shopidentity.h"

#include "printing/barcode39.h"

#include "data/databasemanager.h"
#include "data/sales/salereturnedsums.h"
#include "pharmacy/pharmacydocs.h"
#include "printing/printoutcome.h"
#include "ui/languagemanager.h"
#include "ui/dialogs.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"

#include <QBuffer>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTableWidget>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The values match the order in which setupUI adds the entries of comboType. Reordering the combo
// means changing kindOf with it, or the lists and permissions no longer fit the label shown.
enum DocKind { Sales = 0, Jobs = 1, Purchases = 2 };

// Turns a combo index into a kind; whatever is neither 0 nor 1 counts as Purchases, including the
// -1 that Qt gives for a combo without a selection.
DocKind kindOf(int index)
{
    return index == 0 ? Sales : index == 1 ? Jobs : Purchases;
}

// Gives the permission module checked before a preview or a print. The names are keys and not
// labels: job sheets are checked under "repair".
QString moduleOf(DocKind kind)
{
    return kind == Sales ? QStringLiteral("sales") : kind == Jobs ? QStringLiteral("repair") : QStringLiteral("purchase");
}

// Every shop setting on a reprint is the one of the branch the document belongs to; a
// document without a branch prints the fallbacks.
QString printSetting(const QString& key, const QString& fallback, int branchId)
{
    // A record without a branch_id arrives here as 0, since toInt() on a missing value yields 0,
    // and so skips the settings lookup.
    if (branchId > 0)
        return DatabaseManager::instance().branchSetting(key, fallback, branchId);
    return fallback;
}

// Every value on these pages comes from records or settings, some of them pulled from
// other devices: all of it is escaped.
QString esc(const QVariant& v)
{
    // An invalid or null variant becomes an empty string, so a missing column prints as nothing.
    return v.toString().toHtmlEscaped();
}

// Keeps the first ten characters, which is the date part of an ISO date-time; a shorter text
// passes whole. The cut comes before the escaping, because cutting afterwards could split an HTML
// entity.
QString dateOf(const QVariant& v)
{
    return v.toString().left(10).toHtmlEscaped();
}

// A missing or non-numeric value converts to 0 and is shown as a zero amount.
QString htmlMoney(const QVariant& v)
{
    return UiStyle::money(v.toDouble()).toHtmlEscaped();
}

// Prints an em dash for an empty value, so the optional serial and warranty columns do not leave
// blank cells in the line tables.
QString orDash(const QVariant& v)
{
    const QString s = v.toString();
    return s.isEmpty() ? QString(QChar(0x2014)) : s.toHtmlEscaped();
}

// Builds the top of a sale or purchase page: logo cell on the left, name and contact lines on the
// right. The colour goes into the style attribute unescaped, so it has to be a literal from the
// calling builder and not a value from a record.
QString shopHeader(int branchId, const QString& colour)
{
    const QString logo = Barcode39::loadLogoDataUri(printSetting(QStringLiteral("shop_logo"), QString(), branchId), 96);
    QString h = QStringLiteral("<table width='100%'><tr><td width='100' valign='top'>");
    // The logo cell is written even without a logo, so the table has the same two columns either
    // way.
    if (!logo.isEmpty())
        h += QStringLiteral("<img src=\"%1\" width=\"80\" />").arg(logo);
    h += QStringLiteral("</td><td>");
    h += QStringLiteral("<h2 style='margin:0;color:%1'>%2</h2>")
             .arg(colour, esc(ShopIdentity::printedName(printSetting(QStringLiteral("shop_name"), QString(), branchId))));
    // Adds one contact line, or nothing when the setting is empty, so no bare "Phone:" label is
    // printed. The value is escaped here, which is why the calls below pass raw settings.
    const auto line = [&h](const QString& format, const QString& value) {
        if (!value.isEmpty())
            h += QStringLiteral("<div>") + format.arg(value.toHtmlEscaped()) + QStringLiteral("</div>");
    };
    line(QStringLiteral("%1"), printSetting(QStringLiteral("shop_sub"), QString(), branchId));
    line(QStringLiteral("%1"), printSetting(QStringLiteral("shop_address"), QString(), branchId));
    line(QStringLiteral("Phone: %1"), printSetting(QStringLiteral("shop_phone"), QString(), branchId));
    line(QStringLiteral("Email: %1"), printSetting(QStringLiteral("shop_email"), QString(), branchId));
    line(QStringLiteral("Tax: %1"), printSetting(QStringLiteral("shop_tax"), QString(), branchId));
    h += QStringLiteral("</td></tr></table>");
    return h;
}

} // namespace

PrintCenterWidget::PrintCenterWidget(QWidget* parent)
    : QWidget(parent)
{
    setupUI();
    UiStyle::applyPageStyle(this);
    refreshList();
}

// The child widgets, layouts and the timer belong to this widget's Qt object tree, so nothing is
// freed by hand.
PrintCenterWidget::~PrintCenterWidget() = default;

// Builds the widgets from top to bottom and connects the signals last. Filling comboType and
// choosing the page size both change a current index; with the slots already connected they would
// start refreshList while later members, such as searchTimer, were not yet created.
void PrintCenterWidget::setupUI()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(24, 20, 24, 20);
    root->setSpacing(12);

    auto* title = new QLabel(QStringLiteral("Print Center"), this);
    title->setStyleSheet(QStringLiteral("font-size:20px; font-weight:700;"));
    root->addWidget(title);

    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("card"));
    card->setStyleSheet(UiStyle::card());
    auto* bar = new QHBoxLayout(card);
    bar->setContentsMargins(14, 12, 14, 12);
    comboType = new QComboBox(card);
    comboType->setObjectName(QStringLiteral("printCenterType"));
    comboType->addItems({QStringLiteral("Sales Invoices"), QStringLiteral("Job Sheets"), QStringLiteral("Purchases")});
    comboType->setMinimumHeight(40);
    bar->addWidget(comboType, 0);
    searchEdit = new QLineEdit(card);
    searchEdit->setObjectName(QStringLiteral("printCenterSearch"));
    searchEdit->setPlaceholderText(QStringLiteral("Search..."));
    searchEdit->setMinimumHeight(40);
    bar->addWidget(searchEdit, 1);
    auto* previewButton = new QPushButton(QStringLiteral("Preview"), card);
    previewButton->setObjectName(QStringLiteral("btnSecondary"));
    previewButton->setMinimumHeight(40);
    bar->addWidget(previewButton);
    auto* printButton = new QPushButton(QStringLiteral("Print"), card);
    printButton->setObjectName(QStringLiteral("btnPrimary"));
    printButton->setMinimumHeight(40);
    bar->addWidget(printButton);
    root->addWidget(card);

    countLabel = new QLabel(this);
    countLabel->setObjectName(QStringLiteral("printCenterCount"));
    // Plain text keeps QLabel from guessing whether its content is rich text.
    countLabel->setTextFormat(Qt::PlainText);
    countLabel->setStyleSheet(QStringLiteral("color:#6c757d;"));
    root->addWidget(countLabel);

    // Created without a parent; root->addLayout further down takes ownership.
    auto* body = new QHBoxLayout;
    table = new QTableWidget(this);
    table->setObjectName(QStringLiteral("printCenterTable"));
    table->setColumnCount(4);
    table->setHorizontalHeaderLabels(
        {QStringLiteral("ID"), QStringLiteral("Date"), QStringLiteral("Party"), QStringLiteral("Amount / Status")});
    table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // One row at a time, because preview and print work on the table's current row alone.
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    table->verticalHeader()->setVisible(false);
    table->setShowGrid(false);
    table->verticalHeader()->setDefaultSectionSize(40);
    table->setMinimumWidth(360);
    body->addWidget(table, 2);
    preview = new QTextEdit(this);
    preview->setObjectName(QStringLiteral("printCenterPreview"));
    preview->setReadOnly(true);
    preview->setStyleSheet(QStringLiteral("QTextEdit { background:white; border:1px solid #dee2e6; border-radius:10px; }"));
    body->addWidget(preview, 3);
    root->addLayout(body, 1);

    // One page of the list at a time.
    auto* pager = new QHBoxLayout;
    pager->addStretch();
    pager->addWidget(new QLabel(QStringLiteral("Rows per page:"), this));
    pageSizeCombo = new QComboBox(this);
    pageSizeCombo->setObjectName(QStringLiteral("printCenterPageSize"));
    // The size is stored as item data besides the visible text; refreshList reads the number from
    // the data.
    for (int size : {10, 25, 50, 100})
        pageSizeCombo->addItem(QString::number(size), size);
    // Index 2 is the third entry, so a page starts out with 50 rows.
    pageSizeCombo->setCurrentIndex(2);
    pager->addWidget(pageSizeCombo);
    prevButton = new QPushButton(QStringLiteral("\u2039 Prev"), this);
    prevButton->setObjectName(QStringLiteral("btnSecondary"));
    pager->addWidget(prevButton);
    pageLabel = new QLabel(this);
    pageLabel->setObjectName(QStringLiteral("printCenterPage"));
    pageLabel->setTextFormat(Qt::PlainText);
    pager->addWidget(pageLabel);
    nextButton = new QPushButton(QStringLiteral("Next \u203A"), this);
    nextButton->setObjectName(QStringLiteral("btnSecondary"));
    pager->addWidget(nextButton);
    root->addLayout(pager);

    searchTimer = new QTimer(this);
    searchTimer->setObjectName(QStringLiteral("printCenterSearchTimer"));
    searchTimer->setSingleShot(true);
    searchTimer->setInterval(kSearchPauseMs);

    connect(comboType, &QComboBox::currentIndexChanged, this, &PrintCenterWidget::onTypeChanged);
    // Each change of the text restarts the single-shot timer, so the query runs once, after typing
    // has paused for kSearchPauseMs. qOverload picks start() without an argument, and the text
    // passed by the signal is dropped.
    connect(searchEdit, &QLineEdit::textChanged, searchTimer, qOverload<>(&QTimer::start));
    // A new search opens on the first page, since the former page number belongs to another
    // result.
    connect(searchTimer, &QTimer::timeout, this, [this] { goToPage(0); });
    connect(previewButton, &QPushButton::clicked, this, &PrintCenterWidget::onPreview);
    // Moving the selection previews silently; the Preview button and a double click go through
    // onPreview, which asks for a message when printing is not permitted.
    connect(table, &QTableWidget::itemSelectionChanged, this, [this] { previewCurrent(false); });
    connect(table, &QTableWidget::cellDoubleClicked, this, &PrintCenterWidget::onPreview);
    connect(printButton, &QPushButton::clicked, this, &PrintCenterWidget::onPrint);
    connect(pageSizeCombo, &QComboBox::currentIndexChanged, this, [this] { goToPage(0); });
    // The target needs no check here: goToPage stops values below 0 and refreshList those past the
    // last page.
    connect(prevButton, &QPushButton::clicked, this, [this] { goToPage(page - 1); });
    connect(nextButton, &QPushButton::clicked, this, [this] { goToPage(page + 1); });
}

// Keeps type, search and page number; refreshList lowers the page if the list has shrunk in the
// meantime.
void PrintCenterWidget::refreshData()
{
    refreshList();
}

// A page number of one list means nothing in another, so it goes back to 0 before the reload. The
// preview is cleared afterwards, since onPrint sends whatever the box holds and would otherwise
// print a page of the former type.
void PrintCenterWidget::onTypeChanged(int)
{
    page = 0;
    refreshList();
    preview->clear();
}

// Stops only negative targets; the upper end is unknown until refreshList has counted the rows.
// Prev on page 0 asks for -1 and lands on 0.
void PrintCenterWidget::goToPage(int target)
{
    page = std::max(0, target);
    refreshList();
}

// Reloads one page in a fixed order: count the matches, clamp the page to that count, fetch the
// rows at the resulting offset, then fill the table and the pager. Count and fetch have to use the
// same search text, or the page total would not fit the rows shown.
void PrintCenterWidget::refreshList()
{
    // A search typed just before is answered now, not again when its pause runs out.
    searchTimer->stop();
    table->setRowCount(0);
    const QString search = searchEdit->text().trimmed();
    const DocKind kind = kindOf(comboType->currentIndex());
    // At least 1, because pageSize is the divisor below and missing item data would convert to 0.
    const int pageSize = std::max(1, pageSizeCombo->currentData().toInt());
    DatabaseManager& db = DatabaseManager::instance();

    switch (kind) {
    case Sales:
        totalRows = db.countSales(search);
        break;
    case Jobs:
        totalRows = db.countJobs(search, QString());
        break;
    case Purchases:
        totalRows = db.countPurchases(search);
        break;
    }
    // Rounds up: 101 rows at 50 per page give (101 + 49) / 50 = 3 pages. If page was 7, the clamp
    // yields 2 and the offset becomes 100, which leaves the one last row. An empty list still
    // counts as one page, so page stays 0 and the label reads 1 of 1.
    const int pages = std::max(1, (totalRows + pageSize - 1) / pageSize);
    page = std::clamp(page, 0, pages - 1);
    const int offset = page * pageSize;

    QList<QVariantMap> rows;
    QString idKey;
    QString dateKey;
    QString partyKey;
    QString countText;
    // The three queries use different column names; the keys chosen here let one loop fill the
    // table for each kind. A new kind needs a case in both switches, and in kindOf and moduleOf.
    switch (kind) {
    case Sales:
        rows = db.getAllSales(search, pageSize, offset, QStringLiteral("id"), false);
        idKey = QStringLiteral("sale_id");
        dateKey = QStringLiteral("sale_date");
        partyKey = QStringLiteral("customer_name");
        countText = QStringLiteral("%1 invoices");
        break;
    case Jobs:
        rows = db.getAllJobs(search, QString(), pageSize, offset);
        idKey = QStringLiteral("job_id");
        dateKey = QStringLiteral("job_date");
        partyKey = QStringLiteral("customer_name");
        countText = QStringLiteral("%1 jobs");
        break;
    case Purchases:
        rows = db.getAllPurchases(search, pageSize, offset);
        idKey = QStringLiteral("purchase_id");
        dateKey = QStringLiteral("purchase_date");
        partyKey = QStringLiteral("supplier_name");
        countText = QStringLiteral("%1 purchases");
        break;
    }

    table->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const QVariantMap& row = rows.at(r);
        const QString id = row.value(idKey).toString();
        // setItem hands the item to the table, which deletes it later. The id is also kept under
        // Qt::UserRole, where previewCurrent and onPrint read it, so the visible text could be
        // formatted differently without breaking them.
        auto* idItem = new QTableWidgetItem(id);
        idItem->setData(Qt::UserRole, id);
        table->setItem(r, 0, idItem);
        table->setItem(r, 1, new QTableWidgetItem(row.value(dateKey).toString().left(10)));
        table->setItem(r, 2, new QTableWidgetItem(row.value(partyKey).toString()));
        // The fourth column holds the status for jobs and the total for sales and purchases.
        const QString amount = kind == Jobs ? row.value(QStringLiteral("status")).toString()
                                            : UiStyle::money(row.value(QStringLiteral("total")).toDouble());
        table->setItem(r, 3, new QTableWidgetItem(amount));
    }
    countLabel->setText(countText.arg(totalRows));
    // The translation is looked up before the numbers go in, as the key is the pattern with its
    // markers. page counts from 0, the label from 1.
    pageLabel->setText(LanguageManager::currentText(QStringLiteral("Page %1 of %2")).arg(page + 1).arg(pages));
    prevButton->setEnabled(page > 0);
    nextButton->setEnabled(page + 1 < pages);
}

void PrintCenterWidget::onPreview()
{
    previewCurrent(true);
}

// Shows the selected row's document, or empties the preview when no row is selected, the
// permission is lacking or the builder returns nothing. With tellWhenRefused the check is
// requireModuleAction, meant for a deliberate request; otherwise canDo just answers, so moving
// through the rows raises no message.
void PrintCenterWidget::previewCurrent(bool tellWhenRefused)
{
    const int row = table->currentRow();
    QTableWidgetItem* idItem = row >= 0 ? table->item(row, 0) : nullptr;
    if (!idItem) {
        preview->clear();
        return;
    }
    // Seeing a document is as good as having it printed.
    const DocKind kind = kindOf(comboType->currentIndex());
    const QString module = moduleOf(kind);
    const bool allowed = tellWhenRefused ? requireModuleAction(this, module, QStringLiteral("print"))
                                         : canDo(module, QStringLiteral("print"));
    if (!allowed) {
        preview->clear();
        return;
    }
    const QString id = idItem->data(Qt::UserRole).toString();
    const QString html = kind == Sales ? buildInvoiceHtml(id) : kind == Jobs ? buildJobHtml(id) : buildPurchaseHtml(id);
    if (html.isEmpty())
        preview->clear();
    else
        preview->setHtml(html);
}

// Prints what the preview box holds, not a freshly built page. The permission is checked here as
// well, since a filled preview skips previewCurrent and the check in it.
void PrintCenterWidget::onPrint()
{
    if (!requireModuleAction(this, moduleOf(kindOf(comboType->currentIndex())), QStringLiteral("print")))
        return;
    // With an empty box, Print first tries to build the preview from the selected row; the silent
    // variant will do because the permission was just confirmed. If the box is still blank, no row
    // was selected or the record gave no page, and the user is told.
    if (preview->toPlainText().trimmed().isEmpty()) {
        previewCurrent(false);
        if (preview->toPlainText().trimmed().isEmpty()) {
            Dialogs::warning(this, QStringLiteral("Print"), QStringLiteral("Select a document first."));
            return;
        }
    }
    QPrinter printer(QPrinter::HighResolution);
    // The document's own name ("Invoice D-INV-00012") for the file the dialog may offer.
    {
        const int row = table->currentRow();
        QTableWidgetItem* idItem = row >= 0 ? table->item(row, 0) : nullptr;
        const DocKind kind = kindOf(comboType->currentIndex());
        const QString what = kind == Sales ? QStringLiteral("Invoice") : kind == Jobs ? QStringLiteral("Job")
                                                                                       : QStringLiteral("Purchase");
        // Without a current row the name is the bare word, such as "Invoice". It is set before the
        // dialog is created, so the dialog starts from a named printer.
        PrintUtil::nameDocument(printer, idItem ? what + QLatin1Char(' ') + idItem->data(Qt::UserRole).toString() : what);
    }
    QPrintDialog dialog(&printer, this);
    if (Dialogs::exec(&dialog) != QDialog::Accepted)
        return;
    // A separate document is used, so laying it out for the printer leaves the one on screen
    // untouched.
    QTextDocument doc;
    doc.setHtml(preview->toHtml());
    doc.print(&printer);
    QString why;
    // Asked only after print() has returned, as an accepted dialog says nothing about whether the
    // output was produced.
    if (PrintOutcome::succeeded(printer, &why))
        Dialogs::information(this, QStringLiteral("Print"), QStringLiteral("Sent to printer."));
    else
        Dialogs::warning(this, QStringLiteral("Print"), QStringLiteral("Printing failed.\n") + why);
}

// Builds a sale page as one HTML string, or returns an empty string for an unknown id, which
// previewCurrent turns into a cleared box. Where several values go in, one arg() call takes them
// together and fills the markers in a single pass, so a "%2" inside an item name is not taken for
// a marker.
QString PrintCenterWidget::buildInvoiceHtml(const QString& saleId)
{
    DatabaseManager& db = DatabaseManager::instance();
    const QVariantMap s = db.getSale(saleId);
    if (s.isEmpty())
        return QString();
    const QList<QVariantMap> lines = db.getSaleLines(saleId);
    const int branchId = s.value(QStringLiteral("branch_id")).toInt();
    // A pharmacy business prints the pharmacy invoice in the shop's invoice layout.
    if (Pharmacy::Docs::pharmacyOnly(db.database())) {
        const QString pharmacyHtml =
            Pharmacy::Docs::saleInvoice(db.database(), saleId, Pharmacy::Docs::invoiceTypeSetting(db.database()));
        // An empty pharmacy page does not end the method; the general layout below is used
        // instead.
        if (!pharmacyHtml.isEmpty())
            return pharmacyHtml;
    }

    QString heading = printSetting(QStringLiteral("invoice_heading"), QStringLiteral("INVOICE"), branchId);
    // Reached when the branch's heading setting comes back empty; a sale without a branch already
    // got "INVOICE" from printSetting.
    if (heading.isEmpty())
        heading = QStringLiteral("SALES INVOICE");

    QString h;
    // A size estimate that spares reallocations; a longer page still grows as needed.
    h.reserve(4000 + int(lines.size()) * 400);
    h += QStringLiteral("<div style='font-family:Segoe UI,Arial; font-size:12px'>");
    h += shopHeader(branchId, QStringLiteral("#007bff"));
    h += QStringLiteral("<p style='margin:4px 0 16px 0;color:#666'>%1</p>").arg(heading.toHtmlEscaped());
    // The requested id stands in when the record has no sale_id column.
    h += QStringLiteral("<table width='100%'><tr><td><b>Invoice:</b> %1<br/><b>Date:</b> %2</td>"
                        "<td align='right'><b>Customer:</b> %3<br/>%4</td></tr></table><hr/>")
             .arg(esc(s.value(QStringLiteral("sale_id"), saleId)), dateOf(s.value(QStringLiteral("sale_date"))),
                  esc(s.value(QStringLiteral("customer_name"))), esc(s.value(QStringLiteral("customer_phone"))));
    h += QStringLiteral("<table width='100%' cellpadding='6' cellspacing='0' style='border-collapse:collapse'>"
                        "<tr style='background:#f1f3f5'><th align='left'>Item</th><th>Qty</th><th>Price</th>"
                        "<th>Serial</th><th>Warranty</th><th align='right'>Total</th></tr>");
    for (const QVariantMap& l : lines) {
        h += QStringLiteral("<tr style='border-bottom:1px solid #eee'><td align='left'>%1</td><td align='center'>%2</td>"
                            "<td align='center'>%3</td><td align='center'>%4</td><td align='center'>%5</td>"
                            "<td align='right'>%6</td></tr>")
                 .arg(esc(l.value(QStringLiteral("item_name"))),
                      UiStyle::qty(l.value(QStringLiteral("qty")).toDouble()).toHtmlEscaped(),
                      htmlMoney(l.value(QStringLiteral("unit_price"))), orDash(l.value(QStringLiteral("serial_no"))),
                      orDash(l.value(QStringLiteral("warranty_label"))), htmlMoney(l.value(QStringLiteral("line_total"))));
    }
    h += QStringLiteral("</table><br/>");
    // The sale as stored: Subtotal - Discount + Tax is the Total it was invoiced at; what its
    // returns took off (their share of the tax with them) and what was paid leave the Due.
    const SaleReturnedSums::Sums back = SaleReturnedSums::of(db.database(), saleId, branchId);
    const double total = s.value(QStringLiteral("total")).toDouble();
    const double paid = s.value(QStringLiteral("paid")).toDouble();
    // Example: stored total 495 and tax 45, returned 495 with tax 45, paid 200, no due_discount.
    // The page shows tax 45 + 45 = 90, Total 495 + 495 = 990, Returned 495, Paid 200 and Due 495 -
    // 200 = 295. The returned sum is not subtracted for the Due, because the stored total already
    // lacks it. The bound of 0 keeps an overpaid sale from showing a negative Due.
    const double due = std::max(0.0, total - paid - s.value(QStringLiteral("due_discount")).toDouble());
    QString figures = QStringLiteral("Subtotal: %1<br/>Discount: %2<br/>")
                          .arg(htmlMoney(s.value(QStringLiteral("subtotal"))),
                               htmlMoney(s.value(QStringLiteral("discount"))));
    const double tax = s.value(QStringLiteral("tax")).toDouble() + back.tax;
    // Amounts up to 0.009 count as zero, so floating-point remainders do not bring up a tax,
    // Returned or Due line.
    if (tax > 0.009)
        figures += QStringLiteral("VAT/Tax: %1<br/>").arg(htmlMoney(tax));
    figures += QStringLiteral("<b style='font-size:14px'>Total: %1</b><br/>").arg(htmlMoney(total + back.total));
    if (back.total > 0.009)
        figures += QStringLiteral("Returned: %1<br/>").arg(htmlMoney(back.total));
    figures += QStringLiteral("Paid: %1 (%2)").arg(htmlMoney(paid), esc(s.value(QStringLiteral("payment_method"))));
    if (due > 0.009)
        figures += QStringLiteral("<br/><b>Due: %1</b>").arg(htmlMoney(due));
    h += QStringLiteral("<table width='100%'><tr><td></td><td align='right'>%1</td></tr></table>").arg(figures);
    h += QStringLiteral("<p style='margin-top:24px;color:#999;font-size:11px'>Thank you for your business.<br/>%1</p>")
             .arg(printSetting(QStringLiteral("website"), QString(), branchId).toHtmlEscaped());
    h += QStringLiteral("</div>");
    return h;
}

// Unlike the two other builders this one has no early return, no item lines and no pharmacy
// variant, and it prints the shop name without the logo and contact block.
QString PrintCenterWidget::buildJobHtml(const QString& jobId)
{
    // A job that no longer resolves prints the empty layout.
    const QVariantMap j = DatabaseManager::instance().getJob(jobId);
    // An empty record gives branch 0, so the shop name is then worked out from the empty fallback.
    const int branchId = j.value(QStringLiteral("branch_id")).toInt();
    // Looks up a column and escapes it in one go, so the text fields below cannot skip the
    // escaping. A missing column gives an empty string. The lambda refers to j, which has to
    // outlive it.
    const auto v = [&j](const char* key) { return esc(j.value(QLatin1String(key))); };

    QString h;
    h.reserve(3000);
    h += QStringLiteral("<div style='font-family:Segoe UI,Arial;font-size:12px'>");
    h += QStringLiteral("<h2 style='margin:0;color:#007bff'>%1</h2>")
             .arg(ShopIdentity::printedName(printSetting(QStringLiteral("shop_name"), QString(), branchId))
                      .toHtmlEscaped());
    h += QStringLiteral("<p>Job Sheet / Repair Ticket</p><table width='100%' cellpadding='4'>");
    h += QStringLiteral("<tr><td><b>Job ID:</b> %1</td><td><b>Date:</b> %2</td><td><b>Status:</b> %3</td></tr>")
             .arg(v("job_id"), dateOf(j.value(QStringLiteral("job_date"))), v("status"));
    h += QStringLiteral("<tr><td><b>Customer:</b> %1</td><td colspan='2'><b>Phone:</b> %2</td></tr>")
             .arg(v("customer_name"), v("customer_phone"));
    h += QStringLiteral("<tr><td><b>Device:</b> %1 %2</td><td colspan='2'><b>Serial:</b> %3</td></tr>")
             .arg(v("device_brand"), v("device_model"), v("serial_number"));
    // Free text goes into its own short pattern and is then appended; arg() is not called on h
    // itself, so percent signs in the text stay as typed.
    h += QStringLiteral("<tr><td colspan='3'><b>Problem:</b> %1</td></tr>").arg(v("problem"));
    h += QStringLiteral("<tr><td colspan='3'><b>Diagnosis:</b> %1</td></tr>").arg(v("diagnosis"));
    h += QStringLiteral("<tr><td><b>Technician:</b> %1</td><td><b>Est. Cost:</b> %2</td><td><b>Advance:</b> %3</td></tr>")
             .arg(v("technician_name"), htmlMoney(j.value(QStringLiteral("estimated_cost"))),
                  htmlMoney(j.value(QStringLiteral("advance"))));
    h += QStringLiteral("</table><p style='margin-top:40px'>Customer signature: _______________ &nbsp;&nbsp; "
                        "Tech: _______________</p></div>");
    return h;
}

// Follows the same path as buildInvoiceHtml: record, lines, the pharmacy page if there is one,
// then the general layout. An unknown id yields an empty string and so a cleared preview.
QString PrintCenterWidget::buildPurchaseHtml(const QString& purchaseId)
{
    DatabaseManager& db = DatabaseManager::instance();
    const QVariantMap p = db.getPurchase(purchaseId);
    if (p.isEmpty())
        return QString();
    const QList<QVariantMap> lines = db.getPurchaseLines(purchaseId);
    const int branchId = p.value(QStringLiteral("branch_id")).toInt();
    // A pharmacy business prints the pharmacy purchase invoice in the shop's invoice layout.
    if (Pharmacy::Docs::pharmacyOnly(db.database())) {
        const QString pharmacyHtml = Pharmacy::Docs::purchaseInvoice(
            db.database(), purchaseId, Pharmacy::Docs::invoiceTypeSetting(db.database()));
        if (!pharmacyHtml.isEmpty())
            return pharmacyHtml;
    }

    QString h;
    h.reserve(4000 + int(lines.size()) * 400);
    h += QStringLiteral("<div style='font-family:Segoe UI,Arial;font-size:12px'>");
    h += shopHeader(branchId, QStringLiteral("#6f42c1"));
    h += QStringLiteral("<p style='margin:4px 0 16px 0;color:#666'>Purchase Invoice</p>");
    h += QStringLiteral("<p><b>%1</b> &nbsp; Date: %2 &nbsp; Supplier Invoice: %3</p>")
             .arg(esc(p.value(QStringLiteral("purchase_id"), purchaseId)), dateOf(p.value(QStringLiteral("purchase_date"))),
                  esc(p.value(QStringLiteral("invoice_no"))));
    h += QStringLiteral("<p>Supplier: <b>%1</b> %2</p>")
             .arg(esc(p.value(QStringLiteral("supplier_name"))), esc(p.value(QStringLiteral("supplier_phone"))));
    h += QStringLiteral("<table width='100%' cellpadding='6' style='border-collapse:collapse'>"
                        "<tr style='background:#f1f3f5'><th align='left'>Item</th><th>Qty</th><th>Cost</th>"
                        "<th>Serial</th><th align='right'>Total</th></tr>");
    // Cost and line total are printed as stored; nothing is recalculated from the quantity.
    for (const QVariantMap& l : lines) {
        h += QStringLiteral("<tr style='border-bottom:1px solid #eee'><td align='left'>%1</td><td align='center'>%2</td>"
                            "<td align='center'>%3</td><td align='left'>%4</td><td align='right'>%5</td></tr>")
                 .arg(esc(l.value(QStringLiteral("item_name"))),
                      UiStyle::qty(l.value(QStringLiteral("qty")).toDouble()).toHtmlEscaped(),
                      htmlMoney(l.value(QStringLiteral("unit_cost"))), orDash(l.value(QStringLiteral("serial_no"))),
                      htmlMoney(l.value(QStringLiteral("line_total"))));
    }
    h += QStringLiteral("</table>");
    // Total and Paid come straight from the record. No returns are added back and no Due is worked
    // out, unlike on a sale.
    h += QStringLiteral("<p align='right'><b>Total: %1</b> &nbsp; Paid: %2</p>")
             .arg(htmlMoney(p.value(QStringLiteral("total"))), htmlMoney(p.value(QStringLiteral("paid"))));
    // Without a website setting the paragraph is still written, with no text in it.
    h += QStringLiteral("<p align='right' style='color:#666'>%1</p>")
             .arg(printSetting(QStringLiteral("website"), QString(), branchId).toHtmlEscaped());
    h += QStringLiteral("</div>");
    return h;
}
