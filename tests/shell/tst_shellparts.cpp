// The shell's small parts on their own: the page access rule for every mode and page,
// the sidebar's menu table, the logo trimming, the splash card's logo, glyph rendering and
// the two application-wide event filters.

#include "app/fontwarmup.h"
#include "app/pageaccess.h"
#include "app/shellglyphs.h"
#include "app/shellmenu.h"
#include "app/sidebardelegate.h"
#include "app/splashcard.h"
#include "app/startupfilters.h"
#include "data/settings/businessmode.h"
#include "support/testmain.h"
#include "ui/brandlogo.h"
#include "ui/onboardingguide.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QRawFont>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSet>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest>

#include <algorithm>

using Pharmacy::BusinessMode;

namespace {

const QList<BusinessMode> kModes{Pharmacy::General,  Pharmacy::Pharmacy,   Pharmacy::Hybrid, Pharmacy::Footwear,
                                 Pharmacy::Clothing, Pharmacy::Restaurant, Pharmacy::Grocery};

bool ownerHas(const QString&)
{
    return true;
}

void sendWheel(QWidget* target)
{
    const QPointF pos(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent event(pos, target->mapToGlobal(pos), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

} // namespace

class TestShellPieces : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qApp->installEventFilter(new NoWheelFilter(qApp));
        qApp->installEventFilter(new DateFormatFilter(qApp));
    }

    // Which pages an owner (every key granted) may open in each mode; a row of the matrix is
    // a mode, the string holds one character per page: 1 allowed, 0 refused.
    void ownerMatrix_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("warehouse");
        QTest::addColumn<QString>("pages");
        QTest::newRow("General") << 0 << false << QStringLiteral("11111111111111111111111111111111000010101");
        QTest::newRow("General, warehouses") << 0 << true << QStringLiteral("11111111111111111111111111111111100010101");
        QTest::newRow("Pharmacy") << 1 << false << QStringLiteral("11100011110011111111111111100000011110101");
        QTest::newRow("Hybrid") << 2 << false << QStringLiteral("11111111111111111111111111111111011110101");
        QTest::newRow("Footwear") << 3 << false << QStringLiteral("11100011110011111111111111100000000010101");
        QTest::newRow("Clothing") << 4 << false << QStringLiteral("11100011110011111111111111100000000010101");
        QTest::newRow("Restaurant") << 5 << false << QStringLiteral("11100011110011111111111111100001000011111");
        QTest::newRow("Grocery, warehouses") << 6 << true << QStringLiteral("11100011110011111111111111100000100010101");
    }

    void ownerMatrix()
    {
        QFETCH(int, mode);
        QFETCH(bool, warehouse);
        QFETCH(QString, pages);
        QCOMPARE(pages.size(), PageAccess::kPageCount);
        for (int page = 0; page < PageAccess::kPageCount; ++page) {
            const bool allowed = PageAccess::canView(page, BusinessMode(mode), warehouse, ownerHas);
            QVERIFY2(allowed == (pages.at(page) == QLatin1Char('1')),
                     qPrintable(QStringLiteral("page %1 in mode %2").arg(page).arg(mode)));
        }
    }

    void outOfRangePagesAreRefused()
    {
        for (BusinessMode mode : kModes) {
            QVERIFY(!PageAccess::canView(-1, mode, true, ownerHas));
            QVERIFY(!PageAccess::canView(41, mode, true, ownerHas));
        }
    }

