/*
 * Runs the product page's CSV actions: writing an export, saving a sample file and importing a
 * file in slices while the window stays usable. The first two are plain calls that ask for a path,
 * write and report. An import goes from clicked to start, which hands the slicing to a
 * SlicedAction, then to finish and announce. m_import exists only between start and finish, while
 * m_path and m_options outlive it so that a refused file can be run again. A run that was started
 * closes with one ended signal, after imported if rows were written.
 */
#include "pages/inventory/productcsvactions.h"
#include "ui/languagemanager.h"

#include "data/databasemanager.h"
#include "data/catalogue/productcsv.h"
#include "data/searchbacklog.h"
#include "ui/dialogs.h"
#include "pages/shared/actionprogress.h"
#include "ui/permissionguard.h"

#include <QDate>
#include <QLocale>
#include <QPushButton>
#include <QSqlQuery>
#include <QTimer>

namespace ProductCsvActions {

namespace {

// Digits without separators, so the result can go straight into a file name.
QString today()
{
    return QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
}

// The products of the current branch, when the page had none listed.
QList<QVariantMap> branchProducts()
{
    DatabaseManager& db = DatabaseManager::instance();
    QList<QVariantMap> rows = db.getAllItems();
    const int branch = db.currentBranchId();
    // With no current branch there is nothing to filter by, and all products are returned.
    if (branch <= 0)
        return rows;
    QList<QVariantMap> kept;
    for (const QVariantMap& row : std::as_const(rows)) {
        if (db.isItemAssignedToBranch(row.value(QStringLiteral("id")).toInt(), branch))
            kept << row;
    }
    return kept;
}

} // namespace

bool exportProducts(QWidget* parent, const QList<QVariantMap>& listed)
{
    if (!requireModuleAction(parent, QStringLiteral("inventory"), QStringLiteral("export")))
        return false;
    // An empty list stands for the whole branch, so the message below appears only when the branch
    // has no products either.
    const QList<QVariantMap> rows = listed.isEmpty() ? branchProducts() : listed;
    if (rows.isEmpty()) {
        Dialogs::information(parent, QStringLiteral("Export"), QStringLiteral("No products to export."));
        return false;
    }
    const QString path = Dialogs::getSaveFileName(parent, QStringLiteral("Export Products"),
                                                  QStringLiteral("products_%1.csv").arg(today()),
                                                  QStringLiteral("CSV Files (*.csv)"));
    // A cancelled file dialog ends the action without a message; true is returned only after the
    // file has been written.
    if (path.isEmpty())
        return false;
    // The writer answers with an error text, and an empty one means success.
    const QString err = ProductCsv::writeExport(path, rows);
    if (!err.isEmpty()) {
        Dialogs::warning(parent, QStringLiteral("Export"), err);
        return false;
    }
    // The path is filled in last, so a "%1" or "%2" that happens to be in a folder name is not
    // taken for a placeholder.
    Dialogs::information(parent, QStringLiteral("Export"),
                         QStringLiteral("Exported %1 product(s) to:\n%2").arg(rows.size()).arg(path));
    return true;
}

void downloadProductTemplate(QWidget* parent)
{
    const QString path = Dialogs::getSaveFileName(parent, QStringLiteral("Download Sample Product CSV"),
                                                  QStringLiteral("sample_products_%1.csv").arg(today()),
                                                  QStringLiteral("CSV Files (*.csv)"));
    if (path.isEmpty())
        return;
    // The same convention as the export: an empty text means the file was saved.
    const QString err = ProductCsv::writeTemplate(path);
    if (!err.isEmpty()) {
        Dialogs::warning(parent, QStringLiteral("Sample Product CSV"), err);
        return;
    }
    Dialogs::information(parent, QStringLiteral("Sample Product CSV"),
                         QStringLiteral("Sample template saved. Fill in the rows and use Import CSV to import or "
                                        "update products.\n\nKeep the column headers unchanged. Existing products "
                                        "are matched by SKU."));
}

// The page owns this object, which in turn owns the SlicedAction, so closing the page takes both
// away.
ImportAction::ImportAction(QWidget* page, QPushButton* button, QLabel* line)
    : QObject(page)
    , m_page(page)
    , m_button(button)
    , m_action(new SlicedAction(line, this))
{
}

// Defined here, where ProductCsv::Import is a complete type, as the unique_ptr needs in order to
// delete it.
ImportAction::~ImportAction() = default;

bool ImportAction::isRunning() const
{
    return m_action->isRunning();
}

void ImportAction::clicked()
{
    // One button serves for both: while an import runs, a click on it means cancel and must not
    // reach the file dialog.
    if (m_action->isRunning()) {
        m_action->cancel();
        return;
    }
    ProductCsv::ImportOptions options;
    options.mayAdd = canDo(QStringLiteral("inventory"), QStringLiteral("create"));
    options.mayUpdate = canDo(QStringLiteral("inventory"), QStringLiteral("edit"));
    // Either right is enough to go on, and the options tell the import which of the two it has.
    // Only a user with neither is turned away, through the guard's own refusal.
    if (!options.mayAdd && !options.mayUpdate) {
        requireModuleAction(m_page, QStringLiteral("inventory"), QStringLiteral("create"));
        return;
    }
    const QString path = Dialogs::getOpenFileName(m_page, QStringLiteral("Import Products"), QString(),
                                                  QStringLiteral("CSV Files (*.csv);;All Files (*)"));
    if (path.isEmpty())
        return;
    // No is the default button, so pressing Enter by habit does not start an import.
    if (Dialogs::question(m_page, QStringLiteral("Import Products"),
                          QStringLiteral("Import products from this CSV? Existing products with the same SKU will be "
                                         "updated. Their stock quantity will not be overwritten.\n\nContinue?"),
                          QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    start(path, options);
}

// Also called from finish for a second run, that is, from within the action's own end callback;
// finish has dropped the earlier import by then.
void ImportAction::start(const QString& path, const ProductCsv::ImportOptions& options)
{
    m_path = path;
    m_options = options;
    // Made before the action starts, because the step and end callbacks use m_import without a
    // null check.
    m_import = std::make_unique<ProductCsv::Import>(path, options);
    m_action->start(
        m_button, LanguageManager::currentText(QStringLiteral("Cancel Import")), [this](int ms) { return m_import->step(ms); },
        [this] { return progressText(); }, [this](SlicedJob::End end) { finish(end); });
}

QString ImportAction::progressText() const
{
    // finish drops the import, and a progress request after that gets an empty text.
    if (!m_import)
        return QString();
    const QLocale locale;
    const QString rows = locale.toString(m_import->rowsRead());
    // Whole percent, rounded down: 457 per mille shows as 45.
    const QString share = locale.toString(m_import->permille() / 10);
    // The pattern is translated with its placeholders still in it, since the lookup needs the
    // fixed phrase; the numbers go in afterwards. The last % is a literal sign.
    return m_import->phase() == ProductCsv::Import::Phase::Checking
        ? LanguageManager::currentText(QStringLiteral("Checking %1 row(s)… %2%")).arg(rows, share)
        : LanguageManager::currentText(QStringLiteral("Importing %1 row(s)… %2%")).arg(rows, share);
}

void ImportAction::finish(SlicedJob::End end)
{
    // A run that did not reach its end is stopped first, so that the result read below is that of
    // a closed import.
    if (end != SlicedJob::End::Done)
        m_import->stop(end == SlicedJob::End::Moved);
    const QVariantMap result = m_import->result();
    const bool checkRefused = m_import->refusedByCheck();
    // Result and refusal are copied out before this line, because the import is gone after it and
    // start may put a new one in its place.
    m_import.reset();
    const int failed = result.value(QStringLiteral("failed")).toInt();
    // Asked once at most: the second run carries skipBadRows, so whatever errors it meets go
    // straight to announce.
    if (checkRefused && failed > 0 && !m_options.skipBadRows) {
        // Nothing of the file was written; the user may take the good rows and leave the rest.
        const QString ask = result.value(QStringLiteral("message")).toString()
            + QStringLiteral("\n\nImport the other rows and skip the rows with errors?");
        if (Dialogs::question(m_page, QStringLiteral("Product Import"), ask, QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::No)
            == QMessageBox::Yes) {
            ProductCsv::ImportOptions skipping = m_options;
            skipping.skipBadRows = true;
            // Returns without ended, which the second run will emit; a listener thus sees one end
            // for both runs.
            start(m_path, skipping);
            return;
        }
        // The user declined and nothing was written, so ended goes out without imported.
        emit ended();
        return;
    }
    announce(result);
}

void ImportAction::announce(const QVariantMap& result)
{
    // A run that ends inside another writer's turn (a pull giving way between its steps
    // runs the window's events, this job's last slice among them) tells its result once
    // that turn is over: the backlog's thread writes the search entries then, outside the
    // other writer's step.
    if (SearchBacklog::instance().interfaceTurnHeld()) {
        // Tries again every 5 ms with its own copy of the result. With `this` as the timer's
        // context, a page closed meanwhile simply drops the call.
        QTimer::singleShot(5, this, [this, result] { announce(result); });
        return;
    }
    // Said once a search finds what it wrote.
    ProductCsv::waitForSearchEntries();
    Dialogs::information(m_page, QStringLiteral("Product Import"), result.value(QStringLiteral("message")).toString());
    // Updated rows count as much as new ones: 0 added and 3 updated emits imported, 0 and 0 does
    // not. The signal goes out before ended, so a page can reload before it treats the import as
    // over.
    if (result.value(QStringLiteral("success")).toInt() + result.value(QStringLiteral("updated")).toInt() > 0)
        emit imported();
    emit ended();
}

} // namespace ProductCsvActions
