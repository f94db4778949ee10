// Screens read whole and in one language on a window of 1280 x 720: the reports' summary
// cards with a large shop's nine-digit figures, in English and in Bangla (Bengali digits
// and the longer Bengali captions included); and, in Bangla, the installment agreement
// form and the restaurant's print preview, with no English left where the window has the
// Bengali and no caption cut.

#include "shellfixture.h"
#include "support/englishleftovers.h"
#include "support/testmain.h"

#include "pages/installment/installmentagreementui.h"
#include "pages/reports/reportswidget.h"
#include "restaurant/restaurantservice.h"
#include "restaurant/restaurantprint.h"
#include "ui/scripteddialogs.h"
#include "ui/uistyle.h"

#include <QDate>
#include <QDir>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBrowser>

using namespace ShellFixture;

namespace {

// These numbers index the main window's pages and must match its numbering. For the reports page
// the test also asks for a ReportsWidget at number 18, so a shifted number fails there at once.
constexpr int kReportsPage = 18;
constexpr int kInstallmentsPage = 30;
constexpr int kRestaurantPage = 37;

// Stores the language in the settings table. The tests call it before they construct MainWindow,
// so the window is built with the choice already in place. The return type has to stay void
// because QVERIFY returns without a value when it fails.
void chooseLanguage(bool bengali)
{
    QVERIFY(Pharmacy::setSettingValue(db(), QStringLiteral("language"),
                                      bengali ? QStringLiteral("bn") : QStringLiteral("en")));
}

// Takes the text by value, so the caller's string keeps its ASCII digits. Sign, separators and
// decimal point pass through unchanged.
QString bengaliDigits(QString text)
{
    for (QChar& c : text) {
        // The Bengali digits stand in one unbroken run from U+09E6 (zero), so the distance from
        // '0' carries over: '7' is 7 past '0' and becomes U+09ED.
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            c = QChar(0x09E6 + (c.unicode() - '0'));
    }
    return text;
}

// A one-line label's text that does not fit the room it is drawn in, and a wrapped one
// taller than its box.
QString cut(QLabel* label)
{
    const QString text = label->text();
    if (label->wordWrap()) {
        // A wrapped label is judged by height: the text is laid out at the label's present width,
        // and any height beyond the box means lines that are not drawn. The answer holds only once
        // the layout has given the label its size.
        const int needed = label->heightForWidth(label->width());
        return needed > label->height() ? QStringLiteral("\"%1\" needs %2 px high, has %3").arg(text).arg(needed).arg(label->height())
                                        : QString();
    }
    // Margin and indent are taken off both sides. An indent of -1 is Qt's default and means
    // automatic; without the max it would add 2 px of room that is not there, making a 100 px
    // label count as 102.
    const int room = label->contentsRect().width() - 2 * label->margin() - 2 * std::max(0, label->indent());
    // The width measured is that of the text before the first line break, in the label's own font,
    // so a font the page has shrunk is taken into account.
    const int needed = label->fontMetrics().horizontalAdvance(text.section(QLatin1Char('\n'), 0, 0));
    return needed > room ? QStringLiteral("\"%1\" needs %2 px, has %3").arg(text).arg(needed).arg(room) : QString();
}

QStringList cutLabels(QWidget* root)
{
    QStringList found;
    for (QLabel* label : root->findChildren<QLabel*>()) {
        // Hidden labels may never have been laid out, blank ones have nothing to cut, and a label
        // showing a picture is not text. isVisible() is also false while a parent is hidden, so
        // the root must be shown before this is called, or the list comes back empty.
        if (!label->isVisible() || label->text().trimmed().isEmpty() || !label->pixmap().isNull())
            continue;
        if (const QString problem = cut(label); !problem.isEmpty())
            found << QStringLiteral("%1: %2").arg(label->objectName(), problem);
    }
    return found;
}

// What is left in Latin letters once the records shown (numbers, names) are taken out:
// nothing, on a screen in Bangla.
QStringList latinWords(QWidget* root, const QStringList& records)
{
    // Two Latin letters in a row count as a word, so a lone letter such as the x of a quantity is
    // let through. Bengali letters, digits and signs never match.
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    QStringList found;
    for (const auto& [where, shown] : EnglishLeftovers::shownTexts(root)) {
        QString text = shown;
        // Records are removed from a copy: with "Karim" as a record, a Bengali caption followed by
        // Karim has no Latin left and passes. The report below quotes the untouched text, so the
        // place is easy to find on the screen.
        for (const QString& record : records)
            text.remove(record);
        if (text.contains(word))
            found << QStringLiteral("%1: \"%2\"").arg(where, shown);
    }
    return found;
}

// A picture of `w`, kept when ORVANE_SCREEN_SHOTS names a folder (for a person to look at).
void keepShot(QWidget* w, const QString& name)
{
    const QString folder = qEnvironmentVariable("ORVANE_SCREEN_SHOTS");
    if (!folder.isEmpty()) {
        // Saving does not create folders, so the folder and any missing parents are made first.
        // The outcome of the save is not checked: a picture that cannot be written does not fail a
        // test.
        QDir().mkpath(folder);
        w->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
    }
}

} // namespace

