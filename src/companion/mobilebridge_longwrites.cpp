// The product import and the salary run of the companion done a slice at a time, so the
// screens answer while a large file or staff is written.

#include "companion/mobilebridge.h"

#include "data/catalogue/productcsv.h"
#include "data/hr/hrpayroll.h"
#include "data/slicedjob.h"

#include <memory>

// The run under way: the job that drives it and the import or salary run it drives.
class MobileLongWrite : public QObject
{
public:
    explicit MobileLongWrite(QObject* parent)
        : QObject(parent)
    {
    }

    SlicedJob job;
    // Sent with each progress signal, so a screen can tell an import from a salary run.
    QString kind;
    // At most one of import and payroll is set: freshLongWrite() empties both, the start fills
    // one, and the finished handler empties it again.
    std::unique_ptr<ProductCsv::Import> import;
    std::unique_ptr<HrPayroll::Generation> payroll;
};

namespace {

const QString kProductsCsv = QStringLiteral("products_csv");
const QString kPayroll = QStringLiteral("payroll");

} // namespace

// Call only when no run is under way: the resets destroy the object that a running job's step
// still points to. The holder is made on first use, is a child of the bridge and serves later runs
// too.
MobileLongWrite* MobileBridge::freshLongWrite(const QString& kind)
{
    if (!m_longWrite)
        m_longWrite = new MobileLongWrite(this);
    // The job object is reused, so the last run's handlers must go first. Left connected, an
    // import's handlers would also fire during a salary run and reach through an empty import
    // pointer.
    m_longWrite->job.disconnect(this);
    m_longWrite->kind = kind;
    m_longWrite->import.reset();
    m_longWrite->payroll.reset();
    return m_longWrite;
}

bool MobileBridge::longWriteRunning() const
{
    return m_longWrite && m_longWrite->job.isRunning();
}

// Only asks the job to stop. The import or salary run is closed and freed in the finished handler.
void MobileBridge::cancelLongWrite()
{
    if (m_longWrite)
        m_longWrite->job.cancel();
}

bool MobileBridge::startProductsCsvImport(const QString& path)
{
    if (longWriteRunning()) {
        setError(QStringLiteral("An import or a salary run is under way; wait for it or cancel it first."));
        return false;
    }
    ProductCsv::ImportOptions options;
    QVariantMap refusal;
    if (!productImportOptions(&options, &refusal))
        return false;
    MobileLongWrite* run = freshLongWrite(kProductsCsv);
    run->import = std::make_unique<ProductCsv::Import>(path, options);
    // Handlers are connected before start(), so no signal of the run can be missed. Progress gives
    // the rows read, with 0 in place of a total.
    connect(&run->job, &SlicedJob::stepped, this,
            [this, run] { emit longWriteProgress(run->kind, run->import->rowsRead(), 0); });
    connect(&run->job, &SlicedJob::finished, this, [this, run](SlicedJob::End end) {
        // An early end has to be told to the import before its result is read, and the result read
        // before the import is freed.
        if (end != SlicedJob::End::Done)
            run->import->stop(end == SlicedJob::End::Moved);
        const QVariantMap answer = productImportAnswer(run->import->result());
        run->import.reset();
        // Answered once a search finds what it wrote.
        ProductCsv::waitForSearchEntries();
        emit longWriteFinished(kProductsCsv, answer);
    });
    // The step holds a plain pointer; run->import owns the object and keeps it until the finished
    // handler.
    ProductCsv::Import* import = run->import.get();
    run->job.start([import](int ms) { return import->step(ms); });
    return true;
}

bool MobileBridge::startMonthlyPayroll(const QString& month)
{
    if (longWriteRunning()) {
        setError(QStringLiteral("An import or a salary run is under way; wait for it or cancel it first."));
        return false;
    }
    // Asked before freshLongWrite(), so a refused month leaves the holder untouched.
    const QString refusal = payrollRunRefusal(month);
    if (!refusal.isEmpty()) {
        setError(refusal);
        return false;
    }
    MobileLongWrite* run = freshLongWrite(kPayroll);
    run->payroll = std::make_unique<HrPayroll::Generation>(month.trimmed(), QStringList());
    connect(&run->job, &SlicedJob::stepped, this,
            [this, run] { emit longWriteProgress(run->kind, run->payroll->done(), run->payroll->total()); });
    connect(&run->job, &SlicedJob::finished, this, [this, run](SlicedJob::End end) {
        const bool stopped = end != SlicedJob::End::Done;
        if (stopped)
            run->payroll->stop(end == SlicedJob::End::Moved);
        QVariantMap answer = payrollRunAnswer(run->payroll->result());
        // A run that ended early without an error is marked as stopped and carries the result's
        // text; an answer that has an error keeps it unmarked. The text is read here because the
        // reset below frees the run.
        if (stopped && !answer.contains(QStringLiteral("error"))) {
            answer.insert(QStringLiteral("stopped"), true);
            answer.insert(QStringLiteral("message"), run->payroll->result().text);
        }
        // Freed before the signal, so a slot that starts another run does not have its new payroll
        // cleared afterwards.
        run->payroll.reset();
        emit longWriteFinished(kPayroll, answer);
    });
    HrPayroll::Generation* payroll = run->payroll.get();
    run->job.start([payroll](int ms) { return payroll->step(ms); });
    return true;
}
