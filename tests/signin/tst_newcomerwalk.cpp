// A newcomer's whole first day, headless, against the local stand-in started as scripts/run
// starts it: sign up, set up the business (which opens its Cash till), a bank account, a unit, a category and
// a product with opening stock 10; two sold at the point of sale for cash, one on the invoice
// form to a new customer who pays part; both printed to PDF. Then the rest of the day: five
// bought from a new supplier, part paid; one of the cash sale's kettles brought back for its
// money; an expense; part of the customer's due collected; part of the supplier's due paid
// from the bank. A backup; after it one more expense, which reaches the cloud; the backup
// restored from the Restore page (the later expense goes with it), cloud sync resumed there,
// and the later expense comes back from the cloud whole; the outbox pushed; a restart.
// Every figure is checked against the sums done by hand, and the dashboard's cards and its
// daily cash flow against the account book, at the close, after the restore, after sync
// resumed and after the restart:
//   Cash  = 3,000 (point of sale) + 600 (part payment) - 1,000 (purchase) - 1,500 (refund)
//           - 300 (expense) + 400 (due collected)                                  = 1,200
//           and after sync resumed - 200 (the expense made after the backup)       = 1,000
//   Bank  = 5,000 (opening) - 1,000 (supplier paid)                                  = 4,000
//   Karim owes 1,500 - 600 - 400 = 500; the supplier is owed 5,000 - 1,000 - 1,000 = 3,000
//   Stock = 10 - 2 - 1 + 5 + 1 = 13 kettles, worth 13 x 1,000 = 13,000 at cost.
//   Sales = 3,000 - 1,500 (the return writes its invoice down) + 1,500 = 3,000, net 3,000.
// Money is never chosen by hand: each form picks the account mapped to its method.

#include "app/mainwindow.h"
#include "app/startup.h"
#include "auth/authmanager.h"
#include "core/testhooks.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "pages/auth/loginwidget.h"
#include "pages/backup/backuprestorepanel.h"
#include "pages/backup/backupwidget.h"
#include "pages/dashboard/dashboardwidget.h"
#include "pages/inventory/itemwidget.h"
#include "pages/inventory/masterdatapage.h"
#include "backup/backupmanager.h"
#include "data/dashboard/dashboardlists.h"
#include "data/dashboard/dashboardreads.h"
#include "data/money/accountbook.h"
#include "data/settings/restorehold.h"
#include "pages/expenses/expensewidget.h"
#include "pages/parties/customerledgerwidget.h"
#include "pages/parties/customerwidget.h"
#include "pages/parties/supplierledgerwidget.h"
#include "pages/parties/supplierwidget.h"
#include "pages/pos/poswidget.h"
#include "pages/purchases/purchasewidget.h"
#include "pages/sales/salereturnwidget.h"
#include "pages/sales/saleswidget.h"
#include "pages/shared/returnkit.h"
#include "support/englishleftovers.h"
#include "support/pdfprobe.h"
#include "support/cloudstandin.h"
#include "support/testenvironment.h"
#include "support/testmain.h"
#include "sync/syncmanager.h"
#include "ui/dialogs.h"
#include "ui/onboardingguide.h"
#include "ui/phrasebook.h"
#include "ui/scripteddialogs.h"

#include <QDeadlineTimer>
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStatusBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QGlyphRun>
#include <QHeaderView>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTableView>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>

namespace NewcomerWalk {

const QString kWalkEmail = QStringLiteral("owner.newcomer@example.com");
const QString kWalkPassword = QStringLiteral("first-pass-1");
const QString kWalkOwnerPassword = QStringLiteral("Owner-pass9");
const QString kWalkOwnerName = QStringLiteral("Nadia Rahman");
const double kWalkPrice = 1500.0;
const double kWalkCost = 1000.0;
const double kWalkPartPayment = 600.0;
const double kWalkBankOpening = 5000.0;
const int kWalkBought = 5;
const double kWalkPurchasePaid = 1000.0;
const double kWalkExpense = 300.0;
const double kWalkCollected = 400.0;
const double kWalkSupplierPaid = 1000.0;
// The expense made after the backup: restored away, then back from the cloud.
const double kWalkLateExpense = 200.0;
const QString kWalkLateExpenseTitle = QStringLiteral("Shop cleaning");
// The sums done by hand (see the top of the file).
const double kWalkCashAtClose = 2 * kWalkPrice + kWalkPartPayment - kWalkPurchasePaid - kWalkPrice - kWalkExpense
    + kWalkCollected;
const double kWalkBankAtClose = kWalkBankOpening - kWalkSupplierPaid;
const double kWalkCustomerDue = kWalkPrice - kWalkPartPayment - kWalkCollected;
const double kWalkSupplierDue = kWalkBought * kWalkCost - kWalkPurchasePaid - kWalkSupplierPaid;
const double kWalkStockAtClose = 10 - 2 - 1 + kWalkBought + 1;

QVariant walkScalar(const QString& sql, const QVariantList& binds = {})
{
    QSqlQuery q(DatabaseManager::instance().database());
    q.prepare(sql);
    for (const QVariant& b : binds)
        q.addBindValue(b);
    if (!q.exec() || !q.next()) {
        qWarning().noquote() << "query failed:" << sql;
        return {};
    }
    return q.value(0);
}

template<typename T>
T* walkField(QObject* root, const char* name)
{
    return root->findChild<T*>(QLatin1String(name));
}

// Answers every box and dialog the walk meets: the sign-in card, the forms it fills, the
// invoice preview (saved as PDF into `pdfDir`); anything else gets a careful user's answer.
class WalkDialogs : public Dialogs::Handler
{
public:
    WalkDialogs() : m_previous(Dialogs::handler()) { Dialogs::setHandler(this); }
    ~WalkDialogs() override { Dialogs::setHandler(m_previous); }

    std::function<int(QDialog*)> onForm; // dialogs other than the invoice preview
    // Questions the walk means to answer "Yes" to (a careful "No" otherwise).
    std::function<bool(const Dialogs::Request&)> sayYes;
    QString pdfDir;
    QStringList pdfs;
    QStringList warnings;

    // Every box shown, as "title: text".
    QStringList shown;

