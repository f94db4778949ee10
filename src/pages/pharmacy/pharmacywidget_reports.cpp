// The workspace's "Reports" tab: any pharmacy report one page at a time with its totals,
// and the whole report exported to CSV or an A4 landscape PDF, or printed.

#include "pages/pharmacy/pharmacywidget.h"

#include "pages/pharmacy/pharmacytablekit.h"
#include "pharmacy/pharmacysettings.h"
#include "ui/dialogs.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QPushButton>
#include <QSaveFile>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextDocument>
#include <QVBoxLayout>

using PharmacyTableKit::btn;

// Each control is created before the lambdas that read it are connected, and building the tab runs
// no report. Everything that shows a report ends in runCurrentReport(), while the three output
// buttons go through readWholeReport(), which reads separately from the page on screen.
QWidget* PharmacyWidget::buildReports()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);

    auto* filters = new QHBoxLayout;
    m_reportBox = new QComboBox(page);
    m_reportBox->setObjectName(QStringLiteral("pharmacyReportBox"));
    // The longest title does not decide the row: the search keeps room to type.
    m_reportBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_reportBox->setMinimumContentsLength(28);
    // The item data carries the report id as an int, and both the lookup in openReport() and the
    // read-back use that data, so neither the visible text nor the order of the list matters to
    // them.
    for (const Pharmacy::ReportId id : Pharmacy::allReports())
        m_reportBox->addItem(QStringLiteral("%1. %2").arg(int(id)).arg(Pharmacy::reportTitle(id)), int(id));
    const QDate today = QDate::currentDate();
    // Counting both end dates, the default span is 30 days: on 30 June the field starts at 1 June.
    m_from = new QDateEdit(today.addDays(-29), page);
    m_from->setObjectName(QStringLiteral("pharmacyReportFrom"));
    m_to = new QDateEdit(today, page);
    m_to->setObjectName(QStringLiteral("pharmacyReportTo"));
    for (QDateEdit* edit : {m_from, m_to}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        // Room for the whole date in the shop's own date format and style.
        edit->setMinimumWidth(158);
    }
    m_reportSearch = new QLineEdit(page);
    m_reportSearch->setObjectName(QStringLiteral("pharmacyReportSearch"));
    m_reportSearch->setPlaceholderText(tr("Medicine / generic / brand"));
    m_reportSearch->setMinimumWidth(150);
    m_pageSize = new QComboBox(page);
    m_pageSize->setObjectName(QStringLiteral("pharmacyReportPageSize"));
    // reportFilter() turns the chosen text back into a number with toInt(), so the entries must
    // stay plain digits. Any other text would give 0, the value wholeReportFilter() uses for a
    // report without pages.
    m_pageSize->addItems({QStringLiteral("25"), QStringLiteral("50"), QStringLiteral("100"), QStringLiteral("200")});
    m_pageSize->setCurrentText(QStringLiteral("50"));
    m_pageSize->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    QPushButton* show = btn(tr("Show"), page);
    filters->addWidget(m_reportBox, 2);
    filters->addWidget(new QLabel(tr("From"), page));
    filters->addWidget(m_from);
    filters->addWidget(new QLabel(tr("To"), page));
    filters->addWidget(m_to);
    filters->addWidget(m_reportSearch, 1);
    filters->addWidget(m_pageSize);
    filters->addWidget(show);
    layout->addLayout(filters);

    m_reportTable = PharmacyTableKit::makeTable();
    m_reportTable->setParent(page);
    m_reportTable->setObjectName(QStringLiteral("pharmacyReportTable"));
    layout->addWidget(m_reportTable, 1);
    m_reportTotals = new QLabel(page);
    m_reportTotals->setObjectName(QStringLiteral("pharmacyReportTotals"));
    m_reportTotals->setTextFormat(Qt::RichText);
    layout->addWidget(m_reportTotals);

    auto* paging = new QHBoxLayout;
    QPushButton* prev = btn(tr("◀ Prev"), page);
    m_reportInfo = new QLabel(page);
    m_reportInfo->setObjectName(QStringLiteral("pharmacyReportInfo"));
    QPushButton* next = btn(tr("Next ▶"), page);
    QPushButton* csv = btn(tr("Excel (CSV)"), page);
    QPushButton* pdf = btn(tr("PDF"), page);
    QPushButton* print = btn(tr("Print"), page);
    paging->addWidget(prev);
    paging->addWidget(m_reportInfo);
    paging->addWidget(next);
    paging->addStretch(1);
    m_reportOutputLine = new QLabel(page);
    m_reportOutputLine->setObjectName(QStringLiteral("pharmacyReportOutput"));
    m_reportOutputLine->hide();
    m_reportOutputCancel = btn(tr("Cancel"), page);
    m_reportOutputCancel->setObjectName(QStringLiteral("pharmacyReportOutputCancel"));
    m_reportOutputCancel->hide();
    paging->addWidget(m_reportOutputLine);
    paging->addWidget(m_reportOutputCancel);
    paging->addWidget(csv);
    paging->addWidget(pdf);
    paging->addWidget(print);
    // Kept as a group so that readWholeReport() can disable all three while one output is under
    // way and enable them again at its end.
    m_reportOutputs = {csv, pdf, print};
    layout->addLayout(paging);

    // A page number only means something for the report and filter it was reached with. Without
    // this reset, page 7 of a long report would be asked of a short one.
    const auto fromFirstPage = [this] {
        m_reportPage = 1;
        runCurrentReport();
    };
    connect(show, &QPushButton::clicked, this, fromFirstPage);
    // Connected after the box is filled, so adding the first item does not start a report.
    // openReport() blocks this signal for the same reason.
    connect(m_reportBox, &QComboBox::currentIndexChanged, this, fromFirstPage);
    connect(m_reportSearch, &QLineEdit::returnPressed, this, fromFirstPage);
    connect(prev, &QPushButton::clicked, this, [this] {
        if (m_reportPage <= 1)
            return;
        --m_reportPage;
        runCurrentReport();
    });
    connect(next, &QPushButton::clicked, this, [this] {
        // The upper bound comes from the last good result, because a failed run changes only the
        // error in m_lastReport. With 3 pages and page 3 showing, the click does nothing.
        if (m_reportPage >= m_lastReport.pageCount)
            return;
        ++m_reportPage;
        runCurrentReport();
    });
    connect(csv, &QPushButton::clicked, this, [this] { exportReport(false); });
    connect(pdf, &QPushButton::clicked, this, [this] { exportReport(true); });
    connect(print, &QPushButton::clicked, this, [this] { printReport(); });
    // This only cancels the read. The buttons and the progress line are put back by the closing
    // callback in readWholeReport().
    connect(m_reportOutputCancel, &QPushButton::clicked, this, [this] { m_reportOutputRead.cancel(); });
    return page;
}

