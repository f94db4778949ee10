// The layout half of the label page: the label formats, the roll calibration store, the
// A4 grid and label total, the drawing of one label, and putting labels on paper (print
// preview, direct printing and the test PDF).
#include "pages/printing/labelprintwidget.h"
#include "ui/languagemanager.h"

#include "printing/barcode128.h"
#include "printing/printoutcome.h"
#include "printing/printutil.h"
#include "ui/dialogs.h"
#include "ui/permissionguard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QDesktopServices>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QSettings>
#include <QSpinBox>
#include <QTableWidget>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

// The sheet size feeds only the automatic grid count. On paper, positions are worked out from the
// margins, label size and gaps alone.
constexpr double kLabelSheetWidthMm = 210.0;
constexpr double kLabelSheetHeightMm = 297.0;
constexpr double kLabelPaperToleranceMm = 1.5;

// One entry of the format box. The sheet formats are laid out so that their stated count
// fits the sheet: the 30-up sheet needs its rows without a gap and with 8.5 mm above and
// below to hold ten rows of 28 mm.
struct LabelFormat
{
    // All six values are millimetres and go straight into the spin boxes of the same meaning,
    // where the user can still change them.
    double width;
    double height;
    double gapAcross;
    double gapDown;
    double marginTop;
    double marginLeft;
};

// The order must follow the format box, because applyLabelFormat uses the box's index as the index
// here; the roll has to stay at kRollFormat. For the first entry the automatic grid gives (210 -
// 16 + 2) / 47.5 = 4.1, so 4 columns, and (297 - 16 + 2) / 27.5 = 10.3, so 10 rows.
constexpr LabelFormat kLabelFormats[] = {
    {45.5, 25.5, 2, 2, 8, 8},  // 40 per sheet: 4 x 10
    {50, 28, 2, 0, 8.5, 8},    // 30 per sheet: 3 x 10
    {55, 32, 2, 2, 8, 8},      // 24 per sheet: 3 x 8
    {38, 25, 0, 2, 0, 0},      // thermal roll, before its stored calibration
};

const QString kLabelRollSettingsGroup = QStringLiteral("labelprint/roll");

// Labels that fit across a length: the margin stands for both sides, the last label needs
// no gap after it. The tiny allowance keeps an exact fit from being lost to rounding.
int labelsAcross(double lengthMm, double marginMm, double labelMm, double gapMm)
{
    const double step = labelMm + gapMm;
    // A label and gap that are both zero would otherwise divide by zero below.
    if (step <= 0)
        return 1;
    // n labels take n * label + (n - 1) * gap, so adding one gap to the usable length lets a plain
    // division count them. Ten 28 mm rows give (297 - 17 + 0) / 28 = 10 exactly, which a rounding
    // error just below 10 would floor to 9. A label larger than the sheet still counts as 1.
    return std::max(1, int(std::floor((lengthMm - 2 * marginMm + gapMm) / step + 1e-9)));
}

} // namespace

// ---- Formats and the roll calibration

bool LabelPrintWidget::isRoll() const
{
    return printModeCombo->currentIndex() == kRollFormat;
}

// Extra page length for a roll whose feed from label to label includes the gap: a 25 mm label with
// a 2 mm gap needs a 27 mm page. With the box unticked, or on a sheet, it adds nothing.
double LabelPrintWidget::rollPitchGapMm() const
{
    return isRoll() && pitchIncludesGapCheck->isChecked() ? verticalGapSpin->value() : 0.0;
}

void LabelPrintWidget::applyLabelFormat(int index)
{
    // Each setValue can emit valueChanged, so the flag marks these changes as made by code. Saving
    // them as calibration at this point would overwrite the stored roll values with the table's
    // before loadRollSettings has read them.
    rollSettingsLock = true;
    // A combo box without a selection reports -1, which the clamp turns into the first format.
    const LabelFormat& f = kLabelFormats[std::clamp(index, 0, kRollFormat)];
    labelWidthSpin->setValue(f.width);
    labelHeightSpin->setValue(f.height);
    horizontalGapSpin->setValue(f.gapAcross);
    verticalGapSpin->setValue(f.gapDown);
    marginTopSpin->setValue(f.marginTop);
    marginLeftSpin->setValue(f.marginLeft);
    rollCalibBox->setVisible(index >= kRollFormat);
    rollSettingsLock = false;
    // Runs after the table values are in place, so the stored width, height and down gap replace
    // them, while the across gap and the margins stay as the table gave them.
    if (index >= kRollFormat)
        loadRollSettings();
    recalcGridAndTotals();
    updatePreview();
}

