/*
 * Builds and styles the widgets of a document form (fields, badges, cell controls, page body,
 * footer and totals) and drives its product search. The functions keep no state of their own: what
 * they need lives in the widgets and in the callbacks that ItemSearch carries. In a search,
 * findProducts empties the result table and fetches the matches, addResultRow writes them in, and
 * offerResults either takes an exact match at once or opens the list under the field.
 * returnPressed settles what Enter means at each stage of that path. Buttons and fields come back
 * unconnected, so the caller attaches the behaviour.
 */
#include "pages/shared/salesdockit.h"

#include "auth/rolemanager.h"
#include "data/databasemanager.h"
#include "ui/uistyle.h"

#include <QAbstractSpinBox>
#include <QColor>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace SalesDocKit {

// The sheet picks its targets by class, so a widget of another kind, such as a QTextEdit, gets the
// fixed height but none of the look. It also replaces a sheet set on the widget before.
void styleField(QWidget* w)
{
    w->setFixedHeight(kFieldH);
    w->setStyleSheet(QStringLiteral(
        "QLineEdit, QComboBox, QDateEdit, QDoubleSpinBox { background:#FFFFFF; border:1px solid #D1D5DB; "
        "border-radius:8px; padding:0 10px; font-size:13px; color:#111827; min-height:36px; max-height:36px; }"));
}

// Differs from styleField in its blue border, smaller text and a border that darkens on focus. The
// height comes from setFixedHeight alone here, as the sheet names none.
void formField(QWidget* w)
{
    w->setFixedHeight(kFieldH);
    w->setStyleSheet(QStringLiteral(
        "QLineEdit, QComboBox, QDateEdit, QDoubleSpinBox { background:#FFFFFF; border:1px solid #cfe2ff; "
        "border-radius:8px; padding:0 10px; font-size:12px; color:#212529; }"
        "QLineEdit:focus, QComboBox:focus, QDateEdit:focus, QDoubleSpinBox:focus { border:1px solid #2563eb; }"));
}

// The star is only a mark in the text ("Phone" becomes "Phone *"); nothing here enforces that the
// field is filled. Plain text format keeps a "<" in the caption from being read as markup.
QLabel* fieldLabel(const QString& text, bool required)
{
    auto* label = new QLabel(required ? text + QStringLiteral(" *") : text);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("font-size:12px; font-weight:600; color:#374151;"));
    return label;
}

QLabel* sectionTitle(const QString& text)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(
        QStringLiteral("QLabel { font-size:14px; font-weight:700; color:#0f172a; margin-bottom:4px; }"));
    return label;
}

QPushButton* plusButton(const QString& tip)
{
    auto* button = new QPushButton(QStringLiteral("+"));
    button->setFixedSize(36, 36);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(tip);
    button->setStyleSheet(QStringLiteral("QPushButton { background:#2563eb; color:white; font-weight:700; "
                                         "font-size:20px; border:none; border-radius:10px; }"
                                         "QPushButton:hover { background:#1d4ed8; }"));
    return button;
}

// The rule is tied to the object name because QLabel is itself a QFrame: a bare "QFrame" rule
// would draw the border around the labels inside the card too. Renaming the frame later would
// detach it from its style.
QFrame* card(const QString& objectName, const QString& border)
{
    auto* frame = new QFrame;
    frame->setObjectName(objectName);
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { background:white; border:1px solid %2; border-radius:10px; }")
                             .arg(objectName, border));
    return frame;
}

// Hands the value label back through the last argument, which is written without a check and so
// must not be null. The label belongs to the frame, so the caller's pointer is good only while the
// chip exists. It shows a dash until the caller sets a text.
QFrame* chip(const QString& icon, const QString& caption, QLabel** value)
{
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("docChip"));
    frame->setStyleSheet(QStringLiteral(
        "QFrame#docChip { background:#f0f7ff; border:1px solid #cfe2ff; border-radius:9px; } QLabel { border:none; }"));
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(9, 6, 10, 6);
    row->setSpacing(7);
    auto* iconLabel = new QLabel(icon);
    iconLabel->setStyleSheet(QStringLiteral("font-size:13px;"));
    row->addWidget(iconLabel);
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    auto* captionLabel = new QLabel(caption);
    captionLabel->setStyleSheet(QStringLiteral("font-size:9px; color:#64748b;"));
    *value = new QLabel(QStringLiteral("—"));
    (*value)->setTextFormat(Qt::PlainText);
    (*value)->setStyleSheet(QStringLiteral("font-size:12px; font-weight:700; color:#1e40af;"));
    // The header gives its room to the title first; a chip keeps the width its text needs,
    // so "(Auto generated on save)" or a long number is read whole.
    (*value)->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    // The frame needs the same policy as the value label; otherwise the header could still squeeze
    // the chip below the width its text asks for.
    frame->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    column->addWidget(captionLabel);
    column->addWidget(*value);
    row->addLayout(column);
    return frame;
}

