// The job invoice (thermal roll or one A4 page) and the job label: each opens a preview
// with a print button; the print goes through the system print dialog and its outcome is
// reported.

#include "pages/repairs/jobsheetwidget.h"
#include "data/settings/shopidentity.h"

#include "data/databasemanager.h"
#include "printing/jobprint.h"
#include "printing/printoutcome.h"
#include "printing/printutil.h"
#include "ui/dialogs.h"
#include "ui/permissionguard.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

// Resolution of the on-screen roll invoice. It turns millimetres into preview pixels and later
// turns the measured height back into millimetres, so both conversions must use the same value.
constexpr double kJobPreviewDpi = 203.0;
constexpr double kMmPerInch = 25.4;
// Taken off the roll width for the preview: 80 mm leaves 72 mm to draw on, and 58 mm leaves 50 mm.
constexpr double kRollMarginsMm = 8.0;
// Lower limit for the page height of a roll print: an invoice measured at 45 mm is still sent as a
// 60 mm page.
constexpr double kShortestRollMm = 60.0;
constexpr int kLabelPreviewWidth = 520;

// Passes 0 as the branch argument, the same value jobLoadShop gives to shopForBranch, so the
// settings and the shop details are asked for the same branch.
QString jobGetSetting(const QString& key, const QString& fallback)
{
    return DatabaseManager::instance().branchSetting(key, fallback, 0);
}

JobPrint::Shop jobLoadShop()
{
    // The shop record is fetched whole, then its name and sub-title are replaced from the
    // settings. The replacements have to come second or the fetched values would win.
    JobPrint::Shop shop = JobPrint::shopForBranch(0);
    shop.name = ShopIdentity::printedName(jobGetSetting(QStringLiteral("shop_name"), QString()));
    shop.sub = jobGetSetting(QStringLiteral("shop_sub"), QStringLiteral("Mobile & Computer Service Center"));
    return shop;
}

// Job and shop data read once and used for both the preview and the print. Editing the job while
// the preview is open does not change what comes out on paper.
struct PrintableJob
{
    JobPrint::Info info;
    JobPrint::Shop shop;
};

// The job as it is printed now, or nothing when it is not visible here.
std::shared_ptr<PrintableJob> loadPrintableJob(const QString& jobId)
{
    // An empty map means the job could not be had. The null result makes both print methods return
    // before any preview is built.
    const QVariantMap job = DatabaseManager::instance().getJob(jobId);
    if (job.isEmpty())
        return nullptr;
    auto printable = std::make_shared<PrintableJob>();
    printable->shop = jobLoadShop();
    printable->info =
        JobPrint::makeInfo(job, JobPrint::partsFromJson(job.value(QStringLiteral("parts_json")).toString()));
    return printable;
}

struct JobPreviewButtons
{
    QPushButton* print = nullptr;
};

// Close is connected here. Print is handed back unconnected, because what it starts depends on the
// paper type the caller has chosen.
JobPreviewButtons addJobPreviewButtons(QDialog* dialog, QVBoxLayout* root, const QString& printCaption)
{
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* print = new QPushButton(printCaption, dialog);
    print->setObjectName(QStringLiteral("btnPrimary"));
    print->setMinimumWidth(140);
    print->setCursor(Qt::PointingHandCursor);
    auto* close = new QPushButton(QStringLiteral("Close"), dialog);
    close->setObjectName(QStringLiteral("btnSecondary"));
    close->setMinimumWidth(90);
    close->setCursor(Qt::PointingHandCursor);
    row->addWidget(print);
    row->addWidget(close);
    root->addLayout(row);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    return {print};
}

// Speaks up on failure and stays silent on success. When painting never began, the text is
// composed here and the outcome is not asked for, since || stops at the first true part. Otherwise
// PrintOutcome::succeeded supplies the reason through why. An empty printer name is shown as
// "(PDF)".
void reportJobPrint(QWidget* parent, const QString& title, const QPrinter& printer, bool painted)
{
    QString why;
    if (!painted)
        why = QStringLiteral("The printer \"%1\" could not be started; nothing was printed.")
                  .arg(printer.printerName().isEmpty() ? QStringLiteral("(PDF)") : printer.printerName());
    if (!painted || !PrintOutcome::succeeded(printer, &why))
        Dialogs::warning(parent, title, why);
}

