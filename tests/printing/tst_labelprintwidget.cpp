/*
 * Drives the label page as a user would, through keys, buttons and scripted dialogs, and then
 * reads back what it produced: table rows, collected labels, and the pages, text and barcodes of
 * the PDFs. Each test starts from a new environment with one branch, a signed-in admin and an
 * empty page, which init() builds in that order and cleanup() takes down from the page backwards.
 * Items come either from the database through item(), for searches, or straight from
 * addProductRow(), where just the printing matters. Dialog answers are queued before the action
 * that opens the dialog, and file links for the desktop end up in a list instead of a viewer.
 */
#include "pages/printing/labelprintwidget.h"
#include "support/testmain.h"

#include "../branch/branchfixture.h"
#include "support/pdfprobe.h"
#include "support/statementcounter.h"
#include "ui/scripteddialogs.h"
#include "variant/variantservice.h"
#include "zbarprobe.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

using BranchFixture::exec;

// Takes the file URLs the page hands to the desktop instead of opening them.
class LabelPageOpenedFiles : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // Called by its name through QDesktopServices, so it has to stay a slot called openUrl that
    // takes one QUrl.
    void openUrl(const QUrl& url) { urls << url; }
};

namespace {

// The page rasterised: one PNG of page `page` of a PDF at `dpi`.
QImage pdfPageImage(const QString& pdf, int page, int dpi)
{
    // The directory and the PNG in it vanish when the function returns. That is fine because the
    // QImage has read the file into memory by then.
    QTemporaryDir dir;
    const QString prefix = dir.filePath(QStringLiteral("page"));
    QProcess p;
    // With -singlefile the output is exactly the prefix plus .png. Without it pdftoppm adds a page
    // number to the name, and the image would not be found.
    p.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-f"),
                                         QString::number(page), QStringLiteral("-l"), QString::number(page),
                                         QStringLiteral("-singlefile"), QStringLiteral("-png"), pdf, prefix});
    // A tool that is missing, fails or takes more than a minute gives a null image, which the
    // callers check before they look at pixels.
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QImage();
    return QImage(prefix + QStringLiteral(".png"));
}

// How often `word` appears on each page of a PDF's text.
QList<int> perPage(const QString& pdf, const QString& word)
{
    QList<int> counts;
    const QStringList pages = PdfProbe::text(pdf).split(QLatin1Char('\f'));
    for (const QString& page : pages) {
        // The text is split at form feeds, and a piece with nothing in it is left out, such as the
        // one after the last page. A page without text is left out too, so the length of the list
        // counts pages that have text.
        if (page.trimmed().isEmpty())
            continue;
        counts << int(page.count(word));
    }
    return counts;
}

} // namespace

class LabelPrintWidgetTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<LabelPrintWidget> m_page;
    std::unique_ptr<Dialogs::ScriptedHandler> m_dialogs;
    // Lives as long as the test object, across its tests, so init() has to empty the list of URLs
    // each time.
    LabelPageOpenedFiles m_opened;
    int m_main = 0;

    // Creates an item in the main branch and returns its id, or 0 as soon as one step fails, since
    // && stops there. The price is written twice, to the item and to its branch row; the second
    // update comes last because UPDATE changes only rows that exist, and that needs the assignment
    // first.
    int item(const QString& name, const QString& sku, double price, double stock,
             const QString& type = QStringLiteral("Product"), int active = 1)
    {
        const int id = BranchFixture::addItem(name);
        const bool ok = id > 0
            && exec(QStringLiteral("UPDATE items SET sku=?, sale_price=?, item_type=?, is_active=? WHERE id=?"),
                    {sku, price, type, active, id})
            && BranchFixture::assignItem(id, m_main) && BranchFixture::setStock(id, m_main, stock)
            && exec(QStringLiteral("UPDATE item_branches SET sale_price=? WHERE item_id=?"), {price, id});
        return ok ? id : 0;
    }
    QTableWidget* table() const { return m_page->itemsTable; }
    // A place without a table item reads as an empty text, so a comparison fails with a message
    // instead of crashing on a null pointer.
    QString cell(int row, int column) const
    {
        const QTableWidgetItem* c = table()->item(row, column);
        return c ? c->text() : QString();
    }
    // Goes straight through the spin box, so the row has to be in the table.
    int copies(int row) const { return m_page->copiesSpinAt(row)->value(); }
    // Types as a scanner or a person does, one key at a time, into the focused field.
    void type(const QString& text) { QTest::keyClicks(m_page->searchEdit, text); }
    void enter() { QTest::keyClick(m_page->searchEdit, Qt::Key_Return); }
    // The answer is queued first because savePdfTest() asks for the file while it runs. The path
    // comes back whether or not a file was written, and its name is the same throughout a test.
    QString savePdf()
    {
        const QString path = m_env->path(QStringLiteral("labels.pdf"));
        m_dialogs->answerText(path);
        m_page->savePdfTest();
        return path;
    }