    Dialogs::Reply handle(const Dialogs::Request& r) override
    {
        const bool box = r.kind == Dialogs::Kind::Information || r.kind == Dialogs::Kind::Warning
                         || r.kind == Dialogs::Kind::Critical || r.kind == Dialogs::Kind::Question;
        if (box)
            shown << r.title + QStringLiteral(": ") + r.text;
        // A warning that asks before going on ("Confirm Restore") is a question too.
        const bool asks = r.kind == Dialogs::Kind::Question
                          || (r.kind == Dialogs::Kind::Warning && r.buttons.testFlag(QMessageBox::Yes));
        if (asks && sayYes && sayYes(r)) {
            Dialogs::Reply reply;
            reply.ok = true;
            reply.button = QMessageBox::Yes;
            return reply;
        }
        if (r.kind == Dialogs::Kind::Warning || r.kind == Dialogs::Kind::Critical)
            warnings << r.title + QStringLiteral(": ") + r.text;
        if (r.kind == Dialogs::Kind::GetSaveFileName && !pdfDir.isEmpty()) {
            Dialogs::Reply reply;
            reply.ok = true;
            reply.text = QDir(pdfDir).filePath(QStringLiteral("print-%1.pdf").arg(pdfs.size() + 1));
            pdfs << reply.text;
            return reply;
        }
        if (r.kind == Dialogs::Kind::Exec && r.dialog) {
            Dialogs::Reply reply;
            if (r.dialog->objectName() == QLatin1String("saleInvoicePreview")) {
                for (QPushButton* b : r.dialog->findChildren<QPushButton*>()) {
                    if (b->text() == QLatin1String("Save PDF (Test)") && b->isVisibleTo(r.dialog))
                        b->click();
                }
                reply.button = QDialog::Accepted;
                return reply;
            }
            if (onForm && !r.title.startsWith(QStringLiteral("Quick Start Guide"))) {
                reply.button = onForm(r.dialog);
                return reply;
            }
        }
        return Dialogs::ScriptedHandler::fallbackReply(r);
    }

private:
    Dialogs::Handler* m_previous = nullptr;
};

// A table's visible header captions and the cells of its rows in view that do not fit their
// room. A cell cut on purpose, with the whole text in its tooltip, is not a problem.
QStringList tableProblems(QTableView* view, const QString& where)
{
    QStringList problems;
    QAbstractItemModel* model = view->model();
    if (!model)
        return problems;
    // What a delegate and a header keep for their own padding, in this style.
    const int cellPadding = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
    QHeaderView* header = view->horizontalHeader();
    if (header && header->isVisible()) {
        const int headerPadding = 2 * view->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        for (int c = 0; c < model->columnCount(); ++c) {
            if (header->isSectionHidden(c) || header->sectionSize(c) <= 0)
                continue;
            const QString caption = model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
            if (caption.trimmed().isEmpty())
                continue;
            int widest = 0;
            for (const QString& line : caption.split(QLatin1Char('\n')))
                widest = std::max(widest, header->fontMetrics().horizontalAdvance(line));
            const int room = header->sectionSize(c) - headerPadding;
            if (widest > room)
                problems << QStringLiteral("%1: header \"%2\" needs %3 px, has %4").arg(where, caption).arg(widest).arg(room);
        }
    }
    const QRect shown = view->viewport()->rect();
    for (int r = 0; r < model->rowCount(); ++r) {
        if (view->isRowHidden(r))
            continue;
        for (int c = 0; c < model->columnCount(); ++c) {
            if (view->isColumnHidden(c))
                continue;
            const QModelIndex index = model->index(r, c);
            const QRect rect = view->visualRect(index);
            if (rect.isEmpty() || !shown.intersects(rect) || view->indexWidget(index))
                continue;
            const QString text = index.data(Qt::DisplayRole).toString();
            if (text.trimmed().isEmpty())
                continue;
            if (index.data(Qt::ToolTipRole).toString().contains(text.trimmed()))
                continue;
            QFont font = view->font();
            if (const QVariant own = index.data(Qt::FontRole); own.canConvert<QFont>())
                font = own.value<QFont>();
            const QFontMetrics metrics(font);
            const int room = rect.width() - cellPadding;
            bool cut = false;
            if (view->wordWrap() && text.contains(QLatin1Char(' ')))
                cut = metrics.boundingRect(QRect(0, 0, room, 100000), Qt::TextWordWrap, text).height() > rect.height();
            else
                cut = metrics.horizontalAdvance(text.section(QLatin1Char('\n'), 0, 0)) > room;
            if (cut)
                problems << QStringLiteral("%1: cell %2,%3 \"%4\" cut at %5 px").arg(where).arg(r).arg(c).arg(text).arg(room);
        }
    }
    return problems;
}

// Texts on screen that do not fit their widget, and characters drawn as empty boxes (no
// font on the machine, the bundled ones included, has a glyph for them). Only widgets
// a person sees are read.
QStringList lookProblems(QWidget* root)
{
    QStringList problems;
    const auto missingGlyphs = [](const QString& text, const QFont& font) {
        QTextLayout layout(text, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        QString missing;
        for (const QGlyphRun& run : layout.glyphRuns()) {
            if (run.glyphIndexes().contains(0))
                missing += QStringLiteral("?");
        }
        return !missing.isEmpty();
    };
    const auto where = [](QWidget* w) {
        return QStringLiteral("%1 '%2'").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName());
    };
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->visibleRegion().isEmpty())
            continue;
        QString text;
        int room = -1;
        int needed = 0;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            text = label->text();
            if (label->textFormat() == Qt::RichText || Qt::mightBeRichText(text))
                text = QTextDocumentFragment::fromHtml(text).toPlainText();
            if (!label->wordWrap() && label->pixmap().isNull()) {
                room = label->contentsRect().width() - 2 * label->margin() - 2 * label->indent();
                needed = label->fontMetrics().horizontalAdvance(text.section(QLatin1Char('\n'), 0, 0));
            }
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            text = button->text();
            text.remove(QLatin1Char('&'));
            if (!text.isEmpty() && qobject_cast<QPushButton*>(button)) {
                room = button->width();
                // A caption of several lines needs its widest line.
                int widest = 0;
                for (const QString& line : text.split(QLatin1Char('\n')))
                    widest = std::max(widest, button->fontMetrics().horizontalAdvance(line));
                needed = widest + (button->icon().isNull() ? 0 : button->iconSize().width());
            }
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            text = edit->text().isEmpty() ? edit->placeholderText() : edit->text();
            const QMargins margins = edit->textMargins();
            // What QLineEdit itself keeps for its frame and cursor.
            room = edit->contentsRect().width() - margins.left() - margins.right() - 4;
            needed = edit->fontMetrics().horizontalAdvance(text);
        } else if (auto* combo = qobject_cast<QComboBox*>(w); combo && !combo->isEditable()) {
            // An editable box's text is its line edit's, read above.
            text = combo->currentText();
            QStyleOptionComboBox option;
            option.initFrom(combo);
            option.editable = false;
            room = combo->style()
                       ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo)
                       .width();
            needed = combo->fontMetrics().horizontalAdvance(text)
                     + (combo->itemIcon(combo->currentIndex()).isNull() ? 0 : combo->iconSize().width() + 4);
        } else if (auto* view = qobject_cast<QTableView*>(w)) {
            problems << tableProblems(view, where(w));
            continue;
        }
        if (text.trimmed().isEmpty())
            continue;
        if (missingGlyphs(text, w->font()))
            problems << QStringLiteral("%1: empty box in \"%2\"").arg(where(w), text);
        if (room >= 0 && needed > room)
            problems << QStringLiteral("%1: \"%2\" needs %3 px, has %4").arg(where(w), text).arg(needed).arg(room);
    }
    return problems;
}

// The window's picture, kept when ORVANE_WALK_SHOTS names a folder (for a person to look at).
void keepShot(QWidget* window, const QString& name)
{
    const QString folder = qEnvironmentVariable("ORVANE_WALK_SHOTS");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        window->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
    }
}

// The figures of the day as the program shows them.
struct WalkFigures
{
    double cash = -1;
    double bank = -1;
    double customerDue = -1;
    double supplierDue = -1;
    double stock = -1;
    double stockValue = -1;
    // The account book of the day: money in and out of Cash, and the balance it ends on.
    double cashIn = -1;
    double cashOut = -1;
    double cashBookClose = -1;
    double bankBookClose = -1;
    // The day's net through both accounts by their books (money in less money out).
    double bookNet = 0;
    // The dashboard's cards for today and its daily cash flow, as shown.
    double sales = -1;
    double netSales = -1;
    double saleReturns = -1;
    double purchases = -1;
    double purchaseDue = -1;
    double invoiceDue = -1;
    double cardStockValue = -1;
    std::array<double, DashboardLists::CashFlowRowCount> flow{};
    double flowNet = -1;
    QString flowCaption;
};

struct WalkSeen
{
    bool shown = false;
    double stock = -1;
    double cash = -1;
    double due = -1;
    WalkFigures day;
    int waiting = -1;
    int cashMapped = -1;
    int bankMapped = -1;
    QString displayName;
    QString posNumber;
    int posAccount = -1;
};

// Places in the sidebar's page order.
constexpr int kWalkSalesPage = 8;
constexpr int kWalkPosPage = 26;
constexpr int kWalkItemsPage = 7;
constexpr int kWalkAccountsPage = 22;
constexpr int kWalkCustomersPage = 1;
constexpr int kWalkSaleReturnPage = 9;
constexpr int kWalkPurchasePage = 12;
constexpr int kWalkSuppliersPage = 14;
constexpr int kWalkExpensePage = 16;
constexpr int kWalkPageHr = 6;
constexpr int kWalkPageReports = 18;
constexpr int kWalkPageInstallments = 30;
constexpr int kWalkPageManufacturing = 31;
constexpr int kWalkPageLoans = 36;

// What the account book shows for `account` today: its money in and out and the balance
// it closes on (brought forward plus the day's net).
void readBook(int account, double* in, double* out, double* close)
{
    AccountBook::Filter filter;
    filter.accountId = account;
    filter.branchId = BranchContext::instance().branchId();
    filter.from = QDate::currentDate();
    filter.to = QDate::currentDate();
    const AccountBook::Totals totals = AccountBook::totals(filter);
    // An account's credit is money that came in, its debit money that went out.
    if (in)
        *in = totals.credit;
    if (out)
        *out = totals.debit;
    if (close)
        *close = AccountBook::broughtForward(account, filter.branchId, filter.from) + totals.credit - totals.debit;
}

// An amount as the screens show it ("৳ 3,600", "-৳ 200"): its digits, point and sign.
double walkMoney(const QString& shown)
{
    QString number;
    for (const QChar c : shown) {
        if (c.isDigit() || c == QLatin1Char('.') || (c == QLatin1Char('-') && number.isEmpty()))
            number += c;
    }
    bool ok = false;
    const double value = number.toDouble(&ok);
    return ok ? value : -999999;
}

