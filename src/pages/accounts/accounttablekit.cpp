/*
 * Builds the tables, cells, buttons and small dialogs of the accounts pages and turns a filled
 * table into a CSV or PDF file. A fill runs beginFill, adds rows of cells, and ends in showEmpty
 * when there were none; exports and printing later ask showsEmpty whether there is anything to
 * write. A money cell holds both its shown text and its number under kAmountRole: the CSV takes
 * the number, the PDF the text. Both choose their columns through exportableColumns. What must be
 * remembered between calls lies on the table or its items.
 */
#include "pages/accounts/accounttablekit.h"

#include "core/csvwriter.h"
#include "pages/shared/listpagekit.h"
#include "ui/dialogs.h"
#include "ui/languagemanager.h"
#include "ui/uistyle.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDateTime>
#include <QDesktopServices>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStyle>
#include <QTableWidget>
#include <QTextDocument>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>

namespace AccountTableKit {

QString tabLook()
{
    return QStringLiteral(
        "QTabWidget::pane { border:1px solid #dbeafe; border-radius:10px; background:#ffffff; top:-1px; }"
        "QTabBar::tab { background:#f1f5f9; color:#475569; border:1px solid #dbeafe; border-bottom:none;"
        " border-top-left-radius:8px; border-top-right-radius:8px; padding:9px 16px; margin-right:4px;"
        " font-weight:700; }"
        "QTabBar::tab:hover { background:#dbeafe; color:#1d4ed8; }"
        "QTabBar::tab:selected { background:#2563eb; color:#ffffff; border-color:#2563eb; }");
}

QColor green()
{
    return QColor(QStringLiteral("#15803d"));
}

QColor red()
{
    return QColor(QStringLiteral("#dc2626"));
}

QColor muted()
{
    return QColor(QStringLiteral("#94a3b8"));
}

QTableWidgetItem* textItem(const QString& text, Qt::Alignment align, bool bold)
{
    auto* it = new QTableWidgetItem(text);
    it->setTextAlignment(align);
    // makeTable cuts long text with an ellipsis and does not wrap it, so the tooltip is where a
    // cut cell can still be read whole.
    if (!text.isEmpty())
        it->setToolTip(text);
    if (bold) {
        QFont f = it->font();
        f.setBold(true);
        it->setFont(f);
    }
    return it;
}

// With blankIfZero, an amount that would show as zero leaves the cell empty: 0.004 and -0.004 are
// blank, while 0.01 is shown.
QTableWidgetItem* moneyItem(double v, bool blankIfZero, const QColor& color, bool bold)
{
    const bool blank = blankIfZero && qAbs(v) < 0.005;
    QTableWidgetItem* it = textItem(blank ? QString() : UiStyle::money(v), Qt::AlignRight | Qt::AlignVCenter, bold);
    // A blank cell gets no amount, so the CSV has an empty field there and not a zero.
    if (!blank)
        it->setData(kAmountRole, v);
    if (color.isValid())
        it->setForeground(QBrush(color));
    return it;
}

// No amount is stored under kAmountRole, so an export writes the shown text and cannot pass off a
// partial sum as the balance.
QTableWidgetItem* balanceNotShownItem(bool bold)
{
    QTableWidgetItem* it = textItem(UiStyle::balanceNotShown(), Qt::AlignRight | Qt::AlignVCenter, bold);
    it->setToolTip(UiStyle::balanceNotShownTip());
    it->setForeground(QBrush(muted()));
    return it;
}

QTableWidget* makeTable(const QStringList& headers, QWidget* parent)
{
    // Made in its place when given one, so it is styled there once.
    auto* t = new QTableWidget(0, int(headers.size()), parent);
    t->setHorizontalHeaderLabels(headers);
    QHeaderView* h = t->horizontalHeader();
    h->setFixedHeight(40);
    h->setSectionResizeMode(QHeaderView::Interactive);
    h->setMinimumSectionSize(60);
    h->setStretchLastSection(false);
    h->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    h->setHighlightSections(false);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setAlternatingRowColors(true);
    t->verticalHeader()->setVisible(false);
    t->verticalHeader()->setDefaultSectionSize(40);
    t->verticalHeader()->setMinimumSectionSize(30);
    t->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    t->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    t->setShowGrid(false);
    t->setWordWrap(false);
    t->setTextElideMode(Qt::ElideRight);
    // With sorting on, setting a cell could move its row in the middle of a fill. Rows therefore
    // stay in the order they are added.
    t->setSortingEnabled(false);
    t->setProperty(kEmptyProp, false);
    t->setStyleSheet(QStringLiteral(
        "QTableWidget { background:#ffffff; alternate-background-color:#f8fafc; border:1px solid #e2e8f0;"
        " border-radius:10px; gridline-color:transparent; outline:0; }"
        "QHeaderView::section { background:#f1f5f9; color:#334155; font-weight:700; padding:6px 10px;"
        " border:none; border-bottom:1px solid #e2e8f0; }"
        "QTableWidget::item { padding:6px 8px; border:none; }"
        "QTableWidget::item:selected { background:#dbeafe; color:#0f172a; }"
        "QTableWidget::item:hover { background:#f1f5f9; }"));
    return t;
}

// A width above zero is set in pixels and stays draggable; zero or less makes the column take up
// the space left over. For {0, 130} column 0 stretches and column 1 gets 130. Columns past the end
// of the list keep their mode.
void layoutColumns(QTableWidget* t, const QList<int>& widths)
{
    QHeaderView* h = t->horizontalHeader();
    for (int i = 0; i < widths.size() && i < t->columnCount(); ++i) {
        if (widths.at(i) > 0) {
            h->setSectionResizeMode(i, QHeaderView::Interactive);
            t->setColumnWidth(i, widths.at(i));
        } else {
            h->setSectionResizeMode(i, QHeaderView::Stretch);
        }
    }
}

// Callers give only the horizontal side; the vertical centring is added here. Column numbers
// without a header item are skipped.
void alignHeader(QTableWidget* t, std::initializer_list<int> cols, Qt::Alignment a)
{
    for (int c : cols) {
        if (QTableWidgetItem* it = t->horizontalHeaderItem(c))
            it->setTextAlignment(a | Qt::AlignVCenter);
    }
}

// Undoes showEmpty and drops the old rows with their items and cell widgets. If the mark stayed
// set, a refilled table would still count as empty and refuse to export.
void beginFill(QTableWidget* t)
{
    t->clearSpans();
    t->setRowCount(0);
    t->setProperty(kEmptyProp, false);
}

// Shrinks the table to one row that carries the message across all columns. The row count is then
// 1, so only kEmptyProp tells this line from real data.
void showEmpty(QTableWidget* t, const QString& msg)
{
    t->clearSpans();
    t->setRowCount(1);
    // The line is the program's, in the machine's language (a line already put into it
    // stays as it is).
    auto* it = new QTableWidgetItem(LanguageManager::currentText(msg));
    it->setTextAlignment(Qt::AlignCenter);
    it->setFlags(Qt::NoItemFlags);
    it->setForeground(QBrush(muted()));
    t->setItem(0, 0, it);
    const int span = qMax(1, t->columnCount());
    if (span > 1)
        t->setSpan(0, 0, 1, span);
    t->setRowHeight(0, 90);
    t->setProperty(kEmptyProp, true);
}

// A null table counts as empty. exportTableToCsv and printTableAsPdf lean on this, since tableCsv
// and tableHtml read the table without a check of their own.
bool showsEmpty(const QTableWidget* t)
{
    return !t || t->rowCount() == 0 || t->property(kEmptyProp).toBool();
}

namespace {

// darker(112) divides the colour's HSV value by 1.12, so white's 255 becomes about 228.
QString accountPillDarker(const QString& colour)
{
    return QColor(colour).darker(112).name(QColor::HexRgb);
}

} // namespace

// The markers are numbered by the order of the arguments, not by their place in the text: the
// selector is %4 though it comes first.
QString pillStyle(const QString& selector, const QString& bg, const QString& fg)
{
    const QString dark = accountPillDarker(bg);
    return QStringLiteral("%4 { background:%1; color:%2; border:1px solid %1; border-radius:8px;"
                          " padding:0 12px; font-size:12px; font-weight:600; }"
                          "%4:hover, %4:pressed { background:%3; border-color:%3; }"
                          "%4:disabled { background:#e2e8f0; color:#94a3b8; border-color:#e2e8f0; }")
        .arg(bg, fg, dark, selector);
}

QPushButton* pillButton(const QString& text, const QString& bg, const QString& fg, int height, int minWidth, bool styled)
{
    auto* b = new QPushButton(text);
    b->setCursor(Qt::PointingHandCursor);
    b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    QFont f = b->font();
    f.setPixelSize(12);
    f.setBold(true);
    // The font above only measures the caption. The 26 pixels are the sheet's 12 of padding and 1
    // of border on both sides: a caption 60 wide with a minWidth of 70 gives 86, one 30 wide gives
    // 56, so 70 wins.
    b->setMinimumWidth(qMax(minWidth, QFontMetrics(f).horizontalAdvance(text) + 26));
    b->setMinimumHeight(height);
    b->setFixedHeight(height);
    if (styled)
        b->setStyleSheet(pillStyle(QStringLiteral("QPushButton"), bg, fg));
    return b;
}

// The menu indicator is hidden because the caption of actionsButton already ends in a
// down-pointing triangle.
QString actionsButtonStyle(const QString& selector)
{
    return QStringLiteral("%1 { background:#ffffff; color:#1d4ed8; border:1px solid #bfdbfe; border-radius:8px;"
                          " font-size:12px; font-weight:600; padding:0 12px; }"
                          "%1:hover { background:#eff6ff; } %1:pressed { background:#dbeafe; }"
                          "%1:disabled { background:#ffffff; color:#94a3b8; border-color:#e2e8f0; }"
                          "%1::menu-indicator { image:none; width:0; }")
        .arg(selector);
}

QPushButton* actionsButton(QWidget* parent, bool styled)
{
    auto* b = new QPushButton(QStringLiteral("Actions  \u25BE"), parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(kBtnH);
    b->setFixedHeight(kBtnH);
    b->setMinimumWidth(96);
    if (styled)
        b->setStyleSheet(actionsButtonStyle(QStringLiteral("QPushButton")));
    return b;
}

QPushButton* viewButton(const QString& text)
{
    auto* b = new QPushButton(text);
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(30);
    b->setFixedHeight(30);
    b->setMinimumWidth(90);
    b->setToolTip(QStringLiteral("Open the account book"));
    b->setStyleSheet(QStringLiteral(
        "QPushButton { background:#ffffff; color:#0f766e; border:1px solid #99f6e4; border-radius:8px;"
        " font-size:12px; font-weight:600; padding:0 10px; }"
        "QPushButton:hover { background:#f0fdfa; } QPushButton:pressed { background:#ccfbf1; }"));
    return b;
}

QPushButton* exportButton(const QString& text)
{
    auto* b = new QPushButton(text);
    b->setIcon(b->style()->standardIcon(QStyle::SP_DialogSaveButton));
    b->setCursor(Qt::PointingHandCursor);
    b->setToolTip(QStringLiteral("Export this table to a CSV file (opens in Excel)"));
    return b;
}

void styleMenu(QMenu* menu)
{
    ListPageKit::styleMenu(menu);
}

// A widget set straight into a cell is stretched to fill it; inside this box it keeps its own size
// in the middle. The box owns the widget, so removing the row removes both.
QWidget* wrapCentered(QWidget* w)
{
    auto* box = new QWidget;
    auto* lay = new QHBoxLayout(box);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(w, 0, Qt::AlignCenter);
    return box;
}


// Returns the field's text even after Cancel, so the caller has to look at ok, which may be null.
// The text is not trimmed.
QString getTextCompact(QWidget* parent, const QString& title, const QString& label, const QString& initial, bool* ok)
{
    QDialog dlg(parent);
    dlg.setWindowTitle(title);
    dlg.setMinimumWidth(360);
    auto* lay = new QVBoxLayout(&dlg);
    auto* caption = new QLabel(label, &dlg);
    caption->setTextFormat(Qt::PlainText);
    auto* edit = new QLineEdit(initial, &dlg);
    edit->setObjectName(QStringLiteral("compactTextField"));
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    lay->addWidget(caption);
    lay->addWidget(edit);
    lay->addWidget(box);
    QObject::connect(box, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    ListPageKit::compactFields(&dlg);
    const bool accepted = Dialogs::exec(&dlg) == QDialog::Accepted;
    if (ok)
        *ok = accepted;
    // The field belongs to dlg, which lives until this function returns, so it can still be read
    // after the dialog has closed.
    return edit->text();
}

// Tries the form with a space first, then ISO. A time of 14:07 becomes 02:07 PM, and a bare date
// gets its midnight, 12:00 AM. Text that fits neither form comes back unchanged.
QString fmtDate(const QString& raw)
{
    QDateTime dt = QDateTime::fromString(raw, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!dt.isValid())
        dt = QDateTime::fromString(raw, Qt::ISODate);
    if (!dt.isValid())
        return raw;
    return QLocale::c().toString(dt, QStringLiteral("dd/MM/yyyy hh:mm AP"));
}

// A visible column is left out only when it holds cell widgets and no text in any row, like a
// column of buttons. A blank column without widgets stays, so its heading is exported. A null
// table gives an empty list.
QList<int> exportableColumns(const QTableWidget* t)
{
    QList<int> cols;
    if (!t)
        return cols;
    for (int c = 0; c < t->columnCount(); ++c) {
        if (t->isColumnHidden(c))
            continue;
        bool hasWidget = false;
        bool hasText = false;
        for (int r = 0; r < t->rowCount(); ++r) {
            if (t->cellWidget(r, c))
                hasWidget = true;
            if (const QTableWidgetItem* it = t->item(r, c); it && !it->text().isEmpty())
                hasText = true;
        }
        if (!hasWidget || hasText)
            cols << c;
    }
    return cols;
}

QString headerText(const QTableWidget* t, int c)
{
    const QTableWidgetItem* it = t ? t->horizontalHeaderItem(c) : nullptr;
    return it ? it->text() : QString();
}

// The presence of the stored amount decides, not its value, so an amount of 0 is written as a
// number too.
QString cellExportText(const QTableWidgetItem* it)
{
    if (!it)
        return QString();
    const QVariant amount = it->data(kAmountRole);
    if (amount.isValid())
        return CsvWriter::encodeNumber(amount.toDouble(), 2);
    return it->text();
}

QString defaultSaveDir()
{
    return Dialogs::defaultSaveDir();
}

// A run of white space or of characters that Windows forbids in file names becomes one underscore:
// "Cash / Bank" gives Cash_Bank. Path separators are among them, so a name adds no folder.
QString safeFileName(const QString& name)
{
    static const QRegularExpression unsafe(QStringLiteral("[\\\\/:*?\"<>|\\s]+"));
    QString out = name;
    return out.replace(unsafe, QStringLiteral("_"));
}

QByteArray tableCsv(const QTableWidget* t)
{
    CsvWriter::Options options;
    // Excel takes the mark as the sign of UTF-8; without it, names in other scripts can turn up
    // garbled.
    options.byteOrderMark = true;
    options.lineEnd = CsvWriter::LineEnd::CrLf;
    options.quoting = CsvWriter::Quoting::Always;
    CsvWriter csv(options);
    const QList<int> cols = exportableColumns(t);
    for (int c : cols)
        csv.text(headerText(t, c));
    csv.endRow();
    for (int r = 0; r < t->rowCount(); ++r) {
        for (int c : cols) {
            const QTableWidgetItem* it = t->item(r, c);
            // A missing item still writes an empty field, since cellExportText accepts null;
            // skipping it would shift the rest of the row to the left.
            if (it && it->data(kAmountRole).isValid())
                csv.number(it->data(kAmountRole).toDouble(), 2);
            else
                csv.text(cellExportText(it));
        }
        csv.endRow();
    }
    return csv.data();
}

namespace {

QString accountExportWithSuffix(const QString& path, const QString& suffix)
{
    return path.endsWith(suffix, Qt::CaseInsensitive) ? path : path + suffix;
}

QString accountExportProposedPath(const QString& base, const QString& suffix)
{
    // One arg() call takes all three values, so a percent sign in the name is not taken for a
    // marker.
    return QDir(defaultSaveDir())
        .filePath(QStringLiteral("%1_%2%3").arg(safeFileName(base), QDate::currentDate().toString(QStringLiteral("yyyyMMdd")),
                                                 suffix));
}

} // namespace

void exportTableToCsv(QWidget* parent, QTableWidget* table, const QString& name)
{
    if (showsEmpty(table)) {
        Dialogs::information(parent, QStringLiteral("Export"), QStringLiteral("There are no rows to export."));
        return;
    }
    const QString path = askExportPath(parent, name, QStringLiteral(".csv"), QStringLiteral("CSV Files (*.csv)"));
    if (path.isEmpty())
        return;
    const QByteArray bytes = tableCsv(table);
    // QSaveFile writes to a temporary file and swaps it in at commit, so a failed export leaves an
    // existing file at that path untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        Dialogs::warning(parent, QStringLiteral("Export"),
                         QStringLiteral("Could not write the export file:\n%1\n\n%2").arg(path, file.errorString()));
        return;
    }
    // After a short write commit is not reached, and the temporary file is dropped when file goes
    // out of scope.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        Dialogs::warning(parent, QStringLiteral("Export"), QStringLiteral("The export file could not be written completely."));
        return;
    }
    reportExport(parent, table->rowCount(), path);
}

