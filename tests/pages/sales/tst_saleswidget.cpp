// The sales page's list face: paging with its captions, pulling the page back after the
// only row of the last page goes, the pause before a search reloads, sorting by header,
// the row menu and its permissions, the CSV export bytes, and the faces switch.

#include "auth/authmanager.h"
#include "auth/rolemanager.h"
#include "data/salefixture.h"
#include "pages/sales/saleswidget.h"
#include "printing/printutil.h"
#include "support/rolemanagertestaccess.h"
#include "support/testmain.h"
#include "support/widgetprobe.h"
#include "ui/scripteddialogs.h"

#include "support/pdfprobe.h"

#include <QAction>
#include <QDesktopServices>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextBrowser>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QAbstractItemDelegate>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace SaleFixture;
using Dialogs::Kind;

namespace {

// Writes a row straight into the sales table, with no lines and no stock change, so a test
// controls the stored amounts exactly. Keys missing from the map fall back to a sale of 100 paid
// in full. The fields don't follow each other: {paid: 40} leaves total at 100 and so 60 due, while
// {total: 300} alone would leave paid at 100. The keys are the short ones read here ("name",
// "method"), not the column names, and an unknown key is ignored.
bool addSale(const QString& saleId, const QVariantMap& v = {})
{
    return exec(QStringLiteral("INSERT INTO sales (sale_id, branch_id, customer_name, customer_phone, sale_date, "
                               "subtotal, discount, total, paid, payment_method, notes, due_discount) "
                               "VALUES (?,?,?,?,?,?,?,?,?,?,?,?)"),
                {saleId, dm().currentBranchId(), v.value(QStringLiteral("name"), QStringLiteral("Karim")),
                 v.value(QStringLiteral("phone"), QStringLiteral("01711000000")),
                 v.value(QStringLiteral("date"), QStringLiteral("2026-03-10 10:00:00")),
                 v.value(QStringLiteral("subtotal"), 100), v.value(QStringLiteral("discount"), 0),
                 v.value(QStringLiteral("total"), 100), v.value(QStringLiteral("paid"), 100),
                 v.value(QStringLiteral("method"), QStringLiteral("Cash")), v.value(QStringLiteral("notes"), QString()),
                 v.value(QStringLiteral("due_discount"), 0)});
}

// Ids are padded to three digits (1 gives INV-001) and the rows share one default sale_date, so
// the date alone cannot order them. QVERIFY in a helper returns from the helper only: the test is
// marked as failed, but its caller runs on.
void addSales(int n)
{
    for (int i = 1; i <= n; ++i)
        QVERIFY(addSale(QStringLiteral("INV-%1").arg(i, 3, 10, QLatin1Char('0'))));
}

// Finds a widget anywhere below the page by its object name. The result is null when no descendant
// has both that name and type T, which theFormIsMadeAtTheFirstNewSale uses to show that the form
// does not exist yet. Renaming an object in the page therefore breaks tests at run time, not at
// compile time.
template <typename T>
T* child(SalesWidget& w, const char* name)
{
    return w.findChild<T*>(QLatin1String(name));
}

// Reads the label anew at each call, which lets the QTRY macros poll it while a search is pending.
QString caption(SalesWidget& w)
{
    return child<QLabel>(w, "salesCountLabel")->text();
}

QString pageInfo(SalesWidget& w)
{
    return child<QLabel>(w, "salesPageInfo")->text();
}

// The ids of the rows on the current page, top to bottom. They come from the user data of column
// 1, not its text, so a change in how the number is displayed leaves the order checks alone. Rows
// without an item in that column are skipped.
QStringList invoices(SalesWidget& w)
{
    QStringList out;
    QTableWidget* t = child<QTableWidget>(w, "salesTable");
    for (int r = 0; r < t->rowCount(); ++r) {
        if (QTableWidgetItem* item = t->item(r, 1))
            out << item->data(Qt::UserRole).toString();
    }
    return out;
}

// refreshList is called by name through the meta-object, so it has to stay a slot or invokable
// method; a rename compiles and then fails here. The page lives in the test's own thread, so the
// call runs directly and the table is up to date on return.
void refresh(SalesWidget& w)
{
    QVERIFY(QMetaObject::invokeMethod(&w, "refreshList"));
}

QMenu* rowMenu(SalesWidget& w, int row)
{
    return w.rowActionsMenu(row);
}

// Matches the whole visible text, including any emoji and the double space after it, and gives
// null when no button has it.
QPushButton* buttonOf(QDialog* dlg, const QString& text)
{
    for (QPushButton* b : dlg->findChildren<QPushButton*>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

using WidgetProbe::menuAction;

} // namespace

// The tests share one database session and one list of opened files, and init() brings both back
// to a known state before each test. QtTest runs the private slots as tests, apart from its
// reserved init and cleanup names.
class SalesWidgetTest : public QObject
{
    Q_OBJECT

public slots:
    // Stands in for the desktop's file viewer and records what the page asked to open. It is a
    // public slot because a private one would be run as a test, and it takes a single QUrl because
    // that is the form QDesktopServices calls.
    void openFile(const QUrl& url) { m_opened << url.toLocalFile(); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_session.open());
        // From here on every file URL sent to QDesktopServices lands in openFile, so saving a PDF
        // starts no viewer during the run.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openFile");
    }
    void init()
    {
        m_session.reset();
        m_opened.clear();
        // Puts the owner back before each test, so the clerk set up in deniedEntriesStayGreyedOut
        // cannot leak into a later one even if that test stops halfway.
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-1"), QStringLiteral("owner"), 0);
    }
    void cleanupTestCase()
    {
        // QDesktopServices keeps a pointer to this object, so the handler has to go while the
        // object still exists.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        m_session.env.reset();
    }

    // The point-of-sale road: a page built only to print, its type forced to an 80 mm roll.
    void printSaleOnAThermalRoll()
    {
        // Paying 40 of the default 100 leaves 60 open, which puts the "Due:" line on the receipt.
        // The tags in the name test that customer text is escaped.
        QVERIFY(addSale(QStringLiteral("P-1"), {{QStringLiteral("name"), QStringLiteral("<b>Mina</b>")},
                                                {QStringLiteral("paid"), 40}}));
        SalesWidget w;
        w.setInvoiceTypeOverride(QStringLiteral("thermal80"));
        QTemporaryDir dir;
        const QString pdfPath = dir.filePath(QStringLiteral("r.pdf"));
        const QString printPath = dir.filePath(QStringLiteral("p.pdf"));
        Dialogs::ScriptedHandler dialogs;
        QString title;
        QString html;
        QSize size;
        QStringList buttons;
        QString printTitle;
        QString printDocName;
        // Answers are queued in the order the dialogs will ask: the preview, then the save path,
        // then the print dialog. Nothing runs until printSale below, so the locals captured by
        // reference must live until that call returns.
        dialogs.answerDialog([&](QDialog* dlg) {
            title = dlg->windowTitle();
            size = dlg->size();
            html = dlg->findChild<QTextBrowser*>()->toPlainText();
            for (QPushButton* b : dlg->findChildren<QPushButton*>())
                buttons << b->text();
            // click() runs the connected slots before it returns, so the save and print dialogs
            // open while this preview is still being answered. Save has to come first, because its
            // path is queued ahead of the print answer.
            buttonOf(dlg, QStringLiteral("Save PDF (Test)"))->click();
            buttonOf(dlg, QStringLiteral("🖨  Print Invoice"))->click();
            return int(QDialog::Accepted);
        });
        dialogs.answerText(pdfPath);
        dialogs.answerDialog([&](QDialog* dlg) {
            printTitle = dlg->windowTitle();
            // Any other kind of dialog is rejected, which leaves printDocName empty, so the
            // comparison further down fails instead of a null pointer being used.
            auto* pd = qobject_cast<QPrintDialog*>(dlg);
            if (!pd)
                return int(QDialog::Rejected);
            printDocName = pd->printer()->docName();
            // An output file name ending in .pdf makes QPrinter write a PDF, so the print path
            // runs to its end without a printer and leaves a file to measure.
            pd->printer()->setOutputFileName(printPath);
            return int(QDialog::Accepted);
        });
        w.printSale(QStringLiteral("P-1"));
        QCOMPARE(title, QStringLiteral("Invoice P-1"));
        // The roll's own size where the screen has room for it.
        QCOMPARE(size, QSize(380, 640).boundedTo(Dialogs::roomOnScreen(&w).size()));
        QCOMPARE(buttons, (QStringList{"🖨  Print Invoice", "Save PDF (Test)", "Close"}));
        // The variable holds the browser's plain text. Had the name gone in as markup, the tags
        // would have turned into bold type and only "Mina" would be left here.
        QVERIFY(html.contains(QStringLiteral("<b>Mina</b>"))); // shown as text
        QVERIFY(html.contains(QStringLiteral("Due:")));
        // The receipt's own name, in the documents folder, and never a file already there.
        const QString offered = dialogs.requests(Kind::GetSaveFileName).first().value;
        QCOMPARE(QFileInfo(offered).fileName(), QStringLiteral("Receipt P-1.pdf"));
        QCOMPARE(QFileInfo(offered).absolutePath(),
                 QFileInfo(PrintUtil::freshPdfPath(QStringLiteral("Receipt P-1"))).absolutePath());
        QCOMPARE(printDocName, QStringLiteral("Receipt P-1"));
        // Only the saved file is opened afterwards; the printed one must not appear in this list.
        QCOMPARE(m_opened, QStringList{pdfPath});
        QCOMPARE(printTitle, QStringLiteral("Print Thermal Invoice (80mm)"));
        // The saved and the printed file must both be a single page as wide as the roll. The
        // tolerance absorbs rounding to PDF points: 80 mm is about 226.8 points, and 227 whole
        // points read back as 80.08 mm.
        for (const QString& path : {pdfPath, printPath}) {
            const PdfProbe pdf = PdfProbe::read(path);
            QCOMPARE(pdf.pages, 1);
            QVERIFY2(std::abs(pdf.sizeMm.width() - 80) < 0.5, qPrintable(QString::number(pdf.sizeMm.width())));
        }
        QCOMPARE(dialogs.unanswered(), 0);
    }

    void unwritablePdfIsReported()
    {
        QVERIFY(addSale(QStringLiteral("P-2")));
        SalesWidget w;
        QTemporaryDir dir;
        // The folders missing/dir are never created, so opening the file for writing fails without
        // any change of permissions.
        const QString path = dir.filePath(QStringLiteral("missing/dir/x.pdf"));
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog([&](QDialog* dlg) {
            buttonOf(dlg, QStringLiteral("Save PDF (Test)"))->click();
            return int(QDialog::Accepted);
        });
        dialogs.answerText(path);
        // The dashboard's "view" action leads to the same preview, so the failing save is reached
        // by another way in than printSale.
        w.performDashboardSaleAction(QStringLiteral("P-2"), QStringLiteral("view"));
        QCOMPARE(dialogs.count(Kind::Warning), 1);
        QVERIFY(dialogs.last().text.startsWith(QStringLiteral("Could not write the PDF file:\n") + path));
        QVERIFY(m_opened.isEmpty());
        // A sale that is not there shows nothing.
        dialogs.clear();
        w.printSale(QStringLiteral("NOPE"));
        QVERIFY(dialogs.requests().isEmpty());
    }

    void emptyList()
    {
        SalesWidget w;
        // No refresh comes first: the constructor itself has to load the list. An empty list still
        // counts as one page, not "Page 1 of 0".
        QCOMPARE(caption(w), QStringLiteral("0 invoices"));
        QCOMPARE(pageInfo(w), QStringLiteral("Page 1 of 1"));
        QVERIFY(!child<QPushButton>(w, "salesPagePrev")->isEnabled());
        QVERIFY(!child<QPushButton>(w, "salesPageNext")->isEnabled());
        QTableWidget* t = child<QTableWidget>(w, "salesTable");
        // The message takes up a real table row, so a rowCount of 1 does not by itself mean one
        // sale. The row spans columns 0 to 9 and has no item flags, so it can be neither selected
        // nor edited.
        QCOMPARE(t->rowCount(), 1);
        QCOMPARE(t->item(0, 0)->text(), QStringLiteral("No sales / invoices found"));
        QCOMPARE(t->item(0, 0)->flags(), Qt::NoItemFlags);
        QCOMPARE(t->columnSpan(0, 0), 10);
        QVERIFY(!w.isFormVisible());
    }

    // In the page area of a 1280x720 window every amount shows whole and the Action column
    // is in view without scrolling sideways.
    void listFitsASmallScreen()
    {
        // A long id and six-digit amounts, with 60000 still due, so that the columns have wide
        // texts to hold.
        QVERIFY(addSale(QStringLiteral("D-INV-00001"), {{QStringLiteral("total"), 180000},
                                                        {QStringLiteral("paid"), 120000},
                                                        {QStringLiteral("name"), QStringLiteral("Nadia Rahman")}}));
        SalesWidget w;
        w.resize(1000, 648);
        w.show();
        // Column widths are only meaningful once the window is up and laid out, and that may take
        // further passes of the event loop, hence also the QTRY on the scroll bar.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        refresh(w);
        QTableWidget* t = child<QTableWidget>(w, "salesTable");
        QCOMPARE(t->rowCount(), 1);
        // A maximum of 0 means the columns together fit the viewport and there is nothing to
        // scroll to.
        QTRY_COMPARE(t->horizontalScrollBar()->maximum(), 0);
        QStyleOptionViewItem option;
        option.initFrom(t);
        // The delegate's size hint is the width a cell needs to draw its text in full; a narrower
        // column would cut the text short.
        for (int c : {1, 2, 5, 6, 7}) {
            const int needed = t->itemDelegate()->sizeHint(option, t->model()->index(0, c)).width();
            QVERIFY2(needed <= t->columnWidth(c), qPrintable(t->item(0, c)->text()));
        }
        // Column 9 is the last one, and its right edge has to lie inside the viewport.
        QVERIFY(t->columnViewportPosition(9) + t->columnWidth(9) <= t->viewport()->width());
    }

    void pagesOf25()
    {
        // The boundary case: 25 sales fill one page exactly and must not produce an empty second
        // page. The next test adds one more and gets two.
        addSales(25);
        SalesWidget w;
        QCOMPARE(caption(w), QStringLiteral("1–25 of 25 invoices"));
        QCOMPARE(pageInfo(w), QStringLiteral("Page 1 of 1"));
        QVERIFY(!child<QPushButton>(w, "salesPageNext")->isEnabled());
        QCOMPARE(invoices(w).size(), 25);
        QCOMPARE(invoices(w).first(), QStringLiteral("INV-025")); // newest first
    }

    void pagesOf26AndDeletingTheLastRow()
    {
        addSales(26);
        SalesWidget w;
        QCOMPARE(caption(w), QStringLiteral("1–25 of 26 invoices"));
        QCOMPARE(pageInfo(w), QStringLiteral("Page 1 of 2"));
        QVERIFY(child<QPushButton>(w, "salesPageNext")->isEnabled());
        child<QPushButton>(w, "salesPageNext")->click();
        QCOMPARE(caption(w), QStringLiteral("26–26 of 26 invoices"));
        QCOMPARE(pageInfo(w), QStringLiteral("Page 2 of 2"));
        QVERIFY(!child<QPushButton>(w, "salesPageNext")->isEnabled());
        QVERIFY(child<QPushButton>(w, "salesPagePrev")->isEnabled());
        QCOMPARE(invoices(w), QStringList{"INV-001"});
        // Row numbers run on across pages: the first row of page 2 is 26, not 1.
        QCOMPARE(child<QTableWidget>(w, "salesTable")->item(0, 0)->text(), QStringLiteral("26"));
        // The only row of the last page goes: the list comes back on the page before.
        QVERIFY(exec(QStringLiteral("DELETE FROM sales WHERE sale_id='INV-001'")));
        // The row was deleted behind the page's back, so until this reload the page still stands
        // on page 2. With 25 sales left there is only one page, and keeping the old position would
        // show an empty table.
        refresh(w);
        QCOMPARE(caption(w), QStringLiteral("1–25 of 25 invoices"));
        QCOMPARE(pageInfo(w), QStringLiteral("Page 1 of 1"));
        QCOMPARE(invoices(w).size(), 25);
    }

    void pageSizeGoesBackToPageOne()
    {
        addSales(30);
        SalesWidget w;
        // Moves to page 2 first. After the change to 10 rows there are 3 pages and page 2 would
        // still be valid, showing 11–20, so the 1–10 below proves a real return to the first page
        // and not just a clamp to the last one.
        child<QPushButton>(w, "salesPageNext")->click();
        child<QComboBox>(w, "salesPageSize")->setCurrentIndex(0); // 10 rows
        QCOMPARE(pageInfo(w), QStringLiteral("Page 1 of 3"));
        QCOMPARE(caption(w), QStringLiteral("1–10 of 30 invoices"));
    }

    void searchWaitsForAPause()
    {
        addSales(3);
        QVERIFY(addSale(QStringLiteral("INV-100"), {{QStringLiteral("name"), QStringLiteral("Nasrin Akter")}}));
        SalesWidget w;
        QCOMPARE(caption(w), QStringLiteral("1–4 of 4 invoices"));
        auto* search = child<QLineEdit>(w, "salesSearchEdit");
        // Each setText signals a change as typing would. No event loop runs before the next check,
        // so a reload held back by a timer cannot have happened yet, however slow the machine is.
        for (const char* typed : {"n", "na", "nas"})
            search->setText(QLatin1String(typed)); // three keystrokes
        QCOMPARE(caption(w), QStringLiteral("1–4 of 4 invoices")); // not yet
        // The 60 seconds are a ceiling, not a wait: the macro returns as soon as the caption
        // matches. "nas" finds "Nasrin Akter" whatever the case, and the other three sales carry
        // the default name.
        QTRY_COMPARE_WITH_TIMEOUT(caption(w), QStringLiteral("1–1 of 1 invoices"), 60000);
        QCOMPARE(invoices(w), QStringList{"INV-100"});
        search->clear();
        QTRY_COMPARE_WITH_TIMEOUT(caption(w), QStringLiteral("1–4 of 4 invoices"), 60000);
    }

    void headerSorts()
    {
        // The totals 300, 100, 200 are picked so that neither the order of insertion nor its
        // reverse equals a sorted order; a click that did nothing could not pass.
        QVERIFY(addSale(QStringLiteral("A-1"), {{QStringLiteral("total"), 300}, {QStringLiteral("paid"), 300}}));
        QVERIFY(addSale(QStringLiteral("A-2"), {{QStringLiteral("total"), 100}, {QStringLiteral("paid"), 100}}));
        QVERIFY(addSale(QStringLiteral("A-3"), {{QStringLiteral("total"), 200}, {QStringLiteral("paid"), 200}}));
        SalesWidget w;
        QHeaderView* header = child<QTableWidget>(w, "salesTable")->horizontalHeader();
        // Emitting the header's signal runs the page's slot without needing a visible window or
        // mouse positions. The first click sorts upwards and the second on the same column
        // reverses it.
        emit header->sectionClicked(5);
        QCOMPARE(invoices(w), (QStringList{"A-2", "A-3", "A-1"}));
        emit header->sectionClicked(5);
        QCOMPARE(invoices(w), (QStringList{"A-1", "A-3", "A-2"}));
        emit header->sectionClicked(0); // no key: nothing changes
        QCOMPARE(invoices(w), (QStringList{"A-1", "A-3", "A-2"}));
        // The click on the unsortable column must also leave the arrow on column 5, or the header
        // would name an order the rows don't have.
        QCOMPARE(header->sortIndicatorSection(), 5);
    }

    void dueCountsTheCollectionDiscount()
    {
        // Due is total less paid less due_discount. D-1 gives 100 − 90 − 10 = 0 and is settled;
        // D-2 gives 500 − 499.99 = 0.01 and is still due; D-3 gives 0.005, less than a cent, and
        // counts as settled. Newest first puts them in rows 2, 1 and 0.
        QVERIFY(addSale(QStringLiteral("D-1"), {{QStringLiteral("paid"), 90}, {QStringLiteral("due_discount"), 10}}));
        QVERIFY(addSale(QStringLiteral("D-2"), {{QStringLiteral("paid"), 499.99}, {QStringLiteral("total"), 500}}));
        QVERIFY(addSale(QStringLiteral("D-3"), {{QStringLiteral("paid"), 499.995}, {QStringLiteral("total"), 500}}));
        SalesWidget w;
        QTableWidget* t = child<QTableWidget>(w, "salesTable");
        QCOMPARE(invoices(w), (QStringList{"D-3", "D-2", "D-1"}));
        QCOMPARE(t->item(2, 7)->foreground().color(), QColor(QStringLiteral("#16a34a")));
        // The menu has to agree with the colour of the Due cell: nothing due greys the entry out,
        // and its tooltip gives the reason.
        QVERIFY(!menuAction(rowMenu(w, 2), QStringLiteral("Collect due"))->isEnabled());
        QCOMPARE(menuAction(rowMenu(w, 2), QStringLiteral("Collect due"))->toolTip(),
                 QStringLiteral("Nothing is due on this invoice."));
        QCOMPARE(t->item(1, 7)->foreground().color(), QColor(QStringLiteral("#dc2626")));
        QVERIFY(menuAction(rowMenu(w, 1), QStringLiteral("Collect due"))->isEnabled());
        QCOMPARE(t->item(0, 7)->foreground().color(), QColor(QStringLiteral("#16a34a")));
    }

    void deniedEntriesStayGreyedOut()
    {
        // 90 of the 100 is still due, so when "Collect due" is greyed out below, the missing
        // permission is the cause and not a settled invoice.
        QVERIFY(addSale(QStringLiteral("G-1"), {{QStringLiteral("paid"), 10}}));
        const int branch = dm().currentBranchId();
        AuthManager::instance().setSession({{QStringLiteral("uid"), QStringLiteral("clerk-1")}},
                                           QStringLiteral("clerk-1"), QStringLiteral("biz1"),
                                           QStringLiteral("php_api"), true);
        const QVariantMap employee{{QStringLiteral("uid"), QStringLiteral("clerk-1")},
                                   {QStringLiteral("business_id"), QStringLiteral("biz1")},
                                   {QStringLiteral("name"), QStringLiteral("Rahim")},
                                   {QStringLiteral("status"), QStringLiteral("active")},
                                   {QStringLiteral("role_id"), QStringLiteral("clerk")},
                                   {QStringLiteral("branch_id"), branch}};
        const QVariantMap role{{QStringLiteral("id"), QStringLiteral("clerk")},
                               {QStringLiteral("name"), QStringLiteral("Clerk")},
                               {QStringLiteral("permissions"),
                                QVariantMap{{QStringLiteral("sales.view"), true}, {QStringLiteral("sales.print"), true}}}};
        RoleManager::instance().loadCurrentEmployee(false); // takes the session's business
        // The order counts: the first load sets the business, this puts the employee and role into
        // the cache, and the second load takes them from there.
        QVERIFY(RoleManagerTestAccess::cacheCurrentEmployee(employee, role));
        RoleManager::instance().loadCurrentEmployee(false);
        // One granted and one withheld permission are checked before the page is built, so a
        // broken setup stops the test here instead of looking like a wrong menu.
        QVERIFY(RoleManager::instance().hasPermission(QStringLiteral("sales.view")));
        QVERIFY(!RoleManager::instance().hasPermission(QStringLiteral("sales.delete")));
        SalesWidget w;
        QMenu* menu = rowMenu(w, 0);
        QStringList enabled;
        for (QAction* a : menu->actions()) {
            if (!a->isSeparator() && a->isEnabled())
                enabled << a->text();
        }
        QCOMPARE(enabled, (QStringList{"View invoice", "View payments", "Print invoice"}));
        // Seven entries and the separator. What the clerk may not do stays in the menu, disabled.
        QCOMPARE(menu->actions().size(), 8); // nothing hidden
        // Greyed, and each says why on hover.
        QVERIFY(menu->toolTipsVisible());
        QVERIFY(menu->styleSheet().contains(QLatin1String("QMenu::item:disabled { color:#94a3b8; }")));
        QCOMPARE(menuAction(menu, QStringLiteral("Delete invoice"))->toolTip(),
                 QStringLiteral("You do not have permission (sales.delete)"));
        QCOMPARE(menuAction(menu, QStringLiteral("Edit sale"))->toolTip(),
                 QStringLiteral("You do not have permission (sales.edit)"));
        // A QAction without a tooltip of its own returns its text, so an allowed entry shows no
        // refusal.
        QCOMPARE(menuAction(menu, QStringLiteral("View invoice"))->toolTip(), QStringLiteral("View invoice"));
        QVERIFY(!child<QPushButton>(w, "salesExportButton")->isEnabled());
        QVERIFY(!child<QPushButton>(w, "btnPrimary")->isEnabled());
        // The handler checks again.
        Dialogs::ScriptedHandler dialogs;
        // Clicking the disabled button would do nothing, so the slot is called by name to reach
        // its own permission check. The refusal has to come before any file dialog.
        QVERIFY(QMetaObject::invokeMethod(&w, "onExportSales"));
        QCOMPARE(dialogs.last().title, QStringLiteral("Permission denied"));
        QCOMPARE(dialogs.count(Kind::GetSaveFileName), 0);
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-1"), QStringLiteral("owner"), 0);
    }

    void rowMenuAndReturn()
    {
        QVERIFY(addSale(QStringLiteral("R-1")));
        SalesWidget w;
        QMenu* menu = rowMenu(w, 0);
        QVERIFY(menu);
        QStringList texts;
        for (QAction* a : menu->actions())
            texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
        QCOMPARE(texts, (QStringList{"View invoice", "Edit sale", "Collect due", "View payments", "Print invoice",
                                     "Sale Return", "-", "Delete invoice"}));
        // The page does not carry out the return itself; it only signals the invoice id for others
        // to act on. The spy must exist before the trigger to catch it.
        QSignalSpy spy(&w, &SalesWidget::requestSaleReturn);
        menuAction(menu, QStringLiteral("Sale Return"))->trigger();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.first().first().toString(), QStringLiteral("R-1"));
        // No to the question keeps the sale and asks nothing more.
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerButton(QMessageBox::No);
        menuAction(menu, QStringLiteral("Delete invoice"))->trigger();
        // Exactly one request: the question, with no "Deleted" message after it. No is also the
        // default button, so a stray Enter keeps the sale.
        QCOMPARE(dialogs.requests().size(), 1);
        QCOMPARE(dialogs.last().title, QStringLiteral("Delete Sale Invoice"));
        QCOMPARE(dialogs.last().defaultButton, QMessageBox::No);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales WHERE sale_id='R-1'")), 1);
    }

