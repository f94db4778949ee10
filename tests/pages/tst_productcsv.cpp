// The product CSV template, import and export against a real catalogue: what a file adds
// or changes, what a bad row names, that a file is kept whole or not at all, who may do
// what, and that an exported file reads back without loss.

#include "../items/itemfixture.h"
#include "support/testmain.h"

#include "auth/rolemanager.h"
#include "core/csvparser.h"
#include "data/catalogue/productcsv.h"
#include "data/databasemanager.h"
#include "data/searchbacklog.h"
#include "data/slicedjob.h"
#include "data/walcheckpointer.h"
#include "support/statementcounter.h"
#include "pages/inventory/productcsvactions.h"
#include "pharmacy/pharmacyservice.h"
#include "ui/scripteddialogs.h"

#include <QFile>
#include <QLabel>
#include <QScopeGuard>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

using namespace ItemFixture;

namespace {

int itemCount()
{
    return count(QStringLiteral("SELECT COUNT(*) FROM items"));
}

int itemIdBySku(const QString& sku)
{
    return count(QStringLiteral("SELECT id FROM items WHERE sku=?"), {sku});
}

int itemIdByName(const QString& name)
{
    return count(QStringLiteral("SELECT id FROM items WHERE name=?"), {name});
}

// Puts one name in each of the four master lists by plain SQL. The unit has both a name and a
// short name, so a lookup can be checked by either. The round trip calls this twice: once for the
// catalogue it exports and again after the session is reset.
void addMasters()
{
    exec(QStringLiteral("INSERT INTO categories (name) VALUES ('Cables')"));
    exec(QStringLiteral("INSERT INTO brands (name) VALUES ('Acme')"));
    exec(QStringLiteral("INSERT INTO units (name, short_name) VALUES ('Pieces','Pcs')"));
    exec(QStringLiteral("INSERT INTO warranties (name) VALUES ('1 Year')"));
}

// Runs an import to its end on text instead of a file. By default a bad row keeps the file out and
// both rights are given, so a test passes just what it wants to differ. A local variable named
// import, as in the slice tests, hides this helper.
QVariantMap import(const QString& text, bool skip = false, bool mayAdd = true, bool mayUpdate = true)
{
    ProductCsv::ImportOptions o;
    o.skipBadRows = skip;
    o.mayAdd = mayAdd;
    o.mayUpdate = mayUpdate;
    return ProductCsv::importText(text, o);
}

// `rows` products in the import's own columns ("<name> <i>", SKU "<sku>-<i>", an opening
// stock of `stock`, or i when 0, at 10) written to products.csv in `dir`; its path.
QString productsFile(const QTemporaryDir& dir, const QString& name, const QString& sku, int rows, int stock = 0)
{
    // The separators before the number come from the caller, not from here: "Searchable Widget "
    // and "SW-" give "Searchable Widget 1,SW-1", while "P" and "S" give "P1,S1". The name is
    // fixed, so a second call with the same directory overwrites the first file.
    const QString path = dir.filePath(QStringLiteral("products.csv"));
    QFile f(path);
    // An empty path tells the caller that the file could not be written. Callers check it before
    // they import.
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    f.write("Name,SKU,Opening Stock,Purchase Price\n");
    // Numbering starts at 1, so with the default stock row i opens with i pieces: row 3 of "P" and
    // "S" reads "P3,S3,3,10". Unequal stocks let a test tell from a sum which rows were written.
    for (int i = 1; i <= rows; ++i)
        f.write(QStringLiteral("%1%2,%3%2,%4,10\n")
                    .arg(name, QString::number(i), sku, QString::number(stock > 0 ? stock : i))
                    .toUtf8());
    // The file object closes as the function returns, which writes out what it still buffers. The
    // caller can open the path at once.
    return path;
}

} // namespace

// One database session serves all tests, and init() empties it before each test and before each
// data row. That is why the tests compare item counts as absolute numbers. Slots ending in _data
// supply the rows for the slot of the same name.
class TstProductCsv : public QObject
{
    Q_OBJECT

    Session m_session;

private slots:
    // Runs once, before the first init(). If the session does not open, Qt Test runs none of the
    // test slots.
    void initTestCase() { QVERIFY(m_session.open()); }
    void init()
    {
        // Batches first: they name the products the session empties.
        for (const char* table : {"sale_line_batches", "medicine_batch_movements", "batch_warehouse_stock",
                                  "medicine_batch_branch_prices", "medicine_batches", "medicine_details"})
            exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
        // The pharmacy tests set this and do not put it back. Left in place, it would change the
        // template's columns and the types a row may have in the tests that follow.
        exec(QStringLiteral("DELETE FROM settings WHERE key='business_mode'"));
        // Also undoes the change of user: the last test ends as a cashier, who may neither import
        // nor export.
        resetAsAdmin(m_session);
    }

    // The template has to be a file that its own importer takes without an error, so this test
    // writes it, checks its bytes and then imports it.
    void templateWrittenAndImported()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sample.csv"));
        // The path is given as a file URL here and as a plain path in the pharmacy test; both are
        // accepted. An empty string returned means success, other text is the error.
        QCOMPARE(ProductCsv::writeTemplate(QUrl::fromLocalFile(path).toString()), QString());
        QFile f(path);
        // Opened without the Text flag, so that line ends reach the test as written and the CRLF
        // pairs can be counted.
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // The first three bytes are the UTF-8 byte order mark, which tells a spreadsheet program
        // how to read accented text.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF" "Name,SKU,Model,Type,"));
        // One CRLF for the header and one for each of the two sample rows, the last row included.
        QCOMPARE(bytes.count("\r\n"), 3);
        QVERIFY(bytes.endsWith("Basic repair service\r\n"));
        QCOMPARE(ProductCsv::writeTemplate(QString()), QStringLiteral("No output path selected."));