// Switches only which options are visible and recounts; the label dimensions are left to
// applyLabelFormat.
void LabelPrintWidget::onPrintModeChanged(int index)
{
    rollOptionsBox->setVisible(index == kRollFormat);
    a4OptionsBox->setVisible(index != kRollFormat);
    recalcGridAndTotals();
}

void LabelPrintWidget::loadRollSettings()
{
    // The flag is a plain bool and does not nest: it is cleared at the end whatever it was before,
    // so a caller that needs it raised must raise it again after this call.
    rollSettingsLock = true;
    QSettings settings;
    settings.beginGroup(kLabelRollSettingsGroup);
    // With nothing stored yet, the fallbacks repeat the roll entry of kLabelFormats, and the gap
    // counts as part of the pitch. Change the two together.
    labelWidthSpin->setValue(settings.value(QStringLiteral("width"), 38.0).toDouble());
    labelHeightSpin->setValue(settings.value(QStringLiteral("height"), 25.0).toDouble());
    verticalGapSpin->setValue(settings.value(QStringLiteral("gap"), 2.0).toDouble());
    offsetXSpin->setValue(settings.value(QStringLiteral("offsetX"), 0.0).toDouble());
    offsetYSpin->setValue(settings.value(QStringLiteral("offsetY"), 0.0).toDouble());
    pitchIncludesGapCheck->setChecked(settings.value(QStringLiteral("pitchIncludesGap"), true).toBool());
    settings.endGroup();
    rollSettingsLock = false;
}

// Does not look at rollSettingsLock, so that test belongs to the caller. The keys must match those
// in loadRollSettings, or a value silently falls back to its default on the next load.
void LabelPrintWidget::saveRollSettings() const
{
    QSettings settings;
    settings.beginGroup(kLabelRollSettingsGroup);
    settings.setValue(QStringLiteral("width"), labelWidthSpin->value());
    settings.setValue(QStringLiteral("height"), labelHeightSpin->value());
    settings.setValue(QStringLiteral("gap"), verticalGapSpin->value());
    settings.setValue(QStringLiteral("offsetX"), offsetXSpin->value());
    settings.setValue(QStringLiteral("offsetY"), offsetYSpin->value());
    settings.setValue(QStringLiteral("pitchIncludesGap"), pitchIncludesGapCheck->isChecked());
    settings.endGroup();
}

// ---- Grid, totals, preview, collection

int LabelPrintWidget::computeColumns() const
{
    // With the automatic grid off, the user's own count is taken as it stands, even if that many
    // labels run past the edge of the sheet.
    if (!autoGridCheck->isChecked())
        return columnsSpin->value();
    return labelsAcross(kLabelSheetWidthMm, marginLeftSpin->value(), labelWidthSpin->value(), horizontalGapSpin->value());
}

int LabelPrintWidget::computeRows() const
{
    if (!autoGridCheck->isChecked())
        return rowsSpin->value();
    return labelsAcross(kLabelSheetHeightMm, marginTopSpin->value(), labelHeightSpin->value(), verticalGapSpin->value());
}

void LabelPrintWidget::recalcGridAndTotals()
{
    // A roll has one label per page, so the grid boxes are left alone there; with the automatic
    // grid off they hold the user's input and must not be overwritten.
    if (!isRoll() && autoGridCheck->isChecked()) {
        // Without the blockers, writing the counts would emit valueChanged and could start another
        // recalculation from inside this one.
        const QSignalBlocker blockColumns(columnsSpin);
        const QSignalBlocker blockRows(rowsSpin);
        columnsSpin->setValue(computeColumns());
        rowsSpin->setValue(computeRows());
    }
    int total = 0;
    for (int r = 0; r < itemsTable->rowCount(); ++r) {
        if (const QSpinBox* copies = copiesSpinAt(r))
            total += copies->value();
    }
    // The number goes in after the translation look-up, so the text looked up is the same for
    // every total.
    totalLabelsLabel->setText(LanguageManager::currentText(QStringLiteral("Total labels to print: %1")).arg(total));
}

