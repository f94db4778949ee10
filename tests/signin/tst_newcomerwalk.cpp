// A newcomer's whole first hour, headless, against the local stand-in started as scripts/run
// starts it: sign up, set up the business, a Cash account, a unit, a category and a product
// with opening stock 10; two sold at the point of sale for cash, one on the invoice form to
// a new customer who pays part; both printed to PDF; the outbox pushed; a restart. The
// restarted program shows stock 7, the cash taken in the Cash account, the unpaid part as
// the customer's due, an empty outbox and the owner's name.

#include "app/mainwindow.h"
#include "app/startup.h"
#include "auth/authmanager.h"
#include "core/testhooks.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "pages/auth/loginwidget.h"
#include "pages/inventory/itemwidget.h"
#include "pages/inventory/masterdatapage.h"
#include "pages/pos/poswidget.h"
#include "pages/sales/saleswidget.h"
#include "../printing/pdfprobe.h"
#include "support/cloudstandin.h"
#include "support/testenvironment.h"
#include "support/testmain.h"
#include "sync/syncmanager.h"
#include "ui/dialogs.h"
#include "ui/scripteddialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QGlyphRun>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

namespace NewcomerWalk {

const QString kWalkEmail = QStringLiteral("owner.newcomer@example.com");
const QString kWalkPassword = QStringLiteral("first-pass-1");
const QString kWalkOwnerPassword = QStringLiteral("Owner-pass9");
const QString kWalkOwnerName = QStringLiteral("Nadia Rahman");
const double kWalkPrice = 1500.0;
const double kWalkPartPayment = 600.0;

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
    QString pdfDir;
    QStringList pdfs;
    QStringList warnings;

    Dialogs::Reply handle(const Dialogs::Request& r) override
    {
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
                needed = button->fontMetrics().horizontalAdvance(text) + (button->icon().isNull() ? 0 : button->iconSize().width());
            }
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            text = edit->text().isEmpty() ? edit->placeholderText() : edit->text();
            const QMargins margins = edit->textMargins();
            // What QLineEdit itself keeps for its frame and cursor.
            room = edit->contentsRect().width() - margins.left() - margins.right() - 4;
            needed = edit->fontMetrics().horizontalAdvance(text);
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

struct WalkSeen
{
    bool shown = false;
    double stock = -1;
    double cash = -1;
    double due = -1;
    int waiting = -1;
    QString displayName;
    QString posNumber;
};

// Places in the sidebar's page order.
constexpr int kWalkSalesPage = 8;
constexpr int kWalkPosPage = 26;
constexpr int kWalkItemsPage = 7;
constexpr int kWalkAccountsPage = 22;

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

    // One program start: `step` runs once the event loop is up, then the program quits.
    static int runProgram(const std::function<void(MainWindow&)>& step)
    {
        Startup::Options options;
        options.onMainWindowShown = [step](MainWindow& window) {
            QTimer::singleShot(0, &window, [step, &window] {
                step(window);
                QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            });
        };
        return Startup::run(options);
    }

    void setUpShop(MainWindow& window);
    void sellAtThePointOfSale(MainWindow& window);
    void sellOnTheInvoiceForm(MainWindow& window);
    void push();
    void lookAtTheScreens(MainWindow& window);

    std::unique_ptr<TestEnvironment> m_env;
    WalkDialogs* m_dialogs = nullptr;
    int m_cash = 0;
    int m_item = 0;
    QStringList m_saleIds;
};