// The dashboard of today as the owner sees it: its "Today" button pressed, then its cards
// and its daily cash flow read off the screen.
void readTheDashboard(MainWindow& window, WalkFigures* f)
{
    window.showPage(0);
    auto* dashboard = qobject_cast<DashboardWidget*>(window.page(0));
    if (!dashboard)
        return;
    for (QPushButton* b : dashboard->findChildren<QPushButton*>()) {
        if (b->text() == QLatin1String("Today"))
            b->click();
    }
    dashboard->refresh();
    const auto shown = [&](const char* name) {
        auto* label = dashboard->findChild<QLabel*>(QLatin1String(name));
        return label ? walkMoney(label->text()) : -999999;
    };
    f->sales = shown("valSalesToday");
    f->netSales = shown("valNet");
    f->saleReturns = shown("valSaleReturn");
    f->purchases = shown("valPurchase");
    f->purchaseDue = shown("valPurchaseDue");
    f->invoiceDue = shown("valInvoiceDue");
    f->cardStockValue = shown("valStockValue");
    for (int row = 0; row < DashboardLists::CashFlowRowCount; ++row)
        f->flow[size_t(row)] = shown(qPrintable(QStringLiteral("dashboardCashFlow%1").arg(row)));
    f->flowNet = shown("dashboardCashBalance");
    if (auto* caption = dashboard->findChild<QLabel*>(QStringLiteral("dashboardCashFlowNetCaption")))
        f->flowCaption = caption->text();
}

} // namespace NewcomerWalk

using namespace NewcomerWalk;

class TestNewcomerWalk : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Startup::setIdentity();
        Startup::applyLook(*qApp);
        QApplication::setQuitOnLastWindowClosed(false);
        m_env = std::make_unique<TestEnvironment>();
        TestEnvironment::clearCloudAddresses();
    }
    void cleanupTestCase()
    {
        DatabaseManager::instance().close();
        m_env.reset();
        qunsetenv("ORVANE_API_BASE_URL");
    }

    void firstHourFromSignUpToRestart();

private:
    static void pointProgramAt(const CloudStandin& standin)
    {
        qputenv("ORVANE_API_BASE_URL", standin.baseUrl().toUtf8());
        Startup::configureApiClient();
    }

    // One program start: `step` runs once the event loop is up and the first sync is over
    // (a step run from inside the sync's wait for the cloud would find every later sync
    // refused as already running), then the program quits.
    static int runProgram(const std::function<void(MainWindow&)>& step)
    {
        Startup::Options options;
        options.onMainWindowShown = [step](MainWindow& window) {
            auto* settled = new QTimer(&window);
            settled->setInterval(20);
            QObject::connect(settled, &QTimer::timeout, &window, [step, &window, settled] {
                if (SyncManager::instance().isSyncInFlight())
                    return;
                settled->stop();
                settled->deleteLater();
                step(window);
                QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            });
            settled->start();
        };
        return Startup::run(options);
    }

    int addAccount(MainWindow& window, const QString& name, const QString& subType, double opening);
    void setUpShop(MainWindow& window);
    void sellAtThePointOfSale(MainWindow& window);
    void sellOnTheInvoiceForm(MainWindow& window);
    void buyFromASupplier(MainWindow& window);
    void takeOneBack(MainWindow& window);
    void payAnExpense(MainWindow& window);
    void payExpense(MainWindow& window, const QString& title, double amount);
    void collectPartOfTheDue(MainWindow& window);
    void payTheSupplierFromTheBank(MainWindow& window);
    void backUpRestoreAndResume(MainWindow& window);
    WalkFigures readTheDay(MainWindow& window) const;
    // `late`: the expense made after the backup counts (it is back from the cloud).
    void checkTheDay(const WalkFigures& day, const QString& when, bool late);
    void push();
    void lookAtTheScreens(MainWindow& window);

    std::unique_ptr<TestEnvironment> m_env;
    WalkDialogs* m_dialogs = nullptr;
    int m_cash = 0;
    int m_bank = 0;
    int m_item = 0;
    QString m_customerId;
    QString m_supplierId;
    QStringList m_saleIds;
};

// A bank account on the accounts page, a unit and a category on the product page's own
// tabs, then the product with opening stock 10 through its form.
// An asset account through the accounts page's "+ Add" form; its id, 0 when none was made.
int TestNewcomerWalk::addAccount(MainWindow& window, const QString& name, const QString& subType, double opening)
{
    QWidget* accounts = window.page(kWalkAccountsPage);
    if (!accounts)
        return 0;
    window.showPage(kWalkAccountsPage);
    QPushButton* add = nullptr;
    for (QPushButton* button : accounts->findChildren<QPushButton*>()) {
        if (button->text() == QLatin1String("+ Add") && button->objectName() == QLatin1String("btnPrimary"))
            add = button;
    }
    if (!add)
        return 0;
    m_dialogs->onForm = [&](QDialog* form) {
        auto* field = walkField<QLineEdit>(form, "accountName");
        if (!field)
            return int(QDialog::Rejected);
        field->setText(name);
        auto* type = walkField<QComboBox>(form, "accountType");
        if (type && type->findText(QStringLiteral("Asset")) >= 0)
            type->setCurrentIndex(type->findText(QStringLiteral("Asset")));
        if (auto* sub = walkField<QComboBox>(form, "accountSubType"))
            sub->setCurrentText(subType);
        if (auto* spin = walkField<QDoubleSpinBox>(form, "accountOpening"))
            spin->setValue(opening);
        return int(QDialog::Accepted);
    };
    add->click();
    m_dialogs->onForm = nullptr;
    return walkScalar(QStringLiteral("SELECT id FROM accounts WHERE name=?"), {name}).toInt();
}

void TestNewcomerWalk::setUpShop(MainWindow& window)
{
    DatabaseManager& dm = DatabaseManager::instance();
    // The business started with its till, as a branch added later does: "<branch> Cash",
    // the cash method's account.
    m_cash = walkScalar(QStringLiteral("SELECT id FROM accounts WHERE name=? AND sub_type='Cash'"),
                        {QStringLiteral("%1 Cash").arg(BranchContext::instance().branchName())})
                 .toInt();
    QVERIFY2(m_cash > 0, qPrintable(BranchContext::instance().branchName()));
    m_bank = addAccount(window, QStringLiteral("City Bank"), QStringLiteral("Bank"), kWalkBankOpening);
    QVERIFY2(m_bank > 0, qPrintable(m_dialogs->warnings.join(QLatin1Char('\n'))));
    // Nobody visited Settings -> Payment: the first cash and bank accounts became the
    // accounts of their methods, so no form asks for them by hand.
    QCOMPARE(dm.mappedAccountForPayment(QStringLiteral("Cash")), m_cash);
    QCOMPARE(dm.mappedAccountForPayment(QStringLiteral("Bank")), m_bank);
    QCOMPARE(dm.getAccountBalance(m_bank), kWalkBankOpening);

    auto* items = qobject_cast<ItemWidget*>(window.page(kWalkItemsPage));
    QVERIFY(items);
    window.showPage(kWalkItemsPage);
    const auto addMaster = [&](const QString& table, const QString& name, const QString& shortName) {
        // The newcomer opens the list's tab first (a master tab is built when first opened).
        auto* tabs = items->findChild<QTabWidget*>(QStringLiteral("productTabs"));
        for (int i = 0; tabs && i < tabs->count(); ++i) {
            if (tabs->tabText(i).trimmed().compare(table, Qt::CaseInsensitive) == 0)
                tabs->setCurrentIndex(i);
        }
        MasterDataPage* master = nullptr;
        for (MasterDataPage* candidate : items->findChildren<MasterDataPage*>()) {
            if (candidate->tableName() == table)
                master = candidate;
        }
        auto* add = master ? master->findChild<QPushButton*>(QStringLiteral("btnAdd")) : nullptr;
        if (!add)
            return 0;
        m_dialogs->onForm = [&](QDialog* form) {
            if (form->objectName() != QLatin1String("masterFormPopup"))
                return int(QDialog::Rejected);
            walkField<QLineEdit>(form, "popupName")->setText(name);
            if (auto* shortField = walkField<QLineEdit>(form, "popupShortName"))
                shortField->setText(shortName);
            walkField<QPushButton>(form, "popupSave")->click();
            return form->result();
        };
        add->click();
        m_dialogs->onForm = nullptr;
        return walkScalar(QStringLiteral("SELECT id FROM %1 WHERE name=?").arg(table), {name}).toInt();
    };
    const int unit = addMaster(QStringLiteral("units"), QStringLiteral("Piece"), QStringLiteral("pc"));
    QVERIFY2(unit > 0, qPrintable(m_dialogs->warnings.join(QLatin1Char('\n'))));
    const int category = addMaster(QStringLiteral("categories"), QStringLiteral("Kitchen"), QString());
    QVERIFY2(category > 0, qPrintable(m_dialogs->warnings.join(QLatin1Char('\n'))));

    bool startedUntracked = false;
    m_dialogs->onForm = [&](QDialog* form) {
        if (!walkField<QLineEdit>(form, "editName"))
            return int(QDialog::Rejected);
        walkField<QLineEdit>(form, "editName")->setText(QStringLiteral("Kettle"));
        // A kettle has no serial numbers, and a new product starts untracked.
        if (auto* serials = walkField<QCheckBox>(form, "chkSerial"))
            startedUntracked = !serials->isChecked();
        auto* categories = walkField<QComboBox>(form, "comboCategory");
        categories->setCurrentIndex(categories->findData(category));
        auto* units = walkField<QComboBox>(form, "comboUnit");
        units->setCurrentIndex(units->findData(unit));
        walkField<QDoubleSpinBox>(form, "spinPurchase")->setValue(kWalkCost);
        walkField<QDoubleSpinBox>(form, "spinSale")->setValue(kWalkPrice);
        walkField<QDoubleSpinBox>(form, "spinOpening")->setValue(10);
        walkField<QPushButton>(form, "btnSave")->click();
        return form->result();
    };
    const bool saved = items->openAddProductDialog();
    m_dialogs->onForm = nullptr;
    QVERIFY2(saved, qPrintable(m_dialogs->warnings.join(QLatin1Char('\n'))));
    QVERIFY(startedUntracked);
    m_item = walkScalar(QStringLiteral("SELECT id FROM items WHERE name='Kettle'")).toInt();
    QVERIFY(m_item > 0);
    QCOMPARE(dm.branchStock(m_item, BranchContext::instance().branchId()), 10.0);
}