// Shows a text summary of the first row only; the real drawing is done by paintOneLabel.
void LabelPrintWidget::updatePreview()
{
    if (itemsTable->rowCount() == 0) {
        preview->setText(QStringLiteral("Select an item to preview"));
        return;
    }
    const auto text = [this](int column) {
        const QTableWidgetItem* cell = itemsTable->item(0, column);
        return cell ? cell->text() : QString();
    };
    // One arg call with all the strings fills the placeholders in a single pass, so a product name
    // containing "%2" is not itself filled in. The 'g' format drops trailing zeros: 38 shows as
    // "38", 45.5 as "45.5".
    preview->setText(QStringLiteral("%1\nSKU: %2   %3%4\n%5 x %6 mm")
                         .arg(text(0), text(1), currencySymbolEdit->text(), text(2),
                              QString::number(labelWidthSpin->value(), 'g', 6),
                              QString::number(labelHeightSpin->value(), 'g', 6)));
}

// Expands the table into one entry per printed label, with a row's copies next to each other: rows
// with 3 and 2 copies give five entries. The user roles read here must match those set when the
// rows are built.
QVector<LabelItem> LabelPrintWidget::collectSelectedLabels() const
{
    QVector<LabelItem> labels;
    for (int r = 0; r < itemsTable->rowCount(); ++r) {
        const QTableWidgetItem* key = itemsTable->item(r, 0);
        if (!key)
            continue;
        const auto cellText = [this, r](int column) {
            const QTableWidgetItem* cell = itemsTable->item(r, column);
            return cell ? cell->text() : QString();
        };
        LabelItem item;
        item.name = key->data(Qt::UserRole + 6).toString();
        if (item.name.isEmpty())
            item.name = key->text();
        item.sku = cellText(1);
        item.barcode = key->data(Qt::UserRole + 5).toString();
        if (item.barcode.isEmpty())
            item.barcode = item.sku;
        item.size = key->data(Qt::UserRole + 3).toString();
        item.color = key->data(Qt::UserRole + 4).toString();
        item.variantId = key->data(Qt::UserRole + 2).toInt();
        item.price = cellText(2).toDouble();
        if (const QTableWidgetItem* stock = itemsTable->item(r, 3))
            item.stock = stock->data(Qt::UserRole + 1).toInt();
        const QSpinBox* copies = copiesSpinAt(r);
        // A row set to zero copies adds no label; one without a copies box adds a single label.
        const int times = copies ? copies->value() : 1;
        for (int i = 0; i < times; ++i)
            labels.append(item);
    }
    return labels;
}

// ---- Drawing one label

bool LabelPrintWidget::fitRowFont(QPainter& painter, Row* row, bool bold, double heightMm, double maxPt, double mm,
                                  double s, double contentWidth) const
{
    row->font = QFont(QStringLiteral("Arial"));
    row->font.setBold(bold);
    // Here mm is device units per millimetre and s the label's scale, so the row height is in
    // device units while heightMm stays a design size.
    row->h = mm * s * heightMm;
    // The starting size follows from the row height: 3.4 mm at scale 1 gives about 7.7 pt. At
    // scale 1.28 it would be about 9.9 pt, and a maxPt of 9 takes over.
    double pt = std::min(maxPt, heightMm * s / 0.3528 / 1.25);
    row->font.setPointSizeF(pt);
    while (pt > 4) {
        row->font.setPointSizeF(pt);
        // The metrics must come from the device being painted on; screen metrics would misjudge
        // the width at printer resolution.
        const QFontMetricsF fm(row->font, painter.device());
        if (fm.horizontalAdvance(row->text) <= contentWidth && fm.height() <= row->h)
            return true;
        pt -= 0.25;
    }
    // Reached when the text did not fit at any size above 4 pt, or the row was too low to start
    // above it: 2.8 mm at scale 0.6 starts at about 3.8 pt. The font is still usable, and the
    // caller shortens the text instead.
    row->font.setPointSizeF(std::max(pt, 0.5));
    return false;
}

