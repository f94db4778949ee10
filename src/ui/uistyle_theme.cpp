/*
 * Builds the program's style sheets as text from the theme in force. The theme is one process-wide
 * value; colors() turns it into a palette and the sheet functions write that palette into their
 * rules, so a sheet already on a widget keeps its old colours until it is built and set again.
 * all() joins the sheets for pages, applyTheme() puts them on a window with the main window's own
 * rules in front, and applyPageStyle() then recognises the joined text there and leaves the page
 * alone. The calendar, the main window frame and the model picker have fixed colours and ignore
 * the theme.
 */
#include "ui/uistyle.h"

#include "core/testhooks.h"
#include "ui/styleimages.h"

#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QStyle>
#include <QWidget>

namespace UiStyle {

// Hands out a reference, so assigning to it switches the theme; it restyles nothing by itself,
// which is applyTheme()'s work.
Theme& currentTheme()
{
    static Theme theme = Light;
    // A static initialiser runs once, so the reset is registered a single time, at the first call,
    // however often the theme is read.
    static const bool hooked = [] {
        TestHooks::addReset([] { theme = Light; });
        return true;
    }();
    Q_UNUSED(hooked);
    return theme;
}

bool isDark() { return currentTheme() == Dark; }

Colors lightColors()
{
    Colors c;
    c.bg = QStringLiteral("#f4f6f9");
    c.surface = QStringLiteral("#ffffff");
    c.surface2 = QStringLiteral("#f8f9fa");
    c.border = QStringLiteral("#e2e8f0");
    // In the sheets here this colours a check box's border under the mouse; a focused input has a
    // fixed blue of its own.
    c.borderFocus = QStringLiteral("#86b7fe");
    c.text = QStringLiteral("#1e293b");
    c.textMuted = QStringLiteral("#64748b");
    // Text laid on a filled button. It turns dark in the dark palette, whose primary colour is a
    // lighter blue.
    c.textInverse = QStringLiteral("#ffffff");
    c.primary = QStringLiteral("#0d6efd");
    c.primaryHover = QStringLiteral("#0b5ed7");
    c.primaryPressed = QStringLiteral("#0a58ca");
    c.success = QStringLiteral("#198754");
    c.danger = QStringLiteral("#dc3545");
    c.dangerBg = QStringLiteral("#fff5f5");
    // Used by tables, check boxes and the list a combo box opens, not by the inputs' own faces,
    // which fields() paints white.
    c.inputBg = QStringLiteral("#ffffff");
    // Also the face of a read-only line edit, which fields() styles like a disabled one.
    c.inputDisabled = QStringLiteral("#e9ecef");
    c.sidebarBg = QStringLiteral("#ffffff");
    c.sidebarHover = QStringLiteral("#e8f0fe");
    c.sidebarActive = QStringLiteral("#0d6efd");
    c.tableHeader = QStringLiteral("#f1f5f9");
    c.tableRowHover = QStringLiteral("#f8fafc");
    c.tableSelect = QStringLiteral("#e0edff");
    c.scrollbar = QStringLiteral("#cbd5e1");
    return c;
}

// The dark palette, field for field the same set as lightColors(). A colour left out here would be
// an empty string, and a rule built from it would lose its value in the dark theme only.
Colors darkColors()
{
    Colors c;
    c.bg = QStringLiteral("#0f172a");
    c.surface = QStringLiteral("#1e293b");
    c.surface2 = QStringLiteral("#334155");
    c.border = QStringLiteral("#334155");
    c.borderFocus = QStringLiteral("#3b82f6");
    c.text = QStringLiteral("#f1f5f9");
    c.textMuted = QStringLiteral("#94a3b8");
    c.textInverse = QStringLiteral("#0f172a");
    c.primary = QStringLiteral("#3b82f6");
    c.primaryHover = QStringLiteral("#2563eb");
    c.primaryPressed = QStringLiteral("#1d4ed8");
    c.success = QStringLiteral("#22c55e");
    c.danger = QStringLiteral("#ef4444");
    c.dangerBg = QStringLiteral("#450a0a");
    c.inputBg = QStringLiteral("#1e293b");
    c.inputDisabled = QStringLiteral("#334155");
    c.sidebarBg = QStringLiteral("#1e293b");
    c.sidebarHover = QStringLiteral("#334155");
    c.sidebarActive = QStringLiteral("#3b82f6");
    c.tableHeader = QStringLiteral("#334155");
    c.tableRowHover = QStringLiteral("#1e293b");
    c.tableSelect = QStringLiteral("#1e3a5f");
    c.scrollbar = QStringLiteral("#475569");
    return c;
}

// Built afresh at each call, so a function that needs several colours takes one copy and reads
// from that.
Colors colors() { return isDark() ? darkColors() : lightColors(); }

// Bare declarations without a selector, so this can be a widget's own style sheet but cannot be
// joined to rule sheets such as card(). sectionTitle(), labelStyle() and mutedText() have the same
// form.
QString pageTitle()
{
    return QStringLiteral("font-size: 20px; font-weight: 700; color: %1;border: none; background: transparent;")
        .arg(colors().text);
}

QString sectionTitle()
{
    return QStringLiteral("font-size: 15px; font-weight: 700; color: %1;border: none; background: transparent;")
        .arg(colors().text);
}

QString labelStyle()
{
    return QStringLiteral("font-size: 13px; font-weight: 600; color: %1;border: none; background: transparent;"
                          "padding-bottom: 2px;")
        .arg(colors().textMuted);
}

QString mutedText()
{
    return QStringLiteral("font-size: 13px; color: %1; border: none; background: transparent;").arg(colors().textMuted);
}

QString card()
{
    const Colors c = colors();
    return QStringLiteral("QFrame#card, QFrame#formCard, QFrame#toolbar, QFrame#headerCard, QFrame#detailCard {"
                          " background: %1; border: 1px solid %2; border-radius: 12px; }")
        .arg(c.surface, c.border);
}

// Rules are picked by object name, so a push button without one of these names gets nothing from
// them. The state rules follow the resting rule and change only what differs: btnDanger has
// danger-coloured text on dangerBg and turns into a danger fill with inverse text under the mouse.
QString buttons()
{
    const Colors c = colors();
    // The disabled primary face is not part of Colors, so a new theme has to be given its value
    // here as well as a palette.
    const QString disabledPrimary = isDark() ? QStringLiteral("#1e3a5f") : QStringLiteral("#6ea8fe");
    // One multi-argument arg() fills every marker in one pass, so %1 never eats the start
    // of %10 and a repeated marker takes the same value each time.
    return QStringLiteral(
        "QPushButton#btnPrimary { background: %1; color: %2; border: none; border-radius: 8px;"
        " padding: 0 18px; font-size: 13px; font-weight: 600; min-height: 38px; }"
        "QPushButton#btnPrimary:hover { background: %3; }"
        "QPushButton#btnPrimary:pressed { background: %4; }"
        "QPushButton#btnPrimary:disabled { background: %5; color: %6; }"
        "QPushButton#btnSecondary { background: %7; color: %8; border: 1px solid %9; border-radius: 8px;"
        " padding: 0 16px; font-size: 13px; font-weight: 500; min-height: 38px; }"
        "QPushButton#btnSecondary:hover { background: %10; border-color: %1; color: %1; }"
        "QPushButton#btnSecondary:disabled { color: %6; background: %10; border-color: %9; }"
        "QPushButton#btnDanger { background: %11; color: %12; border: 1px solid %12; border-radius: 8px;"
        " padding: 0 16px; font-size: 13px; font-weight: 600; min-height: 38px; }"
        "QPushButton#btnDanger:hover { background: %12; color: %2; }"
        "QPushButton#btnDanger:disabled { color: %6; background: %10; border-color: %9; }"
        "QPushButton#btnSuccess { background: %13; color: %2; border: none; border-radius: 8px;"
        " padding: 0 18px; font-size: 13px; font-weight: 600; min-height: 38px; }"
        "QPushButton#btnSuccess:hover { background: #157347; }"
        "QPushButton#btnMaster { background: transparent; color: %1; border: 1px solid %1;"
        " border-radius: 8px; padding: 0 14px; font-size: 12px; font-weight: 600; min-height: 34px; }"
        "QPushButton#btnMaster:hover { background: %1; color: %2; }"
        "QPushButton#btnMini { background: transparent; color: %1; border: 1px solid %9;"
        " border-radius: 6px; font-size: 15px; font-weight: 700; min-width: 32px; min-height: 32px; }"
        "QPushButton#btnMini:hover { background: %1; color: %2; border-color: %1; }")
        .arg(c.primary, c.textInverse, c.primaryHover, c.primaryPressed, disabledPrimary, c.textMuted, c.surface,
             c.text, c.border, c.surface2, c.dangerBg, c.danger, c.success);
}

// Three blocks joined in order: inputs in fixed light colours, rules that follow the theme, and
// the tick. Where two rules are equally specific the later one wins, so moving a block changes the
// result.
QString fields()
{
    const Colors c = colors();
    const QString altRow = isDark() ? QStringLiteral("#1a2332") : QStringLiteral("#fafbfc");
    // Inputs keep a white face in both themes so typed figures stay easy to read.
    // Style sheets draw no CSS border triangles (a zero-sized box with coloured borders comes
    // out as a bar), so the field arrows are the drawn chevron image.
    const QString arrow = StyleImages::chevronDownPath();
    // The path is the only marker here. The padding on the right of a date box, 38px, leaves room
    // for its 28px drop-down button.
    const QString fixedBlock = QStringLiteral(
        "QLineEdit, QComboBox, QDoubleSpinBox, QSpinBox, QPlainTextEdit, QTextEdit, QDateEdit, QTimeEdit {"
        " border: 1px solid #D1D5DB; border-radius: 10px; padding: 8px 12px; font-size: 13.5px;"
        " background: #FFFFFF; color: #111827; selection-background-color: #dbeafe;"
        " selection-color: #111827; min-height: 40px; }"
        "QDateEdit { padding-right: 38px; }"
        "QDateEdit::drop-down { subcontrol-origin: padding; subcontrol-position: center right; width: 28px;"
        " border: none; background: #F8FAFC; border-left: 1px solid #D1D5DB; }"
        "QDateEdit::down-arrow { image: url(\"%1\"); width: 12px; height: 12px; border: none; }"
        "QLineEdit:hover, QComboBox:hover, QDoubleSpinBox:hover, QSpinBox:hover, QPlainTextEdit:hover,"
        " QTextEdit:hover, QDateEdit:hover { border-color: #94A3B8; }"
        "QLineEdit:focus, QComboBox:focus, QDoubleSpinBox:focus, QSpinBox:focus, QPlainTextEdit:focus,"
        " QTextEdit:focus, QDateEdit:focus { border: 1.5px solid #2563EB; background: #FFFFFF; }")
        .arg(arrow);
    // Filled in two steps. The first arg() call takes twelve colours for %1 to %12 and leaves %13,
    // which the second call then finds as the lowest marker left and replaces with the chevron's
    // path. A thirteenth colour therefore has to take a number below the arrow's, which moves up
    // to %14. Several rules here refine the fixed block: a combo box gets 32px on the right
    // instead of 12, and multi-line editors a minimum height of 80 instead of 40.
    const QString themed = QStringLiteral(
        "QLineEdit:disabled, QComboBox:disabled, QDoubleSpinBox:disabled, QSpinBox:disabled,"
        " QLineEdit:read-only { background: %1; color: %2; border-color: %3; }"
        "QComboBox { padding-right: 32px; }"
        "QComboBox::drop-down { width: 28px; border: none; }"
        "QComboBox::down-arrow { image: url(\"%13\"); width: 12px; height: 12px; border: none;"
        " margin-right: 8px; }"
        "QComboBox QAbstractItemView { border: 1px solid %3; border-radius: 8px; background: %4; color: %5;"
        " selection-background-color: %6; selection-color: %7; padding: 4px; outline: none; }"
        "QComboBox QAbstractItemView::item { min-height: 32px; padding: 4px 10px; border-radius: 4px; }"
        "QSpinBox::up-button, QSpinBox::down-button, QDoubleSpinBox::up-button, QDoubleSpinBox::down-button {"
        " border: none; background: transparent; width: 20px; }"
        "QPlainTextEdit, QTextEdit { min-height: 80px; padding: 10px 12px; }"
        "QTableWidget, QTableView { background: %4; border: 1px solid %3; border-radius: 10px;"
        " gridline-color: transparent; selection-background-color: %6; selection-color: %5; font-size: 13px;"
        " outline: none; alternate-background-color: %8; }"
        // Narrow side padding: at 1280 pixels a list's numbers and dates keep their width and
        // the names get the rest.
        "QTableWidget::item, QTableView::item { padding: 7px 5px; border-bottom: 1px solid %3; }"
        "QTableWidget::item:selected, QTableView::item:selected { background: %6; color: %7; }"
        "QTableWidget::item:hover, QTableView::item:hover { background: %9; }"
        "QHeaderView::section { background: %10; color: %2; font-weight: 600; font-size: 12px;"
        " padding: 10px 5px; border: none; border-bottom: 2px solid %3; border-right: 1px solid %3; }"
        "QHeaderView::section:first { border-top-left-radius: 10px; }"
        "QHeaderView::section:last { border-top-right-radius: 10px; border-right: none; }"
        "QCheckBox { spacing: 8px; font-size: 13px; color: %5; }"
        "QCheckBox::indicator { width: 18px; height: 18px; border: 1.5px solid %3; border-radius: 4px;"
        " background: %4; }"
        "QCheckBox::indicator:hover { border-color: %11; }"
        "QCheckBox::indicator:checked { background: %7; border-color: %7; }"
        "QLabel { color: %5; background: transparent; border: none; }"
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }"
        "QScrollBar::handle:vertical { background: %12; border-radius: 4px; min-height: 30px; }"
        "QScrollBar::handle:vertical:hover { background: %2; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar:horizontal { background: transparent; height: 8px; }"
        "QScrollBar::handle:horizontal { background: %12; border-radius: 4px; min-width: 30px; }")
        .arg(c.inputDisabled, c.textMuted, c.border, c.inputBg, c.text, c.tableSelect, c.primary, altRow,
             c.tableRowHover, c.tableHeader, c.borderFocus, c.scrollbar)
        .arg(arrow);
    // The ticked box is filled with the primary colour; the tick itself is an image.
    const QString tick = StyleImages::tickRule(QStringLiteral("QCheckBox"));
    // The tick comes last and adds only an image to the checked indicator, so the fill from the
    // themed block stays. When the image could not be written the rule is empty and the box shows
    // the fill alone.
    return fixedBlock + themed + tick;
}