// Two at the point of sale, paid in cash; the receipt's preview saves it as PDF.
void TestNewcomerWalk::sellAtThePointOfSale(MainWindow& window)
{
    auto* pos = qobject_cast<PosWidget*>(window.page(kWalkPosPage));
    QVERIFY(pos);
    window.showPage(kWalkPosPage);
    pos->onProductCardClicked(m_item);
    pos->onProductCardClicked(m_item);
    QCOMPARE(pos->m_cart.size(), 1);
    QCOMPARE(pos->m_cart.first().qty, 2.0);
    // Enter walks the checkout: the walk-in customer, the payment, then print and complete.
    QTRY_VERIFY(pos->productSearch->placeholderText().contains(QStringLiteral("Walk-in Customer")));
    QTest::keyClick(pos->productSearch, Qt::Key_Return);
    QTest::keyClick(pos->productSearch, Qt::Key_Return);
    QVERIFY2(pos->productSearch->placeholderText().contains(QStringLiteral("Print & Complete")),
             qPrintable(pos->productSearch->placeholderText()));
    QCOMPARE(pos->m_paymentIndex, 0);
    QCOMPARE(pos->comboAccount->currentData().toInt(), m_cash);
    const QString shown = pos->saleNumberLabel->text();
    QTest::keyClick(pos->productSearch, Qt::Key_Return);
    QVERIFY(pos->m_cart.isEmpty());
    m_saleIds << walkScalar(QStringLiteral("SELECT sale_id FROM sales ORDER BY id DESC LIMIT 1")).toString();
    // The number above the cart is the one the sale was saved under.
    QCOMPARE(m_saleIds.last(), shown);
    QCOMPARE(walkScalar(QStringLiteral("SELECT COUNT(*) FROM sales")).toInt(), 1);
    QCOMPARE(m_dialogs->pdfs.size(), 1);
}

// One on the invoice form to a customer added there, part paid into Cash; the save opens
// the invoice's preview, whose PDF button saves it.
void TestNewcomerWalk::sellOnTheInvoiceForm(MainWindow& window)
{
    auto* sales = qobject_cast<SalesWidget*>(window.page(kWalkSalesPage));
    QVERIFY(sales);
    window.showPage(kWalkSalesPage);
    sales->startNewSale();
    QVERIFY(sales->isFormVisible());
    m_dialogs->onForm = [](QDialog* form) {
        if (form->objectName() != QLatin1String("customerDialog"))
            return int(QDialog::Rejected);
        walkField<QLineEdit>(form, "customerNameField")->setText(QStringLiteral("Karim Uddin"));
        walkField<QLineEdit>(form, "customerPhoneField")->setText(QStringLiteral("01711000000"));
        return int(QDialog::Accepted);
    };
    sales->btnAddCustomer->click();
    m_dialogs->onForm = nullptr;
    const QString customer = walkScalar(QStringLiteral("SELECT customer_id FROM customers WHERE name='Karim Uddin'")).toString();
    QVERIFY(!customer.isEmpty());
    const int picked = sales->comboCustomer->findData(customer, Qt::UserRole, Qt::MatchExactly);
    QVERIFY(picked > 0);
    sales->comboCustomer->setCurrentIndex(picked);
    sales->itemSearch->setText(walkScalar(QStringLiteral("SELECT sku FROM items WHERE id=?"), {m_item}).toString());
    sales->onSearchItem();
    QCOMPARE(sales->m_lines.size(), 1);
    sales->m_paidAmountEdited = true;
    sales->spinPaid->setValue(kWalkPartPayment);
    // The method says Cash, so the form chose the Cash account by itself.
    QCOMPARE(sales->comboAccount->currentData(Qt::UserRole).toInt(), m_cash);
    sales->onSaveSale();
    QVERIFY2(m_dialogs->warnings.isEmpty(), qPrintable(m_dialogs->warnings.join(QLatin1Char('\n'))));
    m_customerId = customer;
    m_saleIds << walkScalar(QStringLiteral("SELECT sale_id FROM sales WHERE customer_id=?"), {customer}).toString();
    QVERIFY(!m_saleIds.last().isEmpty());
    QCOMPARE(m_dialogs->pdfs.size(), 2);
}

// Five kettles from a supplier met today, 1,000 of the 5,000 paid in cash on the purchase
// form; the form picks the Cash account from the method.
void TestNewcomerWalk::buyFromASupplier(MainWindow& window)
{
    DatabaseManager& dm = DatabaseManager::instance();
    QString err;
    m_supplierId = dm.addSupplier({{QStringLiteral("name"), QStringLiteral("Dhaka Traders")},
                                   {QStringLiteral("phone"), QStringLiteral("01811000000")}},
                                  &err);
    QVERIFY2(!m_supplierId.isEmpty(), qPrintable(err));
    auto* purchases = qobject_cast<PurchaseWidget*>(window.page(kWalkPurchasePage));
    QVERIFY(purchases);
    window.showPage(kWalkPurchasePage);
    purchases->startNewPurchase();
    auto* suppliers = walkField<QComboBox>(purchases, "comboSupplier");
    QVERIFY(suppliers);
    const int at = suppliers->findData(m_supplierId);
    QVERIFY(at > 0);
    suppliers->setCurrentIndex(at);
    const QString sku = walkScalar(QStringLiteral("SELECT sku FROM items WHERE id=?"), {m_item}).toString();
    auto* search = walkField<QLineEdit>(purchases, "purchaseItemSearch");
    for (int i = 0; i < kWalkBought; ++i) {
        search->setText(sku);
        QTest::keyClick(search, Qt::Key_Return);
    }
    walkField<QDoubleSpinBox>(purchases, "spinPurchasePaid")->setValue(kWalkPurchasePaid);
    QCOMPARE(walkField<QComboBox>(purchases, "purchaseAccount")->currentData().toInt(), m_cash);
    walkField<QPushButton>(purchases, "btnSuccess")->click();
    QVERIFY2(m_dialogs->warnings.isEmpty(), qPrintable(m_dialogs->warnings.join(QLatin1Char('\n'))));
    QCOMPARE(walkScalar(QStringLiteral("SELECT COUNT(*) FROM purchases")).toInt(), 1);
    QCOMPARE(dm.getSupplierDue(m_supplierId), kWalkBought * kWalkCost - kWalkPurchasePaid);
}

// A walk-in customer brings one kettle of the cash sale back and gets its price in cash.
void TestNewcomerWalk::takeOneBack(MainWindow& window)
{
    auto* returns = qobject_cast<SaleReturnWidget*>(window.page(kWalkSaleReturnPage));
    QVERIFY(returns);
    window.showPage(kWalkSaleReturnPage);
    returns->openForSale(m_saleIds.first());
    auto* lines = walkField<QTableWidget>(returns, "returnLines");
    QVERIFY(lines && lines->rowCount() >= 1);
    auto* qty = ReturnKit::cellChild<QDoubleSpinBox>(lines, 0, 6);
    QVERIFY(qty);
    qty->setValue(1);
    QCOMPARE(walkField<QDoubleSpinBox>(returns, "spinRefund")->value(), kWalkPrice);
    QCOMPARE(walkField<QComboBox>(returns, "comboAccount")->currentData().toInt(), m_cash);
    m_dialogs->sayYes = [](const Dialogs::Request&) { return true; };
    walkField<QPushButton>(returns, "btnSuccess")->click();
    m_dialogs->sayYes = nullptr;
    QVERIFY2(m_dialogs->warnings.isEmpty(), qPrintable(m_dialogs->warnings.join(QLatin1Char('\n'))));
    QCOMPARE(walkScalar(QStringLiteral("SELECT COUNT(*) FROM sale_returns")).toInt(), 1);
}

