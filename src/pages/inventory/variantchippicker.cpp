/*
 * Keeps two string lists, the options and the checked ones, and shows them as a grid of check
 * boxes in a drop-down and as a summary on the button. Code that changes the lists from outside
 * the grid updates them first, then calls syncGrid to bring the boxes in line and refreshText for
 * the caption. A click on a box goes the other way: its handler edits the checked list and
 * refreshes the caption. normalize keeps the checked list a subset of the options, in their order
 * and spelling, so a value must be an option before it is normalized.
 */
#include "pages/inventory/variantchippicker.h"
#include "ui/uistyle.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStyle>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace {

// Decides membership for both lists, so "red" and "Red" count as one value throughout.
bool containsNoCase(const QStringList& list, const QString& value)
{
    return list.contains(value, Qt::CaseInsensitive);
}

} // namespace

VariantChipPicker::VariantChipPicker(const QString& placeholder, QWidget* parent)
    : QPushButton(parent)
    , m_placeholder(placeholder)
{
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(36);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setStyleSheet(QStringLiteral(
        "QPushButton { background:white; border:1px solid #D1D5DB; border-radius:8px; padding:0 30px 0 10px; "
        "text-align:left; font-size:13px; color:#111827; }"
        "QPushButton:hover { border-color:#93C5FD; }"
        "QPushButton:focus { border-color:#2563EB; }"
        "QPushButton[empty=\"true\"] { color:#9CA3AF; }"));

    m_arrow = new QLabel(QStringLiteral("\u25BE"), this);
    m_arrow->setStyleSheet(QStringLiteral("color:#64748B; font-size:14px; background:transparent;"));
    // The arrow lies on top of the button; clicks on it must pass through to open the menu.
    m_arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_arrow->adjustSize();

    m_menu = new QMenu(this);
    m_menu->setStyleSheet(QStringLiteral(
        "QMenu { background:white; border:1px solid #CBD5E1; border-radius:8px; padding:2px; }"));
    // Has to run before the action is set up, since it creates m_panel. The widget action then
    // takes ownership of the panel.
    buildPanel();
    auto* action = new QWidgetAction(m_menu);
    action->setDefaultWidget(m_panel);
    m_menu->addAction(action);

    connect(this, &QPushButton::clicked, this, [this] {
        // Measured at each click because the layout may have resized the button: a 420 px button
        // gets a panel of at least 420, a 200 px one gets 300.
        m_panel->setMinimumWidth(qMax(width(), 300));
        m_menu->popup(mapToGlobal(rect().bottomLeft() + QPoint(0, 2)));
    });
    refreshText();
}

VariantChipPicker::~VariantChipPicker() = default;

QPushButton* VariantChipPicker::linkButton(const QString& text)
{
    auto* b = new QPushButton(text);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral(
        "QPushButton { color:#2563EB; font-size:12px; font-weight:600; border:none; background:transparent; "
        "padding:2px 4px; }"
        "QPushButton:hover { color:#1D4ED8; text-decoration:underline; }"));
    return b;
}