void LabelPrintWidget::paintOneLabel(QPainter& painter, const QRectF& rect, const LabelItem& item)
{
    painter.save();
    // Keeps whatever is too large for the label from running into its neighbours on a sheet.
    painter.setClipRect(rect, Qt::ReplaceClip);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setPen(Qt::black);

    // Taking the unit from the rectangle lets the same code draw at any printer or preview
    // resolution. It serves for heights too, so it relies on equal resolution both ways.
    const double mm = rect.width() / std::max(1.0, labelWidthSpin->value());
    // The design height is 25 mm. A 32 mm label scales by 1.28; below 15 mm the scale stays at 0.6
    // and above 62.5 mm at 2.5.
    const double s = std::clamp(rect.height() / mm / 25.0, 0.6, 2.5);

    if (drawBorderCheck->isChecked()) {
        QPen dashed(QColor(150, 150, 150));
        dashed.setStyle(Qt::DashLine);
        dashed.setWidthF(0.15 * mm);
        painter.setPen(dashed);
        painter.setBrush(Qt::NoBrush);
        // The 0.1 mm inset exceeds half the pen width, so the clip does not cut the border.
        painter.drawRect(rect.adjusted(0.1 * mm, 0.1 * mm, -0.1 * mm, -0.1 * mm));
        painter.setPen(Qt::black);
    }

    const QRectF content = rect.adjusted(1.0 * mm, 0.8 * mm, -1.0 * mm, -0.8 * mm);

    QVector<Row> lines;
    const auto addLine = [&](const QString& text, bool bold, double heightMm, double maxPt) {
        // Blank text adds no row, so it takes neither height nor gap and the barcode gets the
        // space.
        if (text.trimmed().isEmpty())
            return;
        Row row;
        row.text = text;
        fitRowFont(painter, &row, bold, heightMm, maxPt, mm, s, content.width());
        lines.append(row);
    };
    if (showCompanyCheck->isChecked())
        addLine(companyNameEdit->text().trimmed().toUpper(), true, 3.2, 9);
    if (showItemNameCheck->isChecked())
        addLine(item.name, false, 3.4, 9);
    const QString size = item.size.trimmed();
    const QString color = item.color.trimmed();
    // Gives "M / Red" with both values, the one present alone, and an empty text, dropped by
    // addLine, with neither.
    addLine(size.isEmpty() || color.isEmpty() ? size + color : size + QStringLiteral(" / ") + color, true, 2.8, 8);
    if (showPriceCheck->isChecked())
        addLine(currencySymbolEdit->text() + QString::number(item.price, 'f', 2), true, 3.4, 9);

    QString code = item.barcode.trimmed();
    if (code.isEmpty())
        code = item.sku.trimmed();
    const bool drawBarcode = showBarcodeCheck->isChecked() && !code.isEmpty();
    // Both text options lead to the same single line, so ticking both does not print the code
    // twice.
    const bool drawCodeLine = (showBarcodeTextCheck->isChecked() || showSkuTextCheck->isChecked()) && !code.isEmpty();
    Row codeLine;
    if (drawCodeLine) {
        codeLine.text = code;
        fitRowFont(painter, &codeLine, true, 3.0, 9, mm, s, content.width());
    }

    double used = drawCodeLine ? codeLine.h : 0.0;
    for (const Row& row : std::as_const(lines))
        used += row.h;
    const double gap = 0.4 * s * mm;
    const int gaps = int(lines.size()) + (drawBarcode ? 1 : 0);
    // The barcode gets what the text leaves over. On a 25 mm label with all rows shown, the
    // content is 23.4 mm high, the text takes 15.8 and five gaps take 2, leaving 5.6 mm. It never
    // drops below 3 mm; when that overfills the label, the clip cuts off the bottom.
    const double barcodeHeight = drawBarcode ? std::max(content.height() - used - gaps * gap, 3.0 * mm) : 0.0;
    const double total = used + barcodeHeight + gaps * gap;
    // Centres the block when there is room to spare, mainly without a barcode; an overfull block
    // starts at the top.
    double y = content.top() + std::max(0.0, (content.height() - total) / 2.0);

    for (const Row& row : std::as_const(lines)) {
        painter.setFont(row.font);
        painter.setPen(Qt::black);
        const QFontMetricsF fm(row.font, painter.device());
        const QString shown = fm.elidedText(row.text, Qt::ElideRight, content.width());
        painter.drawText(QRectF(content.left(), y, content.width(), row.h), Qt::AlignCenter, shown);
        y += row.h + gap;
    }
    if (drawBarcode) {
        Barcode128::paint(painter, QRectF(content.left(), y, content.width(), barcodeHeight), code, 1);
        y += barcodeHeight + gap;
    }
    if (drawCodeLine) {
        painter.setFont(codeLine.font);
        painter.setPen(Qt::black);
        painter.drawText(QRectF(content.left(), y, content.width(), codeLine.h), Qt::AlignCenter, code);
    }
    painter.restore();
}