// Tea and snacks for the day, paid in cash through the expense page's form.
void TestNewcomerWalk::payAnExpense(MainWindow& window)
{
    payExpense(window, QStringLiteral("Tea and snacks"), kWalkExpense);
}

void TestNewcomerWalk::payExpense(MainWindow& window, const QString& title, double amount)
{
    auto* expenses = qobject_cast<ExpenseWidget*>(window.page(kWalkExpensePage));
    QVERIFY(expenses);
    window.showPage(kWalkExpensePage);
    int mapped = -1;
    m_dialogs->onForm = [&](QDialog* form) {
        auto* category = walkField<QComboBox>(form, "expenseCategory");
        if (!category || category->count() < 2)
            return int(QDialog::Rejected);
        category->setCurrentIndex(1);
        walkField<QComboBox>(form, "expenseTitle")->setEditText(title);
        walkField<QDoubleSpinBox>(form, "expenseAmount")->setValue(amount);
        mapped = walkField<QComboBox>(form, "expenseAccount")->currentData().toInt();
        return int(QDialog::Accepted);
    };
    const bool saved = expenses->showExpenseDialog(0);
    m_dialogs->onForm = nullptr;
    QVERIFY2(saved, qPrintable(m_dialogs->warnings.join(QLatin1Char('\n'))));
    QCOMPARE(mapped, m_cash);
}

// Karim pays 400 of what he owes, in cash, through the customer page's collection dialog.
void TestNewcomerWalk::collectPartOfTheDue(MainWindow& window)
{
    auto* customers = qobject_cast<CustomerWidget*>(window.page(kWalkCustomersPage));
    QVERIFY(customers);
    window.showPage(kWalkCustomersPage);
    int mapped = -1;
    m_dialogs->onForm = [&](QDialog* form) {
        auto* amount = walkField<QDoubleSpinBox>(form, "dueAmount");
        if (!amount)
            return int(QDialog::Rejected);
        amount->setValue(kWalkCollected);
        mapped = walkField<QComboBox>(form, "dueAccount")->currentData().toInt();
        return int(QDialog::Accepted);
    };
    customers->collectCustomerDue(m_customerId, QStringLiteral("Karim Uddin"));
    m_dialogs->onForm = nullptr;
    QVERIFY2(m_dialogs->warnings.isEmpty(), qPrintable(m_dialogs->warnings.join(QLatin1Char('\n'))));
    QCOMPARE(mapped, m_cash);
    QCOMPARE(DatabaseManager::instance().getCustomerDue(m_customerId), kWalkCustomerDue);
}

// The supplier gets 1,000 by bank: choosing the Bank method moves the account to the bank.
void TestNewcomerWalk::payTheSupplierFromTheBank(MainWindow& window)
{
    auto* suppliers = qobject_cast<SupplierWidget*>(window.page(kWalkSuppliersPage));
    QVERIFY(suppliers);
    window.showPage(kWalkSuppliersPage);
    int before = -1;
    int mapped = -1;
    m_dialogs->onForm = [&](QDialog* form) {
        auto* amount = walkField<QDoubleSpinBox>(form, "dueAmount");
        auto* method = walkField<QComboBox>(form, "dueMethod");
        if (!amount || !method || method->findText(QStringLiteral("Bank")) < 0)
            return int(QDialog::Rejected);
        amount->setValue(kWalkSupplierPaid);
        before = walkField<QComboBox>(form, "dueAccount")->currentData().toInt();
        method->setCurrentIndex(method->findText(QStringLiteral("Bank")));
        mapped = walkField<QComboBox>(form, "dueAccount")->currentData().toInt();
        return int(QDialog::Accepted);
    };
    suppliers->collectSupplierDue(m_supplierId, QStringLiteral("Dhaka Traders"));
    m_dialogs->onForm = nullptr;
    QVERIFY2(m_dialogs->warnings.isEmpty(), qPrintable(m_dialogs->warnings.join(QLatin1Char('\n'))));
    QCOMPARE(before, m_cash); // the first method listed is Cash
    QCOMPARE(mapped, m_bank);
    QCOMPARE(DatabaseManager::instance().getSupplierDue(m_supplierId), kWalkSupplierDue);
}