// Light in both themes. The selectors start from QCalendarWidget, which makes them more specific
// than the general ones in fields(): the year's spin box gets a minimum height of 24 and 8px side
// padding here, not the 40 and 12 of an input.
QString calendarStyle()
{
    return QStringLiteral(
        "QCalendarWidget { background: #FFFFFF; color: #0F172A; border: 1px solid #CBD5E1; border-radius: 12px;"
        " min-width: 320px; min-height: 250px; }"
        "QCalendarWidget QWidget#qt_calendar_navigationbar { background: #EFF6FF;"
        " border-bottom: 1px solid #DBEAFE; border-top-left-radius: 11px; border-top-right-radius: 11px;"
        " min-height: 40px; }"
        "QCalendarWidget QToolButton { background: transparent; color: #1E3A8A; border: none;"
        " border-radius: 8px; font-size: 13px; font-weight: 700; padding: 4px 10px; margin: 3px 2px;"
        " min-height: 26px; }"
        "QCalendarWidget QToolButton:hover { background: #DBEAFE; }"
        "QCalendarWidget QToolButton:pressed { background: #BFDBFE; }"
        "QCalendarWidget QToolButton::menu-indicator { image: none; width: 0; }"
        "QCalendarWidget QToolButton#qt_calendar_prevmonth, QCalendarWidget QToolButton#qt_calendar_nextmonth {"
        " min-width: 28px; padding: 4px; }"
        "QCalendarWidget QMenu { background: #FFFFFF; color: #0F172A; border: 1px solid #E2E8F0;"
        " border-radius: 8px; padding: 4px; font-size: 13px; }"
        "QCalendarWidget QMenu::item { padding: 6px 26px; border-radius: 6px; }"
        "QCalendarWidget QMenu::item:selected { background: #DBEAFE; color: #1E3A8A; }"
        "QCalendarWidget QSpinBox { background: #FFFFFF; color: #1E3A8A; border: 1px solid #BFDBFE;"
        " border-radius: 8px; padding: 2px 8px; margin: 4px 2px; min-width: 56px; min-height: 24px;"
        " font-size: 13px; font-weight: 700; selection-background-color: #2563EB; selection-color: #FFFFFF; }"
        "QCalendarWidget QSpinBox:focus { border: 1.5px solid #2563EB; }"
        "QCalendarWidget QSpinBox::up-button, QCalendarWidget QSpinBox::down-button { width: 0; }"
        "QCalendarWidget QTableView { background: #FFFFFF; color: #0F172A; border: none; border-radius: 0;"
        " outline: none; font-size: 13px; alternate-background-color: #FFFFFF;"
        " selection-background-color: #2563EB; selection-color: #FFFFFF; }"
        "QCalendarWidget QTableView::item { padding: 0; margin: 0; border: none; }"
        "QCalendarWidget QTableView::item:hover { background: #EFF6FF; color: #1E3A8A; border-radius: 8px; }"
        "QCalendarWidget QTableView::item:selected { background: #2563EB; color: #FFFFFF; border-radius: 8px; }"
        "QCalendarWidget QTableView::item:disabled { color: #94A3B8; }"
        "QCalendarWidget QHeaderView::section { background: #F8FAFC; color: #64748B; font-size: 11px;"
        " font-weight: 700; padding: 0; margin: 0; min-height: 28px; border: none;"
        " border-bottom: 1px solid #E2E8F0; border-radius: 0; }"
        "QCalendarWidget QHeaderView::section:first, QCalendarWidget QHeaderView::section:last {"
        " border-right: none; }");
}