// A Cash account on the accounts page, a unit and a category on the product page's own
// tabs, then the product with opening stock 10 through its form.
void TestNewcomerWalk::setUpShop(MainWindow& window)
{
    DatabaseManager& dm = DatabaseManager::instance();
    QWidget* accounts = window.page(kWalkAccountsPage);
    QVERIFY(accounts);
    window.showPage(kWalkAccountsPage);
    QPushButton* addAccount = nullptr;
    for (QPushButton* button : accounts->findChildren<QPushButton*>()) {
        if (button->text() == QLatin1String("+ Add") && button->objectName() == QLatin1String("btnPrimary"))
            addAccount = button;
    }
    QVERIFY(addAccount);
    m_dialogs->onForm = [](QDialog* form) {
        auto* name = walkField<QLineEdit>(form, "accountName");
        if (!name)
            return int(QDialog::Rejected);
        name->setText(QStringLiteral("Cash"));
        auto* type = walkField<QComboBox>(form, "accountType");
        if (type && type->findText(QStringLiteral("Asset")) >= 0)
            type->setCurrentIndex(type->findText(QStringLiteral("Asset")));
        return int(QDialog::Accepted);
    };
    addAccount->click();
    m_dialogs->onForm = nullptr;
    m_cash = walkScalar(QStringLiteral("SELECT id FROM accounts WHERE name='Cash'")).toInt();
    QVERIFY2(m_cash > 0, qPrintable(m_dialogs->warnings.join(QLatin1Char('\n'))));
    dm.setMappedAccountForPayment(QStringLiteral("Cash"), m_cash);

    auto* items = qobject_cast<ItemWidget*>(window.page(kWalkItemsPage));
    QVERIFY(items);
    window.showPage(kWalkItemsPage);
    const auto addMaster = [&](const QString& table, const QString& name, const QString& shortName) {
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

    m_dialogs->onForm = [&](QDialog* form) {
        if (!walkField<QLineEdit>(form, "editName"))
            return int(QDialog::Rejected);
        walkField<QLineEdit>(form, "editName")->setText(QStringLiteral("Kettle"));
        // A kettle has no serial numbers.
        if (auto* serials = walkField<QCheckBox>(form, "chkSerial"); serials && serials->isChecked())
            serials->click();
        auto* categories = walkField<QComboBox>(form, "comboCategory");
        categories->setCurrentIndex(categories->findData(category));
        auto* units = walkField<QComboBox>(form, "comboUnit");
        units->setCurrentIndex(units->findData(unit));
        walkField<QDoubleSpinBox>(form, "spinPurchase")->setValue(1000);
        walkField<QDoubleSpinBox>(form, "spinSale")->setValue(kWalkPrice);
        walkField<QDoubleSpinBox>(form, "spinOpening")->setValue(10);
        walkField<QPushButton>(form, "btnSave")->click();
        return form->result();
    };
    const bool saved = items->openAddProductDialog();
    m_dialogs->onForm = nullptr;
    QVERIFY2(saved, qPrintable(m_dialogs->warnings.join(QLatin1Char('\n'))));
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
    sales->comboAccount->setCurrentIndex(sales->comboAccount->findData(m_cash, Qt::UserRole, Qt::MatchExactly));
    sales->onSaveSale();
    QVERIFY2(m_dialogs->warnings.isEmpty(), qPrintable(m_dialogs->warnings.join(QLatin1Char('\n'))));
    m_saleIds << walkScalar(QStringLiteral("SELECT sale_id FROM sales WHERE customer_id=?"), {customer}).toString();
    QVERIFY(!m_saleIds.last().isEmpty());
    QCOMPARE(m_dialogs->pdfs.size(), 2);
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
        probe.show();
        QCOMPARE(lookProblems(&probe).size(), 2);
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
        QCoreApplication::processEvents();
        keepShot(&window, name);
        for (const QString& problem : lookProblems(&window))
            problems << name + QStringLiteral(": ") + problem;
    };
    look(kWalkPosPage, QStringLiteral("point-of-sale"), nullptr);
    look(kWalkSalesPage, QStringLiteral("sales-list"), nullptr);
    look(kWalkSalesPage, QStringLiteral("invoice-form"), [](QWidget* page) {
        if (auto* sales = qobject_cast<SalesWidget*>(page))
            sales->startNewSale();
    });
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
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
        push();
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
                 seen.stock = dm.branchStock(m_item, BranchContext::instance().branchId());
                 seen.cash = dm.getAccountBalance(m_cash);
                 seen.due = dm.getCustomerDue(
                     walkScalar(QStringLiteral("SELECT customer_id FROM customers WHERE name='Karim Uddin'")).toString());
                 seen.waiting = SyncManager::instance().pendingCount(1000);
                 seen.displayName = AuthManager::instance().displayName();
                 window.showPage(kWalkPosPage);
                 if (auto* pos = qobject_cast<PosWidget*>(window.page(kWalkPosPage)))
                     seen.posNumber = pos->saleNumberLabel->text();
                 lookAtTheScreens(window);
             }),
             0);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(seen.shown);
    QCOMPARE(seen.stock, 7.0);
    QCOMPARE(seen.cash, 2 * kWalkPrice + kWalkPartPayment);
    QCOMPARE(seen.due, kWalkPrice - kWalkPartPayment);
    QCOMPARE(seen.waiting, 0);
    QCOMPARE(seen.displayName, kWalkOwnerName);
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