// ---- Putting labels on paper

bool LabelPrintWidget::renderLabels(QPrinter* printer, const QVector<LabelItem>& labels)
{
    if (labels.isEmpty())
        return true;
    if (!printer)
        return false;
    // Cleared before the painter starts, so a failed begin below counts as nothing drawn.
    m_lastRenderDrew = false;

    if (isRoll()) {
        const double w = labelWidthSpin->value();
        const double h = labelHeightSpin->value();
        const double pageHeight = h + rollPitchGapMm();
        printer->setFullPage(true);
        // ExactMatch keeps Qt from replacing the label size with a nearby standard paper. The
        // layout has to be set before painting begins, since it shapes the first page.
        bool paperOk = printer->setPageLayout(QPageLayout(QPageSize(QSizeF(w, pageHeight), QPageSize::Millimeter,
                                                                    QString(), QPageSize::ExactMatch),
                                                          QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                                                          QPageLayout::Millimeter, QMarginsF(0, 0, 0, 0)));
        // The printer is checked as well as the return value, because a driver can keep its own
        // size. A mismatch does not stop the job; it only makes the result false.
        paperOk = PrintUtil::paperMatches(*printer, w, pageHeight, kLabelPaperToleranceMm) && paperOk;
        if (!paperOk)
            qWarning() << "Label paper not applied:" << printer->printerName() << w << "x" << pageHeight;
        QPainter painter;
        if (!painter.begin(printer))
            return false;
        const double pxX = painter.device()->logicalDpiX() / 25.4;
        const double pxY = painter.device()->logicalDpiY() / 25.4;
        // In full-page mode the painter's origin is the corner of the label's page.
        const QRectF labelRect(offsetXSpin->value() * pxX, offsetYSpin->value() * pxY, w * pxX, h * pxY);
        for (int i = 0; i < labels.size(); ++i) {
            // Breaking before each label but the first avoids feeding an empty label at the end.
            if (i > 0)
                printer->newPage();
            paintOneLabel(painter, labelRect, labels.at(i));
        }
        // Ending the painter here finishes the job, so callers can ask for its outcome as soon as
        // this returns.
        m_lastRenderDrew = painter.end();
        return paperOk && m_lastRenderDrew;
    }

    // A sheet: the labels go to their places on the paper itself, whatever part of it the
    // printer can reach, so the printer's own margins never shift or stretch them.
    PrintUtil::applyFixedPaper(*printer, QPageSize::A4, 0);
    printer->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                       printer->pageLayout().minimumMargins(), QPageLayout::Millimeter,
                                       QMarginsF(0, 0, 0, 0)));
    // Moves the origin to the paper's corner, so the page's margin values count from the edge of
    // the sheet.
    printer->setFullPage(true);
    QPainter painter;
    if (!painter.begin(printer))
        return false;
    const double pxX = painter.device()->logicalDpiX() / 25.4;
    const double pxY = painter.device()->logicalDpiY() / 25.4;
    // At least one column and row keep the division and the clamp below valid, even with a manual
    // count of 0.
    const int columns = std::max(1, computeColumns());
    const int rows = std::max(1, computeRows());
    const int places = columns * rows;
    // Skipping lets a partly used sheet be finished and affects the first page only. On the 4 x 10
    // sheet, skipping 5 starts at row 1, column 1, which is 55.5 mm from the left and 35.5 mm from
    // the top. A skip of 40 or more is held at the last place.
    int place = std::clamp(skipLabelsSpin->value(), 0, places - 1);
    const double w = labelWidthSpin->value();
    const double h = labelHeightSpin->value();
    for (const LabelItem& label : labels) {
        // Tested before drawing, so labels that exactly fill a sheet leave no blank page behind.
        if (place >= places) {
            printer->newPage();
            place = 0;
        }
        const int row = place / columns;
        const int column = place % columns;
        const double leftMm = marginLeftSpin->value() + column * (w + horizontalGapSpin->value());
        const double topMm = marginTopSpin->value() + row * (h + verticalGapSpin->value());
        paintOneLabel(painter, QRectF(leftMm * pxX, topMm * pxY, w * pxX, h * pxY), label);
        ++place;
    }
    m_lastRenderDrew = painter.end();
    return m_lastRenderDrew;
}