Pharmacy::ReportFilter PharmacyWidget::reportFilter() const
{
    // Takes the controls as they stand now, together with the current page. The branches are not
    // filled in here: both runCurrentReport() and wholeReportFilter() add them to their own copy.
    Pharmacy::ReportFilter f;
    f.from = m_from->date();
    f.to = m_to->date();
    f.search = m_reportSearch->text();
    f.pageSize = m_pageSize->currentText().toInt();
    f.page = m_reportPage;
    return f;
}

void PharmacyWidget::runCurrentReport()
{
    Pharmacy::PharmacyService& service = Pharmacy::PharmacyService::instance();
    QString err;
    // The service has to be ready before a read is started. On failure the message is shown and
    // the table, totals and page line stay as they were.
    if (!service.initialize(&err)) {
        error(err);
        return;
    }
    const auto id = Pharmacy::ReportId(m_reportBox->currentData().toInt());
    Pharmacy::ReportFilter f = reportFilter();
    // The session is read here, where it lives; the run carries what it found.
    f.branches = Pharmacy::ReportBranches::current();
    m_reportInfo->setText(tr("Loading…"));
    // The id and the filter are captured by value, so the job never touches a widget and later
    // edits to the controls cannot change a run already started. The result travels back inside a
    // QVariant, and only the second callback works with the widgets.
    runInBackground(
        m_reportRead,
        [id, f](const QSqlDatabase& db) { return QVariant::fromValue(Pharmacy::runReport(db, id, f)); },
        [this](const QVariant& result) { showReportResult(result.value<Pharmacy::ReportResult>()); });
}