// Colours and text are fixed when the badge is built; a document whose status changes needs a new
// badge or a restyling from statusBadgeLook.
QLabel* statusBadge(const QString& status)
{
    const BadgeLook look = statusBadgeLook(status);
    auto* label = new QLabel(look.text);
    label->setObjectName(QStringLiteral("statusBadge"));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("QLabel { background:%1; color:%2; border-radius:8px; padding:4px 10px; "
                                        "font-size:12px; font-weight:700; }")
                             .arg(look.background, look.foreground));
    return label;
}

// Maps a status to its text and two colours. An empty status counts as "Draft". An unknown one
// keeps its own text on the grey defaults, and since the comparison is case-sensitive, "draft"
// ends up there as well.
BadgeLook statusBadgeLook(const QString& status)
{
    QString background = QStringLiteral("#e2e8f0");
    QString color = QStringLiteral("#334155");
    const QString shown = status.isEmpty() ? QStringLiteral("Draft") : status;
    if (shown == QLatin1String("Converted")) {
        background = QStringLiteral("#dcfce7");
        color = QStringLiteral("#15803d");
    } else if (shown == QLatin1String("Confirmed")) {
        background = QStringLiteral("#dbeafe");
        color = QStringLiteral("#1d4ed8");
    } else if (shown == QLatin1String("Cancelled")) {
        background = QStringLiteral("#fee2e2");
        color = QStringLiteral("#b91c1c");
    } else if (shown == QLatin1String("Draft")) {
        background = QStringLiteral("#fef9c3");
        color = QStringLiteral("#854d0e");
    }
    // Filled by position: text, background, foreground. All three are strings, so a swapped order
    // would still compile.
    return {shown, background, color};
}

// The sheet's height is that of the content: 28 plus a 1px border above and below makes the 30 of
// setFixedSize. Change the two together.
void styleCellSpin(QDoubleSpinBox* spin, int width)
{
    if (!spin)
        return;
    spin->setFixedSize(width, 30);
    spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
    spin->setAlignment(Qt::AlignCenter);
    spin->setStyleSheet(QStringLiteral(
        "QDoubleSpinBox { background:#FFFFFF; border:1px solid #D1D5DB; border-radius:6px; padding:0 6px; "
        "font-size:12px; color:#111827; min-height:28px; max-height:28px; }"
        "QDoubleSpinBox:focus { border:1px solid #2563EB; }"
        "QDoubleSpinBox:disabled { background:#F1F5F9; color:#94A3B8; }"
        "QDoubleSpinBox::up-button, QDoubleSpinBox::down-button { border:none; width:0px; height:0px; }"));
}

QPushButton* deleteIconButton()
{
    auto* button = new QPushButton(QStringLiteral("\U0001F5D1"));
    button->setToolTip(QStringLiteral("Delete this product"));
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(40, 30);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { background:#FFF1F2; color:#dc2626; border:1px solid #FECACA; border-radius:6px; "
        "font-size:16px; padding:0; min-height:28px; max-height:28px; }"
        "QPushButton:hover { background:#FEE2E2; border:1px solid #FCA5A5; }"));
    return button;
}

// Has the same 30px height as styleCellSpin gives, so the button lines up with a spin box beside
// it.
QPushButton* stepButton(const QString& text)
{
    auto* button = new QPushButton(text);
    button->setFixedSize(26, 30);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { background:#EFF6FF; color:#2563EB; border:1px solid #BFDBFE; border-radius:6px; "
        "font-size:15px; font-weight:700; padding:0; min-height:28px; max-height:28px; }"
        "QPushButton:hover { background:#DBEAFE; }"
        "QPushButton:disabled { background:#F1F5F9; color:#CBD5E1; border:1px solid #E2E8F0; }"));
    return button;
}