    // The keys each page asks for: a user holding only that key may open the page (in a mode
    // and with the warehouse switch where its condition holds); a user holding none may not.
    void singleKeyGrants_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("mode");
        const QList<QPair<int, QString>> rows{
            {0, "dashboard.view"},      {1, "customers.view"},      {2, "customers.view"},
            {3, "repair.view"},         {4, "repair.view"},         {5, "repair.view"},
            {6, "hr.view"},             {7, "inventory.view"},      {8, "sales.view"},
            {9, "sales.view"},          {10, "repair.view"},        {11, "repair.view"},
            {12, "purchase.view"},      {13, "purchase.view"},      {14, "suppliers.view"},
            {15, "suppliers.view"},     {16, "expenses.view"},      {17, "fixed_assets.view"},
            {18, "reports.view"},       {19, "customers.view"},     {19, "inventory.view"},
            {20, "sales.print"},        {20, "purchase.print"},     {20, "repair.print"},
            {21, "settings.view"},      {22, "accounts.view"},      {23, "inventory.view"},
            {24, "inventory.view"},     {25, "backup.view"},        {26, "sales.view"},
            {27, "sales.view"},         {28, "sales.view"},         {29, "purchase.view"},
            {30, "sales.view"},         {31, "manufacturing.view"}, {31, "settings.manage"},
            {32, "inventory.view"},     {33, "sales.view"},         {33, "inventory.view"},
            {34, "inventory.view"},     {35, "sales.view"},         {36, "accounts.view"},
            {37, "restaurant.view"},    {37, "sales.view"},         {37, "restaurant.kitchen"},
            {37, "settings.manage"},    {38, "sales.view"},         {39, "restaurant.kitchen"},
            {40, "inventory.view"},
        };
        for (const auto& row : rows) {
            int mode = Pharmacy::General;
            if (row.first >= 33 && row.first <= 35)
                mode = Pharmacy::Hybrid;
            if (row.first == 37 || row.first == 39)
                mode = Pharmacy::Restaurant;
            QTest::addRow("page %d by %s", row.first, qPrintable(row.second)) << row.first << row.second << mode;
        }
    }

    void singleKeyGrants()
    {
        QFETCH(int, page);
        QFETCH(QString, key);
        QFETCH(int, mode);
        const auto only = [key](const QString& asked) { return asked == key; };
        QVERIFY(PageAccess::canView(page, BusinessMode(mode), true, only));
        QVERIFY(!PageAccess::canView(page, BusinessMode(mode), true, [](const QString&) { return false; }));
    }

    // A failed condition refuses without asking for any key; keys are asked in order and
    // the first granted one ends the test.
    void conditionBeforeKeys()
    {
        QStringList asked;
        const auto recording = [&asked](const QString& key) {
            asked << key;
            return true;
        };
        QVERIFY(!PageAccess::canView(32, Pharmacy::General, false, recording));
        QVERIFY(!PageAccess::canView(3, Pharmacy::Pharmacy, true, recording));
        QVERIFY(asked.isEmpty());
        QVERIFY(PageAccess::canView(20, Pharmacy::General, false, recording));
        QCOMPARE(asked, QStringList{QStringLiteral("sales.print")});
    }

    // 16 top-level entries, 45 items in all, every page but 5, 19, 20 and 33 reachable once.
    void menuTable()
    {
        const QList<ShellMenu::MenuEntry>& menu = ShellMenu::entries();
        QCOMPARE(menu.size(), 16);
        QStringList top;
        int items = 0;
        QList<int> pages;
        for (const ShellMenu::MenuEntry& entry : menu) {
            top << entry.text;
            ++items;
            if (entry.children.isEmpty())
                pages << entry.page;
            for (const ShellMenu::SubEntry& child : entry.children) {
                ++items;
                pages << child.page;
            }
        }
        QCOMPARE(top, (QStringList{"Dashboard", "Customers", "Repair", "Item", "Sales", "Purchase", "Manufacturing",
                                   "Kitchen Dashboard", "Suppliers", "Accounts", "HR", "Expenses", "Fixed Assets",
                                   "Reports", "Backup", "Settings"}));
        QCOMPARE(items, 46);
        QCOMPARE(pages.size(), 38);
        const QSet<int> unique(pages.cbegin(), pages.cend());
        QCOMPARE(unique.size(), 38);
        for (int page : {19, 20, 33})
            QVERIFY(!unique.contains(page));
        const auto children = [&menu](const QString& group) {
            QList<int> result;
            for (const ShellMenu::MenuEntry& entry : menu) {
                if (entry.text == group) {
                    for (const ShellMenu::SubEntry& child : entry.children)
                        result << child.page;
                }
            }
            return result;
        };
        QCOMPARE(children(QStringLiteral("Repair")), (QList<int>{3, 4, 5, 11, 10}));
        QCOMPARE(children(QStringLiteral("Item")), (QList<int>{7, 23, 24, 32, 40, 34, 35}));
        QCOMPARE(children(QStringLiteral("Sales")), (QList<int>{37, 8, 26, 27, 28, 9, 38, 30}));
        QCOMPARE(children(QStringLiteral("Purchase")), (QList<int>{12, 29, 13}));
    }

    void trimLogo_data()
    {
        QTest::addColumn<QColor>("border");
        QTest::addColumn<QColor>("inner");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("white border, visible inside") << QColor(255, 255, 255) << QColor(10, 20, 30) << QSize(4, 3);
        QTest::newRow("transparent margin") << QColor(0, 0, 0, 0) << QColor(10, 20, 30) << QSize(4, 3);
        QTest::newRow("alpha 15 counts as transparent") << QColor(0, 0, 0, 15) << QColor(10, 20, 30) << QSize(4, 3);
        QTest::newRow("alpha 16 is visible") << QColor(0, 0, 0, 16) << QColor(10, 20, 30) << QSize(10, 8);
        QTest::newRow("246 is near-white") << QColor(246, 246, 246) << QColor(10, 20, 30) << QSize(4, 3);
        QTest::newRow("245 in one channel is visible") << QColor(245, 250, 250) << QColor(10, 20, 30) << QSize(10, 8);
        QTest::newRow("nothing visible: untrimmed") << QColor(255, 255, 255) << QColor(0, 0, 0, 0) << QSize(10, 8);
    }

    void trimLogo()
    {
        QFETCH(QColor, border);
        QFETCH(QColor, inner);
        QFETCH(QSize, expected);
        QImage image(10, 8, QImage::Format_ARGB32);
        image.fill(border);
        for (int y = 2; y < 5; ++y)
            for (int x = 3; x < 7; ++x)
                image.setPixelColor(x, y, inner);
        const QPixmap trimmed = trimLogoMargins(QPixmap::fromImage(image));
        QCOMPARE(trimmed.size(), expected);
        QVERIFY(trimLogoMargins(QPixmap()).isNull());
    }

    // The splash card shows the drawn brand logo rather than its stand-in glyph.
    void splashShowsTheBrandLogo()
    {
        SplashCard splash;
        auto* logo = splash.findChild<QLabel*>(QStringLiteral("splashLogo"));
        QVERIFY(logo);
        QVERIFY(logo->text().isEmpty());
        QCOMPARE(logo->pixmap().toImage(), BrandLogo::pixmap(SplashCard::kLogoSize, splash.devicePixelRatioF()).toImage());
    }

    // The logo stands beside the title and the tagline, covering neither, and both show
    // their whole text.
    void splashLogoLeavesTheTitleFree()
    {
        SplashCard splash;
        splash.show();
        QVERIFY(QTest::qWaitForWindowExposed(&splash));
        auto* logo = splash.findChild<QLabel*>(QStringLiteral("splashLogo"));
        for (const char* name : {"splashTitle", "splashTagline"}) {
            auto* label = splash.findChild<QLabel*>(QLatin1String(name));
            QVERIFY(label);
            const QRect labelRect(label->mapTo(&splash, QPoint(0, 0)), label->size());
            const QRect logoRect(logo->mapTo(&splash, QPoint(0, 0)), logo->size());
            QVERIFY2(!labelRect.intersects(logoRect), name);
            QVERIFY2(label->width() >= label->sizeHint().width(), name);
        }
    }

    void glyphRendering()
    {
        const QPixmap pixmap = ShellGlyphs::renderGlyph(ShellGlyphs::glyph(ShellGlyphs::Icon::Menu), Qt::black, 24);
        QCOMPARE(pixmap.size(), QSize(24, 24) * qApp->devicePixelRatio());
        // Something was drawn: an empty box or nothing would leave (almost) no ink.
        const QImage image = pixmap.toImage();
        int inked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                inked += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
        QVERIFY2(inked > 20, qPrintable(QString::number(inked)));
        const QString light = ShellGlyphs::headerStyleSheet(false);
        const QString dark = ShellGlyphs::headerStyleSheet(true);
        QVERIFY(light.contains(QLatin1String("QFrame#headerFrame { background: #FFFFFF;")));
        QVERIFY(dark.contains(QLatin1String("QFrame#headerFrame { background: #0F172A;")));
        QVERIFY(dark.contains(QLatin1String("QLabel#pageTitle { color: #F8FAFC;")));
    }

    // The tour cards' icons and the emoji of the point of sale's and the forms' buttons have
    // glyphs in the emoji font built into the program: none draws as an empty box on a
    // machine without an emoji font.
    void emojiHaveAnEmbeddedGlyph()
    {
        const QRawFont builtIn(QStringLiteral(":/fonts/NotoColorEmoji-App.ttf"), 16);
        QVERIFY(builtIn.isValid());
        QString texts = QStringLiteral("💵💳📱📲🏦🛒💾");
        for (const int mode : {int(Pharmacy::General), int(Pharmacy::Hybrid)}) {
            const OnboardingGuideDialog guide(mode);
            for (const OnboardingGuideDialog::Step& step : guide.steps())
                texts += step.icon;
        }
        int checked = 0;
        for (const char32_t c : texts.toUcs4()) {
            if (c < 0x2000 || c == 0xFE0F)
                continue;
            ++checked;
            QVERIFY2(builtIn.supportsCharacter(c), qPrintable(QStringLiteral("U+%1").arg(quint32(c), 0, 16)));
        }
        QVERIFY(checked >= 17);
        QCOMPARE(builtIn.familyName(), QStringLiteral("Noto Color Emoji"));
    }

    // The warm-up works from the event loop only, a step at a time: with no time to spare
    // in a step, each piece (a size's text, its first emoji, then the drawn sizes' text and
    // emoji) is a step of its own, and it ends on its own.
    void fontWarmupRunsInStepsFromTheLoop()
    {
        FontWarmup warmup;
        warmup.setFaces({{12, QFont::Normal}, {14, QFont::Bold}});
        warmup.setSymbols(QStringLiteral("Total → 12"), QStringLiteral("🧾💾"));
        warmup.setStepBudgetMs(0);
        QSignalSpy steps(&warmup, &FontWarmup::stepTaken);
        QSignalSpy finished(&warmup, &FontWarmup::finished);
        warmup.start();
        QVERIFY(warmup.isRunning());
        QCOMPARE(warmup.stepsTaken(), 0);
        QTRY_COMPARE(finished.count(), 1);
        QVERIFY(!warmup.isRunning());
        QVERIFY(warmup.isDone());
        QCOMPARE(warmup.pieceCount(), 8);
        QCOMPARE(warmup.stepsTaken(), 8);
        QCOMPARE(steps.count(), 8);
        QCOMPARE(steps.first(), (QList<QVariant>{1, 8}));
        // Its fonts stay referred to, so that Qt's font cache does not let go of them.
        QCOMPARE(warmup.heldFonts().size(), 2);
        QCOMPARE(warmup.heldFonts().at(1).pixelSize(), 14);
        QCOMPARE(warmup.heldFonts().at(1).weight(), QFont::Bold);
        QCOMPARE(warmup.heldFonts().at(1).families(), QGuiApplication::font().families());
        // Done is done: a second start does nothing.
        warmup.start();
        QVERIFY(!warmup.isRunning());
    }

    // Past the first four sizes, each size's text is drawn as well as found, and the emoji
    // of the sizes marked for them (the signs') are drawn too.
    void fontWarmupDrawsTheOtherSizesText()
    {
        FontWarmup warmup;
        warmup.setFaces({{12, QFont::Normal}, {14, QFont::Bold}, {11, QFont::Normal}, {16, QFont::Bold},
                         {18, QFont::Normal}, {15, QFont::Normal, true}});
        warmup.setSymbols(QStringLiteral("Total → 12"), QStringLiteral("🧾💾"));
        warmup.setStepBudgetMs(0);
        QSignalSpy finished(&warmup, &FontWarmup::finished);
        warmup.start();
        QTRY_COMPARE(finished.count(), 1);
        // Found: a text piece and the first emoji a size (12); drawn: the first four sizes'
        // text and emoji (8), the fifth's text (1), the sixth's text and emoji (2).
        QCOMPARE(warmup.pieceCount(), 12 + 8 + 1 + 2);
        const QList<FontWarmup::Face> faces = FontWarmup::programFaces();
        for (const int size : {13, 15}) {
            const auto sign = std::find_if(faces.cbegin(), faces.cend(), [size](const FontWarmup::Face& face) {
                return face.pixelSize == size && face.weight == QFont::Normal;
            });
            QVERIFY2(sign != faces.cend() && sign->emoji, qPrintable(QString::number(size)));
        }
    }

    // The application's quit stops it between two steps, and so does stop().
    void fontWarmupStopsWhenTheProgramQuits()
    {
        for (const bool quit : {true, false}) {
            FontWarmup warmup;
            warmup.setFaces(QList<FontWarmup::Face>(20, {13, QFont::Normal}));
            warmup.setStepBudgetMs(0);
            QSignalSpy steps(&warmup, &FontWarmup::stepTaken);
            warmup.start();
            QTRY_VERIFY(steps.count() >= 2);
            if (quit)
                QVERIFY(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));
            else
                warmup.stop();
            QVERIFY(!warmup.isRunning());
            const int taken = warmup.stepsTaken();
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
            QCOMPARE(warmup.stepsTaken(), taken);
            QVERIFY(!warmup.isDone());
        }
    }

    // What it warms: the application font first, each size once; the text symbols and
    // ASCII; every emoji of the bundled emoji font, which holds the emoji of the texts.
    void fontWarmupCoversTheProgramsSymbols()
    {
        const QList<FontWarmup::Face> faces = FontWarmup::programFaces();
        QCOMPARE(faces.value(0).pixelSize, 0);
        QSet<QPair<int, int>> seen;
        for (const FontWarmup::Face& face : faces) {
            const QPair<int, int> key{face.pixelSize, face.weight};
            QVERIFY2(!seen.contains(key), qPrintable(QStringLiteral("%1 px %2").arg(key.first).arg(key.second)));
            seen.insert(key);
        }
        const QString text = FontWarmup::programText();
        for (const QChar c : QStringLiteral("Az09 →✓—…"))
            QVERIFY2(text.contains(c), qPrintable(QString(c)));
        const QString emoji = FontWarmup::programEmoji();
        for (const QString& one : {QStringLiteral("🧾"), QStringLiteral("💾"), QStringLiteral("🖨")})
            QVERIFY(emoji.contains(one));
        const QRawFont builtIn(QStringLiteral(":/fonts/NotoColorEmoji-App.ttf"), 16);
        for (const char32_t c : emoji.toUcs4())
            QVERIFY(builtIn.supportsCharacter(c));
        QVERIFY2(emoji.toUcs4().size() >= 100, qPrintable(QString::number(emoji.toUcs4().size())));
    }

    // Every icon the header and the sidebar draw has a glyph in the icon font built into the
    // program, whatever fonts the machine has: none draws as an empty box.
    void everyShellIconHasAnEmbeddedGlyph()
    {
        namespace Icon = ShellGlyphs::Icon;
        QList<char16_t> used{Icon::Menu,        Icon::FullScreen, Icon::ChevronDown, Icon::ChevronRight,
                             Icon::Item,        Icon::PointOfSale, Icon::Purchase,   Icon::Add,
                             Icon::Sync};
        for (const ShellMenu::MenuEntry& entry : ShellMenu::entries()) {
            used << entry.icon;
            for (const ShellMenu::SubEntry& child : entry.children)
                used << child.icon;
        }
        const QString family = ShellGlyphs::iconFontFamily();
        QVERIFY(QFontDatabase::families().contains(family));
        const QRawFont builtIn(QStringLiteral(":/fonts/fontawesome-webfont.ttf"), 16);
        QVERIFY(builtIn.isValid());
        QCOMPARE(builtIn.familyName(), family);
        const QFontMetrics metrics{QFont(family)};
        const QList<char16_t> known = ShellGlyphs::knownIcons();
        for (const char16_t icon : std::as_const(used)) {
            const QString code = QString::number(icon, 16).toUpper();
            QVERIFY2(known.contains(icon), qPrintable(QStringLiteral("no glyph mapped for U+") + code));
            const QString text = ShellGlyphs::glyph(icon);
            QCOMPARE(text.size(), 1);
            QVERIFY2(builtIn.supportsCharacter(text.at(0)), qPrintable(QStringLiteral("U+") + code));
            QVERIFY2(metrics.inFontUcs4(text.at(0).unicode()), qPrintable(QStringLiteral("U+") + code));
        }
    }

    // The wheel never changes a spin box, date edit or combo box: the filter takes the
    // event from the field and leaves it ignored, so the widgets around it may scroll.
    void wheelNeverChangesFields()
    {
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        auto* spin = new QSpinBox;
        spin->setRange(0, 100);
        spin->setValue(50);
        auto* combo = new QComboBox;
        combo->addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        combo->setCurrentIndex(1);
        auto* date = new QDateEdit(QDate(2024, 5, 10));
        auto* list = new QListWidget;
        layout->addWidget(spin);
        layout->addWidget(combo);
        layout->addWidget(date);
        layout->addWidget(list);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));

        sendWheel(spin);
        sendWheel(combo);
        sendWheel(date);
        QCOMPARE(spin->value(), 50);
        QCOMPARE(combo->currentIndex(), 1);
        QCOMPARE(date->date(), QDate(2024, 5, 10));

        NoWheelFilter filter;
        const auto wheel = [] {
            return QWheelEvent(QPointF(1, 1), QPointF(1, 1), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                               Qt::NoScrollPhase, false);
        };
        for (QWidget* field : QList<QWidget*>{spin, combo, date}) {
            QWheelEvent event = wheel();
            QVERIFY(filter.eventFilter(field, &event));
            QVERIFY(!event.isAccepted());
        }
        QWheelEvent onList = wheel();
        QVERIFY(!filter.eventFilter(list, &onList));
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
        QVERIFY(!filter.eventFilter(spin, &key));
    }

    void dateEditsGetDayMonthYear()
    {
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        auto* later = new QDateEdit;
        layout->addWidget(later);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QCOMPARE(later->displayFormat(), QStringLiteral("dd/MM/yyyy"));
        QVERIFY(later->calendarPopup());
    }
};

ORVANE_TEST_MAIN(TestShellPieces)
#include "tst_shellparts.moc"