QString askExportPath(QWidget* parent, const QString& name, const QString& suffix, const QString& filter)
{
    const QString path = Dialogs::getSaveFileName(parent, QStringLiteral("Export ") + name,
                                                  accountExportProposedPath(name, suffix), filter);
    // A cancel must stay empty: with the suffix added it would become ".csv" and pass for a chosen
    // path.
    return path.isEmpty() ? QString() : accountExportWithSuffix(path, suffix);
}

void reportExport(QWidget* parent, int rows, const QString& path)
{
    if (Dialogs::question(parent, QStringLiteral("Export completed"),
                          QStringLiteral("Exported %1 row(s) to:\n%2\n\nOpen the containing folder?")
                              .arg(QString::number(rows), path),
                          QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes)
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

// The table must not be null. All its text is escaped, so an ampersand or angle bracket in a name
// prints as typed.
QString tableHtml(const QTableWidget* t, const QString& title, const QString& subtitle)
{
    const QList<int> cols = exportableColumns(t);
    auto alignOf = [](Qt::Alignment a) { return (a & Qt::AlignRight) ? QStringLiteral("right") : QStringLiteral("left"); };
    QString html = QStringLiteral("<h2 style='margin:0;'>%1</h2>").arg(title.toHtmlEscaped());
    html += QStringLiteral("<p style='color:#64748b; margin-top:2px;'>%1</p>").arg(subtitle.toHtmlEscaped());
    html += QStringLiteral("<table width='100%' border='1' cellspacing='0' cellpadding='5' "
                           "style='border-collapse:collapse; border-color:#cbd5e1;'><tr>");
    for (int c : cols) {
        const QTableWidgetItem* h = t->horizontalHeaderItem(c);
        html += QStringLiteral("<th bgcolor='#e2e8f0' align='%1'>%2</th>")
                    .arg(alignOf(h ? Qt::Alignment(h->textAlignment()) : Qt::Alignment()),
                         headerText(t, c).toHtmlEscaped());
    }
    html += QStringLiteral("</tr>");
    for (int r = 0; r < t->rowCount(); ++r) {
        html += QStringLiteral("<tr>");
        for (int c : cols) {
            const QTableWidgetItem* it = t->item(r, c);
            if (!it) {
                html += QStringLiteral("<td align='left'></td>");
                continue;
            }
            // Escaping has to come before the line breaks go in, or the inserted breaks would be
            // escaped too and printed as text.
            QString cell = it->text().toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
            if (it->font().bold())
                cell = QStringLiteral("<b>") + cell + QStringLiteral("</b>");
            html += QStringLiteral("<td align='%1'>%2</td>").arg(alignOf(Qt::Alignment(it->textAlignment())), cell);
        }
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table>");
    html += QStringLiteral("<p style='color:#94a3b8; font-size:9pt;'>Generated on %1</p>")
                .arg(QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("dd/MM/yyyy hh:mm AP")));
    return html;
}

void printTableAsPdf(QWidget* parent, QTableWidget* table, const QString& title, const QString& subtitle,
                     const QString& fileBase)
{
    if (showsEmpty(table)) {
        Dialogs::information(parent, QStringLiteral("Print"), QStringLiteral("There is nothing to print."));
        return;
    }
    QString path = Dialogs::getSaveFileName(parent, QStringLiteral("Save ") + title + QStringLiteral(" as PDF"),
                                            accountExportProposedPath(fileBase, QStringLiteral(".pdf")),
                                            QStringLiteral("PDF Files (*.pdf)"));
    if (path.isEmpty())
        return;
    path = accountExportWithSuffix(path, QStringLiteral(".pdf"));
    QTextDocument doc;
    QFont font = parent ? parent->font() : QApplication::font();
    font.setPointSize(9);
    doc.setDefaultFont(font);
    doc.setHtml(tableHtml(table, title, subtitle));
    {
        // The writer lives in its own block so that it is destroyed, and the file finished, before
        // the file is looked for and opened.
        QPdfWriter writer(path);
        writer.setTitle(title);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageOrientation(QPageLayout::Portrait);
        writer.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
        // Lays the pages out by the writer's page size and margins, so those must be set before
        // this call.
        doc.print(&writer);
    }
    if (QFileInfo::exists(path))
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    else
        Dialogs::warning(parent, QStringLiteral("Print"), QStringLiteral("Could not create the PDF file."));
}

// dlg owns the field. A QDoubleSpinBox stops at 99.99 by default, so the range is widened; the
// lower bound of 0.01 rules out zero and negative amounts.
QDoubleSpinBox* amountField(QDialog* dlg, const QString& objectName)
{
    auto* amount = new UiStyle::ZeroAwareDoubleSpinBox(dlg);
    amount->setObjectName(objectName);
    amount->setRange(0.01, 1e12);
    amount->setDecimals(2);
    UiStyle::applyMoneySpin(amount);
    return amount;
}

QDateEdit* todayField(QDialog* dlg, const QString& objectName)
{
    auto* date = new QDateEdit(QDate::currentDate(), dlg);
    date->setObjectName(objectName);
    date->setCalendarPopup(true);
    date->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    return date;
}

// The row goes below what outer already holds, so this is called after the fields are added. dlg
// owns both buttons.
QPushButton* addCloseSubmitRow(QDialog* dlg, QVBoxLayout* outer)
{
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* close = new QPushButton(QStringLiteral("Close"), dlg);
    auto* submit = new QPushButton(QStringLiteral("Submit"), dlg);
    submit->setObjectName(QStringLiteral("btnPrimary"));
    buttons->addWidget(close);
    buttons->addWidget(submit);
    outer->addLayout(buttons);
    QObject::connect(close, &QPushButton::clicked, dlg, &QDialog::reject);
    return submit;
}

} // namespace AccountTableKit
