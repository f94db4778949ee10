/*
 * Paints a row's markup and menu button inside an item view and turns mouse events over the button
 * into a popup menu, with no widget per row. buttonRect is the shared geometry: painting, clicks,
 * hover, the tooltip and the menu's position all take the button's place from it, so a change
 * there moves them together. A left release on the button goes from editorEvent to popup, which
 * has menuFor build a menu through the stored callback. The markup comes from the model's two
 * roles at paint time, so nothing of a row is kept here.
 */
#include "pages/inventory/masterdatarows.h"

#include "ui/languagemanager.h"

#include <QAbstractItemView>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCursor>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QStyle>
#include <QTextDocument>
#include <QToolTip>

namespace {

const char kButtonGlyph[] = "\u22EE";
constexpr int kButtonHeight = 28;
// The side list row's margins and the room between its text and its button, as the row's
// layout had them.
constexpr int kRowLeft = 8;
constexpr int kRowRight = 4;
// Taken off the text's rectangle only; the button has its own limit in buttonRect, 1 px above and
// below.
constexpr int kRowTopBottom = 4;
constexpr int kRowSpacing = 6;
constexpr int kCellLeft = 4;

const QString kRowMenuStyle = QStringLiteral(
    "QMenu { background:#ffffff; border:1px solid #E5E7EB; border-radius:8px; padding:4px; }"
    "QMenu::item { padding:8px 18px; border-radius:6px; font-size:13px; }"
    "QMenu::item:selected { background:#EFF6FF; color:#1D4ED8; }");

} // namespace

// The view is the delegate's QObject parent as well as m_view, so the raw pointer stays good for
// the delegate's life: the delegate goes when its view does.
MasterDataRows::MasterDataRows(QAbstractItemView* view, Layout layout, Fill fill, int buttonWidth)
    : QStyledItemDelegate(view)
    , m_view(view)
    , m_layout(layout)
    , m_fill(std::move(fill))
    , m_buttonWidth(buttonWidth)
{
}

MasterDataRows* MasterDataRows::installOnList(QAbstractItemView* list, Fill fill, int buttonWidth)
{
    auto* delegate = new MasterDataRows(list, Layout::SideList, std::move(fill), buttonWidth);
    // Setting a delegate gives the view no ownership of it; it is the parent passed to the
    // constructor that has it deleted.
    list->setItemDelegate(delegate);
    // Without tracking, mouse moves arrive only while a button is held down, and editorEvent could
    // not follow a plain hover.
    list->setMouseTracking(true);
    return delegate;
}

MasterDataRows* MasterDataRows::installOnColumn(QAbstractItemView* table, int column, Fill fill, int buttonWidth)
{
    auto* delegate = new MasterDataRows(table, Layout::Cell, std::move(fill), buttonWidth);
    // Only this column changes hands; the table's other columns go on with the delegates they
    // have.
    table->setItemDelegateForColumn(column, delegate);
    table->setMouseTracking(true);
    return delegate;
}

MasterDataRows* MasterDataRows::of(const QAbstractItemView* view, int column)
{
    if (!view)
        return nullptr;
    // The cast gives nullptr both for a missing delegate and for one of another class, so callers
    // may ask about a view that was never set up here. The default column, -1, means the view's
    // general delegate.
    return qobject_cast<MasterDataRows*>(column >= 0 ? view->itemDelegateForColumn(column) : view->itemDelegate());
}

QString MasterDataRows::shownMarkup(const QString& markup)
{
    if (!LanguageManager::bengaliInForce())
        return markup;
    // Matches text that stands between a '>' and the next '<', so tag names and attributes are
    // never looked up.
    static const QRegularExpression words(QStringLiteral(">([^<>]+)<"));
    // The added brackets let words before the first tag and after the last one match too: "Rice
    // <b>5</b>" becomes ">Rice <b>5</b><", which yields "Rice " and "5". Plain text without tags
    // is caught the same way. The two extra characters are cut off again at the return.
    const QString wrapped = QLatin1Char('>') + markup + QLatin1Char('<');
    QString out;
    qsizetype last = 0;
    for (auto it = words.globalMatch(wrapped); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString text = m.captured(1);
        const QString trimmed = text.trimmed();
        QString shown = text;
        if (!trimmed.isEmpty()) {
            const QString bn = LanguageManager::currentText(trimmed);
            // The lookup uses the trimmed words, but only they are replaced, so the spaces that
            // part them from a neighbouring tag stay. A phrase that comes back unchanged is left
            // alone.
            if (bn != trimmed)
                shown.replace(text.indexOf(trimmed), trimmed.size(), bn);
        }
        // Copies what lies between the previous run and this one, tags included, then the run as
        // shown; `last` always points just past the last run copied.
        out += wrapped.mid(last, m.capturedStart(1) - last) + shown;
        last = m.capturedEnd(1);
    }
    out += wrapped.mid(last);
    return out.mid(1, out.size() - 2);
}