// The tests share one pattern: store the language, build and show a window, bring the screen up
// with known data, then measure it. Measuring must come after showing, because sizes and
// visibility mean nothing before the layout has run. Findings are gathered as lists of texts, so
// one failure names all the places found rather than the first.
class TestScreensWhole : public QObject
{
    Q_OBJECT

private:
    // Made anew before each test function and each data row, so language, contracts and orders
    // stored by one do not reach the next. The windows are locals of the tests and are gone before
    // cleanup() releases it.
    std::unique_ptr<Environment> m_env;

private slots:
    void init() { m_env = std::make_unique<Environment>(); }
    void cleanup() { m_env.reset(); }

    void largeFiguresReadWhole_data()
    {
        QTest::addColumn<bool>("bengali");
        QTest::newRow("English") << false;
        QTest::newRow("Bangla") << true;
    }

    // Every card of the business summary given a nine-digit figure (a loss, its sign
    // included) shows it whole inside the card, the cards inside the page's width, and each
    // caption whole, on two lines where it needs them.
    void largeFiguresReadWhole()
    {
        QFETCH(bool, bengali);
        chooseLanguage(bengali);
        MainWindow window;
        window.resize(1280, 720);
        window.show();
        window.showPage(kReportsPage);
        auto* reports = pageAs<ReportsWidget>(window, kReportsPage);
        QVERIFY(reports);
        // The figures are overwritten below, so the page must have finished loading first; a load
        // still running could put its own values back over them.
        QVERIFY(settle([&] { return !reports->isBusy(); }));
        QCoreApplication::processEvents();

        // The negative value adds a sign to nine digits and two decimals, the widest text tried.
        // It is set straight on the labels, so the Bengali digits have to be put in here by hand.
        QString large = UiStyle::moneyOrZero(-987654321.99, 2);
        if (bengali)
            large = bengaliDigits(large);
        QList<QLabel*> figures;
        for (QLabel* figure : reports->findChildren<QLabel*>(QStringLiteral("statCardFigure"))) {
            if (figure->isVisible()) {
                figure->setText(large);
                figures << figure;
            }
        }
        // Without a minimum, a renamed object or a hidden card row would leave nothing to check
        // and the test would pass. It also guarantees that figures.first() below has an element.
        QVERIFY2(figures.size() >= 11, qPrintable(QString::number(figures.size())));
        // The revenue, cost and profit boxes below the cards, their lines with the same figure.
        QList<QLabel*> lines;
        for (QLabel* line : reports->findChildren<QLabel*>(QStringLiteral("summaryBoxFigure"))) {
            if (line->isVisible()) {
                line->setText(large);
                lines << line;
            }
        }
        QVERIFY2(lines.size() >= 9, qPrintable(QString::number(lines.size())));
        // The four steps up are the card, the widget holding the cards, the scroll area's viewport
        // and the scroll area itself. Another container put between them makes the cast give null,
        // which the next line reports.
        auto* area = qobject_cast<QScrollArea*>(figures.first()->parentWidget()->parentWidget()->parentWidget()->parentWidget());
        QVERIFY(area);
        // The viewport is the width actually visible, without the frame or a vertical scroll bar,
        // so cards are measured against it and not against the window.
        QWidget* viewport = area->viewport();

        QStringList problems;
        // Written to be run repeatedly while the layout adapts to the new texts. It starts from an
        // empty list each time, so a failure reports what was still wrong at the last look and not
        // passing states.
        const auto look = [&] {
            problems.clear();
            for (QLabel* figure : std::as_const(figures)) {
                if (const QString problem = cut(figure); !problem.isEmpty())
                    problems << QStringLiteral("figure %1").arg(problem);
                auto* card = qobject_cast<QFrame*>(figure->parentWidget());
                if (!card || !card->rect().contains(figure->geometry()))
                    problems << QStringLiteral("figure %1 outside its card").arg(figure->text());
                if (card) {
                    // Card positions are relative to their parent, so they are mapped to the
                    // viewport before comparing. A card at 900 that is 400 wide ends at 1300 and
                    // would be reported on a page 1040 wide.
                    const int left = card->mapTo(viewport, QPoint(0, 0)).x();
                    if (left < 0 || left + card->width() > viewport->width())
                        problems << QStringLiteral("card at %1..%2 of a page %3 wide")
                                        .arg(left)
                                        .arg(left + card->width())
                                        .arg(viewport->width());
                    for (QLabel* title : card->findChildren<QLabel*>(QStringLiteral("statCardTitle"))) {
                        if (const QString problem = cut(title); !problem.isEmpty())
                            problems << QStringLiteral("caption %1").arg(problem);
                    }
                }
                // A figure shortened to fit would pass the width check, since the shortened text
                // does fit. A tool tip on it is taken as the sign that the full figure was moved
                // there.
                if (!figure->toolTip().isEmpty())
                    problems << QStringLiteral("figure %1 cut to a tool tip").arg(figure->text());
            }
            for (QLabel* line : std::as_const(lines)) {
                QWidget* row = line->parentWidget();
                if (const QString problem = cut(line); !problem.isEmpty())
                    problems << QStringLiteral("line %1").arg(problem);
                for (QLabel* caption : row->findChildren<QLabel*>()) {
                    // The search below the row also finds the figure itself, which was measured
                    // just above; leaving it out avoids reporting it twice.
                    if (const QString problem = cut(caption); caption != line && !problem.isEmpty())
                        problems << QStringLiteral("line caption %1").arg(problem);
                }
                QWidget* box = row->parentWidget();
                const int left = box->mapTo(viewport, QPoint(0, 0)).x();
                if (left < 0 || left + box->width() > viewport->width())
                    problems << QStringLiteral("box at %1..%2 of a page %3 wide")
                                    .arg(left)
                                    .arg(left + box->width())
                                    .arg(viewport->width());
                // Each geometry is relative to its direct parent, so it is compared one level at a
                // time: the line within its row, then the row within its box.
                if (!box->rect().contains(row->geometry()) || !row->rect().contains(line->geometry()))
                    problems << QStringLiteral("line %1 outside its box").arg(line->text());
            }
            return problems.isEmpty();
        };
        QVERIFY2(settle(look), qPrintable(problems.join(QLatin1Char('\n'))));
        keepShot(&window, bengali ? QStringLiteral("reports-large-figures-bn") : QStringLiteral("reports-large-figures-en"));
        // The captions are the window's language's.
        if (bengali) {
            // The expected caption comes from the phrase table, not from a copy in the test. It
            // must not be empty, or a blank title would count as the translation.
            const QString caption = Phrasebook::interfaceTable().value(QStringLiteral("Total Sales"));
            QVERIFY(!caption.isEmpty());
            bool seen = false;
            for (QLabel* title : reports->findChildren<QLabel*>(QStringLiteral("statCardTitle")))
                seen = seen || title->text() == caption;
            QVERIFY(seen);
        }
        // A short figure is drawn at the card's full size again.
        for (QLabel* figure : std::as_const(figures))
            figure->setText(UiStyle::moneyOrZero(1500, 2));
        // The font may adapt only after the text change, hence the wait. pixelSize() is -1 for a
        // font sized in points, so the size has to be set in pixels for this to hold.
        QVERIFY(settle([&] {
            return std::all_of(figures.cbegin(), figures.cend(),
                               [](QLabel* f) { return f->font().pixelSize() == 20; });
        }));
    }