// The frame around the pages: side bar, header and window buttons, chosen by object name and the
// same in both themes. It holds nothing from all(), which applyTheme() adds behind it.
QString mainWindowStyle()
{
    // An object-name selector outranks the plain type rules in fields(), so the header's search
    // box stays translucent though a QLineEdit rule paints inputs white later in the joined sheet.
    return QStringLiteral(
        "QMainWindow { background: #F4F6F9; }"
        "#sidebarFrame { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #102B5C,"
        " stop:0.48 #0B1F45, stop:1 #071632); border-right: none; }"
        "#logoArea { background: transparent; border-bottom: 1px solid rgba(255,255,255,0.08); }"
        "#userArea, #statusArea { background: rgba(4,18,48,0.42); border-top: 1px solid rgba(255,255,255,0.08); }"
        "QListWidget#sidebarList { background: transparent; border: none; outline: none; padding: 8px 12px; }"
        "QListWidget#sidebarList::item { color: #FFFFFF; border: 1px solid transparent; border-radius: 10px;"
        " padding: 7px 12px; margin: 1px 0; font-family: 'Segoe UI', 'Segoe MDL2 Assets'; font-size: 16px;"
        " font-weight: 800; }"
        "QListWidget#sidebarList::item:hover { background: transparent; color: #FFFFFF; }"
        "QListWidget#sidebarList::item:selected { background: qlineargradient(x1:0, y1:0, x2:1, y2:0,"
        " stop:0 #0B73FF, stop:1 #168DFF); border: 1px solid rgba(255,255,255,0.18); color: #FFFFFF;"
        " font-weight: 800; }"
        "#headerFrame { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #173E9B,"
        " stop:0.45 #1465D9, stop:1 #168DF2); border-bottom: none; min-height: 72px; }"
        "#toggleBtn { background: rgba(255,255,255,0.15); border: none; border-radius: 10px; font-size: 23px;"
        " font-weight: 800; color: #FFFFFF; }"
        "#toggleBtn:hover { background: rgba(255,255,255,0.28); }"
        "QLineEdit#headerSearch { background: rgba(255,255,255,0.18); border: 1px solid rgba(255,255,255,0.25);"
        " border-radius: 22px; padding: 0 18px 0 40px; color: #FFFFFF; font-size: 14px; font-weight: 600;"
        " min-height: 40px; selection-background-color: rgba(255,255,255,0.35); }"
        "QLineEdit#headerSearch:focus { background: rgba(255,255,255,0.24); border: 1px solid rgba(255,255,255,0.45); }"
        "QLineEdit#headerSearch { placeholder-text-color: rgba(255,255,255,0.70); }"
        "#headerIconBtn { background: rgba(255,255,255,0.12); border: none; border-radius: 20px; color: #FFFFFF;"
        " font-size: 18px; font-weight: 800; min-width: 40px; min-height: 40px; }"
        "#headerIconBtn:hover { background: rgba(255,255,255,0.28); }"
        "#headerUserName { color: #FFFFFF; font-size: 14px; font-weight: 800; background: transparent; border: none; }"
        "#headerUserRole { color: rgba(255,255,255,0.75); font-size: 11px; background: transparent; border: none; }"
        "#headerAvatar { background: rgba(255,255,255,0.25); color: #FFFFFF; border-radius: 18px;"
        " font-weight: 700; font-size: 14px; }"
        "#btnMinimize, #btnMaximize, #btnClose { background: transparent; border: none; border-radius: 6px;"
        " font-size: 13px; font-weight: 600; color: rgba(255,255,255,0.85); }"
        "#btnMinimize:hover, #btnMaximize:hover { background: rgba(255,255,255,0.20); color: #FFFFFF; }"
        "#btnClose:hover { background: #EF4444; color: #FFFFFF; }"
        "#contentStack { background: #F4F6F9; }");
}