    // The question says the stock the invoice sold comes back: so it does, also for an
    // invoice another device made, on this device and (through its movement) on the others.
    void deletingAnInvoiceMadeElsewhereRestoresItsStock()
    {
        const int phone = stockedItem(QStringLiteral("Phone"), 5);
        QVariantMap h = header(200);
        h.insert(QStringLiteral("paid"), 0);
        h.insert(QStringLiteral("_sync_remote_import"), true);
        h.insert(QStringLiteral("_sync_remote_id"), QStringLiteral("B-INV-00021"));
        h.insert(QStringLiteral("branch_id"), dm().currentBranchId());
        QString err;
        {
            // The guard marks the sale as applied from another device, and its scope ends before
            // the deletion, which must count as this device's own work. The sale keeps the remote
            // id it came with.
            DatabaseManager::RemoteApplyGuard applying;
            QCOMPARE(dm().createSale(h, {line(phone, 2, 100)}, &err), QStringLiteral("B-INV-00021"));
        }
        pulledMovement(phone, -2, QStringLiteral("B-INV-00021"), QStringLiteral("mv-b21"));
        // Only the pulled movement takes stock: 5 − 2 = 3. Had createSale also taken the two
        // phones, 1 would be left.
        QCOMPARE(stockOf(phone), 3.0);
        // Empties the outbox so that the single stock movement counted at the end can only come
        // from the deletion.
        exec(QStringLiteral("DELETE FROM sync_outbox"));
        SalesWidget w;
        QMenu* menu = rowMenu(w, 0);
        QVERIFY(menu);
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerButton(QMessageBox::Yes);
        menuAction(menu, QStringLiteral("Delete invoice"))->trigger();
        QCOMPARE(dialogs.requests().first().title, QStringLiteral("Delete Sale Invoice"));
        QVERIFY(dialogs.requests().first().text.contains(QStringLiteral("Available stock sold on this device will be restored.")));
        QCOMPARE(dialogs.last().title, QStringLiteral("Deleted"));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales WHERE sale_id='B-INV-00021'")), 0);
        // The two phones come back once: 3 + 2 = 5.
        QCOMPARE(stockOf(phone), 5.0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='stock_movement'")), 1);
    }

    void exportWritesTheCsvBytes()
    {
        // E-1 is overpaid, 20 on 12.50, and its name and notes contain a comma and quotes. E-2 has
        // a line break in its notes and a discount on the due amount.
        QVERIFY(addSale(QStringLiteral("E-1"), {{QStringLiteral("name"), QStringLiteral("Rahman, Karim")},
                                                {QStringLiteral("notes"), QStringLiteral("say \"hi\"")},
                                                {QStringLiteral("total"), 12.5},
                                                {QStringLiteral("subtotal"), 12.5},
                                                {QStringLiteral("paid"), 20}}));
        QVERIFY(addSale(QStringLiteral("E-2"), {{QStringLiteral("notes"), QStringLiteral("line1\nline2")},
                                                {QStringLiteral("date"), QStringLiteral("2026-04-01")},
                                                {QStringLiteral("paid"), 60},
                                                {QStringLiteral("due_discount"), 15},
                                                {QStringLiteral("method"), QStringLiteral("bKash")}}));
        SalesWidget w;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.csv"));
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerText(path);
        child<QPushButton>(w, "salesExportButton")->click();
        QCOMPARE(dialogs.requests(Kind::GetSaveFileName).size(), 1);
        QCOMPARE(dialogs.requests(Kind::GetSaveFileName).first().title, QStringLiteral("Export Sales"));
        QVERIFY(dialogs.requests(Kind::GetSaveFileName).first().value.contains(QStringLiteral("sales_export_")));
        QCOMPARE(dialogs.last().title, QStringLiteral("Export complete"));
        QCOMPARE(dialogs.last().text, QStringLiteral("Exported 2 invoice(s) to:\n") + path);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Compared byte for byte. The file starts with the UTF-8 byte order mark, and lines end in
        // a bare \n. Fields with a comma, quote or line break are quoted, with inner quotes
        // doubled. The time of day is dropped from the date. Due is 100 − 60 − 15 = 25.00 for E-2,
        // and for E-1 the overpayment of 7.50 shows as 0.00, not as a negative amount.
        const QByteArray expected =
            "\xEF\xBB\xBF"
            "SL,Invoice,Date,Customer,Phone,Subtotal,Discount,Total,Paid,Due,Payment Method,Notes\n"
            "1,E-2,2026-04-01,Karim,01711000000,100.00,0.00,100.00,60.00,25.00,bKash,\"line1\nline2\"\n"
            "2,E-1,2026-03-10,\"Rahman, Karim\",01711000000,12.50,0.00,12.50,20.00,0.00,Cash,\"say \"\"hi\"\"\"\n";
        QCOMPARE(f.readAll(), expected);
    }

    void exportReportsAFailedWrite()
    {
        QVERIFY(addSale(QStringLiteral("E-1")));
        SalesWidget w;
        QTemporaryDir dir;
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerText(dir.filePath(QStringLiteral("missing/folder/out.csv")));
        child<QPushButton>(w, "salesExportButton")->click();
        QCOMPARE(dialogs.last().kind, Kind::Warning);
        QCOMPARE(dialogs.last().title, QStringLiteral("Export failed"));
        QVERIFY(dialogs.last().text.startsWith(QStringLiteral("Could not open file for writing.")));
        // Nothing to export: no file dialog.
        exec(QStringLiteral("DELETE FROM sales"));
        dialogs.clear();
        child<QPushButton>(w, "salesExportButton")->click();
        QCOMPARE(dialogs.count(Kind::GetSaveFileName), 0);
        QCOMPARE(dialogs.last().text, QStringLiteral("No sales data to export."));
    }

    void facesSwitch()
    {
        SalesWidget w;
        QSignalSpy spy(&w, &SalesWidget::formModeChanged);
        w.startNewSale();
        // The form is already showing, so the second call must not signal a change: listeners hear
        // of a switch once.
        w.startNewSale();
        QVERIFY(w.isFormVisible());
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.first().first().toBool(), true);
    }