void PharmacyWidget::showReportResult(const Pharmacy::ReportResult& result)
{
    // A failure must also replace the "Loading…" text set when the run started, which is why the
    // page line is written again from the result kept before.
    if (!result.ok()) {
        // The rows of the last good run stay on screen with their page line.
        m_lastReport.error = result.error;
        m_reportInfo->setText(tr("Page %1 / %2  (%3 records)")
                                  .arg(m_lastReport.page)
                                  .arg(m_lastReport.pageCount)
                                  .arg(m_lastReport.totalRows));
        error(result.error);
        return;
    }
    // Kept as a member because the Next button reads its page count, and a later failed run
    // rebuilds the page line from it.
    m_lastReport = result;
    QStringList heads;
    QStringList keys;
    QStringList totals;
    // Labels and keys are collected in the same pass, so heading n always belongs to key n when
    // the table is filled. Only columns flagged as totalled add a part to the totals line, looked
    // up by the same key.
    for (const Pharmacy::ReportColumn& c : std::as_const(m_lastReport.columns)) {
        heads << c.label;
        keys << c.key;
        if (c.total)
            totals << QStringLiteral("%1: %2").arg(c.label, PharmacyTableKit::fmt(m_lastReport.totals.value(c.key)));
    }
    PharmacyTableKit::fill(m_reportTable, heads, keys, m_lastReport.rows, QString());
    // Clearing matters when a report without totalled columns follows one that has them; otherwise
    // the earlier sums would stay below the new rows.
    if (totals.isEmpty())
        m_reportTotals->clear();
    else
        m_reportTotals->setText(tr("<b>Total — %1</b>").arg(totals.join(QStringLiteral("   |   "))));
    m_reportInfo->setText(tr("Page %1 / %2  (%3 records)")
                              .arg(m_lastReport.page)
                              .arg(m_lastReport.pageCount)
                              .arg(m_lastReport.totalRows));
}

void PharmacyWidget::openReport(Pharmacy::ReportId id)
{
    // The report controls are used right below, so the tab's page is asked for first. The 7 is
    // this tab's index and must match the one given to setCurrentIndex() further down.
    tabPage(7);
    // The controls are set first and the report runs once, with them: neither the tab
    // change nor the selector runs the report shown before on the way.
    {
        const QSignalBlocker quietBox(m_reportBox);
        const int index = m_reportBox->findData(int(id));
        if (index >= 0)
            m_reportBox->setCurrentIndex(index);
    }
    m_reportPage = 1;
    // For these four the range is widened to run from 1 January 2000 up to today, in place of
    // whatever the fields held. Other reports keep the dates already entered.
    if (id == Pharmacy::ReportId::MedicineStock || id == Pharmacy::ReportId::NearExpiry
        || id == Pharmacy::ReportId::ExpiredMedicine || id == Pharmacy::ReportId::Reorder) {
        m_from->setDate(QDate(2000, 1, 1));
        m_to->setDate(QDate::currentDate());
    }
    {
        const QSignalBlocker quietTabs(m_tabs);
        m_tabs->setCurrentIndex(7);
    }
    runCurrentReport();
}

namespace {

// What reading the whole report for a file hands back: the report for the PDF and the
// printer, or only the outcome when the job wrote the CSV itself.
struct WholeReportRead
{
    // Its rows are empty after a CSV job, which drops them once they are converted.
    Pharmacy::ReportResult result;
    QString error; // the report's or the file's
};

} // namespace

// Lets the struct travel in a QVariant between the job and its callback. The macro has to stand at
// global scope, outside the unnamed namespace, and before the first fromValue() or value() on the
// type.
Q_DECLARE_METATYPE(WholeReportRead)

Pharmacy::ReportFilter PharmacyWidget::wholeReportFilter() const
{
    Pharmacy::ReportFilter f = reportFilter();
    // Page 1 with a size of 0 asks for all rows at once, whatever page and page size the tab is
    // showing.
    f.page = 1;
    f.pageSize = 0;
    // The session is read here, where it lives; the run carries what it found.
    f.branches = Pharmacy::ReportBranches::current();
    return f;
}