// Prints the roll invoice on one page as long as its content. heightMm is the height measured for
// the preview, so the page length follows the number of lines on the invoice.
void printJobRoll(QWidget* parent, const PrintableJob& job, double rollMm, double heightMm)
{
    const double pageHeight = std::max(kShortestRollMm, heightMm);
    const double side = PrintUtil::thermalSideMarginMm(rollMm);
    QPrinter printer(QPrinter::HighResolution);
    printer.setFullPage(false);
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setPageSize(
        QPageSize(QSizeF(rollMm, pageHeight), QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch));
    printer.setPageMargins(QMarginsF(side, 0, side, 0), QPageLayout::Millimeter);
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("Print Thermal Job Invoice (%1mm)").arg(QString::number(rollMm)));
    if (Dialogs::exec(&dialog) != QDialog::Accepted)
        return;
    // The paper was set before the dialog, but the user may have picked another printer there, so
    // it is applied again. This has to happen before QPainter opens the print job.
    PrintUtil::applyRollPaper(printer, rollMm, pageHeight, side, 0);
    QPainter painter(&printer);
    const bool painted = painter.isActive();
    if (painted) {
        JobPrint::paintThermal(painter, printer.pageRect(QPrinter::DevicePixel).width(), printer.logicalDpiX(),
                               job.info, job.shop, true);
        // Ending the painter closes the print job, so this comes before the outcome is read.
        painter.end();
    }
    reportJobPrint(parent, QStringLiteral("Print Invoice"), printer, painted);
}

// The 10 mm margins must agree with the 190 by 277 mm area used for the A4 preview in
// printJobInvoiceHtml; otherwise the text would be fitted differently on screen and on paper.
void printJobA4(QWidget* parent, const PrintableJob& job)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setFullPage(false);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("Print Job Invoice"));
    if (Dialogs::exec(&dialog) != QDialog::Accepted)
        return;
    // The one-page fit is laid out against the chosen printer's page; no file is written
    // to find it.
    QString why;
    if (!JobPrint::printA4(printer, job.info, job.shop, &why))
        Dialogs::warning(parent, QStringLiteral("Print Invoice"), why);
}

void printJobLabel(QWidget* parent, const PrintableJob& job, const QString& sizeKey, const QString& jobId)
{
    const QSizeF labelMm = JobPrint::LabelSize::mm(sizeKey);
    const double margin = JobPrint::LabelSize::marginMm();
    const QString sizeText = JobPrint::LabelSize::title(sizeKey);
    QPrinter printer(QPrinter::HighResolution);
    printer.setFullPage(false);
    printer.setPageSize(QPageSize(labelMm, QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch));
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setPageMargins(QMarginsF(margin, margin, margin, margin), QPageLayout::Millimeter);
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("Print Job Label %1 — %2").arg(sizeText, jobId));
    if (Dialogs::exec(&dialog) != QDialog::Accepted)
        return;
    // A paper size the printer does not take leads to a warning, not to an abort: the label is
    // still painted on the page the printer has.
    if (!PrintUtil::applyCustomPaper(printer, labelMm.width(), labelMm.height(), -1)) {
        Dialogs::warning(parent, QStringLiteral("Label size not supported"),
                         PrintUtil::paperMismatchText(printer, labelMm.width(), labelMm.height()));
    }
    // Compares the shape of the real page with that of the label and turns the page when they
    // differ. A label of 50 by 30 mm on a page reported as 30 by 50 mm is wide against tall, so
    // the orientation is flipped. It is done before painting starts, while the layout can still
    // change.
    const QSizeF pageMm = printer.pageRect(QPrinter::Millimeter).size();
    const bool pageLandscape = pageMm.width() > pageMm.height();
    const bool labelLandscape = labelMm.width() > labelMm.height();
    if (pageLandscape != labelLandscape)
        printer.setPageOrientation(printer.pageLayout().orientation() == QPageLayout::Portrait ? QPageLayout::Landscape
                                                                                             : QPageLayout::Portrait);
    QPainter painter(&printer);
    const bool painted = painter.isActive();
    if (painted) {
        const QRectF page = printer.pageRect(QPrinter::DevicePixel);
        // The rectangle starts at 0,0 and not at the page's own offset: without full-page mode the
        // painter's origin is already inside the margins, and adding the offset would shift the
        // label twice.
        JobPrint::paintJobLabel(painter, QRectF(0, 0, page.width(), page.height()), printer.logicalDpiX(), job.info,
                                job.shop, sizeKey);
        painter.end();
    }
    reportJobPrint(parent, QStringLiteral("Print Label"), printer, painted);
}

} // namespace