// A table stretches a cell widget over the whole cell, so the holder takes that stretch and the
// widget keeps its own size in the middle. The holder becomes the widget's parent, and asking the
// table for the cell widget returns the holder, not the control inside.
QWidget* centredInCell(QWidget* w)
{
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(w, 0, Qt::AlignCenter);
    return holder;
}

// The card must be an ancestor of the field for mapTo to work, and the results must be a direct
// child of the card, since setGeometry counts from the parent's corner.
void placeResultsBelow(QWidget* results, QWidget* field, QWidget* card)
{
    if (!results || !field || !card)
        return;
    const QPoint below = field->mapTo(card, QPoint(0, field->height()));
    // The table's maximum height serves as the wanted height. With a card 500 high, a field ending
    // at 300 and a maximum of 240, the room is 500 - 300 - 10 = 190, so the list gets 190 and
    // starts at 304. The height asked for in a tight spot does not go below 60.
    int height = results->maximumHeight();
    const int room = card->height() - below.y() - 10;
    if (room < height)
        height = qMax(60, room);
    results->setGeometry(below.x(), below.y() + 4, field->width(), height);
    // The list overlaps widgets further down the card and would be drawn beneath those created
    // after it.
    results->raise();
}

// Old rows go first, so results of an earlier query cannot be picked while new ones are fetched.
// An empty query hides the list and skips the database. Otherwise the table is left empty and its
// visibility unchanged: filling and showing it are up to the caller.
QList<QVariantMap> findProducts(QTableWidget* results, const QString& query)
{
    results->setRowCount(0);
    if (query.isEmpty()) {
        results->hide();
        return {};
    }
    return DatabaseManager::instance().getAllItems(query, 0, 0, false, QString(), 0, -1, -1, 40, false);
}

// Whoever may view purchases may see cost prices. The right is asked for on each call rather than
// remembered here.
bool costShown()
{
    return canDo(QStringLiteral("purchase"), QStringLiteral("view"));
}

// Appends one product and returns its row index. The table needs five columns, and sorting must be
// off while it is filled, as a sorted table could move the row between two setItem calls. The
// caller chooses the name text and the price, so the same row serves different kinds of document.
int addResultRow(QTableWidget* results, const QVariantMap& item, const QString& nameText, double price,
                 bool trackingSerials)
{
    auto text = [&item](const char* key) { return item.value(QLatin1String(key)).toString(); };
    const int row = results->rowCount();
    results->insertRow(row);
    auto* name = new QTableWidgetItem(nameText);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    // The name cell carries the product's id and SKU, so a picked row can be traced to its product
    // without reading the displayed text, which may hold more than the name.
    name->setData(Qt::UserRole, item.value(QStringLiteral("id")).toInt());
    name->setData(Qt::UserRole + 1, text("sku"));
    results->setItem(row, 0, name);
    results->setItem(row, 1, new QTableWidgetItem(text("sku")));
    auto* stock = new QTableWidgetItem;
    // A service has no stock to count, so it gets a dash and no colour. For other items a quantity
    // above 0 is green, while 0 and below are red.
    if (text("item_type") == QLatin1String("Service")) {
        stock->setText(QStringLiteral("—"));
    } else {
        const double qty = item.value(QStringLiteral("stock")).toDouble();
        stock->setText(UiStyle::stockQty(qty, text("unit_short"), item.value(QStringLiteral("conversion_rate")).toDouble(),
                                         text("secondary_unit_short")));
        stock->setForeground(QColor(qty > 0 ? QStringLiteral("#28a745") : QStringLiteral("#dc3545")));
    }
    results->setItem(row, 2, stock);
    results->setItem(row, 3, new QTableWidgetItem(UiStyle::money(price)));
    // "Yes" needs both the caller's trackingSerials and the product's own flag; with tracking off,
    // each product reads "No".
    const bool serial = trackingSerials && item.value(QStringLiteral("track_serial")).toInt() != 0;
    results->setItem(row, 4, new QTableWidgetItem(serial ? QStringLiteral("Yes") : QStringLiteral("No")));
    return row;
}