void VariantChipPicker::buildPanel()
{
    m_panel = new QWidget;
    auto* lay = new QVBoxLayout(m_panel);
    lay->setContentsMargins(8, 8, 8, 8);
    lay->setSpacing(8);

    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    QPushButton* all = linkButton(tr("Select all"));
    all->setObjectName(QStringLiteral("chipSelectAll"));
    QPushButton* clear = linkButton(tr("Clear"));
    clear->setObjectName(QStringLiteral("chipClear"));
    top->addWidget(all);
    top->addWidget(clear);
    top->addStretch();
    lay->addLayout(top);

    m_scroll = new QScrollArea;
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Longer option lists scroll inside this height, which keeps the links and the custom field in
    // view.
    m_scroll->setMaximumHeight(210);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background:transparent; }"));
    m_gridHost = new QWidget;
    m_gridHost->setStyleSheet(QStringLiteral("background:transparent;"));
    m_grid = new QGridLayout(m_gridHost);
    m_grid->setContentsMargins(2, 2, 2, 2);
    m_grid->setSpacing(6);
    m_scroll->setWidget(m_gridHost);
    lay->addWidget(m_scroll);

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(6);
    m_custom = new QLineEdit;
    m_custom->setObjectName(QStringLiteral("chipCustom"));
    m_custom->setPlaceholderText(tr("Add custom (e.g. 43 or Teal)"));
    m_custom->setFixedHeight(30);
    m_custom->setStyleSheet(QStringLiteral(
        "QLineEdit { background:white; border:1px solid #D1D5DB; border-radius:6px; font-size:12px; }"
        "QLineEdit:focus { border-color:#2563EB; }"));
    auto* add = new QPushButton(tr("Add"));
    add->setObjectName(QStringLiteral("chipAdd"));
    add->setCursor(Qt::PointingHandCursor);
    add->setFixedHeight(30);
    add->setStyleSheet(QStringLiteral(
        "QPushButton { background:#2563EB; color:white; font-size:12px; font-weight:600; border:none; "
        "border-radius:6px; padding:0 10px; }"
        "QPushButton:hover { background:#1D4ED8; }"));
    bottom->addWidget(m_custom, 1);
    bottom->addWidget(add);
    lay->addLayout(bottom);

    connect(add, &QPushButton::clicked, this, [this] { addCustom(m_custom->text()); });
    connect(m_custom, &QLineEdit::returnPressed, this, [this] { addCustom(m_custom->text()); });
    connect(all, &QPushButton::clicked, this, [this] {
        // The options are already in order and free of unknown values, so no normalize is needed
        // here.
        m_checked = m_options;
        syncGrid();
        refreshText();
    });
    connect(clear, &QPushButton::clicked, this, [this] {
        m_checked.clear();
        syncGrid();
        refreshText();
    });
}

// Example: with M and 43 checked, new options S, M, L leave only M checked when unknown values are
// dropped; otherwise the options become S, M, L, 43 and both stay checked.
void VariantChipPicker::setPresets(const QStringList& options, bool dropUnknown)
{
    QStringList next = options;
    if (dropUnknown) {
        QStringList kept;
        for (const QString& c : std::as_const(m_checked)) {
            if (containsNoCase(next, c))
                kept << c;
        }
        m_checked = kept;
    } else {
        for (const QString& c : std::as_const(m_checked)) {
            if (!containsNoCase(next, c))
                next << c;
        }
    }
    m_options = next;
    // Needed even when nothing was dropped, as the new list may order or spell the checked values
    // differently.
    normalize();
    syncGrid();
    refreshText();
}

void VariantChipPicker::setChecked(const QStringList& values)
{
    QStringList choice;
    for (const QString& raw : values) {
        const QString v = raw.trimmed();
        // Blanks and repeats are left out, the first spelling winning: " M " and "m" give a single
        // "M".
        if (v.isEmpty() || containsNoCase(choice, v))
            continue;
        choice << v;
        // Without this, normalize would drop a value that is not yet an option.
        if (!containsNoCase(m_options, v))
            m_options << v;
    }
    m_checked = choice;
    normalize();
    syncGrid();
    refreshText();
}

// Adds to the choice and does not replace it. "43, Teal,,43" yields 43 and Teal; a value that
// exists already is just ticked.
void VariantChipPicker::addCustom(const QString& raw)
{
    for (const QString& part : raw.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString v = part.trimmed();
        // Skipping empty parts in split() does not catch a part made of spaces alone.
        if (v.isEmpty())
            continue;
        if (!containsNoCase(m_options, v))
            m_options << v;
        if (!containsNoCase(m_checked, v))
            m_checked << v;
    }
    m_custom->clear();
    normalize();
    syncGrid();
    refreshText();
}

// Rebuilds the checked list by walking the options: options S, M, L with "l" and "S" checked give
// S, L.
void VariantChipPicker::normalize()
{
    QStringList next;
    for (const QString& option : std::as_const(m_options)) {
        if (containsNoCase(m_checked, option))
            next << option;
    }
    m_checked = next;
}