// A backup of the day; then an expense, which reaches the cloud. The backup is restored
// from the Restore page: the later expense goes, the figures are the backup's, a box says
// the restore finished and cloud sync waits. "Resume Cloud Sync" warns that the cloud's
// later records come back; after a sync the expense is back whole (its account found), and
// the balances, the book and the dashboard agree again.
void TestNewcomerWalk::backUpRestoreAndResume(MainWindow& window)
{
    DatabaseManager& dm = DatabaseManager::instance();
    BackupManager& backups = BackupManager::instance();
    const BackupManager::BackupEntry entry = backups.createBackup(false);
    QVERIFY2(!entry.localPath.isEmpty() && QFile::exists(entry.localPath), qPrintable(entry.status));

    payExpense(window, kWalkLateExpenseTitle, kWalkLateExpense);
    if (QTest::currentTestFailed())
        return;
    push();
    const QString lateSql = QStringLiteral("SELECT COUNT(*) FROM expenses WHERE title=?");
    QCOMPARE(walkScalar(lateSql, {kWalkLateExpenseTitle}).toInt(), 1);
    QCOMPARE(dm.getAccountBalance(m_cash), kWalkCashAtClose - kWalkLateExpense);

    // The Restore page: the backup's row checked, "Restore Selected", "Yes".
    constexpr int kBackupPage = 25;
    window.showPage(kBackupPage);
    auto* backupPage = qobject_cast<BackupWidget*>(window.page(kBackupPage));
    QVERIFY(backupPage);
    for (QListWidget* nav : backupPage->findChildren<QListWidget*>()) {
        for (int row = 0; row < nav->count(); ++row) {
            if (nav->item(row)->text().contains(QStringLiteral("Restore Backup")))
                nav->setCurrentRow(row);
        }
    }
    auto* panel = backupPage->findChild<BackupRestorePanel*>();
    QVERIFY(panel);
    panel->refresh();
    QTableWidget* list = panel->restoreTable();
    int row = -1;
    for (int r = 0; r < list->rowCount(); ++r) {
        if (list->item(r, 0) && list->item(r, 0)->data(Qt::UserRole).toString() == entry.id)
            row = r;
    }
    QVERIFY2(row >= 0, qPrintable(entry.id));
    list->item(row, 0)->setCheckState(Qt::Checked);
    QStringList asked;
    m_dialogs->sayYes = [&asked](const Dialogs::Request& r) {
        asked << r.title;
        return r.title == QLatin1String("Confirm Restore") || r.title == QLatin1String("Resume Cloud Sync");
    };
    const qsizetype shownBefore = m_dialogs->shown.size();
    panel->restoreButton()->click();
    const auto finishedBox = [&] {
        for (qsizetype i = shownBefore; i < m_dialogs->shown.size(); ++i) {
            if (m_dialogs->shown.at(i).startsWith(QStringLiteral("Restore Finished: ")))
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(finishedBox(), 30000);
    QCOMPARE(asked, QStringList{QStringLiteral("Confirm Restore")});
    QVERIFY(RestoreHold::isActive());
    QVERIFY(panel->holdBox()->isVisibleTo(panel));
    // The backup card names the last backup's time, never "none yet" beside it.
    window.showPage(kBackupPage);
    if (auto* last = backupPage->findChild<QLabel*>(QStringLiteral("lblLastBackup"))) {
        QVERIFY(last->text() != QLatin1String("Never"));
        for (QLabel* detail : last->parentWidget()->findChildren<QLabel*>())
            QVERIFY2(!detail->text().contains(QStringLiteral("No backup created yet")), qPrintable(detail->text()));
    }

    // The point of sale right after the restore keeps its whole height (no empty status
    // strip left at the bottom).
    window.showNormal();
    window.resize(1280, 720);
    window.showPage(kWalkPosPage);
    QCoreApplication::processEvents();
    QVERIFY(!window.statusBar()->isVisible() || !window.statusBar()->currentMessage().isEmpty());
    keepShot(&window, QStringLiteral("point-of-sale-after-restore"));

    // The data of the backup: the later expense is gone, the rest of the day is there.
    QCOMPARE(walkScalar(lateSql, {kWalkLateExpenseTitle}).toInt(), 0);
    QCOMPARE(dm.mappedAccountForPayment(QStringLiteral("Cash")), m_cash);
    checkTheDay(readTheDay(window), QStringLiteral("after the restore"), false);
    if (QTest::currentTestFailed())
        return;

    // Resumed on the same page, after a plain warning; then the Sync page's "Sync Now".
    window.showPage(kBackupPage);
    const qsizetype beforeResume = m_dialogs->shown.size();
    panel->resumeButton()->click();
    QVERIFY(!RestoreHold::isActive());
    QVERIFY(!panel->holdBox()->isVisibleTo(panel));
    QCOMPARE(asked.last(), QStringLiteral("Resume Cloud Sync"));
    QVERIFY(m_dialogs->shown.size() > beforeResume);
    QVERIFY2(m_dialogs->shown.at(beforeResume).contains(QStringLiteral("will come back to this device")),
             qPrintable(m_dialogs->shown.at(beforeResume)));
    m_dialogs->sayYes = nullptr;
    QVERIFY2(SyncManager::instance().syncNow(), qPrintable(SyncManager::instance().lastSyncError()));
    push();

    // Back from the cloud whole: paid from Cash, shown so on the expense list. Sync Now may
    // leave its pull to the end of a background pass it started; the pull brings it then.
    QTRY_COMPARE_WITH_TIMEOUT(walkScalar(lateSql, {kWalkLateExpenseTitle}).toInt(), 1, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!SyncManager::instance().isSyncInFlight(), 60000);
    QCOMPARE(walkScalar(QStringLiteral("SELECT account_id FROM expenses WHERE title=?"), {kWalkLateExpenseTitle}).toInt(),
             m_cash);
    window.showPage(kWalkExpensePage);
    auto* expenses = qobject_cast<ExpenseWidget*>(window.page(kWalkExpensePage));
    QVERIFY(expenses);
    QString accountShown;
    for (QTableWidget* table : expenses->findChildren<QTableWidget*>()) {
        for (int r = 0; r < table->rowCount() && table->columnCount() > 6; ++r) {
            for (int c = 0; c < table->columnCount(); ++c) {
                if (table->item(r, c) && table->item(r, c)->text() == kWalkLateExpenseTitle && table->item(r, 6))
                    accountShown = table->item(r, 6)->text();
            }
        }
    }
    QCOMPARE(accountShown, QStringLiteral("%1 Cash").arg(BranchContext::instance().branchName()));
    checkTheDay(readTheDay(window), QStringLiteral("after sync resumed"), true);
}

WalkFigures TestNewcomerWalk::readTheDay(MainWindow& window) const
{
    DatabaseManager& dm = DatabaseManager::instance();
    WalkFigures f;
    f.cash = dm.getAccountBalance(m_cash);
    f.bank = dm.getAccountBalance(m_bank);
    f.customerDue = dm.getCustomerDue(m_customerId);
    f.supplierDue = dm.getSupplierDue(m_supplierId);
    f.stock = dm.branchStock(m_item, BranchContext::instance().branchId());
    f.stockValue = DashboardReads::readPeriod(QDate::currentDate(), QDate::currentDate()).stockValue.value_or(-1);
    readBook(m_cash, &f.cashIn, &f.cashOut, &f.cashBookClose);
    double bankIn = 0;
    double bankOut = 0;
    readBook(m_bank, &bankIn, &bankOut, &f.bankBookClose);
    f.bookNet = f.cashIn - f.cashOut + bankIn - bankOut;
    readTheDashboard(window, &f);
    return f;
}

void TestNewcomerWalk::checkTheDay(const WalkFigures& day, const QString& when, bool late)
{
    const auto same = [&](double seen, double byHand, const char* what) {
        QVERIFY2(qAbs(seen - byHand) < 0.005,
                 qPrintable(QStringLiteral("%1 %2: %3, by hand %4").arg(QLatin1String(what), when).arg(seen).arg(byHand)));
    };
    const double lateExpense = late ? kWalkLateExpense : 0.0;
    same(day.cash, kWalkCashAtClose - lateExpense, "cash");
    same(day.bank, kWalkBankAtClose, "bank");
    same(day.customerDue, kWalkCustomerDue, "customer due");
    same(day.supplierDue, kWalkSupplierDue, "supplier due");
    same(day.stock, kWalkStockAtClose, "stock");
    same(day.stockValue, kWalkStockAtClose * kWalkCost, "stock value");
    // The account book tells the same story as the balances: every movement of the day.
    same(day.cashIn, 2 * kWalkPrice + kWalkPartPayment + kWalkCollected, "cash book in");
    same(day.cashOut, kWalkPurchasePaid + kWalkPrice + kWalkExpense + lateExpense, "cash book out");
    same(day.cashBookClose, kWalkCashAtClose - lateExpense, "cash book close");
    same(day.bankBookClose, kWalkBankAtClose, "bank book close");

    // ---- Dashboard, today ------------------------------------------------------------------
    // The cards: the return written off its invoice once, never twice.
    const double salesByHand = 2 * kWalkPrice - kWalkPrice + kWalkPrice;
    same(day.sales, salesByHand, "dashboard total sales");
    same(day.netSales, salesByHand, "dashboard net sales");
    same(day.saleReturns, kWalkPrice, "dashboard sale returns");
    same(day.purchases, kWalkBought * kWalkCost, "dashboard purchases");
    same(day.purchaseDue, kWalkSupplierDue, "dashboard purchase due");
    same(day.invoiceDue, kWalkCustomerDue, "dashboard invoice due");
    same(day.cardStockValue, kWalkStockAtClose * kWalkCost, "dashboard stock value");
    // The daily cash flow: every movement in its row, and the rows make the day's net flow,
    // the same as the two account books of the day.
    using namespace DashboardLists;
    same(day.flow[CashSalesCollection], 2 * kWalkPrice + kWalkPartPayment, "cash flow: sales collection");
    same(day.flow[CashPurchasePayment], kWalkPurchasePaid, "cash flow: purchase payment");
    same(day.flow[CashSalesDueCollection], kWalkCollected, "cash flow: due collection");
    same(day.flow[CashPurchaseDuePayment], kWalkSupplierPaid, "cash flow: supplier payment");
    same(day.flow[CashExpense], kWalkExpense + lateExpense, "cash flow: expenses");
    same(day.flow[CashSaleReturnRefund], kWalkPrice, "cash flow: refund");
    same(day.flow[CashFundTransfer], 0, "cash flow: transfers");
    double rows = 0;
    for (int row = 0; row < CashFlowRowCount; ++row)
        rows += cashRowDirection(row) == CashDirection::Out ? -day.flow[size_t(row)] : day.flow[size_t(row)];
    same(rows, day.flowNet, "cash flow: rows against the net shown");
    // The bank's opening balance is in its book but was money it held, not money that moved
    // today: no row counts it, and the catch-all row has nothing left to hold.
    same(day.flow[CashOtherMovement], 0, "cash flow: other money in / out");
    same(day.flowNet, day.bookNet - kWalkBankOpening, "cash flow: net against the account books");
    QVERIFY2(day.flowCaption.contains(QStringLiteral("Net Cash Flow")), qPrintable(day.flowCaption));
}

void TestNewcomerWalk::push()
{
    SyncManager& sync = SyncManager::instance();
    sync.processPendingQueue();
    // The automatic push may hold the queue when asked; it empties it all the same.
    QTRY_COMPARE_WITH_TIMEOUT(sync.pendingCount(1000), 0, 60000);
}

// The point of sale, the sales list and the invoice form on the smallest screen.
void TestNewcomerWalk::lookAtTheScreens(MainWindow& window)
{
    // The check itself sees a cut text and a character no font draws.
    {
        QWidget probe;
        auto* cut = new QLabel(QStringLiteral("A label far too long for its box"), &probe);
        cut->setFixedWidth(40);
        auto* boxed = new QLabel(QString(QChar(0xE000)), &probe);
        boxed->move(0, 30);
        // A combo box, a header caption and a cell too narrow for their words; a cell cut
        // on purpose, its words in the tooltip, is no problem.
        auto* combo = new QComboBox(&probe);
        combo->addItem(QStringLiteral("A choice far too long for its box"));
        combo->setGeometry(0, 60, 60, 26);
        auto* table = new QTableWidget(2, 1, &probe);
        table->setHorizontalHeaderLabels({QStringLiteral("A caption far too long")});
        table->horizontalHeader()->setStretchLastSection(false);
        table->setColumnWidth(0, 50);
        table->setWordWrap(false);
        table->setItem(0, 0, new QTableWidgetItem(QStringLiteral("A record far too long")));
        auto* elided = new QTableWidgetItem(QStringLiteral("Another record far too long"));
        elided->setToolTip(elided->text());
        table->setItem(1, 0, elided);
        table->setGeometry(0, 100, 200, 150);
        probe.resize(300, 300);
        probe.show();
        const QStringList seen = lookProblems(&probe);
        QVERIFY2(seen.size() == 5, qPrintable(seen.join(QLatin1Char('\n'))));
    }
    window.showNormal();
    window.resize(1280, 720);
    QStringList problems;
    const auto look = [&](int index, const QString& name, const std::function<void(QWidget*)>& prepare) {
        window.showPage(index);
        QWidget* page = window.page(index);
        if (prepare)
            prepare(page);
        QVERIFY(page);
        // A page's figures may come from a reader off the interface thread: a text cut
        // short only until its layout has caught up with them is not a problem, one that
        // stays is.
        QStringList seen;
        QDeadlineTimer settled(5000);
        do {
            QCoreApplication::processEvents();
            seen = lookProblems(&window);
        } while (!seen.isEmpty() && !settled.hasExpired() && (QTest::qWait(20), true));
        keepShot(&window, name);
        for (const QString& problem : seen)
            problems << name + QStringLiteral(": ") + problem;
    };
    look(kWalkPosPage, QStringLiteral("point-of-sale"), nullptr);
    look(kWalkSalesPage, QStringLiteral("sales-list"), nullptr);
    look(kWalkSalesPage, QStringLiteral("invoice-form"), [](QWidget* page) {
        if (auto* sales = qobject_cast<SalesWidget*>(page))
            sales->startNewSale();
    });
    // The screens of the day's figures, whole at 1280 x 720 too.
    look(0, QStringLiteral("dashboard-checked"), nullptr);
    look(kWalkPurchasePage, QStringLiteral("purchase-list-checked"), nullptr);
    look(2, QStringLiteral("customer-ledger-checked"), [&](QWidget* page) {
        if (auto* ledger = qobject_cast<CustomerLedgerWidget*>(page))
            ledger->openForCustomer(m_customerId, QStringLiteral("Karim Uddin"));
    });
    look(15, QStringLiteral("supplier-ledger-checked"), [&](QWidget* page) {
        if (auto* ledger = qobject_cast<SupplierLedgerWidget*>(page))
            ledger->openForSupplier(m_supplierId, QStringLiteral("Dhaka Traders"));
    });
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));

    // The same screens and the modules' first pages in Bangla: nothing cut, no English left
    // where the window has the Bengali.
    window.switchLanguage(true);
    const EnglishLeftovers leftovers([&window](const QString& text) { return window.translateText(text); });
    const auto lookInBangla = [&](int index, const QString& name, const std::function<void(QWidget*)>& prepare) {
        look(index, name + QStringLiteral("-bn"), prepare);
        for (const QString& problem : leftovers.problems(&window))
            problems << name + QStringLiteral("-bn: ") + problem;
    };
    // The check itself sees a phrase left in English and a template filled in English.
    {
        QWidget probe;
        auto* plain = new QLabel(QStringLiteral("Customers"), &probe);
        auto* filled = new QLabel(QStringLiteral("Page 2 of 7"), &probe);
        filled->move(0, 30);
        auto* done = new QLabel(window.translateText(QStringLiteral("Customers")), &probe);
        done->move(0, 60);
        probe.resize(300, 100);
        probe.show();
        const QStringList seen = leftovers.problems(&probe);
        QVERIFY2(seen.size() == 2, qPrintable(seen.join(QLatin1Char('\n'))));
    }
    lookInBangla(kWalkPosPage, QStringLiteral("point-of-sale"), nullptr);
    lookInBangla(kWalkSalesPage, QStringLiteral("sales-list"), nullptr);
    lookInBangla(0, QStringLiteral("dashboard"), nullptr);
    lookInBangla(kWalkPurchasePage, QStringLiteral("purchase-list"), nullptr);
    lookInBangla(kWalkCustomersPage, QStringLiteral("customer-list"), nullptr);
    lookInBangla(kWalkPageHr, QStringLiteral("employees"), nullptr);
    lookInBangla(kWalkPageInstallments, QStringLiteral("installments"), nullptr);
    lookInBangla(kWalkPageManufacturing, QStringLiteral("manufacturing"), nullptr);
    lookInBangla(kWalkPageReports, QStringLiteral("reports"), nullptr);
    lookInBangla(kWalkPageLoans, QStringLiteral("loans"), nullptr);
    window.switchLanguage(false);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));

    // Pictures of the day's other screens, for a person to look at (nothing is asserted),
    // and the day's file, for scripts/screenshot (ORVANE_SCREENSHOT_DB).
    const QString shots = qEnvironmentVariable("ORVANE_WALK_SHOTS");
    if (shots.isEmpty())
        return;
    {
        const QString copy = QDir(shots).filePath(QStringLiteral("walk.db"));
        QFile::remove(copy);
        QSqlQuery vacuum(DatabaseManager::instance().database());
        vacuum.prepare(QStringLiteral("VACUUM INTO ?"));
        vacuum.addBindValue(copy);
        if (!vacuum.exec())
            qWarning() << "the day's file was not kept:" << copy;
    }
    const auto shoot = [&](int index, const QString& name, const std::function<void(QWidget*)>& prepare) {
        window.showPage(index);
        if (QWidget* page = window.page(index); page && prepare)
            prepare(page);
        QCoreApplication::processEvents();
        keepShot(&window, name);
    };
    const auto clickNamed = [](QWidget* page, const QString& text) {
        for (QAbstractButton* b : page->findChildren<QAbstractButton*>()) {
            if (b->text().contains(text) && b->isVisibleTo(page)) {
                b->click();
                return;
            }
        }
    };
    // The ledgers scrolled to their table, as a reader would.
    const auto toTable = [](QWidget* page) {
        QCoreApplication::processEvents();
        auto* area = page->findChild<QScrollArea*>();
        auto* table = page->findChild<QTableWidget*>();
        if (area && table && area->widget())
            area->verticalScrollBar()->setValue(table->mapTo(area->widget(), QPoint()).y() - 140);
    };
    shoot(2, QStringLiteral("customer-ledger"), [&](QWidget* page) {
        if (auto* ledger = qobject_cast<CustomerLedgerWidget*>(page))
            ledger->openForCustomer(m_customerId, QStringLiteral("Karim Uddin"));
        toTable(page);
    });
    shoot(15, QStringLiteral("supplier-ledger"), [&](QWidget* page) {
        if (auto* ledger = qobject_cast<SupplierLedgerWidget*>(page))
            ledger->openForSupplier(m_supplierId, QStringLiteral("Dhaka Traders"));
        toTable(page);
    });
    shoot(kWalkPurchasePage, QStringLiteral("purchase-list"), nullptr);
    shoot(kWalkCustomersPage, QStringLiteral("customer-list"), nullptr);
    shoot(kWalkSaleReturnPage, QStringLiteral("return-history"), nullptr);
    shoot(25, QStringLiteral("restore-list"), [&](QWidget* page) {
        for (QListWidget* nav : page->findChildren<QListWidget*>()) {
            for (int row = 0; row < nav->count(); ++row) {
                if (nav->item(row)->text().contains(QStringLiteral("Restore Backup")))
                    nav->setCurrentRow(row);
            }
        }
    });
    shoot(21, QStringLiteral("payment-mapping"), [&](QWidget* page) { clickNamed(page, QStringLiteral("Payment")); });
    // The lists of the last batch, as a new shop sees them.
    const std::pair<int, const char*> lists[] = {{0, "dashboard"},           {4, "job-sheets"},
                                                 {5, "technicians"},         {10, "warranty"},
                                                 {17, "fixed-assets"},       {24, "stock-adjustments"},
                                                 {27, "quotations"},         {29, "purchase-orders"},
                                                 {kWalkExpensePage, "expenses"}, {kWalkSuppliersPage, "suppliers"}};
    for (const auto& [index, name] : lists)
        shoot(index, QLatin1String(name), nullptr);
    // The quick-start guide on its shop and invoice card.
    {
        OnboardingGuideDialog guide(0, &window);
        guide.showCard(1);
        guide.show();
        QCoreApplication::processEvents();
        keepShot(&guide, QStringLiteral("guide-card"));
        guide.hide();
    }
    // The product form of a shop that tracks serials, scrolled to the box: unticked for a
    // new product, then ticked.
    DatabaseManager::instance().setSerialTrackingEnabled(true);
    if (auto* items = qobject_cast<ItemWidget*>(window.page(kWalkItemsPage))) {
        window.showPage(kWalkItemsPage);
        m_dialogs->onForm = [](QDialog* form) {
            form->show();
            QCoreApplication::processEvents();
            auto* serials = walkField<QCheckBox>(form, "chkSerial");
            for (QScrollArea* area : form->findChildren<QScrollArea*>()) {
                if (serials && area->widget() && area->widget()->isAncestorOf(serials))
                    area->ensureWidgetVisible(serials, 0, 200);
            }
            QCoreApplication::processEvents();
            keepShot(form, QStringLiteral("product-form-unticked"));
            if (serials)
                serials->setChecked(true);
            QCoreApplication::processEvents();
            keepShot(form, QStringLiteral("product-form-ticked"));
            return int(QDialog::Rejected);
        };
        items->openAddProductDialog();
        m_dialogs->onForm = nullptr;
    }
}