private slots:
    void init()
    {
        // The environment comes before the database and everything that reads settings or files,
        // and the page comes last, when the branch, the user and the dialog handler are in place.
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(BranchFixture::openDatabase());
        m_main = BranchFixture::addBranch(QStringLiteral("Main Branch"), QStringLiteral("MAIN"),
                                          QStringLiteral("Active"), true, QStringLiteral("B1"));
        QVERIFY(m_main > 0);
        BranchFixture::signIn(QStringLiteral("u-1"), QStringLiteral("admin"), m_main);
        // The branch was added to the database directly, so the context is told to read the
        // branches again before the page is built on it.
        BranchContext::instance().refreshBranches();
        m_dialogs = std::make_unique<Dialogs::ScriptedHandler>();
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_opened, "openUrl");
        m_opened.urls.clear();
        m_page = std::make_unique<LabelPrintWidget>();
        m_page->resize(1280, 720);
        m_page->show();
        // Several tests ask whether a widget is visible or send keys to the search field, which
        // needs a window that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
        m_page->searchEdit->setFocus();
    }
    void cleanup()
    {
        // The page goes first, while the database and the dialog handler it may use still exist.
        // The URL handler is taken away so that the desktop service does not keep pointing to this
        // object.
        m_page.reset();
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        m_dialogs.reset();
        m_env.reset();
    }

    // A short code that starts a longer one is taken only when Enter ends the input, so a
    // scanner finishes its code; each add raises the copies total.
    void codeIsTakenWholeOnEnter()
    {
        // Two codes of which one begins the other: taking 12 as soon as it matches would add the
        // pencil and leave a lone 3 in the field.
        const int twelve = item(QStringLiteral("Pencil"), QStringLiteral("12"), 10, 5);
        const int longer = item(QStringLiteral("Eraser"), QStringLiteral("123"), 15, 5);
        type(QStringLiteral("12"));
        QCOMPARE(table()->rowCount(), 0);
        type(QStringLiteral("3"));
        enter();
        QCOMPARE(table()->rowCount(), 1);
        // The first column's item carries the row's data under Qt::UserRole and the roles after
        // it; the plain role is the product's id.
        QCOMPARE(table()->item(0, 0)->data(Qt::UserRole).toInt(), longer);
        QCOMPARE(cell(0, 1), QStringLiteral("123"));
        QCOMPARE(cell(0, 2), QStringLiteral("15.00"));
        QVERIFY(m_page->searchEdit->text().isEmpty());

        // The same code twice gives one more row, with 2 copies. With the eraser's single copy the
        // total is 3.
        type(QStringLiteral("12"));
        enter();
        type(QStringLiteral("12"));
        enter();
        QCOMPARE(table()->rowCount(), 2);
        QCOMPARE(table()->item(1, 0)->data(Qt::UserRole).toInt(), twelve);
        QCOMPARE(copies(1), 2);
        QCOMPARE(m_page->totalLabelsLabel->text(), QStringLiteral("Total labels to print: 3"));
        // The code is matched as typed: another letter case is only a suggestion.
        const int coded = item(QStringLiteral("Ruler"), QStringLiteral("AbC"), 1, 1);
        QVERIFY(coded > 0);
        // Enter follows at once, before the pause that brings the suggestions, so there is nothing
        // to pick and the table keeps its two rows.
        type(QStringLiteral("abc"));
        enter();
        QCOMPARE(table()->rowCount(), 2);
    }

    // Keystrokes read nothing; the suggestions come once after the pause, the sale
    // screen's search of this branch's products, twelve by name, services left out.
    void suggestionsAfterAPause()
    {
        // The widgets are added from 20 down to 1, so the order of the ids is the reverse of the
        // order by name and a list sorted by id would fail. The two-digit numbers make the text
        // order equal to the number order.
        for (int i = 20; i >= 1; --i)
            QVERIFY(item(QStringLiteral("Widget %1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("W%1").arg(i), i,
                         i)
                    > 0);
        // The service and the inactive product are named "Widget 00 ..." so that they would sort
        // to the top. If either were let through, the first entry would not be Widget 01.
        QVERIFY(item(QStringLiteral("Widget 00 fitting"), QStringLiteral("SV-1"), 5, 0, QStringLiteral("Service")) > 0);
        QVERIFY(item(QStringLiteral("Widget 00 old"), QStringLiteral("OLD-1"), 5, 0, QStringLiteral("Product"), 0) > 0);
        // Attached after the items were written, so that the count covers just what the typing
        // causes.
        StatementCounter counter(DatabaseManager::instance().database());
        QVERIFY(counter.isAttached());
        type(QStringLiteral("widget"));
        // No time has passed for the event loop since the keys, so the pause has not ended yet: no
        // query has run and no list is shown.
        QCOMPARE(counter.count(QStringLiteral("FROM items")), 0);
        QVERIFY(!m_page->suggestList->isVisible());
        // QTRY_VERIFY keeps processing events until the list appears, which lets the timer behind
        // the pause fire. A plain check would fail here.
        QTRY_VERIFY(m_page->suggestList->isVisible());
        QListWidget* list = m_page->suggestList;
        QCOMPARE(list->count(), 12);
        QCOMPARE(list->item(0)->text(), QStringLiteral("Widget 01 - W1"));
        QCOMPARE(list->item(11)->text(), QStringLiteral("Widget 12 - W12"));
        QCOMPARE(list->currentRow(), 0);
        QVERIFY(list->height() <= 220);
        QVERIFY(list->width() >= 320);

        // The selection stops at both ends and does not wrap: Up on the first entry stays on 0,
        // and fifteen times Down from there ends on 11, the last of twelve.
        QTest::keyClick(m_page->searchEdit, Qt::Key_Up);
        QCOMPARE(list->currentRow(), 0);
        for (int i = 0; i < 15; ++i)
            QTest::keyClick(m_page->searchEdit, Qt::Key_Down);
        QCOMPARE(list->currentRow(), 11);
        enter();
        QCOMPARE(table()->rowCount(), 1);
        QCOMPARE(cell(0, 0), QStringLiteral("Widget 12"));
        QCOMPARE(cell(0, 1), QStringLiteral("W12"));
        QVERIFY(!list->isVisible());
        QVERIFY(m_page->searchEdit->text().isEmpty());

        // Escape hides the list; Enter with it hidden adds nothing.
        type(QStringLiteral("widget 0"));
        QTRY_VERIFY(list->isVisible());
        // Widget 01 to Widget 09 contain the text, while 10 to 20 do not. Nine is under the limit
        // of twelve, so this count comes from the search and not from the limit.
        QCOMPARE(list->count(), 9);
        // A further key puts the older entries away until the new ones are read.
        type(QStringLiteral("5"));
        // The old entries belong to the shorter text. Were they still there, an Enter typed
        // quickly could add a product that no longer matches.
        QVERIFY(!list->isVisible());
        QTRY_VERIFY(list->isVisible());
        QCOMPARE(list->count(), 1);
        QTest::keyClick(m_page->searchEdit, Qt::Key_Escape);
        QVERIFY(!list->isVisible());
        // The text "widget 05" is not a code and the list is closed, so Enter has nothing to take
        // and the one row from before remains.
        enter();
        QCOMPARE(table()->rowCount(), 1);
    }

    // A scanned variant code adds that one variant at its own price, even 0; the product
    // from the suggestions adds every active variant, a price of 0 replaced by the product's.
    void variantsByCodeAndBySuggestion()
    {
        auto& vs = Variant::VariantService::instance();
        // The product has a price of 300 for its variants to fall back on, and no stock, so stock
        // is not a condition for being found here.
        const int tee = item(QStringLiteral("Tee"), QStringLiteral("TEE"), 300, 0);
        QString err;
        QVERIFY2(vs.setItemHasVariants(tee, true, &err), qPrintable(err));
        // This variant has a price of 0 and its own barcode; the next has a price of 350 and will
        // have no barcode. Between them they cover both fallbacks, the one for the price and the
        // one for the code.
        const int red = vs.addVariant({{"item_id", tee}, {"size", "M"}, {"color", "Red"}, {"sku", "TEE-M-R"},
                                       {"barcode", "VAR-RED-M"}, {"sale_price", 0}},
                                      &err);
        QVERIFY2(red > 0, qPrintable(err));
        const int blue = vs.addVariant({{"item_id", tee}, {"size", "L"}, {"color", ""}, {"sku", "TEE-L"},
                                        {"barcode", ""}, {"sale_price", 350}},
                                       &err);
        QVERIFY2(blue > 0, qPrintable(err));
        // The service makes up a barcode when none is given; this variant is to have none.
        QVERIFY(exec(QStringLiteral("UPDATE item_variants SET barcode='' WHERE id=?"), {blue}));

        type(QStringLiteral("VAR-RED-M"));
        enter();
        QCOMPARE(table()->rowCount(), 1);
        QCOMPARE(cell(0, 0), QStringLiteral("Tee (M / Red)"));
        // Its own resolved price, with no fall back to the product's when it is 0.
        QCOMPARE(cell(0, 2),
                 QString::number(vs.resolveBarcodeOrSku(QStringLiteral("VAR-RED-M")).value("sale_price").toDouble(),
                                 'f', 2));
        // Role + 2 holds the variant's id and role + 5 the text that goes into the barcode. The
        // rows of one product can be told apart by the variant id, not by the product id.
        QCOMPARE(table()->item(0, 0)->data(Qt::UserRole + 2).toInt(), red);
        QCOMPARE(table()->item(0, 0)->data(Qt::UserRole + 5).toString(), QStringLiteral("VAR-RED-M"));

        // The list is emptied first, or the variant scanned above would still be in it and the
        // count of two would prove less.
        m_page->clearListButton->click();
        // Codes are matched by letter case, so "Tee" is not the code TEE. The test waits for the
        // list, and Enter then takes its first entry.
        type(QStringLiteral("Tee"));
        QTRY_VERIFY(m_page->suggestList->isVisible());
        enter();
        QCOMPARE(table()->rowCount(), 2);
        // The order in which the variants are added is not part of the check, so the names are
        // sorted and the rows below are recognised by variant id.
        QStringList shown{cell(0, 0), cell(1, 0)};
        shown.sort();
        QCOMPARE(shown, (QStringList{QStringLiteral("Tee (L / )"), QStringLiteral("Tee (M / Red)")}));
        for (int r = 0; r < 2; ++r) {
            const bool isRed = table()->item(r, 0)->data(Qt::UserRole + 2).toInt() == red;
            // Added through the product, the red variant's 0 is replaced by the product's 300, and
            // the other keeps its own 350.
            QCOMPARE(cell(r, 2), isRed ? QStringLiteral("300.00") : QStringLiteral("350.00"));
            // A variant without a barcode is encoded by its SKU.
            QCOMPARE(table()->item(r, 0)->data(Qt::UserRole + 5).toString(),
                     isRed ? QStringLiteral("VAR-RED-M") : QStringLiteral("TEE-L"));
        }
    }

    void printProductLabel_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("warning");
        QTest::newRow("no id") << "zero" << 1 << "";
        QTest::newRow("unknown") << "unknown" << 1 << "Product could not be found.";
        QTest::newRow("inactive") << "inactive" << 1 << "Product could not be found.";
        // A service is left out of the suggestions but accepted here, where it is asked for by id.
        QTest::newRow("service") << "service" << 1 << "";
        QTest::newRow("product") << "product" << 1 << "";
    }
    void printProductLabel()
    {
        QFETCH(QString, kind);
        QFETCH(int, rows);
        QFETCH(QString, warning);
        const int kept = item(QStringLiteral("Kept"), QStringLiteral("K-1"), 1, 1);
        m_page->printProductLabel(kept);
        // 4 copies on the row and 7 in the page's own field are both different from 1. A row that
        // is left alone can then be told from a new one, and a new row with 1 copy shows that the
        // 7 was not carried over.
        m_page->copiesSpinAt(0)->setValue(4);
        m_page->copiesSpin->setValue(7);
        int id = 0;
        if (kind == QLatin1String("unknown"))
            id = 99999;
        else if (kind == QLatin1String("inactive"))
            id = item(QStringLiteral("Old"), QStringLiteral("O-1"), 1, 1, QStringLiteral("Product"), 0);
        else if (kind == QLatin1String("service"))
            id = item(QStringLiteral("Fitting"), QStringLiteral("S-1"), 1, 0, QStringLiteral("Service"));
        else if (kind == QLatin1String("product"))
            id = item(QStringLiteral("Lamp"), QStringLiteral("L-1"), 1, 40);
        // Forgets what the setup has asked so far, so that the count of requests below belongs to
        // the one call under test.
        m_dialogs->clear();
        m_page->printProductLabel(id);
        QCOMPARE(table()->rowCount(), rows);
        if (!warning.isEmpty()) {
            QCOMPARE(m_dialogs->last().title, QStringLiteral("Label"));
            QCOMPARE(m_dialogs->last().text, warning);
            // A product that cannot be found leaves the list as it was: the earlier row is still
            // there with its 4 copies, and is not cleared before the search has succeeded.
            QCOMPARE(table()->item(0, 0)->data(Qt::UserRole).toInt(), kept);
            QCOMPARE(copies(0), 4);
            return;
        }
        QCOMPARE(m_dialogs->requests().size(), 0);
        // A valid id replaces the list, so the single row is the new product, while id 0 does
        // nothing and leaves the earlier row in place.
        QCOMPARE(table()->item(0, 0)->data(Qt::UserRole).toInt(), id > 0 ? id : kept);
        QCOMPARE(copies(0), id > 0 ? 1 : 4);
    }

    void stockAsCopies_data()
    {
        QTest::addColumn<double>("stock");
        QTest::addColumn<int>("expected");
        QTest::newRow("none") << 0.0 << 1;
        QTest::newRow("negative") << -3.0 << 1;
        // Part of a unit gets no label: 2.9 in stock is cut to 2 and not rounded to 3. Stock of
        // zero or less still gives one copy, and 1200 is held at 500.
        QTest::newRow("fraction") << 2.9 << 2;
        QTest::newRow("over the cap") << 1200.0 << 500;
    }
    void stockAsCopies()
    {
        QFETCH(double, stock);
        QFETCH(int, expected);
        // Adds a row directly, so no such item has to exist in the database and the stock can be
        // any number.
        m_page->addProductRow(1, 0, QStringLiteral("Soap"), QStringLiteral("SP"), QStringLiteral("SP"), QString(),
                              QString(), 20, stock, QStringLiteral("Pcs"), 0, QString());
        QCOMPARE(copies(0), 1);
        // Switching the option on changes the rows already in the table, not just those added
        // later; the row stood at 1 copy until this line.
        m_page->useStockAsCopiesCheck->setChecked(true);
        QCOMPARE(copies(0), expected);
        QCOMPARE(m_page->totalLabelsLabel->text(), QStringLiteral("Total labels to print: %1").arg(expected));
        // With the option on, adding the product again leaves its copies alone.
        m_page->addProductRow(1, 0, QStringLiteral("Soap"), QStringLiteral("SP"), QStringLiteral("SP"), QString(),
                              QString(), 20, stock, QStringLiteral("Pcs"), 0, QString());
        QCOMPARE(table()->rowCount(), 1);
        QCOMPARE(copies(0), expected);
    }

    // Remove takes the row it was made for even after rows above it went; a row at copies
    // 3 prints three labels in a row; the preview names the first row.
    void rowsCollectAsLabels()
    {
        for (int i = 1; i <= 3; ++i)
            m_page->addProductRow(i, 0, QStringLiteral("P%1").arg(i), QStringLiteral("S%1").arg(i), QString(),
                                  QString(), QString(), i, 1, QString(), 0, QString());
        // The rows now ask for 1, 1 and 3 labels, which makes 5.
        m_page->copiesSpinAt(2)->setValue(3);
        QCOMPARE(m_page->totalLabelsLabel->text(), QStringLiteral("Total labels to print: 5"));
        // Once P1 is gone, P3 moves from row 2 to row 1. Its button was made for row 2, so a
        // handler that remembered the number would miss it or take another row; the second click
        // must remove P3 and leave P2.
        qobject_cast<QPushButton*>(table()->cellWidget(0, 5))->click();
        qobject_cast<QPushButton*>(table()->cellWidget(1, 5))->click();
        QCOMPARE(table()->rowCount(), 1);
        QCOMPARE(cell(0, 0), QStringLiteral("P2"));
        m_page->addProductRow(3, 0, QStringLiteral("P3"), QStringLiteral("S3"), QString(), QString(), QString(), 12.5,
                              1, QString(), 0, QString());
        m_page->copiesSpinAt(1)->setValue(3);
        // One label for P2 and three for P3, in the order of the table, give four. The P3 added
        // again has the price 12.5, so nothing of the removed row may be left over.
        const QVector<LabelItem> labels = m_page->collectSelectedLabels();
        QCOMPARE(labels.size(), 4);
        QCOMPARE(labels.at(0).sku, QStringLiteral("S2"));
        for (int i = 1; i < 4; ++i) {
            QCOMPARE(labels.at(i).name, QStringLiteral("P3"));
            // No barcode was given for this row, so the SKU takes its place in the label.
            QCOMPARE(labels.at(i).barcode, QStringLiteral("S3"));
            QCOMPARE(labels.at(i).price, 12.5);
        }
        QCOMPARE(m_page->preview->text(), QStringLiteral("P2\nSKU: S2   \u09F3 2.00\n38 x 25 mm"));
        m_page->clearListButton->click();
        QCOMPARE(m_page->preview->text(), QStringLiteral("Select an item to preview"));
    }

    // The roll calibration is kept per machine and only while the roll is chosen; an A4
    // format leaves it alone, and Reset returns to the roll with it.
    void rollCalibrationIsKept()
    {
        m_page->offsetXSpin->setValue(-1.5);
        m_page->labelWidthSpin->setValue(50);
        // QSettings objects of one application share their values within the process, so what the
        // page has just written can be read here without waiting for the disk.
        QSettings settings;
        QCOMPARE(settings.value(QStringLiteral("labelprint/roll/offsetX")).toDouble(), -1.5);
        QCOMPARE(settings.value(QStringLiteral("labelprint/roll/width")).toDouble(), 50.0);
        // Index 0 is the sheet with 40 labels, which sets the width to its own 45.5 mm. The change
        // goes through the same spin box that stores the roll's width, so the check below makes
        // sure that the stored 50 was not overwritten by it.
        m_page->printModeCombo->setCurrentIndex(0);
        QCOMPARE(m_page->labelWidthSpin->value(), 45.5);
        QVERIFY(!m_page->rollCalibBox->isVisible());
        QCOMPARE(settings.value(QStringLiteral("labelprint/roll/width")).toDouble(), 50.0);
        m_page->showCompanyCheck->setChecked(false);
        // Reset restores the options to their defaults but not the calibration: the width comes
        // back as the stored 50 and the offset as -1.5, after the format has returned to the roll.
        m_page->resetButton->click();
        QCOMPARE(m_page->printModeCombo->currentIndex(), int(LabelPrintWidget::kRollFormat));
        QVERIFY(m_page->showCompanyCheck->isChecked());
        QCOMPARE(m_page->labelWidthSpin->value(), 50.0);
        QCOMPARE(m_page->offsetXSpin->value(), -1.5);
        // A new page on this machine starts from the stored calibration.
        LabelPrintWidget again;
        QCOMPARE(again.labelWidthSpin->value(), 50.0);
        QCOMPARE(again.offsetXSpin->value(), -1.5);
    }

    // One page per roll label, the page a label pitch long (or the label alone).
    void rollPdfHasOnePagePerLabel_data()
    {
        QTest::addColumn<bool>("pitchIncludesGap");
        QTest::addColumn<double>("pageHeight");
        // The label is 25 mm high, and with the gap of 2 mm the feed is 27 mm. The next row leaves
        // the gap out of the page.
        QTest::newRow("feed with gap") << true << 27.0;
        QTest::newRow("label only") << false << 25.0;
    }
    void rollPdfHasOnePagePerLabel()
    {
        QFETCH(bool, pitchIncludesGap);
        QFETCH(double, pageHeight);
        m_page->pitchIncludesGapCheck->setChecked(pitchIncludesGap);
        m_page->addProductRow(1, 0, QStringLiteral("Pencil"), QStringLiteral("PN-1"), QString(), QString(), QString(),
                              5, 1, QString(), 0, QString());
        m_page->addProductRow(2, 0, QStringLiteral("Eraser"), QStringLiteral("ER-2"), QString(), QString(), QString(),
                              5, 1, QString(), 0, QString());
        m_page->copiesSpinAt(0)->setValue(2);
        const QString path = savePdf();
        const PdfProbe probe = PdfProbe::read(path);
        QCOMPARE(probe.pages, 3);
        // PDF page sizes are written in points of 0.35 mm, so rounding can move a side by nearly
        // 0.2 mm.
        QVERIFY2(std::abs(probe.sizeMm.width() - 38.0) < 0.2, qPrintable(QString::number(probe.sizeMm.width())));
        QVERIFY2(std::abs(probe.sizeMm.height() - pageHeight) < 0.2,
                 qPrintable(QString::number(probe.sizeMm.height())));
        // What counts here is the length of the list: a page without text would be missing from
        // it, so 3 means that none of the three pages came out empty. The copies make 2 + 1
        // labels.
        QCOMPARE(perPage(path, QStringLiteral("PN-1")).size(), 3);
        // The comparison with a list of one also shows that the file was handed over once and not
        // once per page.
        QCOMPARE(m_opened.urls, QList<QUrl>{QUrl::fromLocalFile(path)});
    }

    // Each sheet format prints the grid it names, continuing on a new sheet; skipped
    // places are left free at the start of the first sheet only.
    void sheetsHoldTheirStatedGrid_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("skip");
        QTest::addColumn<int>("labels");
        QTest::addColumn<QList<int>>("perSheet");
        QTest::newRow("40 per sheet") << 0 << 0 << 41 << QList<int>{40, 1};
        QTest::newRow("30 per sheet") << 1 << 0 << 31 << QList<int>{30, 1};
        QTest::newRow("24 per sheet") << 2 << 0 << 25 << QList<int>{24, 1};
        // Five places of the 40 are skipped, so 35 labels fill the first sheet and the 36th starts
        // the second, where nothing is skipped.
        QTest::newRow("skip 5") << 0 << 5 << 36 << QList<int>{35, 1};
        // A skip of 500 is held at 39, which leaves one place on the first sheet. The two labels
        // therefore end up on two sheets, and no blank sheet comes before them.
        QTest::newRow("skip past the sheet") << 0 << 500 << 2 << QList<int>{1, 1};
    }
    void sheetsHoldTheirStatedGrid()
    {
        QFETCH(int, format);
        QFETCH(int, skip);
        QFETCH(int, labels);
        QFETCH(QList<int>, perSheet);
        m_page->printModeCombo->setCurrentIndex(format);
        m_page->skipLabelsSpin->setValue(skip);
        m_page->showCompanyCheck->setChecked(false);
        m_page->addProductRow(1, 0, QStringLiteral("Tea"), QStringLiteral("T1"), QString(), QString(), QString(), 5,
                              1, QString(), 0, QString());
        // Each label carries the product's name once, so counting the name on a page counts the
        // labels on it.
        m_page->copiesSpinAt(0)->setValue(labels);
        const QString path = savePdf();
        const PdfProbe probe = PdfProbe::read(path);
        QCOMPARE(probe.pages, int(perSheet.size()));
        QVERIFY(std::abs(probe.sizeMm.width() - 210.0) < 0.5);
        QVERIFY(std::abs(probe.sizeMm.height() - 297.0) < 0.5);
        QCOMPARE(perPage(path, QStringLiteral("Tea")), perSheet);
    }

    // Labels sit at their own places on the sheet: with the border drawn, the first label
    // of the 40-up sheet starts 8 mm in from the paper's left and top edges.
    void sheetLabelsSitAtTheirMargins()
    {
        m_page->printModeCombo->setCurrentIndex(0);
        m_page->drawBorderCheck->setChecked(true);
        m_page->addProductRow(1, 0, QStringLiteral("Tea"), QStringLiteral("T1"), QString(), QString(), QString(), 5,
                              1, QString(), 0, QString());
        const QString path = savePdf();
        const QImage page = pdfPageImage(path, 1, 254); // 10 pixels a millimetre
        QVERIFY(!page.isNull());
        // Both start at the far end, so a page with no border in the searched corner keeps a value
        // far from 81 and fails below.
        int left = page.width();
        int top = page.height();
        // The sheet's top-left corner holds the first label's edges.
        for (int y = 0; y < std::min(page.height(), 400); ++y) {
            for (int x = 0; x < std::min(page.width(), 400); ++x) {
                // The limit is lighter than in a plain ink test, because a thin border can be
                // smoothed to grey when the page is turned into pixels.
                if (qGray(page.pixel(x, y)) < 200) {
                    left = std::min(left, x);
                    top = std::min(top, y);
                }
            }
        }
        // 8 mm are 80 pixels at this resolution. The line is expected about one pixel further in,
        // and three pixels either way, or 0.3 mm, are allowed for its thickness and for rounding.
        QVERIFY2(std::abs(left - 81) <= 3, qPrintable(QString::number(left)));
        QVERIFY2(std::abs(top - 81) <= 3, qPrintable(QString::number(top)));
    }

    // What a scanner reads off a printed roll label is the product's code.
    void printedLabelDecodesToItsSku()
    {
        if (!ZbarProbe::available())
            QSKIP("zbarimg is not installed");
        m_page->addProductRow(1, 0, QStringLiteral("Pencil"), QStringLiteral("PN-2041"), QString(), QString(),
                              QString(), 5, 1, QString(), 0, QString());
        // At 600 dpi the narrow bars are several pixels wide, so the reader is not stopped by the
        // conversion to pixels. No barcode was given to the row, so the SKU is what has to be
        // encoded.
        const QImage page = pdfPageImage(savePdf(), 1, 600);
        QVERIFY(!page.isNull());
        QCOMPARE(ZbarProbe::decode(page), QStringLiteral("PN-2041"));
    }

    // The print dialog and the preview draw the same labels; a refused print permission
    // stops every way out before a printer exists.
    void printDialogPreviewAndPermission()
    {
        m_page->addProductRow(1, 0, QStringLiteral("Pencil"), QStringLiteral("PN-1"), QString(), QString(), QString(),
                              5, 1, QString(), 0, QString());
        m_page->copiesSpinAt(0)->setValue(2);
        const QString printed = m_env->path(QStringLiteral("printed.pdf"));
        // The queued function stands in for the user at the print dialog: it sends the dialog's
        // own printer to a PDF file and accepts. The cast is unchecked, so the next dialog to open
        // has to be the print dialog.
        m_dialogs->answerDialog([printed](QDialog* dialog) {
            QPrinter* printer = static_cast<QPrintDialog*>(dialog)->printer();
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(printed);
            return int(QDialog::Accepted);
        });
        m_page->printLabels();
        QCOMPARE(PdfProbe::read(printed).pages, 2);
        QCOMPARE(m_dialogs->count(Dialogs::Kind::Warning), 0);

        // Starts at -1 so that a preview without the expected widget can be told from one with no
        // pages. The variable is captured by reference, which works because the click below opens
        // and closes the dialog before it returns.
        int previewPages = -1;
        m_dialogs->answerDialog([&previewPages](QDialog* dialog) {
            auto* view = dialog->findChild<QPrintPreviewWidget*>();
            if (view) {
                // The dialog is answered without being used on screen, so the preview is told to
                // draw now; pageCount() means something only after that.
                view->updatePreview();
                previewPages = view->pageCount();
            }
            return int(QDialog::Rejected);
        });
        m_page->printButton->click();
        QCOMPARE(m_dialogs->last().title, QStringLiteral("Label Print Preview"));
        QCOMPARE(previewPages, 2);

        // With no employee signed in, the print right is gone. The line after this confirms it, so
        // the refusals below cannot come from some other cause.
        RoleManager::instance().clearCurrentEmployee();
        QVERIFY(!canDo(QStringLiteral("inventory"), QStringLiteral("print")));
        m_dialogs->clear();
        m_page->printButton->click();
        m_page->pdfButton->click();
        m_page->printLabels();
        // Three attempts, three requests, and each one is a warning: no file name was asked for
        // and no print or preview dialog opened, although the table still holds a label to print.
        QCOMPARE(m_dialogs->requests().size(), 3);
        for (const Dialogs::Request& r : m_dialogs->requests()) {
            QCOMPARE(r.kind, Dialogs::Kind::Warning);
            QCOMPARE(r.title, QStringLiteral("Permission denied"));
        }
    }

    // Nothing to print is said before any file is asked for; a PDF that could not be
    // written is reported and never opened.
    void failuresAreReported()
    {
        m_page->pdfButton->click();
        // Exactly one request means the warning came instead of the question for a file name, not
        // before or after it.
        QCOMPARE(m_dialogs->requests().size(), 1);
        QCOMPARE(m_dialogs->last().title, QStringLiteral("No products selected"));
        QCOMPARE(m_dialogs->last().text, QStringLiteral("Search for and add at least one product before printing."));

        m_page->addProductRow(1, 0, QStringLiteral("Pencil"), QStringLiteral("PN-1"), QString(), QString(), QString(),
                              5, 1, QString(), 0, QString());
        // The folders in this path do not exist, so the file cannot be created and the writer has
        // to fail after the name was accepted.
        const QString path = m_env->path(QStringLiteral("missing/folder/labels.pdf"));
        m_dialogs->answerText(path);
        m_page->savePdfTest();
        QCOMPARE(m_dialogs->last().kind, Dialogs::Kind::Warning);
        QCOMPARE(m_dialogs->last().title, QStringLiteral("Save PDF (Test)"));
        QVERIFY(!QFile::exists(path));
        // The desktop must not be handed a file that is not there, so the list filled by the URL
        // handler stays empty.
        QVERIFY(m_opened.urls.isEmpty());
    }
};

ORVANE_TEST_MAIN(LabelPrintWidgetTest)
#include "tst_labelprintwidget.moc"
