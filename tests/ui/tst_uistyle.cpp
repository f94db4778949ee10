/*
 * Checks the style sheets, layout helpers and input widgets of UiStyle, partly by parsing the
 * sheet text and partly by reading back what Qt made of it on real widgets. The theme is shared
 * state: applyTheme() and setDarkMode() switch it, and sheets, colours and text snippets asked for
 * afterwards follow it. Each test runs in a new TestEnvironment and counts on starting light, even
 * when the test before it ended dark. A message handler installed for the whole run collects style
 * sheet warnings, and cleanup() fails the test that caused one.
 */
#include "support/testenvironment.h"
#include "support/testmain.h"
#include "ui/uistyle.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTextCharFormat>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// A small reader for the style sheets: selector -> property -> value, later rules
// overriding earlier ones, the way a reader of the sheet would resolve a plain selector.
QHash<QString, QHash<QString, QString>> parseSheet(const QString& sheet)
{
    // Works by plain splitting, so it suits sheets whose values contain no braces or semicolons.
    // "A, B { color: red; }" becomes two entries, A and B, each with color set to red.
    QHash<QString, QHash<QString, QString>> rules;
    const QStringList blocks = sheet.split(QLatin1Char('}'), Qt::SkipEmptyParts);
    for (const QString& block : blocks) {
        // Text without an opening brace, such as the white space after the last rule, is no rule
        // and is skipped.
        const qsizetype open = block.indexOf(QLatin1Char('{'));
        if (open < 0)
            continue;
        const QStringList selectors = block.left(open).split(QLatin1Char(','));
        const QStringList decls = block.mid(open + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString selector : selectors) {
            // Runs of blanks and line breaks become one space, so "QComboBox QAbstractItemView" is
            // found however the sheet is laid out.
            selector = selector.simplified();
            for (const QString& decl : decls) {
                // Only the first colon separates property from value, so a value may contain
                // further colons.
                const qsizetype colon = decl.indexOf(QLatin1Char(':'));
                if (colon < 0)
                    continue;
                // Assigning through operator[] is what lets a later rule win for the same property
                // while other properties of the selector stay.
                rules[selector][decl.left(colon).trimmed()] = decl.mid(colon + 1).trimmed();
            }
        }
    }
    return rules;
}

// Turns the short sheet name of a data row into the sheet. The text is fetched on each call, so it
// belongs to the theme set at that moment. A name not listed here gives the combined sheet.
QString sheetOf(const QString& name)
{
    if (name == QLatin1String("card"))
        return UiStyle::card();
    if (name == QLatin1String("buttons"))
        return UiStyle::buttons();
    if (name == QLatin1String("fields"))
        return UiStyle::fields();
    if (name == QLatin1String("calendar"))
        return UiStyle::calendarStyle();
    if (name == QLatin1String("mainWindow"))
        return UiStyle::mainWindowStyle();
    return UiStyle::all();
}

// Global because a Qt message handler is a plain function pointer and cannot carry an object.
// Emptied by init() and judged by cleanup().
QStringList g_styleWarnings;
// The handler that was in place before this one. Messages are passed on to it, and it is put back
// when the run ends.
QtMessageHandler g_previousHandler = nullptr;

// Keeps messages that mention a style sheet in any letter case, which covers Qt's "Could not parse
// stylesheet" warning. Every message is still passed on when there is an earlier handler, so
// nothing disappears from the test output.
void catchStyleWarnings(QtMsgType type, const QMessageLogContext& ctx, const QString& msg)
{
    if (msg.contains(QLatin1String("stylesheet"), Qt::CaseInsensitive))
        g_styleWarnings << msg;
    if (g_previousHandler)
        g_previousHandler(type, ctx, msg);
}

} // namespace