void TestNewcomerWalk::firstHourFromSignUpToRestart()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString dataFile = dir.filePath(QStringLiteral("cloud-standin.db"));
    CloudStandin standin(cloudStandinProgram());
    QVERIFY2(standin.startAsScriptsRun(dataFile), qPrintable(standin.errorString()));
    pointProgramAt(standin);

    WalkDialogs dialogs;
    dialogs.pdfDir = dir.path();
    m_dialogs = &dialogs;

    // Sign up with a new e-mail and create the business on the setup page.
    bool setUp = false;
    dialogs.onForm = [&](QDialog* dialog) {
        LoginWidget* form = dialog->findChild<LoginWidget*>();
        if (!form)
            return int(QDialog::Rejected);
        form->m_usernameEdit->setText(kWalkEmail);
        form->m_passwordEdit->setText(kWalkPassword);
        form->m_rememberMe->setChecked(true);
        QTest::mouseClick(form->m_btnEmail, Qt::LeftButton);
        if (form->m_stack->currentWidget() != static_cast<QWidget*>(form->m_setupScroll))
            return int(QDialog::Rejected);
        form->m_businessType->setCurrentIndex(form->m_businessType->findData(QStringLiteral("General")));
        form->m_bizName->setText(QStringLiteral("Newcomer Shop"));
        form->m_ownerName->setText(kWalkOwnerName);
        form->m_ownerUsername->setText(QStringLiteral("newcomer"));
        form->m_ownerPassword->setText(kWalkOwnerPassword);
        form->m_ownerPasswordConfirm->setText(kWalkOwnerPassword);
        QTest::mouseClick(form->m_btnCreateBiz, Qt::LeftButton);
        setUp = dialog->result() == QDialog::Accepted;
        return dialog->result();
    };

    // The first start: set up the shop, sell both ways, print, push.
    bool walked = false;
    const int rc = runProgram([&](MainWindow& window) {
        dialogs.onForm = nullptr;
        QCOMPARE(AuthManager::instance().displayName(), kWalkOwnerName);
        setUpShop(window);
        if (QTest::currentTestFailed())
            return;
        sellAtThePointOfSale(window);
        if (QTest::currentTestFailed())
            return;
        sellOnTheInvoiceForm(window);
        if (QTest::currentTestFailed())
            return;
        for (const auto& step : {&TestNewcomerWalk::buyFromASupplier, &TestNewcomerWalk::takeOneBack,
                                 &TestNewcomerWalk::payAnExpense, &TestNewcomerWalk::collectPartOfTheDue,
                                 &TestNewcomerWalk::payTheSupplierFromTheBank}) {
            (this->*step)(window);
            if (QTest::currentTestFailed())
                return;
        }
        checkTheDay(readTheDay(window), QStringLiteral("at the close"), false);
        if (QTest::currentTestFailed())
            return;
        backUpRestoreAndResume(window);
        if (QTest::currentTestFailed())
            return;
        push();
        QCOMPARE(DatabaseManager::instance().mappedAccountForPayment(QStringLiteral("Cash")), m_cash);
        walked = !QTest::currentTestFailed();
    });
    QVERIFY(setUp);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(rc, 0);
    QVERIFY(walked);

    for (const QString& pdf : std::as_const(dialogs.pdfs)) {
        QFile file(pdf);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(pdf));
        QVERIFY(file.read(5) == "%PDF-");
    }
    const QString shots = qEnvironmentVariable("ORVANE_WALK_SHOTS");
    for (int i = 0; !shots.isEmpty() && i < dialogs.pdfs.size(); ++i)
        QFile::copy(dialogs.pdfs.at(i), QDir(shots).filePath(QStringLiteral("printed-%1.pdf").arg(i + 1)));
    // The printed invoice: the customer, the screens' money format, no logo box, one due line.
    const QString printed = PdfProbe::text(dialogs.pdfs.last());
    QVERIFY2(printed.contains(QStringLiteral("Karim Uddin")), qPrintable(printed));
    QVERIFY2(printed.contains(QStringLiteral("1,500.00")), qPrintable(printed));
    QVERIFY2(!printed.contains(QStringLiteral("LOGO")), qPrintable(printed));
    // The seller on the invoice is the owner by the name given at setup, not the member
    // record the server made from the e-mail's local part.
    QVERIFY(QRegularExpression(QStringLiteral("Sold By:\\s+") + kWalkOwnerName).match(printed).hasMatch());

    // Restart, as a second scripts/run on the same files.
    DatabaseManager::instance().close();
    TestHooks::resetAll();
    standin.stop();
    QVERIFY2(standin.startAsScriptsRun(dataFile), qPrintable(standin.errorString()));
    pointProgramAt(standin);
    WalkSeen seen;
    QCOMPARE(runProgram([&](MainWindow& window) {
                 DatabaseManager& dm = DatabaseManager::instance();
                 seen.shown = true;
                 seen.day = readTheDay(window);
                 seen.cashMapped = dm.mappedAccountForPayment(QStringLiteral("Cash"));
                 seen.bankMapped = dm.mappedAccountForPayment(QStringLiteral("Bank"));
                 seen.stock = dm.branchStock(m_item, BranchContext::instance().branchId());
                 seen.cash = dm.getAccountBalance(m_cash);
                 seen.due = dm.getCustomerDue(
                     walkScalar(QStringLiteral("SELECT customer_id FROM customers WHERE name='Karim Uddin'")).toString());
                 seen.waiting = SyncManager::instance().pendingCount(1000);
                 seen.displayName = AuthManager::instance().displayName();
                 window.showPage(kWalkPosPage);
                 if (auto* pos = qobject_cast<PosWidget*>(window.page(kWalkPosPage))) {
                     seen.posNumber = pos->saleNumberLabel->text();
                     seen.posAccount = pos->comboAccount->currentData().toInt();
                 }
                 lookAtTheScreens(window);
             }),
             0);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(seen.shown);
    checkTheDay(seen.day, QStringLiteral("after the restart"), true);
    // The accounts the methods found by themselves are still theirs after the restart.
    QCOMPARE(seen.cashMapped, m_cash);
    QCOMPARE(seen.bankMapped, m_bank);
    QCOMPARE(seen.stock, kWalkStockAtClose);
    QCOMPARE(seen.cash, kWalkCashAtClose - kWalkLateExpense);
    QCOMPARE(seen.due, kWalkCustomerDue);
    QCOMPARE(seen.waiting, 0);
    QCOMPARE(seen.displayName, kWalkOwnerName);
    // The till opens on the Cash account, as the Cash method says, before anything is sold.
    QCOMPARE(seen.posAccount, m_cash);
    // After the restart the point of sale names the number that follows the last sale's.
    const QString lastSale = m_saleIds.last();
    const qsizetype digits = lastSale.size() - lastSale.toStdString().find_last_not_of("0123456789") - 1;
    QVERIFY(digits > 0);
    QCOMPARE(seen.posNumber, lastSale.left(lastSale.size() - digits)
                                 + QStringLiteral("%1").arg(lastSale.right(digits).toLongLong() + 1, int(digits), 10,
                                                            QLatin1Char('0')));

    // The stand-in holds both sales.
    standin.stop();
    {
        QSqlDatabase server = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("walkStandin"));
        server.setDatabaseName(dataFile);
        server.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        QVERIFY(server.open());
        QStringList held;
        QSqlQuery q(server);
        QVERIFY(q.exec(QStringLiteral("SELECT record_type || ':' || record_id FROM sync_records WHERE deleted=0")));
        while (q.next())
            held << q.value(0).toString();
        for (const QString& saleId : std::as_const(m_saleIds)) {
            QVERIFY2(std::any_of(held.cbegin(), held.cend(), [&](const QString& r) { return r.endsWith(QLatin1Char(':') + saleId); }),
                     qPrintable(saleId + QStringLiteral(" not in: ") + held.join(QLatin1Char(' '))));
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("walkStandin"));
}

ORVANE_TEST_MAIN(TestNewcomerWalk)
#include "tst_newcomerwalk.moc"