    // The agreement form of a contract in Bangla: its title, cards, captions, tiles, hints
    // and buttons in Bengali, none cut; only the records (the contract's and agreement's
    // numbers, the customer's and product's names) keep their letters.
    void agreementFormInBangla()
    {
        chooseLanguage(true);
        MainWindow window;
        window.resize(1280, 720);
        window.show();
        window.showPage(kInstallmentsPage);
        QCoreApplication::processEvents();
        QVariantMap header{{"customer_id", "CUST-1"},
                           {"customer_name", "Karim"},
                           {"customer_phone", "01711000000"},
                           {"sale_total", 10000},
                           {"down_payment", 1000},
                           {"financed_principal", 9000},
                           {"interest_method", "None"},
                           {"annual_rate", 0},
                           {"installment_count", 2},
                           {"payment_frequency", "Monthly"},
                           {"total_interest", 0},
                           {"total_obligation", 9000},
                           {"outstanding", 9000},
                           {"amount_paid", 0},
                           {"contract_start_date", QDate::currentDate().toString(Qt::ISODate)},
                           {"first_due_date", QDate::currentDate().addDays(30).toString(Qt::ISODate)},
                           {"created_by", "Rahim"},
                           {"down_payment_method", "Cash"},
                           {"down_payment_account_id", 0},
                           {"items_json", "[{\"item_name\":\"Walton TV\",\"serials\":[\"SN-1\"],\"qty\":1,"
                                          "\"line_total\":10000}]"}};
        QList<QVariantMap> lines;
        for (int k = 1; k <= 2; ++k)
            lines.append({{"sequence_no", k},
                          {"due_date", QDate::currentDate().addDays(30 * k).toString(Qt::ISODate)},
                          {"opening_principal", 9000 - 4500 * (k - 1)},
                          {"principal_due", 4500},
                          {"interest_due", 0},
                          {"amount_due", 4500},
                          {"closing_principal", 9000 - 4500 * k}});
        QString err;
        const QString contract = DatabaseManager::instance().createInstallmentContract(header, lines, &err);
        QVERIFY2(!contract.isEmpty(), qPrintable(err));
        const QString contractNo = DatabaseManager::instance().getInstallmentContract(contract).value("contract_no").toString();

        QStringList leftovers;
        QStringList latin;
        QStringList cutTexts;
        QString title;
        bool opened = false;
        Dialogs::ScriptedHandler dialogs;
        // The answer runs while showForm() has the dialog open, so it must be set before that
        // call. The dialog is examined inside it and the findings are copied to the locals above,
        // which are judged after the form has closed.
        dialogs.answerDialog([&](QDialog* dlg) {
            opened = dlg->objectName() == QLatin1String("agreementDialog");
            dlg->show();
            QCoreApplication::processEvents();
            title = dlg->windowTitle();
            const EnglishLeftovers check([&window](const QString& text) { return window.translateText(text); });
            leftovers = check.problems(dlg);
            QStringList records{contractNo, QStringLiteral("Karim"), QStringLiteral("Walton TV")};
            // The tiles' values are shown data, so their texts are allowed as they stand; the
            // tiles' captions are not added and must be in Bengali.
            for (QLabel* value : dlg->findChildren<QLabel*>(QStringLiteral("tileVal")))
                records << value->text();
            latin = latinWords(dlg, records);
            cutTexts = cutLabels(dlg);
            keepShot(dlg, QStringLiteral("agreement-form-bn"));
            if (QWidget* body = dlg->findChild<QWidget*>(QStringLiteral("body")))
                keepShot(body, QStringLiteral("agreement-form-cards-bn"));
            return int(QDialog::Rejected);
        });
        InstallmentAgreementUi::showForm(window.page(kInstallmentsPage), contract);
        // Checked first, because the lists start empty: had the dialog not opened, the checks on
        // them would pass without anything having been looked at.
        QVERIFY(opened);
        QCOMPARE(title, Phrasebook::interfaceTable().value(QStringLiteral("Installment Agreement")));
        QVERIFY2(leftovers.isEmpty(), qPrintable(leftovers.join(QLatin1Char('\n'))));
        QVERIFY2(latin.isEmpty(), qPrintable(latin.join(QLatin1Char('\n'))));
        QVERIFY2(cutTexts.isEmpty(), qPrintable(cutTexts.join(QLatin1Char('\n'))));
    }