class TstUiStyle : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { g_previousHandler = qInstallMessageHandler(catchStyleWarnings); }
    void cleanupTestCase() { qInstallMessageHandler(g_previousHandler); }
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        // Cleared after the environment is made, so neither its construction nor a failed earlier
        // test counts against this one.
        g_styleWarnings.clear();
    }
    void cleanup()
    {
        // The environment goes first, because QVERIFY2 returns on failure and a reset placed after
        // it would be skipped.
        m_env.reset();
        QVERIFY2(g_styleWarnings.isEmpty(), qPrintable(g_styleWarnings.join(QLatin1Char('\n'))));
    }

    // No theme is chosen here, so this pins down the state the other tests start from, both as a
    // literal colour and against the light palette.
    void startsLight()
    {
        QVERIFY(!UiStyle::isDark());
        QCOMPARE(UiStyle::colors().bg, QStringLiteral("#f4f6f9"));
        QCOMPARE(UiStyle::colors().scrollbar, UiStyle::lightColors().scrollbar);
    }

    // What the sheets say for a sample of widgets, in both themes.
    void sheets_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("selector");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QString>("light");
        QTest::addColumn<QString>("dark");
        // Names each row after sheet, selector and property, so a failure says which rule is
        // wrong. One row carries both themes' values, and Latin-1 is enough because they are plain
        // ASCII.
        auto row = [](const char* sheet, const char* selector, const char* property, const char* light,
                      const char* dark) {
            QTest::addRow("%s %s %s", sheet, selector, property)
                << QString::fromLatin1(sheet) << QString::fromLatin1(selector) << QString::fromLatin1(property)
                << QString::fromLatin1(light) << QString::fromLatin1(dark);
        };
        row("card", "QFrame#card", "background", "#ffffff", "#1e293b");
        row("card", "QFrame#detailCard", "border", "1px solid #e2e8f0", "1px solid #334155");
        row("card", "QFrame#toolbar", "border-radius", "12px", "12px");
        row("buttons", "QPushButton#btnPrimary", "background", "#0d6efd", "#3b82f6");
        row("buttons", "QPushButton#btnPrimary", "color", "#ffffff", "#0f172a");
        row("buttons", "QPushButton#btnPrimary", "min-height", "38px", "38px");
        row("buttons", "QPushButton#btnPrimary:hover", "background", "#0b5ed7", "#2563eb");
        row("buttons", "QPushButton#btnPrimary:pressed", "background", "#0a58ca", "#1d4ed8");
        row("buttons", "QPushButton#btnPrimary:disabled", "background", "#6ea8fe", "#1e3a5f");
        row("buttons", "QPushButton#btnPrimary:disabled", "color", "#64748b", "#94a3b8");
        row("buttons", "QPushButton#btnSecondary", "border", "1px solid #e2e8f0", "1px solid #334155");
        row("buttons", "QPushButton#btnSecondary:hover", "background", "#f8f9fa", "#334155");
        row("buttons", "QPushButton#btnSecondary:hover", "color", "#0d6efd", "#3b82f6");
        row("buttons", "QPushButton#btnDanger", "background", "#fff5f5", "#450a0a");
        row("buttons", "QPushButton#btnDanger", "border", "1px solid #dc3545", "1px solid #ef4444");
        row("buttons", "QPushButton#btnDanger:hover", "color", "#ffffff", "#0f172a");
        row("buttons", "QPushButton#btnSuccess", "background", "#198754", "#22c55e");
        // The hover colour is the same in both themes, although the resting colour above differs.
        row("buttons", "QPushButton#btnSuccess:hover", "background", "#157347", "#157347");
        row("buttons", "QPushButton#btnMaster", "font-size", "12px", "12px");
        row("buttons", "QPushButton#btnMini", "min-width", "32px", "32px");
        row("buttons", "QPushButton#btnMini:hover", "border-color", "#0d6efd", "#3b82f6");
        // Inputs keep their white face in both themes.
        row("fields", "QLineEdit", "background", "#FFFFFF", "#FFFFFF");
        row("fields", "QDoubleSpinBox", "color", "#111827", "#111827");
        row("fields", "QDateEdit", "padding-right", "38px", "38px");
        row("fields", "QLineEdit:focus", "border", "1.5px solid #2563EB", "1.5px solid #2563EB");
        row("fields", "QLineEdit:disabled", "background", "#e9ecef", "#334155");
        row("fields", "QLineEdit:read-only", "color", "#64748b", "#94a3b8");
        row("fields", "QComboBox QAbstractItemView", "background", "#ffffff", "#1e293b");
        row("fields", "QComboBox QAbstractItemView", "selection-color", "#0d6efd", "#3b82f6");
        row("fields", "QTableView", "background", "#ffffff", "#1e293b");
        row("fields", "QTableWidget", "alternate-background-color", "#fafbfc", "#1a2332");
        row("fields", "QTableWidget::item:selected", "color", "#0d6efd", "#3b82f6");
        row("fields", "QTableView::item:hover", "background", "#f8fafc", "#1e293b");
        row("fields", "QHeaderView::section", "background", "#f1f5f9", "#334155");
        row("fields", "QHeaderView::section", "color", "#64748b", "#94a3b8");
        row("fields", "QHeaderView::section:last", "border-right", "none", "none");
        row("fields", "QCheckBox::indicator:hover", "border-color", "#86b7fe", "#3b82f6");
        row("fields", "QCheckBox::indicator:checked", "background", "#0d6efd", "#3b82f6");
        row("fields", "QLabel", "color", "#1e293b", "#f1f5f9");
        row("fields", "QScrollBar::handle:vertical", "background", "#cbd5e1", "#475569");
        row("fields", "QScrollBar:horizontal", "height", "8px", "8px");
        // The calendar and main window rows expect equal values in both themes: these colours and
        // sizes do not follow the switch.
        row("calendar", "QCalendarWidget", "background", "#FFFFFF", "#FFFFFF");
        row("calendar", "QCalendarWidget QTableView::item:selected", "background", "#2563EB", "#2563EB");
        row("mainWindow", "#contentStack", "background", "#F4F6F9", "#F4F6F9");
        row("mainWindow", "#btnClose:hover", "background", "#EF4444", "#EF4444");
        row("mainWindow", "#headerFrame", "min-height", "72px", "72px");
    }
    void sheets()
    {
        QFETCH(QString, sheet);
        QFETCH(QString, selector);
        QFETCH(QString, property);
        QFETCH(QString, light);
        QFETCH(QString, dark);
        // A null widget is accepted: the theme changes and no widget is restyled. The sheet has to
        // be fetched again after each switch, as the strings hold finished colours.
        UiStyle::applyTheme(nullptr, UiStyle::Light);
        QCOMPARE(parseSheet(sheetOf(sheet)).value(selector).value(property), light);
        UiStyle::applyTheme(nullptr, UiStyle::Dark);
        QVERIFY(UiStyle::isDark());
        // A selector or property that is not in the sheet reads as an empty string. Every row
        // expects some text, so a missing rule fails instead of passing unnoticed.
        QCOMPARE(parseSheet(sheetOf(sheet)).value(selector).value(property), dark);
        // all() carries the same rule.
        if (sheet != QLatin1String("mainWindow"))
            QCOMPARE(parseSheet(UiStyle::all()).value(selector).value(property), dark);
    }

    void textSnippets()
    {
        QCOMPARE(UiStyle::pageTitle(),
                 QStringLiteral("font-size: 20px; font-weight: 700; color: #1e293b;border: none; background: transparent;"));
        QCOMPARE(UiStyle::sectionTitle(),
                 QStringLiteral("font-size: 15px; font-weight: 700; color: #1e293b;border: none; background: transparent;"));
        QCOMPARE(UiStyle::labelStyle(), QStringLiteral("font-size: 13px; font-weight: 600; color: #64748b;border: none;"
                                                       " background: transparent;padding-bottom: 2px;"));
        QCOMPARE(UiStyle::mutedText(),
                 QStringLiteral("font-size: 13px; color: #64748b; border: none; background: transparent;"));
        // From here the same functions must give the dark text colours; only the colour part is
        // looked at, as the full text was compared above.
        UiStyle::setDarkMode(nullptr, true);
        QVERIFY(UiStyle::pageTitle().contains(QLatin1String("color: #f1f5f9;")));
        QVERIFY(UiStyle::mutedText().contains(QLatin1String("color: #94a3b8;")));
    }

    void allOrder()
    {
        const QString all = UiStyle::all();
        QVERIFY(all.startsWith(UiStyle::buttons()));
        QVERIFY(all.endsWith(UiStyle::card()));
        // The order is part of the contract: between rules of equal weight the later one wins, so
        // card() can override the sheets before it. The main window's sheet is not included, which
        // is why sheets() leaves it out of its check on all().
        QCOMPARE(all, UiStyle::buttons() + UiStyle::fields() + UiStyle::calendarStyle() + UiStyle::card());
    }

    // Qt itself reads the sheets: the polished widgets carry the theme's colours.
    void widgetsTakeThemeColours_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void widgetsTakeThemeColours()
    {
        QFETCH(bool, dark);
        // Taken from the fixed palettes, not from colors(), so the expected values do not depend
        // on the switch being tested.
        const UiStyle::Colors c = dark ? UiStyle::darkColors() : UiStyle::lightColors();
        QWidget root;
        auto* layout = new QVBoxLayout(&root);
        auto* label = new QLabel(QStringLiteral("x"));
        auto* primary = new QPushButton(QStringLiteral("Save"));
        primary->setObjectName(QStringLiteral("btnPrimary"));
        auto* table = new QTableWidget(2, 2);
        auto* edit = new QLineEdit;
        layout->addWidget(label);
        layout->addWidget(primary);
        layout->addWidget(table);
        layout->addWidget(edit);
        UiStyle::applyTheme(&root, dark ? UiStyle::Dark : UiStyle::Light);
        // The root gets the main window's sheet in front of the combined one, and the children
        // take their rules from the root.
        QCOMPARE(root.styleSheet(), UiStyle::mainWindowStyle() + UiStyle::all());
        // Widgets are normally polished when first shown, and these never are. Without this call
        // and the loop below, their palettes would not yet carry the sheet's colours.
        root.ensurePolished();
        for (QWidget* w : root.findChildren<QWidget*>())
            w->ensurePolished();
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(c.text));
        QCOMPARE(primary->palette().color(QPalette::ButtonText), QColor(c.textInverse));
        QCOMPARE(table->palette().color(QPalette::AlternateBase), QColor(dark ? "#1a2332" : "#fafbfc"));
        // Inputs keep the same dark text in both themes, so there is one literal here and no
        // palette entry.
        QCOMPARE(edit->palette().color(QPalette::Text), QColor("#111827"));
    }

    void applyThemeRepolishesChildren()
    {
        QWidget root;
        auto* label = new QLabel(QStringLiteral("x"), &root);
        UiStyle::applyTheme(&root, UiStyle::Light);
        // The label must have taken the light colours before the switch; otherwise the test would
        // show a first polish and not a repeated one.
        label->ensurePolished();
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor("#1e293b"));
        UiStyle::setDarkMode(&root, true);
        // No ensurePolished() this time: switching the theme on the root has to refresh a child
        // that is already polished.
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor("#f1f5f9"));
    }

    void modelPicker()
    {
        QDialog dlg;
        QLabel title;
        QListWidget list;
        list.addItems({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
        // Disables the first row, so the picker has to skip index 0 and land on index 1.
        list.item(0)->setFlags(list.item(0)->flags() & ~Qt::ItemIsEnabled);
        UiStyle::styleModelPicker(&dlg, &title, &list, nullptr);
        QCOMPARE(dlg.minimumWidth(), 420);
        QCOMPARE(dlg.size(), QSize(440, 460));
        QCOMPARE(title.objectName(), QStringLiteral("modelPickTitle"));
        // Rows get a fixed height of 44, and the width is left at 0.
        QCOMPARE(list.item(2)->sizeHint(), QSize(0, 44));
        QCOMPARE(list.currentRow(), 1); // first enabled row

        QListWidget chosen;
        chosen.addItems({QStringLiteral("A"), QStringLiteral("B")});
        // A row chosen beforehand is kept. Row 0 is enabled too, so a picker that went to the
        // first enabled row regardless would end on 0.
        chosen.setCurrentRow(1);
        UiStyle::styleModelPicker(nullptr, nullptr, &chosen, nullptr);
        QCOMPARE(chosen.currentRow(), 1);

        QListWidget disabled;
        disabled.addItem(QStringLiteral("A"));
        disabled.item(0)->setFlags(Qt::NoItemFlags);
        UiStyle::styleModelPicker(nullptr, nullptr, &disabled, nullptr);
        // With no enabled row there is nothing to choose, and the list stays without a current
        // row.
        QCOMPARE(disabled.currentRow(), -1);
    }

    void factories()
    {
        QWidget page;
        QVBoxLayout* layout = UiStyle::pageLayout(&page);
        QCOMPARE(page.layout(), layout);
        QCOMPARE(layout->contentsMargins(), QMargins(28, 24, 28, 24));
        QCOMPARE(layout->spacing(), 18);

        // Made without a parent on purpose of the check below: fieldGroup() takes the control into
        // the group, and the group belongs to the page, which then deletes them all.
        auto* control = new QLineEdit;
        QWidget* group = UiStyle::fieldGroup(QStringLiteral("Name"), control, &page);
        QCOMPARE(group->parentWidget(), &page);
        QCOMPARE(control->parentWidget(), group);
        auto* groupLayout = qobject_cast<QVBoxLayout*>(group->layout());
        QVERIFY(groupLayout);
        QCOMPARE(groupLayout->spacing(), 5);
        QCOMPARE(groupLayout->contentsMargins(), QMargins(0, 0, 0, 0));
        // The label comes first in the layout and the control second, so the caption stands above
        // its field.
        auto* label = qobject_cast<QLabel*>(groupLayout->itemAt(0)->widget());
        QVERIFY(label);
        QCOMPARE(label->text(), QStringLiteral("Name"));
        QCOMPARE(label->styleSheet(), UiStyle::labelStyle());
        QCOMPARE(groupLayout->itemAt(1)->widget(), control);

        QFrame* toolbar = UiStyle::makeToolbar(&page);
        QCOMPARE(toolbar->objectName(), QStringLiteral("toolbar"));
        QCOMPARE(toolbar->styleSheet(), UiStyle::card());
        QLineEdit* edit = UiStyle::makeLineEdit(QStringLiteral("Search..."), &page);
        QCOMPARE(edit->placeholderText(), QStringLiteral("Search..."));
        QCOMPARE(edit->minimumHeight(), 38);
        QVERIFY(edit->isClearButtonEnabled());
        QCOMPARE(UiStyle::makeCombo(&page)->minimumHeight(), 38);
    }

    void calendar()
    {
        UiStyle::setupCalendar(nullptr); // nothing happens
        QDateEdit de;
        UiStyle::setupCalendar(&de);
        de.setDate(QDate(2025, 1, 5));
        // Day and month are both below 13 and differ, so a swapped order would read "01/05/2025"
        // and fail.
        QCOMPARE(de.text(), QStringLiteral("05/01/2025"));
        QVERIFY(de.calendarPopup());
        // The calendar is made when the box is first pressed or typed into, set up then.
        QVERIFY(!de.findChild<QCalendarWidget*>());
        // A lone Shift types nothing, so the date stays as it is while the box still receives the
        // key press that makes it build its calendar.
        QTest::keyClick(&de, Qt::Key_Shift);
        QCalendarWidget* cal = de.findChild<QCalendarWidget*>();
        QVERIFY(cal);
        QCOMPARE(cal->firstDayOfWeek(), Qt::Sunday);
        QCOMPARE(cal->verticalHeaderFormat(), QCalendarWidget::NoVerticalHeader);
        QCOMPARE(cal->horizontalHeaderFormat(), QCalendarWidget::ShortDayNames);
        QVERIFY(!cal->isGridVisible());
        // Friday is the day in red. Saturday and Sunday are checked as well because
        // QCalendarWidget shows them in red by default, so the setup has to override both.
        QCOMPARE(cal->weekdayTextFormat(Qt::Friday).foreground().color(), QColor("#DC2626"));
        QCOMPARE(cal->weekdayTextFormat(Qt::Saturday).foreground().color(), QColor("#0F172A"));
        QCOMPARE(cal->weekdayTextFormat(Qt::Sunday).foreground().color(), QColor("#0F172A"));
        QCOMPARE(cal->headerTextFormat().foreground().color(), QColor("#64748B"));
        QCOMPARE(cal->styleSheet(), UiStyle::calendarStyle());
        QCOMPARE(cal->minimumSize(), QSize(320, 250));
    }

    void zeroAwareBoxesShowZeroEmpty()
    {
        UiStyle::ZeroAwareDoubleSpinBox box;
        // Strong focus takes Tab and clicks but not the mouse wheel, so scrolling across the box
        // does not move the focus into it.
        QCOMPARE(box.focusPolicy(), Qt::StrongFocus);
        box.setDecimals(14);
        box.setValue(0);
        QCOMPARE(box.text(), QString());
        // With 14 decimals this value, 1e-13, is not rounded away when it is set. The empty text
        // therefore shows that values very close to zero count as zero, while 0.01 below is
        // displayed.
        box.setValue(0.0000000000001);
        QCOMPARE(box.text(), QString());
        box.setDecimals(2);
        box.setValue(0.01);
        QCOMPARE(box.text(), QStringLiteral("0.01"));

        UiStyle::ZeroAwareSpinBox ints;
        ints.setValue(0);
        QCOMPARE(ints.text(), QString());
        ints.setValue(7);
        QCOMPARE(ints.text(), QStringLiteral("7"));
    }

    void clearedBoxReadsZero()
    {
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        auto* box = new UiStyle::ZeroAwareDoubleSpinBox(&host);
        auto* ints = new UiStyle::ZeroAwareSpinBox(&host);
        auto* other = new QLineEdit(&host);
        layout->addWidget(box);
        layout->addWidget(ints);
        layout->addWidget(other);
        host.show();
        // Focus and key handling need a window that is really on screen, so the test waits for it
        // before touching the boxes.
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // Starting from 25 matters: by default a Qt spin box left with unusable text goes back to
        // its previous value, so a plain box would read 25 again.
        box->setValue(25);
        ints->setValue(25);
        // The casts give both boxes one pointer type, without which the braced list has no common
        // element type to loop over.
        for (QAbstractSpinBox* b : {static_cast<QAbstractSpinBox*>(box), static_cast<QAbstractSpinBox*>(ints)}) {
            b->setFocus();
            b->selectAll();
            QTest::keyClick(b, Qt::Key_Backspace);
            // The value is read after the focus has moved on, since leaving the field is what ends
            // the edit and settles the cleared text to zero.
            other->setFocus(); // leave the field
        }
        QCOMPARE(box->value(), 0.0);
        QCOMPARE(ints->value(), 0);
    }

    void clickIntoEmptyBoxSelectsAll()
    {
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        auto* empty = new UiStyle::ZeroAwareDoubleSpinBox(&host);
        empty->setPrefix(QStringLiteral("$"));
        auto* filled = new UiStyle::ZeroAwareDoubleSpinBox(&host);
        filled->setPrefix(QStringLiteral("$"));
        filled->setValue(25);
        layout->addWidget(empty);
        layout->addWidget(filled);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // The text and its selection belong to the line edit inside the spin box, so that child is
        // looked up.
        auto editOf = [](QAbstractSpinBox* b) { return b->findChild<QLineEdit*>(); };
        QTest::mouseClick(empty, Qt::LeftButton, {}, QPoint(8, empty->height() / 2));
        // A box at zero shows its prefix alone, so selecting everything selects "$", and the next
        // key typed replaces it.
        QCOMPARE(editOf(empty)->selectedText(), QStringLiteral("$"));
        QTest::mouseClick(filled, Qt::LeftButton, {}, QPoint(8, filled->height() / 2));
        // A box holding 25 keeps an ordinary click: the cursor is placed and nothing is selected,
        // so typing does not wipe the number.
        QVERIFY(!editOf(filled)->hasSelectedText());
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
};

ORVANE_TEST_MAIN(TstUiStyle)
#include "tst_uistyle.moc"