// The text is the same for the same theme as long as the image paths inside it are, and
// applyPageStyle() depends on that when it looks for this text in a window's sheet.
QString all() { return buttons() + fields() + calendarStyle() + card(); }

// For a page that belongs in a window, call it once the page stands there: a page without a parent
// is its own window and takes the sheet itself.
void applyPageStyle(QWidget* page)
{
    if (!page)
        return;
    const QString sheet = all();
    const QWidget* top = page->window();
    // A search, not a comparison, because the main window's rules stand in front of all() there. A
    // window still wearing another theme's sheet does not match, and the page then gets the sheet
    // of the theme in force.
    if (top != page && top->styleSheet().contains(sheet))
        return;
    page->setStyleSheet(sheet);
}

void applyTheme(QWidget* root, Theme theme)
{
    // Has to come first: the sheets below read it. With no root the switch is all that happens,
    // and widgets keep their look until they are styled again.
    currentTheme() = theme;
    if (!root)
        return;
    // all() stays in one piece here; putting rules inside it would make applyPageStyle() miss it
    // and style each page again.
    root->setStyleSheet(mainWindowStyle() + all());
    const QList<QWidget*> children = root->findChildren<QWidget*>();
    for (QWidget* w : children) {
        // Polishing again makes the style work out afresh which rules apply to the widget;
        // update() only asks for a repaint, which comes later from the event loop.
        w->style()->unpolish(w);
        w->style()->polish(w);
        w->update();
    }
}