bool LabelPrintWidget::labelsForOutput(QVector<LabelItem>* labels)
{
    if (!requireModuleAction(this, QStringLiteral("inventory"), QStringLiteral("print")))
        return false;
    *labels = collectSelectedLabels();
    if (labels->isEmpty()) {
        Dialogs::information(this, QStringLiteral("No products selected"),
                             QStringLiteral("Search for and add at least one product before printing."));
        return false;
    }
    return true;
}

void LabelPrintWidget::openPrintPreview()
{
    QVector<LabelItem> labels;
    if (!labelsForOutput(&labels))
        return;
    QPrinter printer(QPrinter::HighResolution);
    QPrintPreviewDialog dialog(&printer, this);
    dialog.setWindowTitle(tr("Label Print Preview"));
    dialog.resize(1000, 720);
    // The dialog can ask for the pages again, for instance after a change of page setup, and each
    // request renders them all anew. Capturing labels by reference works because the dialog runs
    // and closes within this function.
    connect(&dialog, &QPrintPreviewDialog::paintRequested, this,
            [this, &labels](QPrinter* target) { renderLabels(target, labels); });
    Dialogs::exec(&dialog);
}

void LabelPrintWidget::printLabels()
{
    QVector<LabelItem> labels;
    if (!labelsForOutput(&labels))
        return;
    QPrinter printer(QPrinter::HighResolution);
    PrintUtil::nameDocument(printer, QStringLiteral("Labels"));
    QPrintDialog dialog(&printer, this);
    if (Dialogs::exec(&dialog) != QDialog::Accepted)
        return;
    // Rendering waits until the dialog is accepted, since the dialog sets the printer and its
    // options on this same object.
    const bool paperOk = renderLabels(&printer, labels);
    QString why;
    // The return value cannot decide this alone, as it is also false for a roll that printed on
    // other paper. If nothing was drawn, the outcome is not asked for, so why stays empty and the
    // general message appears.
    if (!m_lastRenderDrew || !PrintOutcome::succeeded(printer, &why)) {
        Dialogs::warning(this, QStringLiteral("Print Labels"),
                         why.isEmpty() ? QStringLiteral("The labels could not be printed.") : why);
        return;
    }
    // Only a roll gets here with false, since a sheet returns m_lastRenderDrew itself. The labels
    // have already gone out, so this is a warning about their size, not a failure.
    if (!paperOk) {
        Dialogs::warning(this, QStringLiteral("Label paper size not applied"),
                         PrintUtil::paperMismatchText(printer, labelWidthSpin->value(),
                                                      labelHeightSpin->value() + rollPitchGapMm()));
    }
}

void LabelPrintWidget::savePdfTest()
{
    QVector<LabelItem> labels;
    if (!labelsForOutput(&labels))
        return;
    const QString path = Dialogs::getSaveFileName(this, QStringLiteral("Save label test PDF"),
                                                  PrintUtil::freshPdfPath(QStringLiteral("Labels")),
                                                  QStringLiteral("PDF (*.pdf)"));
    if (path.isEmpty())
        return;
    // A file left from an earlier test must not pass for this one's output.
    QFile::remove(path);
    bool written = false;
    QString why;
    {
        // The inner block destroys the printer before the file is removed or opened, so nothing
        // here still holds it.
        QPrinter printer(QPrinter::HighResolution);
        PrintUtil::setupPdfPrinter(printer, path);
        // The result is ignored on purpose: a paper size mismatch does not make the PDF a failure,
        // so m_lastRenderDrew decides.
        renderLabels(&printer, labels);
        written = m_lastRenderDrew && PrintOutcome::succeeded(printer, &why);
    }
    if (!written) {
        // Removes a partial file, so that a failed test leaves nothing that looks like output.
        QFile::remove(path);
        Dialogs::warning(this, QStringLiteral("Save PDF (Test)"),
                         why.isEmpty() ? QStringLiteral("Could not write the PDF file:\n%1").arg(path) : why);
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