    // The restaurant's invoice preview in Bangla: its title and buttons in Bengali, none
    // cut. The invoice itself is the printed document, in the words its shop prints.
    void restaurantPreviewInBangla()
    {
        chooseLanguage(true);
        MainWindow window;
        window.resize(1280, 720);
        window.show();
        QWidget* page = window.page(kRestaurantPage);
        QVERIFY(page);
        QString err;
        const int dish = DatabaseManager::instance().addItem({{"name", "Biryani"},
                                                              {"sale_price", 165},
                                                              {"purchase_price", 0},
                                                              {"is_active", 1},
                                                              {"item_type", "Menu"}},
                                                             {}, &err);
        QVERIFY2(dish > 0, qPrintable(err));
        // One line of 2 at 165 without VAT, enough for an invoice worth 330. The order number is
        // read back afterwards because both the title and the Latin check need it.
        const int order = Restaurant::RestaurantService::instance().placeOrder(
            {}, {{{"item_id", dish}, {"name", "Biryani"}, {"qty", 2}, {"unit_price", 165}, {"vat_percent", 0}}}, &err);
        QVERIFY2(order > 0, qPrintable(err));
        const QString orderNo = Restaurant::RestaurantService::instance().orderById(order).value("order_no").toString();

        QStringList leftovers;
        QStringList latin;
        QStringList cutButtons;
        QString title;
        bool opened = false;
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog([&](QDialog* dlg) {
            opened = dlg->objectName() == QLatin1String("rstPrintPreview");
            dlg->show();
            QCoreApplication::processEvents();
            title = dlg->windowTitle();
            const EnglishLeftovers check([&window](const QString& text) { return window.translateText(text); });
            leftovers = check.problems(dlg);
            latin = latinWords(dlg, {orderNo});
            keepShot(dlg, QStringLiteral("restaurant-preview-bn"));
            for (QPushButton* b : dlg->findChildren<QPushButton*>()) {
                // Text plus icon is the least a button needs; padding and spacing are not counted.
                // With 80 px of text and a 16 px icon, a button narrower than 96 px is reported.
                const int needed = b->fontMetrics().horizontalAdvance(b->text()) + (b->icon().isNull() ? 0 : b->iconSize().width());
                if (b->isVisible() && needed > b->width())
                    cutButtons << QStringLiteral("\"%1\" needs %2 px, has %3").arg(b->text()).arg(needed).arg(b->width());
            }
            return int(QDialog::Rejected);
        });
        Restaurant::Print::previewInvoice(page, order);
        QVERIFY(opened);
        // The phrase is looked up with its %1 still in place, since that is the table's key, and
        // the order number is filled in afterwards.
        QCOMPARE(title, Phrasebook::interfaceTable().value(QStringLiteral("POS Invoice #%1")).arg(orderNo));
        QVERIFY2(leftovers.isEmpty(), qPrintable(leftovers.join(QLatin1Char('\n'))));
        QVERIFY2(latin.isEmpty(), qPrintable(latin.join(QLatin1Char('\n'))));
        QVERIFY2(cutButtons.isEmpty(), qPrintable(cutButtons.join(QLatin1Char('\n'))));
    }
};

// The class is declared in a .cpp file, so the moc output has to be included here, after the
// class; without it the slots' meta-object code would be missing at link time.
ORVANE_TEST_MAIN(TestScreensWhole)
#include "tst_screenswhole.moc"