// A non-empty csvPath makes the job write the file itself, and use can then be left empty. With an
// empty path the job only reads, and use receives the finished report for layout. In both cases an
// error is shown and use is not called.
void PharmacyWidget::readWholeReport(const QString& doing, const QString& csvPath,
                                     std::function<void(const Pharmacy::ReportResult&)> use)
{
    const auto id = Pharmacy::ReportId(m_reportBox->currentData().toInt());
    const Pharmacy::ReportFilter f = wholeReportFilter();
    // Disabled until the closing callback, so a second output cannot be started from these buttons
    // while the first still runs.
    for (QPushButton* b : std::as_const(m_reportOutputs))
        b->setEnabled(false);
    m_reportOutputLine->setText(doing);
    m_reportOutputLine->show();
    m_reportOutputCancel->show();
    // The whole report is read, and a CSV written, on the output's own thread; only laying
    // out a PDF or a print is left for here.
    m_reportOutputRead.runInSteps(
        [id, f, csvPath](const QSqlDatabase& db, const PharmacyBackgroundRead::Steps& steps) {
            WholeReportRead read;
            read.result = Pharmacy::runReport(db, id, f);
            // Three cases end the job before any file is touched: the report failed, the user
            // cancelled, or no path was given because the caller wants the data. The error is
            // empty in the last two unless the report set one.
            if (!read.result.ok() || steps.stopped() || csvPath.isEmpty()) {
                read.error = read.result.error;
                return QVariant::fromValue(read);
            }
            // Written whole or not at all: a failed or stopped write leaves no half file behind.
            QSaveFile file(csvPath);
            const QByteArray bytes = Pharmacy::reportToCsv(read.result).toUtf8();
            // Must come after the conversion. The CSV path hands back only the outcome, so the
            // rows need not be held or copied back with it.
            read.result.rows.clear();
            // The open is tested first, so nothing is written to a file that did not open. A write
            // that takes fewer bytes than were given counts as a failure too.
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
                read.error = file.errorString();
            } else if (steps.stopped()) {
                // A cancel that arrives during the conversion or the write still ends here, before
                // commit(). A file already at that path therefore keeps its old content.
                file.cancelWriting();
            } else if (!file.commit()) {
                read.error = file.errorString();
            }
            return QVariant::fromValue(read);
        },
        [this, use](const QVariant& value) {
            const WholeReportRead read = value.value<WholeReportRead>();
            if (!read.error.isEmpty()) {
                error(read.error);
                return;
            }
            if (use)
                use(read.result);
        },
        {},
        [this] {
            // Undoes what was set before the job began; the buttons, the line and Cancel have to
            // be restored together.
            for (QPushButton* b : std::as_const(m_reportOutputs))
                b->setEnabled(true);
            m_reportOutputLine->hide();
            m_reportOutputCancel->hide();
            emit backgroundWorkDone();
        });
}

void PharmacyWidget::exportReport(bool pdf)
{
    // Checked before the dialog opens, so the user is not asked for a file name while another
    // output is still running.
    if (m_reportOutputRead.isRunning())
        return;
    const QString title = Pharmacy::reportTitle(Pharmacy::ReportId(m_reportBox->currentData().toInt()));
    const QString path = Dialogs::getSaveFileName(this, tr("Save"),
                                                  title + (pdf ? QStringLiteral(".pdf") : QStringLiteral(".csv")),
                                                  pdf ? QStringLiteral("PDF (*.pdf)") : QStringLiteral("CSV (*.csv)"));
    // An empty path means the dialog was cancelled, and nothing has been started yet.
    if (path.isEmpty())
        return;
    if (!pdf) {
        readWholeReport(tr("Exporting the whole report…"), path, {});
        return;
    }
    // Taken right before the read builds its own filter from the same controls, so the filter
    // handed to the document's HTML matches its rows even if the user edits the fields meanwhile.
    const Pharmacy::ReportFilter f = wholeReportFilter();
    readWholeReport(tr("Reading the whole report…"), QString(), [this, path, f](const Pharmacy::ReportResult& result) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setPageOrientation(QPageLayout::Landscape);
        QTextDocument doc;
        doc.setHtml(Pharmacy::reportToHtml(result, Pharmacy::loadConfig(Pharmacy::PharmacyService::instance().db()).pharmacyName, f));
        doc.print(&printer);
    });
}

void PharmacyWidget::printReport()
{
    if (m_reportOutputRead.isRunning())
        return;
    // Same route as the PDF: the filter is captured now, the rows arrive later, and the callback
    // turns both into HTML. Here the HTML goes to printHtml() instead of a printer set up for a
    // file.
    const Pharmacy::ReportFilter f = wholeReportFilter();
    readWholeReport(tr("Reading the whole report…"), QString(), [this, f](const Pharmacy::ReportResult& result) {
        const Pharmacy::PharmacyService& service = Pharmacy::PharmacyService::instance();
        printHtml(Pharmacy::reportToHtml(result, Pharmacy::loadConfig(service.db()).pharmacyName, f), Pharmacy::A4);
    });
}