QRect MasterDataRows::buttonRect(const QRect& cell) const
{
    // At most 28 px, less in a low row: a 40 px cell gives a 28 px button 6 px down, a 24 px cell
    // a 22 px one 1 px down.
    const int height = std::min(kButtonHeight, cell.height() - 2);
    const int y = cell.y() + (cell.height() - height) / 2;
    if (m_layout == Layout::Cell)
        return QRect(cell.x() + kCellLeft, y, std::min(m_buttonWidth, cell.width() - kCellLeft), height);
    // QRect::right() is the last pixel inside, hence the + 1. For a 200 px row at x 0 and a 28 px
    // button, left is 199 - 4 - 28 + 1 = 168, which leaves 4 px free at the right.
    return QRect(cell.right() - kRowRight - m_buttonWidth + 1, y, m_buttonWidth, height);
}

void MasterDataRows::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The row's background, hover and selection as the view's style sheet draws them.
    QStyleOptionViewItem base(option);
    initStyleOption(&base, index);
    // initStyleOption has filled in the item's own text and icon; left there, the style would draw
    // them under the markup.
    base.text.clear();
    base.icon = QIcon();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &base, painter, widget);

    const QRect button = buttonRect(option.rect);
    painter->save();
    if (m_layout == Layout::SideList) {
        // The translated markup wins; a row whose model holds only the page's own markup is still
        // drawn, with that.
        QString markup = index.data(MarkupShownRole).toString();
        if (markup.isEmpty())
            markup = index.data(MarkupRole).toString();
        const QRect text(option.rect.x() + kRowLeft, option.rect.y() + kRowTopBottom,
                         button.left() - kRowSpacing - option.rect.x() - kRowLeft,
                         option.rect.height() - 2 * kRowTopBottom);
        if (!markup.isEmpty() && text.width() > 0) {
            QTextDocument doc;
            doc.setDocumentMargin(0);
            doc.setDefaultFont(option.font);
            // No text width is set, so a long line does not wrap; the clip below cuts it before it
            // reaches the button.
            doc.setHtml(markup);
            // Centred on the row's height, as the row's label was.
            const int top = text.y() + std::max(0, (text.height() - int(doc.size().height())) / 2);
            // A save of its own, so that the clip and the shifted origin are gone before the
            // button is drawn in viewport coordinates.
            painter->save();
            painter->setClipRect(text);
            painter->translate(text.x(), top);
            QAbstractTextDocumentLayout::PaintContext context;
            context.palette = option.palette;
            // The document layout draws uncoloured text with the Text role; giving it WindowText
            // makes it look as a label would.
            context.palette.setColor(QPalette::Text, option.palette.color(QPalette::WindowText));
            doc.documentLayout()->draw(painter, context);
            painter->restore();
        }
    }
    // The "⋮" button: a glyph on nothing, on grey while the pointer is over it.
    const bool hover = (option.state & QStyle::State_MouseOver)
        && button.contains(m_view->viewport()->mapFromGlobal(QCursor::pos()));
    painter->setRenderHint(QPainter::Antialiasing);
    if (hover) {
        QPainterPath path;
        path.addRoundedRect(QRectF(button), 6, 6);
        painter->fillPath(path, QColor(QStringLiteral("#E5E7EB")));
    }
    QFont font = option.font;
    font.setBold(true);
    font.setPixelSize(18);
    painter->setFont(font);
    painter->setPen(QColor(hover ? QStringLiteral("#111827") : QStringLiteral("#6B7280")));
    painter->drawText(button, Qt::AlignCenter, QString::fromUtf8(kButtonGlyph));
    painter->restore();
}

QMenu* MasterDataRows::menuFor(int row) const
{
    // The row may have gone since the caller learned its number, so it is checked against the
    // model as it is now; the callback never gets a row out of range.
    if (!m_fill || !m_view->model() || row < 0 || row >= m_view->model()->rowCount())
        return nullptr;
    auto* menu = new QMenu(m_view);
    menu->setStyleSheet(kRowMenuStyle);
    m_fill(menu, row);
    return menu;
}

void MasterDataRows::popup(int row, const QRect& cell) const
{
    QMenu* menu = menuFor(row);
    if (!menu)
        return;
    // popup() returns at once, so the menu has to delete itself on closing; otherwise each click
    // would leave one more under the view.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QRect button = buttonRect(cell);
    // QRect::bottom() is the button's last pixel row, so + 1 puts the menu right beneath it.
    menu->popup(m_view->viewport()->mapToGlobal(QPoint(button.left(), button.bottom() + 1)));
}

bool MasterDataRows::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                 const QModelIndex& index)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && buttonRect(option.rect).contains(mouse->position().toPoint())) {
            popup(index.row(), option.rect);
            // The release is used up here and does not reach the base class.
            return true;
        }
    } else if (event->type() == QEvent::MouseMove) {
        // The hover look and the pointing hand follow the pointer over the button.
        m_view->viewport()->update(option.rect);
        // The row has just been marked for repaint because paint reads the pointer's position
        // itself; a move within one row would not otherwise redraw the button's hover.
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        if (buttonRect(option.rect).contains(at))
            m_view->viewport()->setCursor(Qt::PointingHandCursor);
        else
            m_view->viewport()->unsetCursor();
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool MasterDataRows::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                               const QModelIndex& index)
{
    if (event->type() == QEvent::ToolTip && buttonRect(option.rect).contains(event->pos())) {
        // The rectangle ties the tip to the button: it hides once the pointer leaves that area.
        QToolTip::showText(event->globalPos(), LanguageManager::currentText(QStringLiteral("Actions")), view->viewport(),
                           buttonRect(option.rect));
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}