// Returns two layouts to fill: a left column that takes the spare width and a side column of 280px
// held at the top. Both already belong to the page's widgets.
FormBody addFormBody(QVBoxLayout* page)
{
    auto* scroll = new QScrollArea;
    // Lets the body follow the width of the view, which matters because the horizontal scroll bar
    // is switched off.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(14);
    FormBody parts;
    parts.left = new QVBoxLayout;
    parts.left->setSpacing(12);
    row->addLayout(parts.left, 1);
    auto* sideHost = new QWidget;
    sideHost->setFixedWidth(280);
    parts.side = new QVBoxLayout(sideHost);
    parts.side->setContentsMargins(0, 0, 0, 0);
    parts.side->setSpacing(12);
    row->addWidget(sideHost, 0, Qt::AlignTop);
    scroll->setWidget(body);
    // The stretch gives the scroll area all spare height, so a footer added afterwards stays at
    // the bottom and does not scroll away.
    page->addWidget(scroll, 1);
    return parts;
}

// Call it after addFormBody, because the page stacks its parts in the order they are added.
FormFooter addFormFooter(QVBoxLayout* page, const QString& saveText, int saveWidth)
{
    auto* footer = new QFrame;
    footer->setObjectName(QStringLiteral("formFooter"));
    footer->setStyleSheet(QStringLiteral("QFrame#formFooter { background:white; border-top:1px solid #e2e8f0; }"));
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(20, 10, 20, 10);
    row->setSpacing(10);
    row->addStretch();
    FormFooter parts;
    parts.cancel = new QPushButton(QStringLiteral("✕  Cancel"), footer);
    parts.cancel->setObjectName(QStringLiteral("btnCancel"));
    parts.cancel->setFixedHeight(kBarBtnH);
    parts.cancel->setMinimumWidth(100);
    parts.cancel->setStyleSheet(QStringLiteral(
        "QPushButton { background:white; color:#475569; border:1px solid #e2e8f0; border-radius:8px; }"));
    // Save gets no sheet of its own, unlike Cancel: its look is left to rules that match its
    // object name or its role property.
    parts.save = new QPushButton(saveText, footer);
    parts.save->setObjectName(QStringLiteral("btnPrimary"));
    parts.save->setProperty("role", QStringLiteral("save"));
    parts.save->setFixedHeight(kBarBtnH);
    parts.save->setMinimumWidth(saveWidth);
    row->addWidget(parts.cancel);
    row->addWidget(parts.save);
    page->addWidget(footer);
    return parts;
}

// Adds the rows for subtotal, discount and total and returns their widgets. Nothing is calculated
// here; the caller listens to the discount box and passes new amounts to showSummaryTotals.
SummaryTotals addSummaryTotals(QVBoxLayout* sum)
{
    auto caption = [](const QString& text) {
        auto* label = new QLabel(text);
        label->setStyleSheet(QStringLiteral("font-size:12px; color:#64748b;"));
        return label;
    };
    SummaryTotals totals;
    auto* subRow = new QHBoxLayout;
    subRow->addWidget(caption(QStringLiteral("Subtotal")));
    // Formatted by the same call as in showSummaryTotals, so the first zero looks like later
    // amounts.
    totals.subtotal = new QLabel(UiStyle::moneyOrZero(0, -1));
    totals.subtotal->setObjectName(QStringLiteral("lblSubtotal"));
    totals.subtotal->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    totals.subtotal->setStyleSheet(QStringLiteral("font-size:13px; font-weight:600; color:#334155;"));
    subRow->addWidget(totals.subtotal, 1);
    sum->addLayout(subRow);
    auto* discRow = new QHBoxLayout;
    discRow->addWidget(caption(QStringLiteral("Total Discount")));
    discRow->addStretch();
    totals.discount = new QDoubleSpinBox;
    totals.discount->setObjectName(QStringLiteral("spinDiscount"));
    totals.discount->setRange(0, 99999999);
    totals.discount->setDecimals(2);
    UiStyle::applyMoneySpin(totals.discount);
    // Comes after applyMoneySpin because setting a sheet replaces the one before; in the other
    // order the form's look could be lost.
    formField(totals.discount);
    totals.discount->setFixedWidth(130);
    discRow->addWidget(totals.discount);
    sum->addLayout(discRow);
    auto* totalBox = new QFrame;
    totalBox->setObjectName(QStringLiteral("totalBox"));
    totalBox->setStyleSheet(
        QStringLiteral("QFrame#totalBox { background:#eff6ff; border:1px solid #bfdbfe; border-radius:8px; }"));
    auto* totalRow = new QHBoxLayout(totalBox);
    totalRow->setContentsMargins(10, 8, 10, 8);
    auto* totalCaption = new QLabel(QStringLiteral("Total Amount"));
    totalCaption->setStyleSheet(QStringLiteral("font-size:13px; font-weight:700; color:#1e40af;"));
    totals.total = new QLabel(UiStyle::moneyOrZero(0, -1));
    totals.total->setObjectName(QStringLiteral("lblTotal"));
    totals.total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    totals.total->setStyleSheet(QStringLiteral("font-size:18px; font-weight:800; color:#1e40af;"));
    totalRow->addWidget(totalCaption);
    totalRow->addWidget(totals.total, 1);
    sum->addWidget(totalBox);
    return totals;
}