void JobSheetWidget::onPrintJobInvoice()
{
    if (!currentDetailId.isEmpty())
        printJobInvoiceHtml(currentDetailId);
}

void JobSheetWidget::onPrintProductLabel()
{
    if (!currentDetailId.isEmpty())
        printJobProductLabel(currentDetailId);
}

// Shows the invoice as it will be printed and prints from there. "thermal80" and "thermal58" lead
// to the roll path; any other setting value falls through to A4. The 80.0 that rollMm then holds
// is not used.
void JobSheetWidget::printJobInvoiceHtml(const QString& jobId)
{
    if (!requireModuleAction(this, QStringLiteral("repair"), QStringLiteral("print")))
        return;
    const std::shared_ptr<PrintableJob> job = loadPrintableJob(jobId);
    if (!job)
        return;
    const QString type = jobGetSetting(QStringLiteral("invoice_type"), QStringLiteral("a4"));
    const bool roll = type == QLatin1String("thermal80") || type == QLatin1String("thermal58");
    const double rollMm = type == QLatin1String("thermal58") ? 58.0 : 80.0;

    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Job Invoice — %1").arg(jobId));
    auto* root = new QVBoxLayout(&dialog);
    root->setContentsMargins(12, 12, 12, 12);
    root->setSpacing(10);
    if (roll) {
        // For an 80 mm roll this is 203 * 72 / 25.4, about 575 pixels; for 58 mm it is about 400.
        const double widthPx = kJobPreviewDpi * (rollMm - kRollMarginsMm) / kMmPerInch;
        const int dotsPerMetre = int(kJobPreviewDpi / 0.0254);
        // The height is not known until the invoice has been laid out, so a first pass with
        // painting off measures it on a one-pixel image. That image has the same resolution as the
        // final one, so text takes the same space in both passes.
        QImage probe(1, 1, QImage::Format_RGB32);
        probe.setDotsPerMeterX(dotsPerMetre);
        probe.setDotsPerMeterY(dotsPerMetre);
        double heightPx = 0;
        {
            QPainter measure(&probe);
            heightPx = JobPrint::paintThermal(measure, widthPx, kJobPreviewDpi, job->info, job->shop, false);
        }
        // At least one pixel each way, because an image with a zero side is null and cannot be
        // painted on.
        QImage image(std::max(1, int(widthPx)), std::max(1, int(heightPx)), QImage::Format_RGB32);
        image.setDotsPerMeterX(dotsPerMetre);
        image.setDotsPerMeterY(dotsPerMetre);
        image.fill(Qt::white);
        {
            // The inner block destroys the painter before the image is turned into a pixmap.
            QPainter paint(&image);
            JobPrint::paintThermal(paint, widthPx, kJobPreviewDpi, job->info, job->shop, true);
        }
        auto* preview = new QLabel(&dialog);
        preview->setObjectName(QStringLiteral("invoicePreview"));
        preview->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
        preview->setStyleSheet(QStringLiteral("QLabel{background:#ffffff;}"));
        preview->setPixmap(QPixmap::fromImage(image));
        auto* scroll = new QScrollArea(&dialog);
        scroll->setAlignment(Qt::AlignHCenter);
        scroll->setWidget(preview);
        root->addWidget(scroll, 1);
        dialog.resize(int(widthPx) + 70, 720);
        // Back from pixels to paper: 1624 pixels at 203 dpi are 8 inches, or 203.2 mm.
        const double heightMm = heightPx / kJobPreviewDpi * kMmPerInch;
        const JobPreviewButtons buttons = addJobPreviewButtons(&dialog, root, QStringLiteral("🖨  Print Invoice"));
        QDialog* owner = &dialog;
        // The job is captured as a shared pointer, so the data stays alive as long as the button
        // can be clicked, and printing again uses the same data.
        connect(buttons.print, &QPushButton::clicked, &dialog,
                [owner, job, rollMm, heightMm] { printJobRoll(owner, *job, rollMm, heightMm); });
    } else {
        auto* view = new QTextBrowser(&dialog);
        view->setObjectName(QStringLiteral("invoicePreview"));
        view->setOpenExternalLinks(false);
        // Clicking a link inside the invoice neither opens a browser nor replaces the preview with
        // another page.
        view->setOpenLinks(false);
        view->setHtml(JobPrint::a4HtmlOnePage(job->info, job->shop, QSizeF(210 - 20, 297 - 20)));
        root->addWidget(view, 1);
        dialog.resize(820, 940);
        const JobPreviewButtons buttons = addJobPreviewButtons(&dialog, root, QStringLiteral("🖨  Print Invoice"));
        QDialog* owner = &dialog;
        connect(buttons.print, &QPushButton::clicked, &dialog, [owner, job] { printJobA4(owner, *job); });
    }
    Dialogs::exec(&dialog);
}