void setDarkMode(QWidget* root, bool dark) { applyTheme(root, dark ? Dark : Light); }

void styleModelPicker(QDialog* dlg, QLabel* title, QListWidget* list, QDialogButtonBox* box)
{
    Q_UNUSED(box);
    if (dlg) {
        dlg->setMinimumWidth(420);
        dlg->resize(440, 460);
        // These are rules on the dialog, so they reach its title, list and buttons without a sheet
        // on each; the button that Enter presses is picked out by :default.
        dlg->setStyleSheet(QStringLiteral(
            "QDialog { background: #FFFFFF; }"
            "QLabel#modelPickTitle { font-size: 14px; font-weight: 700; color: #1E3A8A; padding: 2px 0 6px 0; }"
            "QListWidget { background: #FFFFFF; border: 1px solid #E2E8F0; border-radius: 10px; outline: none;"
            " padding: 4px; }"
            "QListWidget::item { padding: 11px 12px; margin: 2px 0; border-radius: 8px; color: #111827;"
            " font-size: 13px; font-weight: 600; border: 1px solid transparent; }"
            "QListWidget::item:hover:enabled { background: #F1F5F9; }"
            "QListWidget::item:selected { background: #DBEAFE; color: #1E3A8A; border: 1px solid #93C5FD; }"
            "QListWidget::item:disabled { color: #CBD5E1; }"
            "QPushButton { background: #FFFFFF; color: #334155; border: 1px solid #CBD5E1; border-radius: 8px;"
            " padding: 7px 22px; font-size: 13px; font-weight: 600; min-width: 70px; }"
            "QPushButton:hover { background: #F8FAFC; border-color: #94A3B8; }"
            "QPushButton:default { background: #2563EB; color: #FFFFFF; border-color: #2563EB; }"
            "QPushButton:default:hover { background: #1D4ED8; }"));
    }
    if (title)
        title->setObjectName(QStringLiteral("modelPickTitle"));
    if (list) {
        // Sets the height of the rows present now, so the list has to be filled before this is
        // called.
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setSizeHint(QSize(0, 44));
        // A row chosen by the caller is kept. Otherwise the first enabled row becomes current:
        // with rows 0 and 1 disabled, row 2. If none is enabled there is still no current row.
        if (list->currentRow() < 0) {
            for (int i = 0; i < list->count(); ++i) {
                if (list->item(i)->flags() & Qt::ItemIsEnabled) {
                    list->setCurrentRow(i);
                    break;
                }
            }
        }
    }
}

} // namespace UiStyle