// Writes the amounts as given, so a discount must already be taken off the total. Either label may
// be null and is then skipped.
void showSummaryTotals(QLabel* subtotal, QLabel* total, double subtotalAmount, double totalAmount)
{
    if (subtotal)
        subtotal->setText(UiStyle::moneyOrZero(subtotalAmount, -1));
    if (total)
        total->setText(UiStyle::moneyOrZero(totalAmount, -1));
}

// Bundles the widgets and callbacks without owning the widgets.
ItemSearch itemSearch(QLineEdit* field, QTableWidget* results, QWidget* card, const QVariantMap* chosen,
                      std::function<void()> search, std::function<void(int row)> pick, std::function<void()> addLine)
{
    ItemSearch box;
    box.field = field;
    box.results = results;
    box.card = card;
    box.search = std::move(search);
    box.pick = std::move(pick);
    // Holds the pointer, not a copy of the map, so each call sees the current choice. The map must
    // therefore outlive the box and must not be null; an empty map means nothing is chosen.
    box.picked = [chosen] { return !chosen->isEmpty(); };
    box.addLine = std::move(addLine);
    return box;
}

// An exactRow of 0 or more names the row that matched exactly; a negative one means there was
// none, and the list is shown if it has rows.
void offerResults(const ItemSearch& box, int exactRow)
{
    if (exactRow >= 0) {
        box.pick(exactRow);
        // A pick may leave nothing chosen, in which case no line is added. The rows are cleared
        // only after this, since pick still has to read them.
        if (box.picked())
            box.addLine();
        box.results->setRowCount(0);
        box.results->hide();
        return;
    }
    if (box.results->rowCount() > 0) {
        placeResultsBelow(box.results, box.field, box.card);
        box.results->show();
    } else {
        box.results->hide();
    }
}

// Decides in order: finish a search still waiting, take a row from the open list, add the product
// already chosen, or else search now.
void returnPressed(const ItemSearch& box, QTimer* pause, int minChars)
{
    // An active timer means the list is older than the typed text. Searching at once keeps Enter
    // from taking a row of the previous query; a text shorter than minChars only stops the timer.
    if (pause && pause->isActive()) {
        pause->stop();
        if (box.field->text().trimmed().size() >= minChars)
            box.search();
    }
    if (box.results->isVisible() && box.results->rowCount() > 0) {
        // Takes the highlighted row, or the first if none is: with three rows and no current one,
        // row 0 is picked.
        box.pick(box.results->currentRow() >= 0 ? box.results->currentRow() : 0);
        if (box.picked())
            box.addLine();
        return;
    }
    if (box.picked()) {
        box.addLine();
        return;
    }
    box.search();
    // A single result needs no choice and is taken directly. Among several, only a current row is
    // taken; without one, the choice stays with the user.
    if (box.results->rowCount() == 1) {
        box.pick(0);
        box.addLine();
    } else if (box.results->currentRow() >= 0) {
        box.pick(box.results->currentRow());
        box.addLine();
    }
}

} // namespace SalesDocKit