void JobSheetWidget::printJobProductLabel(const QString& jobId)
{
    if (!requireModuleAction(this, QStringLiteral("repair"), QStringLiteral("print")))
        return;
    const std::shared_ptr<PrintableJob> job = loadPrintableJob(jobId);
    if (!job)
        return;
    // The setting is normalized once, and this key then drives the preview, the title and the
    // print, so they agree on one size.
    const QString sizeKey =
        JobPrint::LabelSize::normalize(jobGetSetting(QStringLiteral("job_label_size"), QStringLiteral("small")));
    const QSizeF labelMm = JobPrint::LabelSize::mm(sizeKey);
    const double margin = JobPrint::LabelSize::marginMm();
    const QSizeF printableMm(labelMm.width() - 2 * margin, labelMm.height() - 2 * margin);
    const QString sizeText = JobPrint::LabelSize::title(sizeKey);

    const QImage image = JobPrint::jobLabelPreview(job->info, job->shop, sizeKey);

    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Job Label %1 — %2").arg(sizeText, jobId));
    auto* root = new QVBoxLayout(&dialog);
    root->setContentsMargins(12, 12, 12, 12);
    root->setSpacing(10);
    auto* preview = new QLabel(&dialog);
    preview->setObjectName(QStringLiteral("labelPreview"));
    preview->setAlignment(Qt::AlignCenter);
    preview->setStyleSheet(QStringLiteral("border:1px solid #94a3b8; background:white;"));
    preview->setPixmap(QPixmap::fromImage(image).scaledToWidth(kLabelPreviewWidth, Qt::SmoothTransformation));
    // The label as painted, before scaling, so a test can read its size.
    preview->setProperty("labelImageSize", image.size());
    auto* scroll = new QScrollArea(&dialog);
    scroll->setAlignment(Qt::AlignCenter);
    scroll->setWidget(preview);
    root->addWidget(scroll, 1);
    auto* hint = new QLabel(QStringLiteral("Label size: %1  (change in Settings → Label Printing)").arg(sizeText), &dialog);
    hint->setAlignment(Qt::AlignCenter);
    hint->setStyleSheet(QStringLiteral("color:#64748b; font-size:11px;"));
    root->addWidget(hint);
    const JobPreviewButtons buttons = addJobPreviewButtons(&dialog, root, QStringLiteral("🏷  Print Label"));
    // Dialog height follows the label's shape. A printable area of 40 by 20 mm gives 20 * 520 / 40
    // = 260, plus 150 for the hint, buttons and margins: 410. A very flat label is held at 300.
    dialog.resize(620, std::max(300, int(printableMm.height() * kLabelPreviewWidth / printableMm.width()) + 150));
    QDialog* owner = &dialog;
    // The size key is copied into the handler, so changing the setting while the preview is open
    // does not alter the label that is printed.
    connect(buttons.print, &QPushButton::clicked, &dialog,
            [owner, job, sizeKey, jobId] { printJobLabel(owner, *job, sizeKey, jobId); });
    Dialogs::exec(&dialog);
}