    // A visit looks at the list: the invoice form is made at the first New Sale, shown at
    // once, and kept for the next one; a refresh or a show before it makes nothing.
    void theFormIsMadeAtTheFirstNewSale()
    {
        SalesWidget w;
        w.resize(1000, 648);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.refreshData();
        // These lookups must come before the first startNewSale, since the form stays in the
        // widget tree from then on.
        QVERIFY(!child<QWidget>(w, "saleFormPage"));
        QVERIFY(!child<QTableWidget>(w, "linesTable"));
        QVERIFY(!w.isFormBuilt());
        w.startNewSale();
        QVERIFY(w.isFormVisible());
        QWidget* form = child<QWidget>(w, "saleFormPage");
        QVERIFY(form);
        QTRY_VERIFY(form->isVisible());
        QVERIFY(child<QTableWidget>(w, "linesTable")->isVisible());
        QCOMPARE(child<QLabel>(w, "formTitle")->text(), QStringLiteral("New Sale / Invoice"));

        child<QPushButton>(w, "saleBackButton")->click();
        QVERIFY(!w.isFormVisible());
        w.refreshData();
        w.startNewSale();
        // The same pointer as before: going back to the list only hides the form.
        QCOMPARE(child<QWidget>(w, "saleFormPage"), form);
        // child() returns just the first match and would hide a second form, so the tables are
        // counted as well.
        QCOMPARE(w.findChildren<QTableWidget*>(QStringLiteral("linesTable")).size(), 1);
    }

    void refreshWritesNothing()
    {
        addSales(3);
        SalesWidget w;
        // SQLite counts every row inserted, updated or deleted on this connection since it was
        // opened. The starting value is therefore taken after the sales are added and the page is
        // built, leaving only the reload and the click to be measured.
        const int changes = count(QStringLiteral("SELECT total_changes()"));
        refresh(w);
        child<QPushButton>(w, "salesPageNext")->click();
        QCOMPARE(count(QStringLiteral("SELECT total_changes()")), changes);
    }

private:
    SaleSession m_session;
    // Local paths of the files the page asked the desktop to open since the last init().
    QStringList m_opened;
};

// The class with Q_OBJECT is defined in this .cpp, so the moc output has to be included below it
// to compile and link.
ORVANE_TEST_MAIN(SalesWidgetTest)
#include "tst_saleswidget.moc"
