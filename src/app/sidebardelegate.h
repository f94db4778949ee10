#pragma once

#include <QPixmap>
#include <QStyledItemDelegate>

class QListWidget;

// Paints the sidebar: entries of a group indented by 22 px, and on a group header a
// chevron (down when open) and a small blue dot when a closed group holds the current page.
// A long name is drawn smaller to fit rather than cut.
// Nothing is indented or drawn while the list's "sidebarCollapsed" property is set.
class SidebarDelegate : public QStyledItemDelegate
{
public:
    explicit SidebarDelegate(QListWidget* view);
    ~SidebarDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The font an entry is drawn in: its own, made smaller (down to 12 pixels) when its name
    // would not fit the sidebar's width otherwise ("Restaurant Dashboard" in a narrow
    // sidebar), so names are read whole rather than cut.
    static QFont fittingFont(const QFont& font, const QString& text, int room);

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    QListWidget* m_view = nullptr;
};

// The logo cut to the box of its visible pixels: a pixel counts unless its alpha is at most
// 15 or its red, green and blue are all at least 246. A logo without such a pixel is
// returned as it is.
QPixmap trimLogoMargins(const QPixmap& src);