        const QVariantMap r = ProductCsv::importFile(path);
        QCOMPARE(r.value("message").toString(), QStringLiteral("Import finished. Added: 2, Updated: 0, Failed: 0."));
        QCOMPARE(r.value("success").toInt(), 2);
        DatabaseManager& db = DatabaseManager::instance();
        // The sample products are looked up by name, and the cable's SKU is checked just for being
        // there.
        const QVariantMap cable = db.getItem(itemIdByName(QStringLiteral("USB Cable")), false);
        QCOMPARE(cable.value("item_type").toString(), QStringLiteral("Product"));
        QCOMPARE(cable.value("stock").toDouble(), 10.0);
        QCOMPARE(cable.value("sale_price").toDouble(), 100.0);
        QVERIFY(!cable.value("sku").toString().isEmpty());
        const QVariantMap repair = db.getItem(itemIdByName(QStringLiteral("Phone Repair")), false);
        QCOMPARE(repair.value("item_type").toString(), QStringLiteral("Service"));
        // A service holds no stock, whereas the cable above was opened with 10.
        QCOMPARE(repair.value("stock").toDouble(), 0.0);
        QCOMPARE(repair.value("description").toString(), QStringLiteral("Basic repair service"));
    }

    // Files that are refused whole, and rows that are refused with their line and column.
    void importCases_data()
    {
        // The columns are the file's text, the products expected to be added, the rows expected to
        // fail and a part of the message. Updates are not counted in "added". These cases run
        // without skipping, so a case with a failed row expects nothing added.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("added");
        QTest::addColumn<int>("failed");
        QTest::addColumn<QString>("message"); // a part of the message
        // Blank lines and lines of spaces are no product rows and no failures either: the file is
        // refused with a message while the failed count stays 0.
        QTest::newRow("header alone") << "Name,SKU\r\n\r\n  \r\n" << 0 << 0 << "CSV has no product rows.";
        QTest::newRow("no sku column") << "Name,Model\nA,B\n" << 0 << 0 << "Required columns Name and SKU were not found.";
        // An unknown header does not refuse the file; the row is added from the columns that are
        // known.
        QTest::newRow("underscore header not a column") << "Name,SKU,Sale_Price\nA,S1,5\n" << 1 << 0 << "Added: 1";
        QTest::newRow("headers in any case and order") << "sku,NAME\nS1,A\n" << 1 << 0 << "Added: 1";
        QTest::newRow("comma row skipped, counts lines")
            << "Name,SKU,Type\n,,\nB,S2,Gadget\n" << 0 << 1 << "Line 3, column Type: Type must be Product, Service or Menu.";
        QTest::newRow("sku without name") << "Name,SKU\n,S1\n" << 0 << 1 << "Line 2, column Name: Name is required.";
        QTest::newRow("malformed number") << "Name,SKU,Sale Price\nA,S1,12.5x\n" << 0 << 1
                                          << "Line 2, column Sale Price: \"12.5x\" is not a number.";
        // The quotes make "1,200" a single cell, so this is about the number and not about the
        // splitting. A grouping comma is refused instead of being guessed at.
        QTest::newRow("grouped number refused") << "Name,SKU,Purchase Price\nA,S1,\"1,200\"\n" << 0 << 1
                                                << "Line 2, column Purchase Price: \"1,200\" is not a number.";
        QTest::newRow("unclosed quote") << "Name,SKU\n\"A,S1\nB,S2\n" << 0 << 1 << "Line 2: A quoted cell is not closed.";
        // Three pieces in stock but one serial: the count of serials has to equal the opening
        // stock.
        QTest::newRow("serial count")
            << "Name,SKU,Opening Stock,Track Serial,Serial Numbers\nA,S1,3,yes,\"X1\"\n" << 0 << 1
            << "Line 2, column Serial Numbers: Serial Numbers must contain exactly 3 serial(s), separated by commas.";
        // Serials may be parted by semicolons too, which needs no quotes around the cell. The yes
        // of Track Serial is read in any case.
        QTest::newRow("serials by semicolon") << "Name,SKU,Opening Stock,Track Serial,Serial Numbers\nA,S1,2,YES,X1;X2\n"
                                              << 1 << 0 << "Added: 1";
        QTest::newRow("lower-case type") << "Name,SKU,Type\nA,S1,service\n" << 1 << 0 << "Added: 1";
        // The line break belongs to the first product's description, so four lines of text below
        // the header's level are not assumed: the result is two products and no failure.
        QTest::newRow("quoted line break in a cell") << "Name,SKU,Description\nA,S1,\"one\ntwo\"\nB,S2,x\n" << 2 << 0
                                                     << "Added: 2";
        // The second row finds the product that the first row has just added and renames it. So
        // the file gives one added and one updated, and one item in the catalogue.
        QTest::newRow("same new sku twice adds then updates") << "Name,SKU\nA,S1\nA2,S1\n" << 1 << 0
                                                              << "Added: 1, Updated: 1";
    }
    void importCases()
    {
        QFETCH(QString, text);
        QFETCH(int, added);
        QFETCH(int, failed);
        QFETCH(QString, message);
        const QVariantMap r = import(text);
        // The message is compared in part because the summary holds more text than the case names.
        QVERIFY2(r.value("message").toString().contains(message), qPrintable(r.value("message").toString()));
        QCOMPARE(r.value("success").toInt(), added);
        QCOMPARE(r.value("failed").toInt(), failed);
        // The catalogue was empty at the start, so this count also shows that a refused file left
        // nothing behind.
        QCOMPARE(itemCount(), added);
    }

    // Figures no shop has and text no product holds are refused row by row, each with its
    // own message, and nothing of such a row is written.
    void wrongRowsAreRefused_data()
    {
        // The "row" column holds the header and the bad row together. The test appends a good row
        // to it.
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("error");
        // Seven columns. The case with too many cells quotes this number in its error, so a column
        // added here changes that message.
        const QString header = QStringLiteral("Name,SKU,Purchase Price,Sale Price,Opening Stock,Track Serial,Serial Numbers\n");
        QTest::newRow("negative sale price") << header + "Cable,C-1,10,-50,1,No,\n"
                                             << "Line 2, column Sale Price: Sale Price cannot be negative.";
        QTest::newRow("negative purchase price") << header + "Cable,C-1,-10,50,1,No,\n"
                                                 << "Line 2, column Purchase Price: Purchase Price cannot be negative.";
        QTest::newRow("negative opening stock") << header + "Cable,C-1,10,50,-5,No,\n"
                                                << "Line 2, column Opening Stock: Opening Stock cannot be negative.";
        // Two serials are given for 2.5 pieces, and the error is about the half piece, not about
        // the number of serials.
        QTest::newRow("half a serial-tracked unit")
            << header + "Phone,P-1,10,50,2.5,Yes,\"IM1,IM2\"\n"
            << "Line 2, column Opening Stock: Opening Stock of a product with serial numbers must be a whole number.";
        // 5e12 is a valid way to write a number, so it gets past the parsing and is stopped by the
        // limit instead.
        QTest::newRow("price past any shop") << header + "Cable,C-1,10,5e12,1,No,\n"
                                             << "Line 2, column Sale Price: Sale Price cannot be more than 1000000000.";
        // Faults of the raw cell are reported by the cell's position, without a column name.
        // Faults of a value name the column.
        QTest::newRow("NUL in the name") << header + QStringLiteral("Cab") + QChar(0) + "le,C-1,10,50,1,No,\n"
                                         << "Line 2: Cell 1 contains a NUL character.";
        QTest::newRow("NUL in the SKU") << header + QStringLiteral("Cable,C") + QChar(0) + "1,10,50,1,No,\n"
                                        << "Line 2: Cell 2 contains a NUL character.";
        // 5,242,880 characters. The limit for a cell answers before the shorter limit for a name,
        // as the message with 10000 shows.
        QTest::newRow("5 MiB name") << header + QString(5 * 1024 * 1024, QLatin1Char('N')) + ",C-1,10,50,1,No,\n"
                                    << "Line 2: Cell 1 is longer than 10000 characters.";
        // 300 characters pass the limit of 10000 for a cell and then fail the limit of 255 for a
        // name.
        QTest::newRow("name longer than a name") << header + QString(300, QLatin1Char('N')) + ",C-1,10,50,1,No,\n"
                                                 << "Line 2, column Name: Name is longer than 255 characters.";
        // The row's start holds 6 commas and 9995 more follow, which makes 10001 commas and so
        // 10002 cells.
        QTest::newRow("row of 10,002 cells")
            << header + "Cable,C-1,10,50,1,No," + QString(9995, QLatin1Char(',')) + "x\n"
            << "Line 2: The row has 10002 cells but the header names only 7 columns.";
    }
    void wrongRowsAreRefused()
    {
        QFETCH(QString, row);
        QFETCH(QString, error);
        const int outbox = outboxCount();
        // Skipping is on and a good row follows the bad one. This shows that the bad row is left
        // out by itself and does not upset the reading of the row after it.
        QVariantMap r = import(row + QStringLiteral("Good,G-1,10,50,1,No,\n"), true);
        // The whole list is compared, so a bad row has to give exactly one error, even if more
        // than one thing could be said about it.
        QCOMPARE(r.value("errors").toStringList(), QStringList{error});
        QCOMPARE(r.value("success").toInt(), 1);
        QCOMPARE(itemCount(), 1);
        QVERIFY(itemIdBySku(QStringLiteral("G-1")) > 0);
        // One of the cases names two serials. They must not stay behind without their product.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_serials")), 0);
        // The good row's product is queued for the other devices although a row beside it failed.
        QVERIFY(outboxCount() > outbox);
    }

    // A spreadsheet's file in Windows-1252 keeps its accents; UTF-8 is read as UTF-8.
    void windows1252File_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Byte E9 followed by a space is not valid UTF-8, which tells the two encodings apart.
        // Bytes 80 and 96 are the euro sign and the en dash in Windows-1252 but control characters
        // in Latin-1, so reading the file as Latin-1 would fail here.
        QTest::newRow("Windows-1252") << QByteArray("Name,SKU\nCaf\xe9 cr\xe8me \x80 \x96 1,C-1\n");
        QTest::newRow("UTF-8") << QByteArray("Name,SKU\nCaf\xc3\xa9 cr\xc3\xa8me \xe2\x82\xac \xe2\x80\x93 1,C-1\n");
    }
    void windows1252File()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        QFile f(dir.filePath(QStringLiteral("products.csv")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        // Closing writes out the buffered bytes; the import opens the file by its name.
        f.close();
        const QVariantMap r = ProductCsv::importFile(f.fileName());
        QCOMPARE(r.value("success").toInt(), 1);
        QCOMPARE(scalar(QStringLiteral("SELECT name FROM items WHERE sku='C-1'")).toString(),
                 QString::fromUtf8("Café crème € – 1"));
    }

    // A file with a bad row is only read and checked: not a product is written and rolled
    // back before the user is asked whether to skip the row.
    void aRefusedFileIsCheckedNotWritten()
    {
        StatementCounter counter(DatabaseManager::instance().database());
        // Without this check the zero counts below would also hold for a counter that sees no
        // statements.
        QVERIFY(counter.isAttached());
        const QVariantMap r = import(QStringLiteral("Name,SKU,Sale Price\nA,S1,10\nB,S2,ten\nC,S3,30\n"));
        QCOMPARE(r.value("failed").toInt(), 1);
        QCOMPARE(counter.count(QStringLiteral("INSERT INTO items")), 0);
        // A savepoint would show that rows were tried and rolled back, even if the catalogue ended
        // up empty.
        QCOMPARE(counter.count(QStringLiteral("SAVEPOINT")), 0);
        QCOMPARE(itemCount(), 0);
    }

    // A new product with opening stock goes out as one record of the product (read after its
    // stock and serials were in) and one of its movement, not the product twice.
    void aNewProductIsQueuedOnce()
    {
        StatementCounter counter(DatabaseManager::instance().database());
        const QVariantMap r = import(QStringLiteral("Name,SKU,Opening Stock,Purchase Price,Track Serial,Serial Numbers\n"
                                                    "Phone,P-1,2,500,Yes,IM1;IM2\n"));
        QCOMPARE(r.value("success").toInt(), 1);
        // The product's record read once: its branch assignments are read for nothing else.
        QCOMPARE(counter.count(QStringLiteral("SELECT b.branch_uuid, b.code, ib.purchase_price")), 1);
        QCOMPARE(outboxCount(QStringLiteral("product")), 1);
        QCOMPARE(outboxCount(QStringLiteral("stock_movement")), 1);
        // The outbox was just shown to hold one product record, so this query can find no other
        // one.
        const QVariantMap sent = outboxPayload(QStringLiteral("product"),
                                               scalar(QStringLiteral("SELECT record_id FROM sync_outbox WHERE "
                                                                     "record_type='product'")).toString());
        // Both serials and the opening quantity are in the single record, so another device needs
        // no second one to have the product complete.
        QCOMPARE(sent.value(QStringLiteral("serials")).toList().size(), 2);
        QCOMPARE(sent.value(QStringLiteral("opening_qty")).toInt(), 2);
    }

    // Run a slice at a time, each slice its own transaction: the window's event loop runs
    // between two slices, a cancel stops the file between two rows, and what the slices
    // before wrote stays whole, each product with its stock and its records for the other
    // devices. Stopped, the result says where.
    void aFileIsWrittenASliceOfRowsAtATime()
    {
        // The budget is shared by all jobs in the process, not held by this one.
        SlicedJob::setSliceBudget(0); // one row a slice
        // Puts the budget back when the test leaves, also when a failed check returns early.
        // Otherwise the tests that follow would run at one row a slice.
        const auto budget = qScopeGuard([] { SlicedJob::setSliceBudget(SlicedJob::kSliceMs); });
        QTemporaryDir dir;
        const QString path = productsFile(dir, QStringLiteral("P"), QStringLiteral("S"), 6);
        QVERIFY(!path.isEmpty());

        // Building the import writes no products; the work is done by step(), which the job below
        // calls with its time budget.
        ProductCsv::Import import(path, ProductCsv::ImportOptions());
        SlicedJob job;
        int slices = 0;
        int eventsBetween = 0;
        // The run's commits leave the log to a thread of its own: the connection's automatic
        // checkpoint is off while it runs and as it was afterwards.
        const int autoCheckpoint = AutoCheckpointHold::pages(DatabaseManager::instance().database());
        // If the checkpoint were off from the start, the zeros seen during the slices would prove
        // nothing.
        QVERIFY(autoCheckpoint > 0);
        QList<int> checkpointsSeen;
        // The spy has to listen before the job starts, or it could miss the end.
        QSignalSpy ended(&job, &SlicedJob::finished);
        // The job calls this function once for each slice and goes on for as long as it returns
        // true. It refers to locals of the test, so the test must not go on until the job has
        // ended.
        QVERIFY(job.start([&](int ms) {
            ++slices;
            checkpointsSeen << AutoCheckpointHold::pages(DatabaseManager::instance().database());
            // Posted during a slice, run before the next one.
            QTimer::singleShot(0, &job, [&eventsBetween] { ++eventsBetween; });
            // The phase is looked at after the step, so the cancel is asked for within the slice
            // that wrote the second product. That slice is kept and no further one runs.
            const bool more = import.step(ms);
            // Checked (six rows) and then written: two rows into the writing pass, stop.
            if (import.phase() == ProductCsv::Import::Phase::Writing && itemCount() == 2)
                job.cancel();
            return more;
        }));
        // Waits with the event loop running, which the slices need in order to be called at all.
        QTRY_COMPARE(ended.count(), 1);
        QCOMPARE(ended.first().first().value<SlicedJob::End>(), SlicedJob::End::Cancelled);
        // Each slice posts one event. The event of the last slice may still be waiting when the
        // job ends, so one fewer than the number of slices is enough.
        QVERIFY2(eventsBetween >= slices - 1, qPrintable(QStringLiteral("%1 %2").arg(eventsBetween).arg(slices)));
        // One entry for each slice, each of them 0: the automatic checkpoint was off throughout
        // the run.
        QCOMPARE(checkpointsSeen, QList<int>(slices, 0));
        // A cancelled run has to restore the setting as well, not just one that reaches the end of
        // the file.
        QCOMPARE(AutoCheckpointHold::pages(DatabaseManager::instance().database()), autoCheckpoint);
        import.stop(false);
        const QVariantMap r = import.result();
        QCOMPARE(r.value("success").toInt(), 2);
        QCOMPARE(itemCount(), 2);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements")), 2);
        QCOMPARE(outboxCount(QStringLiteral("product")), 2);
        QCOMPARE(outboxCount(QStringLiteral("stock_movement")), 2);
        // Row 1 opens with 1 piece and row 2 with 2, so the sum is 3. A third row's stock, or a
        // product left without its own, would change it.
        QCOMPARE(count(QStringLiteral("SELECT CAST(SUM(qty) AS INTEGER) FROM item_branch_stock")), 1 + 2);
        QVERIFY2(r.value("message").toString().startsWith(
                     QStringLiteral("Import cancelled. Added: 2, Updated: 0, Failed: 0; the rows from line 4 on were not "
                                    "imported.")),
                 qPrintable(r.value("message").toString()));
    }

    // The slices leave their products' search entries to the backlog's thread; once the
    // import has ended a search finds every product, and the index is whole.
    void importedProductsAreSearchableWhenItEnds()
    {
        SlicedJob::setSliceBudget(0); // one row a slice
        const auto budget = qScopeGuard([] { SlicedJob::setSliceBudget(SlicedJob::kSliceMs); });
        QTemporaryDir dir;
        const QString path = productsFile(dir, QStringLiteral("Searchable Widget "), QStringLiteral("SW-"), 5, 2);
        QVERIFY(!path.isEmpty());
        // The counter runs on across tests, so the test looks for growth since this point and not
        // for a fixed value.
        const qint64 stepsBefore = SearchBacklog::committedSteps();
        const QVariantMap r = ProductCsv::importFile(path);
        QCOMPARE(r.value("success").toInt(), 5);
        QSqlDatabase db = DatabaseManager::instance().database();
        // Checked straight after importFile() returns, with no waiting: the call itself must not
        // return while search entries are still owed.
        QVERIFY(!SearchBacklog::behind(db));
        QVERIFY(SearchBacklog::committedSteps() > stepsBefore); // written by the thread
        // The inner double quotes make an FTS phrase, so the two words have to stand next to each
        // other. The five names differ just in the number that follows.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM items_search WHERE items_search MATCH '\"Searchable Widget\"'")), 5);
        QSqlQuery check(db);
        // This is a command to the FTS index written as an insert; it adds no row. It fails with
        // an error if the index is damaged.
        QVERIFY2(check.exec(QStringLiteral("INSERT INTO items_search(items_search, rank) VALUES('integrity-check', 1)")),
                 qPrintable(check.lastError().text()));
    }

    // The branch a run writes to is the one it began in: once the user works in another, the
    // run stops before its next slice.
    void aBranchChangeStopsTheRun()
    {
        SlicedJob::setSliceBudget(0);
        const auto budget = qScopeGuard([] { SlicedJob::setSliceBudget(SlicedJob::kSliceMs); });
        ProductCsv::ImportOptions skip;
        skip.skipBadRows = true;
        // The same kind of import as from a file, but from text and stepped by hand, so the test
        // can act between two rows.
        const std::unique_ptr<ProductCsv::Import> import =
            ProductCsv::Import::fromText(QStringLiteral("Name,SKU\nA,S1\nB,S2\nC,S3\n"), skip);
        SlicedJob job;
        QSignalSpy ended(&job, &SlicedJob::finished);
        // The branch changes inside the slice that wrote the first product. That slice ends as
        // usual, and the job finds the change before it calls the next one, though this function
        // asked for more.
        QVERIFY(job.start([&](int ms) {
            const bool more = import->step(ms);
            if (itemCount() == 1)
                DatabaseManager::instance().setCurrentBranchId(m_session.biz.secondBranch);
            return more;
        }));
        QTRY_COMPARE(ended.count(), 1);
        // The job tells this end apart from a cancel, and the flag given to stop() below carries
        // the difference into the import's message: false gave "Import cancelled" in the test of
        // slices.
        QCOMPARE(ended.first().first().value<SlicedJob::End>(), SlicedJob::End::Moved);
        import->stop(true);
        // The first product stays, since its slice was complete. B and C are not written to either
        // branch.
        QCOMPARE(itemCount(), 1);
        QVERIFY(import->result().value("message").toString().startsWith(
            QStringLiteral("Import stopped: the branch changed while it ran.")));
    }

    // The file is read a block at a time: a character cut by a block's end, and a
    // Windows-1252 byte far past the first block, read as the whole file would.
    void blocksKeepTheirCharacters_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("read");
        // The block ends after "Caf" and byte C3, and its partner A9 opens the next block.
        // Decoding each block by itself would spoil the character.
        QTest::newRow("UTF-8 across a block") << QByteArray("Caf\xc3\xa9 \xe2\x82\xac") << QString::fromUtf8("Café €");
        // Here byte E9 ends the block. It could be the start of a three-byte UTF-8 character, and
        // what shows that it is not is the space at the start of the next block. Until then the
        // file is plain ASCII.
        QTest::newRow("Windows-1252 late in the file") << QByteArray("Caf\xe9 \x80") << QString::fromUtf8("Café €");
    }
    void blocksKeepTheirCharacters()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, read);
        // Has to equal the size of the block the importer reads. With another size the name would
        // no longer lie across a block's end.
        constexpr int kBlock = 256 * 1024;
        QByteArray bytes("Name,SKU,Description\n");
        int rows = 0;
        // Rows up to four bytes before the end of the first block read, so that the name's
        // fourth byte is the block's last.
        while (bytes.size() < kBlock - 4) {
            // The padding rows are real products with their own SKUs, so they are added and
            // counted as well.
            QByteArray row = QStringLiteral("Pad %1,PAD-%1,").arg(++rows).toUtf8();
            // What is left up to the target once this row's start and its line end are taken off.
            // The first row has 262140 - 21 - 12 - 1 = 262106 and is cut to 100, which makes it
            // 113 bytes long. The last row gets exactly what remains.
            const int room = kBlock - 4 - int(bytes.size()) - int(row.size()) - 1;
            // A room below 0 becomes 0, and that row would then run past the target.
            row += QByteArray(std::clamp(room, 0, 100), 'x') + "\n";
            bytes += row;
        }
        // Guards the set-up: one byte more or less, for instance from a changed header, would move
        // the name off the block's end.
        QCOMPARE(bytes.size(), kBlock - 4);
        QTemporaryDir dir;
        QFile f(dir.filePath(QStringLiteral("products.csv")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes + name + ",C-1,\n");
        f.close();
        const QVariantMap r = ProductCsv::importFile(f.fileName());
        // The padding rows and the one with the name. A row broken at the block's end would be
        // missing here.
        QCOMPARE(r.value("success").toInt(), rows + 1);
        QCOMPARE(scalar(QStringLiteral("SELECT name FROM items WHERE sku='C-1'")).toString(), read);
    }

    // A bad row keeps the whole file out unless the user chose to skip bad rows.
    void oneTransactionPerFile()
    {
        const QString text = QStringLiteral("Name,SKU,Sale Price\nA,S1,10\nB,S2,ten\nC,S3,30\n");
        // Counted first, because the test compares the queue before and after instead of assuming
        // that it is empty.
        const int outbox = outboxCount();
        QVariantMap r = import(text);
        QCOMPARE(r.value("failed").toInt(), 1);
        QCOMPARE(r.value("success").toInt(), 0);
        QVERIFY(r.value("message").toString().startsWith(QStringLiteral("Nothing was imported: 1 row(s) have errors.")));
        QCOMPARE(itemCount(), 0);
        // Nothing is queued either, so no other device hears of a file that was refused.
        QCOMPARE(outboxCount(), outbox);

        // The same text again, now with skipping. The first attempt left no products behind, so A
        // and C are added and not updated.
        r = import(text, true);
        QCOMPARE(r.value("success").toInt(), 2);
        QCOMPARE(r.value("failed").toInt(), 1);
        // Skipping a row does not hide it: the message still names the line and the column.
        QVERIFY(r.value("message").toString().contains(QStringLiteral("Line 3, column Sale Price")));
        QCOMPARE(itemCount(), 2);
        QVERIFY(outboxCount() > outbox);
    }

    // An update sets only the cells that hold a value: no column, no change.
    void updateKeepsAbsentAndEmpty()
    {
        DatabaseManager& db = DatabaseManager::instance();
        // The checks below rely on the fixture's prices for this product: sale 100, purchase 80
        // and wholesale 90.
        QVariantMap p = product(QStringLiteral("Cable"), QStringLiteral("C-1"), 100);
        p.insert(QStringLiteral("description"), QStringLiteral("keep me"));
        p.insert(QStringLiteral("location"), QStringLiteral("Shelf B"));
        QString err;
        const int id = db.addItem(p, {}, &err);
        QVERIFY2(id > 0, qPrintable(err));

        // The file has just the name and the SKU. The SKU finds the product, the name is changed,
        // and the prices and the description have no column and stay.
        QVariantMap r = import(QStringLiteral("Name,SKU\nCable Long,C-1\n"));
        QCOMPARE(r.value("updated").toInt(), 1);
        QVariantMap item = db.getItem(id, false);
        QCOMPARE(item.value("name").toString(), QStringLiteral("Cable Long"));
        QCOMPARE(item.value("sale_price").toDouble(), 100.0);
        QCOMPARE(item.value("purchase_price").toDouble(), 80.0);
        QCOMPARE(item.value("wholesale_price").toDouble(), 90.0);
        QCOMPARE(item.value("description").toString(), QStringLiteral("keep me"));

        // The columns are there but their cells are empty, which must not be read as 0, as no text
        // or as inactive.
        r = import(QStringLiteral("Name,SKU,Sale Price,Description,Location,Type,Active\nCable Long,C-1,,,,,\n"));
        QCOMPARE(r.value("updated").toInt(), 1);
        item = db.getItem(id, false);
        QCOMPARE(item.value("sale_price").toDouble(), 100.0);
        QCOMPARE(item.value("location").toString(), QStringLiteral("Shelf B"));
        // An empty Active cell leaves the product active; it takes a written "no", as in the next
        // import, to switch it off.
        QCOMPARE(item.value("is_active").toInt(), 1);

        // The counterpart: cells with a value do change the product, and the purchase price, which
        // has no column here, still keeps its 80.
        r = import(QStringLiteral("Name,SKU,Sale Price,Active\nCable Long,C-1,150,no\n"));
        QCOMPARE(r.value("updated").toInt(), 1);
        item = db.getItem(id, false);
        QCOMPARE(item.value("sale_price").toDouble(), 150.0);
        QCOMPARE(item.value("purchase_price").toDouble(), 80.0);
        QCOMPARE(item.value("is_active").toInt(), 0);
        // Three updates have not touched the stock.
        QCOMPARE(item.value("stock").toDouble(), 0.0);

        // A SKU that differs in case only is another product: the catalogue refuses it.
        r = import(QStringLiteral("Name,SKU\nOther,c-1\n"));
        QCOMPARE(r.value("failed").toInt(), 1);
        QVERIFY(r.value("message").toString().contains(QStringLiteral("Line 2: SKU c-1:")));
    }

    void rights_data()
    {
        QTest::addColumn<bool>("mayAdd");
        QTest::addColumn<bool>("mayUpdate");
        QTest::addColumn<int>("added");
        QTest::addColumn<int>("updated");
        QTest::addColumn<QString>("error");
        QTest::newRow("both") << true << true << 1 << 1 << QString();
        QTest::newRow("update only") << false << true << 0 << 1
                                     << "Line 3: You do not have permission to add products.";
        QTest::newRow("add only") << true << false << 1 << 0
                                  << "Line 2: You do not have permission to edit products (SKU OLD).";
    }
    void rights()
    {
        QFETCH(bool, mayAdd);
        QFETCH(bool, mayUpdate);
        QFETCH(int, added);
        QFETCH(int, updated);
        QFETCH(QString, error);
        QVERIFY(DatabaseManager::instance().addItem(product(QStringLiteral("Old"), QStringLiteral("OLD"))) > 0);
        // Skipping is on, so the row that is allowed is written even though the other one is
        // refused.
        const QVariantMap r = import(QStringLiteral("Name,SKU,Sale Price\nOld,OLD,1\nNew,NEW,2\n"), true, mayAdd, mayUpdate);
        QCOMPARE(r.value("success").toInt(), added);
        QCOMPARE(r.value("updated").toInt(), updated);
        // With both rights the error is empty and the list is not compared; the two counts cover
        // that case.
        if (!error.isEmpty())
            QCOMPARE(r.value("errors").toStringList(), QStringList{error});
    }

    // The export file's shape, and a fresh catalogue filled from it equals the old one.
    // In a pharmacy the sample is a pharmacy's, and its rows become medicines as the product
    // form writes them: the details, and the opening stock in its batch.
    void pharmacyTemplateImportsMedicines()
    {
        // The mode is set before the template is written because the template's columns follow it:
        // after the SKU come Type and Generic here, instead of Model and Type.
        QVERIFY(exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('business_mode','Pharmacy')")));
        QVERIFY(Pharmacy::PharmacyService::instance().initialize());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sample.csv"));
        QCOMPARE(ProductCsv::writeTemplate(path), QString());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF" "Name,SKU,Type,Generic,Strength,Dosage Form,Manufacturer,"));
        QVERIFY(bytes.contains(",Batch No,Expiry Date,"));

        const QVariantMap r = ProductCsv::importFile(path);
        QCOMPARE(r.value("message").toString(), QStringLiteral("Import finished. Added: 2, Updated: 0, Failed: 0."));
        const int napa = itemIdByName(QStringLiteral("Napa 500 mg Tablet"));
        QCOMPARE(scalar(QStringLiteral("SELECT item_type FROM items WHERE id=?"), {napa}).toString(),
                 QStringLiteral("Medicine"));
        // The four values are joined into one text, so a single comparison covers the generic's
        // name, the strength, the price and the prescription flag.
        QCOMPARE(scalar(QStringLiteral("SELECT g.name || '|' || md.strength || '|' || md.mrp || '|' || "
                                       "md.prescription_required FROM medicine_details md JOIN medicine_generics g "
                                       "ON g.id=md.generic_id WHERE md.item_id=?"),
                        {napa})
                     .toString(),
                 QStringLiteral("Paracetamol|500 mg|1.2|0"));
        QCOMPARE(DatabaseManager::instance().branchStock(napa, m_session.biz.mainBranch), 200.0);
        // The quantity is summed over the warehouses that hold the batch. The sum is a real
        // number, so SQLite writes it as 200.0.
        QCOMPARE(scalar(QStringLiteral("SELECT b.batch_no || '|' || b.expiry_date || '|' || SUM(s.qty_good) FROM "
                                       "medicine_batches b JOIN batch_warehouse_stock s ON s.batch_id=b.id WHERE "
                                       "b.item_id=? GROUP BY b.id"),
                        {napa})
                     .toString(),
                 QStringLiteral("NAP-2501|2027-06-30|200.0"));
        const int azi = itemIdByName(QStringLiteral("Azithrocin 500 mg Tablet"));
        // In SQLite two bars join text, so "11" means that both flags are 1.
        QCOMPARE(scalar(QStringLiteral("SELECT prescription_required || is_antibiotic FROM medicine_details WHERE "
                                       "item_id=?"),
                        {azi})
                     .toString(),
                 QStringLiteral("11"));
        // This medicine has its details but no batch: a batch is not made for each medicine as a
        // matter of course.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM medicine_batches WHERE item_id=?"), {azi}), 0);

        // The pharmacy's own sale takes the imported medicine from its batch.
        Pharmacy::SaleIn sale;
        // Selling 10 of the 200 pieces has to leave 190 in the branch, which shows that the
        // imported stock can be sold and not just listed.
        sale.lines << Pharmacy::SaleLineIn{napa, 10, 1.2, {}, {}};
        QString err;
        QVERIFY2(!Pharmacy::PharmacyService::instance().sale(sale, &err).isEmpty(), qPrintable(err));
        QCOMPARE(DatabaseManager::instance().branchStock(napa, m_session.biz.mainBranch), 190.0);
    }

    void pharmacyRowsRefusedAsTheFormRefuses_data()
    {
        // An empty error means that the row is to be added, and "type" is then the item type
        // expected. For a refused row "type" is empty and not used.
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("error"); // empty: added
        QTest::addColumn<QString>("type");
        const QString head = QStringLiteral("Name,SKU,Type,Generic,Opening Stock,Batch No,Expiry Date\n");
        // The Type cell is empty in this row, and in a pharmacy that means a medicine, so the rule
        // on batches applies.
        QTest::newRow("opening stock without a batch")
            << "Pharmacy" << head + "Seclo,SEC-1,,Omeprazole,30,,2027-01-31\n"
            << "Line 2, column Batch No: Batch No and Expiry Date are required for the opening stock of a medicine."
            << QString();
        // The missing cell is the expiry, but the error stands under Batch No: the two are checked
        // together and share one message.
        QTest::newRow("opening stock without an expiry")
            << "Pharmacy" << head + "Seclo,SEC-1,,Omeprazole,30,SC-1,\n"
            << "Line 2, column Batch No: Batch No and Expiry Date are required for the opening stock of a medicine."
            << QString();
        // There is no month 31, so the text fits neither form. This error names the SKU and no
        // column.
        QTest::newRow("an expiry that is no date")
            << "Pharmacy" << head + "Seclo,SEC-1,,Omeprazole,30,SC-1,31/31/2027\n"
            << "Line 2: SKU SEC-1: Expiry Date \"31/31/2027\" is not a date (yyyy-MM-dd or MM/yyyy)." << QString();
        // 1e300 can be held as a number, so it is the limit on prices that refuses it.
        QTest::newRow("an MRP beyond the largest")
            << "Pharmacy" << "Name,SKU,Type,Generic,MRP\nSeclo,SEC-1,,Omeprazole,1e300\n"
            << "Line 2, column MRP: \"1e300\" is not a price." << QString();
        QTest::newRow("a service in a pharmacy")
            << "Pharmacy" << head + "Advice,ADV-1,Service,,0,,\n"
            << "Line 2, column Type: Type must be Medicine in a pharmacy." << QString();
        // The file says Product, and the pharmacy stores a medicine all the same. A Service, in
        // the case above, is refused.
        QTest::newRow("no stock needs no batch") << "Pharmacy" << head + "Seclo,SEC-1,Product,Omeprazole,0,,\n"
                                                 << QString() << "Medicine";
        QTest::newRow("month and year expiry") << "Pharmacy" << head + "Seclo,SEC-1,,Omeprazole,30,SC-1,01/2027\n"
                                               << QString() << "Medicine";
        // In a hybrid shop the type in the file stands, and a plain product needs neither batch
        // nor expiry for its two pieces.
        QTest::newRow("a hybrid shop's product") << "Hybrid" << head + "Kettle,KET-1,Product,,2,,\n" << QString()
                                                 << "Product";
        QTest::newRow("a hybrid shop's medicine")
            << "Hybrid" << head + "Seclo,SEC-1,Medicine,Omeprazole,30,,2027-01-31\n"
            << "Line 2, column Batch No: Batch No and Expiry Date are required for the opening stock of a medicine."
            << QString();
    }

    void pharmacyRowsRefusedAsTheFormRefuses()
    {
        QFETCH(QString, mode);
        QFETCH(QString, row);
        QFETCH(QString, error);
        QFETCH(QString, type);
        // Replaces the mode for each data row, since init() has removed the one before.
        QVERIFY(exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('business_mode',?)"), {mode}));
        QVERIFY(Pharmacy::PharmacyService::instance().initialize());
        const int before = itemCount();
        const QVariantMap r = import(row, true);
        if (error.isEmpty()) {
            QCOMPARE(r.value("success").toInt(), 1);
            // The newest id is the row's product, provided that the count has grown. Otherwise 0
            // is used, which matches no item and makes the next check fail.
            const int id = itemCount() > before ? count(QStringLiteral("SELECT MAX(id) FROM items")) : 0;
            QCOMPARE(scalar(QStringLiteral("SELECT item_type FROM items WHERE id=?"), {id}).toString(), type);
            const double stock = DatabaseManager::instance().branchStock(id, m_session.biz.mainBranch);
            // A medicine without a batch has no rows to sum, so the sum is turned from null into
            // 0.
            const double batches = FixtureBasics::num(QStringLiteral("SELECT COALESCE(SUM(s.qty_good),0) FROM batch_warehouse_stock s "
                                                      "JOIN medicine_batches b ON b.id=s.batch_id WHERE b.item_id=?"),
                                       {id});
            // The stock of a medicine has to lie in its batches: 30 pieces of Seclo are 30 in the
            // batch. The kettle has 2 in stock and 0 in batches.
            QCOMPARE(batches, type == QLatin1String("Medicine") ? stock : 0.0);
            return;
        }
        QCOMPARE(r.value("failed").toInt(), 1);
        QCOMPARE(r.value("errors").toStringList(), QStringList{error});
        // Nothing of the refused row stays: no product, no details, no batch.
        QCOMPARE(itemCount(), before);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM medicine_details")), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM medicine_batches")), 0);
    }

    void exportRoundTrip()
    {
        addMasters();
        DatabaseManager& db = DatabaseManager::instance();
        // The list holds "Cables", so this also shows that names are matched without regard to
        // case.
        const int cat = ProductCsv::masterId(QStringLiteral("categories"), QStringLiteral("cables"));
        QVERIFY(cat > 0);
        // A unit is found by its short name as well as by its name, and both give the same id.
        QCOMPARE(ProductCsv::masterId(QStringLiteral("units"), QStringLiteral("PCS")),
                 ProductCsv::masterId(QStringLiteral("units"), QStringLiteral("pieces")));
        // The value 0 stands for no match, which is why the ids above are checked to be greater.
        QCOMPARE(ProductCsv::masterId(QStringLiteral("items"), QStringLiteral("x")), 0);

        // This name would be taken for a formula by a spreadsheet. The export puts an apostrophe
        // before it, and the import has to take that off again. The model "-M2" below is there for
        // the same reason.
        QVariantMap a = product(QStringLiteral("=SUM(A1:A2)"), QStringLiteral("F-1"));
        // A line break, a comma and quotes in one cell, so that the quoting is tested by all three
        // at once.
        a.insert(QStringLiteral("description"), QStringLiteral("first line\nsecond, \"quoted\""));
        a.insert(QStringLiteral("category_id"), cat);
        a.insert(QStringLiteral("brand_id"), ProductCsv::masterId(QStringLiteral("brands"), QStringLiteral("Acme")));
        a.insert(QStringLiteral("unit_id"), ProductCsv::masterId(QStringLiteral("units"), QStringLiteral("Pcs")));
        a.insert(QStringLiteral("warranty_id"), ProductCsv::masterId(QStringLiteral("warranties"), QStringLiteral("1 Year")));
        a.insert(QStringLiteral("model"), QStringLiteral("-M2"));
        a.insert(QStringLiteral("location"), QStringLiteral("Shelf, top"));
        a.insert(QStringLiteral("min_stock"), 2.5);
        a.insert(QStringLiteral("opening_qty"), 4.0);
        a.insert(QStringLiteral("opening_cost"), 80.0);
        // The second product differs where the first has defaults: it is a service, it is
        // inactive, and its prices have cents that must not be rounded.
        QVariantMap b = product(QStringLiteral("Cable, 2m \"thick\""), QStringLiteral("C-2"), 12345.67);
        b.insert(QStringLiteral("purchase_price"), 9999.99);
        b.insert(QStringLiteral("wholesale_price"), 11111.11);
        b.insert(QStringLiteral("is_active"), 0);
        b.insert(QStringLiteral("item_type"), QStringLiteral("Service"));
        QVERIFY(db.addItem(a) > 0);
        QVERIFY(db.addItem(b) > 0);

        const QList<QVariantMap> before = db.getAllItems();
        QCOMPARE(before.size(), 2);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("products.csv"));
        QCOMPARE(ProductCsv::writeExport(path, before), QString());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF" "ID,Name,SKU,Model,Type,Category,Brand,Unit,Purchase Price,Sale Price,"
                                 "Wholesale,Stock,Min Stock,Location,Active,Track Serial,Warranty,Description\r\n"));
        // The apostrophe comes with the leading = and -, while the SKU F-1, with its hyphen in the
        // middle, is written as it is.
        QVERIFY(bytes.contains(",'=SUM(A1:A2),F-1,'-M2,"));
        QVERIFY(bytes.contains("\"Cable, 2m \"\"thick\"\"\",C-2,,Service,"));
        QVERIFY(bytes.contains(",9999.99,12345.67,11111.11,"));
        // The break inside the cell stays a bare line feed although the records end in CRLF.
        // Quotes inside a cell are doubled.
        QVERIFY(bytes.contains("\"first line\nsecond, \"\"quoted\"\"\""));
        const QList<Csv::Record> records = Csv::parse(QString::fromUtf8(bytes));
        // A header and two products. The line break in the description must not make a fourth
        // record.
        QCOMPARE(records.size(), 3);
        for (const Csv::Record& r : records)
            QCOMPARE(r.cells.size(), 18);

        // Into an empty catalogue with the same master lists.
        m_session.reset();
        // The file carries categories, brands, units and warranties by name, so the lists are
        // filled again before the import.
        addMasters();
        const QVariantMap r = ProductCsv::importFile(path);
        QCOMPARE(r.value("message").toString(), QStringLiteral("Import finished. Added: 2, Updated: 0, Failed: 0."));
        const QList<QVariantMap> after = db.getAllItems();
        QCOMPARE(after.size(), 2);
        // The id is left out, as the new catalogue gives its own. The master lists are compared by
        // name for the same reason.
        const char* keys[] = {"name", "sku", "model", "item_type", "category_name", "brand_name", "unit_short",
                              "purchase_price", "sale_price", "wholesale_price", "stock", "min_stock", "location",
                              "is_active", "track_serial", "warranty_name", "description"};
        for (const QVariantMap& old : before) {
            // Matched by SKU, because the order and the ids of the two catalogues need not agree.
            const QVariantMap now = db.getItem(itemIdBySku(old.value("sku").toString()), false);
            for (const char* key : keys)
                QVERIFY2(now.value(QLatin1String(key)).toString() == old.value(QLatin1String(key)).toString(),
                         qPrintable(QStringLiteral("%1: %2 != %3").arg(QLatin1String(key), now.value(key).toString(),
                                                                      old.value(key).toString())));
        }

        // Into the same catalogue: every row matches by SKU and nothing changes.
        const QVariantMap again = ProductCsv::importFile(path);
        // These are updates and not additions, since the SKUs are already there.
        QCOMPARE(again.value("updated").toInt(), 2);
        QCOMPARE(db.getItem(itemIdBySku(QStringLiteral("F-1")), false).value("description").toString(),
                 QStringLiteral("first line\nsecond, \"quoted\""));
        // Still 4 and not 8: the Stock column opens the stock of a new product but is not added
        // again to one that exists.
        QCOMPARE(db.getItem(itemIdBySku(QStringLiteral("F-1")), false).value("stock").toDouble(), 4.0);
    }

    void exportHidesSerialTrackingWhenOff()
    {
        // Active and Track Serial are neighbours in the file, so ",Yes,Yes," is that pair. In the
        // second call the flag turns the tracking into No although the row says 1.
        const QList<QVariantMap> rows{{{"id", 1}, {"name", "A"}, {"track_serial", 1}, {"is_active", 1}}};
        QVERIFY(ProductCsv::exportData(rows, true).contains(",Yes,Yes,"));
        QVERIFY(ProductCsv::exportData(rows, false).contains(",Yes,No,"));
    }

    // A thousand rows of every kind of damage: no crash, one line per bad row.
    void messyThousandRows()
    {
        QString text = QStringLiteral("Name,SKU,Sale Price,Opening Stock,Description\n");
        // Kept by the loop itself so that the expected numbers follow the cases. Two of five kinds
        // are bad, which gives 400 of the 1000 rows, and the unclosed quote at the end makes 401.
        int bad = 0;
        for (int i = 0; i < 1000; ++i) {
            switch (i % 5) {
            case 0: text += QStringLiteral("P%1,S%1,1O.5,1,x\n").arg(i); ++bad; break;   // letter O
            case 1: text += QStringLiteral("P%1,S%1\n").arg(i); break;                    // short row
            // A quote in the middle of an unquoted cell is ordinary text, so these rows are good.
            case 2: text += QStringLiteral("P\"%1,S%1,5,,stray\"quote\n").arg(i); break;  // stray quotes
            case 3: text += QStringLiteral("P%1,S%1,\"5\"x,1,\n").arg(i); ++bad; break;   // text after quote
            // Each of these takes two lines of the file, so the line numbers in the errors run
            // ahead of the count of records.
            default: text += QStringLiteral("P%1,S%1,5,2,\"two\nlines\"\n").arg(i); break;
            }
        }
        // Has to come last, because an open quote takes in whatever follows it.
        text += QStringLiteral("Last,SL,\"never closed\n");
        ++bad;
        const QVariantMap r = import(text, true);
        QCOMPARE(r.value("failed").toInt(), bad);
        // The unclosed row is not one of the thousand, hence bad - 1: 600 products are added.
        QCOMPARE(r.value("success").toInt(), 1000 - (bad - 1));
        const QStringList errors = r.value("errors").toStringList();
        QCOMPARE(errors.size(), bad);
        for (const QString& e : errors)
            QVERIFY2(e.startsWith(QStringLiteral("Line ")), qPrintable(e));
        QVERIFY(errors.first().startsWith(QStringLiteral("Line 2, column Sale Price: \"1O.5\" is not a number.")));
        QVERIFY(errors.last().endsWith(QStringLiteral("A quoted cell is not closed.")));
        // The message names 12 of the 401 errors, which takes 11 breaks between them, and 2 more
        // breaks lie outside the list. The full list stays in "errors".
        QCOMPARE(r.value("message").toString().count(QLatin1Char('\n')), 2 + 11); // 12 lines listed
        QCOMPARE(itemCount(), 1000 - (bad - 1));
    }

    // The page actions: rights, file dialogs, and the choice to skip bad rows.
    void actions()
    {
        QTemporaryDir dir;
        QVERIFY(DatabaseManager::instance().addItem(product(QStringLiteral("Old"), QStringLiteral("OLD"))) > 0);
        QWidget page;
        const QString exportPath = dir.filePath(QStringLiteral("out.csv"));
        {
            // Each block has a handler of its own, so last() and the counts speak of that block
            // alone. Answers are given in the order in which they were queued.
            Dialogs::ScriptedHandler dialogs;
            dialogs.answerText(exportPath);
            QVERIFY(ProductCsvActions::exportProducts(&page, {}));
            QCOMPARE(dialogs.requests(Dialogs::Kind::GetSaveFileName).first().title, QStringLiteral("Export Products"));
            QCOMPARE(dialogs.last().text, QStringLiteral("Exported 1 product(s) to:\n%1").arg(exportPath));
        }
        const QString importPath = dir.filePath(QStringLiteral("in.csv"));
        QFile f(importPath);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // One good row and one bad row, so that the question about skipping comes up.
        f.write("Name,SKU,Sale Price\nNew,NEW,5\nBad,BAD,five\n");
        f.close();
        QPushButton button(QStringLiteral("Import CSV"), &page);
        QLabel line(&page);
        ProductCsvActions::ImportAction action(&page, &button, &line);
        // Both spies outlive the blocks below, so their counts add up: ended goes to 1, 2 and 3. A
        // run always gives ended here, but imported just when products were written.
        QSignalSpy ended(&action, &ProductCsvActions::ImportAction::ended);
        QSignalSpy imported(&action, &ProductCsvActions::ImportAction::imported);
        {
            Dialogs::ScriptedHandler dialogs;
            dialogs.answerText(importPath);
            dialogs.answerButton(QMessageBox::Yes); // import
            dialogs.answerButton(QMessageBox::No);  // do not skip the bad row
            // Returns before the import is done; the wait below lets the slices run.
            action.clicked();
            QTRY_COMPARE(ended.count(), 1);
            QCOMPARE(imported.count(), 0);
            // Just the product added at the start: No at the second question keeps the good row
            // out too.
            QCOMPARE(itemCount(), 1);
            QVERIFY(dialogs.last().text.contains(QStringLiteral("Line 3, column Sale Price")));
            // The button shows its own text again once the run is over.
            QCOMPARE(button.text(), QStringLiteral("Import CSV"));
        }
        {
            Dialogs::ScriptedHandler dialogs;
            dialogs.answerText(importPath);
            dialogs.answerButton(QMessageBox::Yes);
            dialogs.answerButton(QMessageBox::Yes); // skip it
            action.clicked();
            QTRY_COMPARE(ended.count(), 2);
            QCOMPARE(imported.count(), 1);
            QCOMPARE(itemCount(), 2);
            QCOMPARE(dialogs.last().title, QStringLiteral("Product Import"));
            QVERIFY(dialogs.last().text.startsWith(QStringLiteral("Import finished. Added: 1, Updated: 0, Failed: 1.")));
        }
        // A run that ends while the window is inside another writer's turn (a pull giving
        // way between its steps) leaves the search entries to the backlog's thread: the
        // result is told once that turn is over, and a search then finds the product.
        {
            QFile more(importPath);
            QVERIFY(more.open(QIODevice::WriteOnly));
            more.write("Name,SKU,Sale Price\nTurn Widget,TURN-1,7\n");
            more.close();
            Dialogs::ScriptedHandler dialogs;
            dialogs.answerText(importPath);
            dialogs.answerButton(QMessageBox::Yes);
            QSqlDatabase db = DatabaseManager::instance().database();
            // Held through a pointer so that the turn can be ended in the middle of the block. It
            // is taken before the click, so the whole run falls inside it.
            auto turn = std::make_unique<SearchBacklog::Turn>();
            action.clicked();
            QTRY_VERIFY(!action.isRunning());
            // The product is already stored, but the end is not told yet: ended stays at 2 while
            // the search entries are owed.
            QCOMPARE(itemCount(), 3);
            QCOMPARE(ended.count(), 2);
            QVERIFY(SearchBacklog::behind(db));
            // Ends the turn. The backlog can now be written, and after that the result is shown.
            turn.reset();
            QTRY_COMPARE(ended.count(), 3);
            QVERIFY(!SearchBacklog::behind(db));
            QVERIFY(dialogs.last().text.startsWith(QStringLiteral("Import finished. Added: 1, Updated: 0, Failed: 0.")));
        }
        // A cashier has no inventory rights: neither export nor import runs.
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-1"), QStringLiteral("cashier"),
                                                   m_session.biz.mainBranch);
        {
            Dialogs::ScriptedHandler dialogs;
            QVERIFY(!ProductCsvActions::exportProducts(&page, {}));
            action.clicked();
            // No waiting is needed, because a refusal comes before a run is started.
            QVERIFY(!action.isRunning());
            // One warning for the export and one for the import.
            QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 2);
            QCOMPARE(dialogs.last().title, QStringLiteral("Permission denied"));
            // The rights are checked before a file is asked for, so the user does not choose one
            // in vain.
            QCOMPARE(dialogs.count(Dialogs::Kind::GetSaveFileName) + dialogs.count(Dialogs::Kind::GetOpenFileName), 0);
        }
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so the code moc makes for it has to be
// included here, below the class.
ORVANE_TEST_MAIN(TstProductCsv)
#include "tst_productcsv.moc"