QCheckBox* VariantChipPicker::makeChip(const QString& option)
{
    auto* chip = new QCheckBox(option, m_gridHost);
    chip->setCursor(Qt::PointingHandCursor);
    chip->setStyleSheet(QStringLiteral("QCheckBox { font-size:12px; color:#111827; spacing:6px; "
                                       "background:transparent; }"));
    connect(chip, &QCheckBox::toggled, this, [this, option](bool on) {
        if (on) {
            if (!containsNoCase(m_checked, option))
                m_checked << option;
        } else {
            // Runs from the end because removeAt shifts the entries behind it.
            for (qsizetype k = m_checked.size() - 1; k >= 0; --k) {
                if (m_checked.at(k).compare(option, Qt::CaseInsensitive) == 0)
                    m_checked.removeAt(k);
            }
        }
        // No syncGrid here: the box that was clicked already shows its new state.
        normalize();
        refreshText();
    });
    return chip;
}

void VariantChipPicker::syncGrid()
{
    if (m_laidOut != m_options) {
        // Boxes by option text; the ones whose option went are dropped, new options get one.
        QHash<QString, QCheckBox*> byText;
        for (QCheckBox* chip : std::as_const(m_chips))
            byText.insert(chip->text(), chip);
        QList<QCheckBox*> next;
        next.reserve(m_options.size());
        for (const QString& option : std::as_const(m_options)) {
            // take() matches the exact text and removes the box from the hash, so what is left
            // there afterwards belongs to options that are gone. An option whose letter case
            // changed gets a new box.
            QCheckBox* chip = byText.take(option);
            next << (chip ? chip : makeChip(option));
        }
        for (QCheckBox* gone : std::as_const(byText))
            delete gone;
        m_chips = next;
        qsizetype longest = 0;
        for (const QString& o : std::as_const(m_options))
            longest = qMax(longest, o.size());
        // Options of up to 7 characters fit four to a row; one longer option makes it three for
        // all.
        const int columns = longest <= 7 ? 4 : 3;
        // Deletes the layout items only; the check boxes themselves live on and are placed again
        // below.
        while (QLayoutItem* item = m_grid->takeAt(0))
            delete item;
        // The old filler row must lose its stretch, or it would leave a gap inside a grid that has
        // grown.
        if (m_columns > 0)
            m_grid->setRowStretch(int(m_laidOut.size()) / m_columns + 1, 0);
        for (int i = 0; i < m_chips.size(); ++i)
            m_grid->addWidget(m_chips.at(i), i / columns, i % columns);
        // The filler row lies below the last box and takes the spare height: 10 options in 4
        // columns fill rows 0 to 2 and row 3 stretches.
        m_grid->setRowStretch(int(m_options.size()) / columns + 1, 1);
        m_laidOut = m_options;
        m_columns = columns;
    }
    for (QCheckBox* chip : std::as_const(m_chips)) {
        const bool on = containsNoCase(m_checked, chip->text());
        if (chip->isChecked() != on) {
            // Without the blocker each change would run the toggled handler, which rewrites
            // m_checked while the boxes are still being compared with it.
            const QSignalBlocker quiet(chip);
            chip->setChecked(on);
        }
    }
}

void VariantChipPicker::refreshText()
{
    const QString joined = m_checked.join(QStringLiteral(", "));
    QString text = m_placeholder;
    if (!m_checked.isEmpty()) {
        // Above 30 characters the first 27 are kept and the count is added, so five long values
        // end in "… (5)".
        text = joined.size() > 30 ? joined.left(27) + QStringLiteral("\u2026 (%1)").arg(m_checked.size()) : joined;
    }
    setText(text);
    // Custom values are typed by users: a tool tip must never read them as markup.
    setToolTip(Qt::mightBeRichText(joined) ? QStringLiteral("<p>%1</p>").arg(joined.toHtmlEscaped()) : joined);
    // The style sheet greys the placeholder through this property; a changed property shows only
    // after the style is unpolished and polished again.
    setProperty("empty", m_checked.isEmpty());
    style()->unpolish(this);
    style()->polish(this);
}

void VariantChipPicker::resizeEvent(QResizeEvent* event)
{
    QPushButton::resizeEvent(event);
    // The arrow is in no layout, so it is placed by hand: a 200 px button with a 12 px arrow puts
    // it at 178, inside the 30 px padding kept free of text.
    m_arrow->move(width() - m_arrow->width() - 10, (height() - m_arrow->height()) / 2);
}
