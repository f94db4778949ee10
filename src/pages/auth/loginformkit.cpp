/*
 * Draws the icons of the sign-in form with QPainter and builds the widgets and style texts that
 * its pages share. Each icon function passes a paint routine to drawIcon, which prepares a
 * double-density pixmap and gives the routine the logical size, so shapes are written as fractions
 * of that size. The widget helpers return objects that the caller still has to place in a layout
 * or a stack.
 */
#include "pages/auth/loginformkit.h"

#include "ui/brandlogo.h"
#include "ui/languagemanager.h"
#include "ui/styleimages.h"

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>

namespace {

const QColor kIconColor(QStringLiteral("#9ca3af"));

// The caller picks the join: the user and lock icons use bevelled corners, while the eye uses
// round ones so that the two pointed ends of its outline stay soft.
QPen iconPen(const QColor& color, qreal width, Qt::PenJoinStyle join)
{
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, join);
}

} // namespace

namespace LoginFormKit {

// Replaces the label's whole style sheet, so anything set on it earlier is lost. A null label is
// ignored.
void applyStatusStyle(QLabel* label, const QString& color, const QString& weight)
{
    if (!label)
        return;
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; font-size: 12px; font-weight: %2; "
                                        "background: transparent; border: none; }")
                             .arg(color, weight));
}

// For size 18 the pixmap has 36 x 36 real pixels, but with the ratio of 2 the routine still draws
// in coordinates from 0 to 18. The ratio is set before the painter opens, since the painter takes
// its scale from it, and the painter is ended before the pixmap is copied into the icon.
QIcon drawIcon(int size, const std::function<void(QPainter&, qreal)>& paint)
{
    QPixmap pixmap(int(size * 2.0), int(size * 2.0));
    pixmap.fill(Qt::transparent);
    pixmap.setDevicePixelRatio(2.0);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter, qreal(size));
    painter.end();
    return QIcon(pixmap);
}

QIcon userIcon()
{
    return drawIcon(18, [](QPainter& p, qreal s) {
        p.setPen(iconPen(kIconColor, 1.6, Qt::BevelJoin));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(0.5 * s, 0.34 * s), 0.19 * s, 0.19 * s);
        // The curve only leans towards its control point: its top lies at 0.25 * 0.88 + 0.5 * 0.4
        // + 0.25 * 0.88 = 0.64 of the size, below the head, which ends at 0.34 + 0.19 = 0.53.
        QPainterPath shoulders(QPointF(0.17 * s, 0.88 * s));
        shoulders.quadTo(QPointF(0.5 * s, 0.4 * s), QPointF(0.83 * s, 0.88 * s));
        p.drawPath(shoulders);
    });
}

QIcon lockIcon()
{
    return drawIcon(18, [](QPainter& p, qreal s) {
        p.setPen(iconPen(kIconColor, 1.6, Qt::BevelJoin));
        p.setBrush(Qt::NoBrush);
        QPainterPath shackle(QPointF(0.3 * s, 0.48 * s));
        shackle.lineTo(0.3 * s, 0.34 * s);
        // The arc's box runs from 0.1 to 0.58 in height, so its middle is 0.34, exactly where the
        // left side ends. Starting at 180 degrees and turning by -180 goes clockwise over the top
        // and comes down at 0.7 on the right.
        shackle.arcTo(QRectF(0.3 * s, 0.1 * s, 0.4 * s, 0.48 * s), 180, -180);
        shackle.lineTo(0.7 * s, 0.48 * s);
        p.drawPath(shackle);
        p.drawRoundedRect(QRectF(0.2 * s, 0.46 * s, 0.6 * s, 0.42 * s), 3, 3);
        p.setBrush(kIconColor);
        p.drawEllipse(QPointF(0.5 * s, 0.66 * s), 1.4, 1.4);
    });
}

QIcon eyeIcon(bool slashed, const QColor& color)
{
    return drawIcon(20, [slashed, color](QPainter& p, qreal s) {
        p.setPen(iconPen(color, 1.7, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        // Two curves with control points at the top and bottom edge form the lids. At size 20 the
        // eye reaches from y = 5 to y = 15, as a quadratic curve goes half the way to its control
        // point.
        QPainterPath outline(QPointF(0.06 * s, 0.5 * s));
        outline.quadTo(QPointF(0.5 * s, 0), QPointF(0.94 * s, 0.5 * s));
        outline.quadTo(QPointF(0.5 * s, s), QPointF(0.06 * s, 0.5 * s));
        p.drawPath(outline);
        p.drawEllipse(QPointF(0.5 * s, 0.5 * s), 0.13 * s, 0.13 * s);
        if (slashed)
            p.drawLine(QPointF(0.18 * s, 0.86 * s), QPointF(0.82 * s, 0.14 * s));
    });
}

QIcon googleMark(int size)
{
    return drawIcon(size, [](QPainter& p, qreal s) {
        const QPointF centre(s / 2, s / 2);
        const qreal radius = s / 2;
        const QRectF circle(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
        p.setPen(Qt::NoPen);
        // Angles count anticlockwise from three o'clock, so the four wedges cover the top, left,
        // bottom and right quarters and together the full 360 degrees.
        const auto wedge = [&](qreal start, qreal span, const char* colour) {
            QPainterPath path(centre);
            path.arcTo(circle, start, span);
            path.closeSubpath();
            p.setBrush(QColor(QLatin1String(colour)));
            p.drawPath(path);
        };
        wedge(45, 90, "#4285F4");
        wedge(135, 90, "#34A853");
        wedge(225, 90, "#FBBC05");
        wedge(315, 90, "#EA4335");
        // The white disc leaves a ring: at size 20 the radius is 10, the disc takes 7.2 and 2.8
        // stay coloured.
        p.setBrush(QColor(QStringLiteral("#ffffff")));
        p.drawEllipse(centre, 0.72 * radius, 0.72 * radius);
        QFont font(QStringLiteral("Arial"));
        font.setBold(true);
        font.setPixelSize(qRound(s * 0.62));
        p.setFont(font);
        // The shapes were drawn without an outline, but text is drawn with the pen, so one has to
        // be set here.
        p.setPen(QColor(QStringLiteral("#4285F4")));
        p.drawText(QRectF(0, 0, s, s), Qt::AlignCenter, QStringLiteral("G"));
    });
}

QString chevronImagePath()
{
    return StyleImages::chevronDownPath();
}

// The field's echo mode is the only record of whether the password is visible; each click reads it
// and switches it, so icon and tool tip follow from it. The button is a child of the field and is
// deleted with it.
QPushButton* attachPasswordToggle(QLineEdit* edit)
{
    edit->setEchoMode(QLineEdit::Password);
    // Keeps long text clear of the button that lies over the right end of the field.
    edit->setTextMargins(0, 0, 34, 0);
    auto* button = new QPushButton(edit);
    button->setObjectName(QStringLiteral("pwToggle"));
    button->setCursor(Qt::PointingHandCursor);
    // Tab goes from the password straight to the next control, without stopping at the eye.
    button->setFocusPolicy(Qt::NoFocus);
    button->setFlat(true);
    button->setFixedSize(30, 30);
    button->setIconSize(QSize(20, 20));
    button->setToolTip(QStringLiteral("Show password"));
    button->setIcon(eyeIcon(false, QColor(QStringLiteral("#6b7280"))));
    button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; border-radius: 15px; }"
                                         "QPushButton:hover { background: #eef2ff; }"
                                         "QPushButton:pressed { background: #e0e7ff; }"));
    auto* layout = new QHBoxLayout(edit);
    layout->setContentsMargins(0, 0, 8, 0);
    layout->addStretch();
    layout->addWidget(button, 0, Qt::AlignVCenter);
    QObject::connect(button, &QPushButton::clicked, edit, [edit, button] {
        const bool reveal = edit->echoMode() == QLineEdit::Password;
        edit->setEchoMode(reveal ? QLineEdit::Normal : QLineEdit::Password);
        button->setIcon(eyeIcon(reveal, QColor(QLatin1String(reveal ? "#4f46e5" : "#6b7280"))));
        button->setToolTip(LanguageManager::currentText(reveal ? QStringLiteral("Hide password")
                                                               : QStringLiteral("Show password")));
        edit->setFocus();
    });
    return button;
}

// The scroll area takes ownership of the page. Because it is resizable, the page fills the view
// when there is room, which lets the stretches around a card centre it, and scrolls down when
// there is not.
QScrollArea* makeScrollPage(QWidget* page)
{
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(page);
    return scroll;
}

QString sharedFieldCss()
{
    return QStringLiteral("QLineEdit {  padding: 11px 14px;  border: 1.5px solid #e5e7eb;  border-radius: 12px;  "
                          "font-size: 13px;  background: #f9fafb;  color: #111827;  "
                          "selection-background-color: #c7d2fe;}QLineEdit:hover { border-color: #d1d5db; }"
                          "QLineEdit:focus {  border: 1.5px solid #6366f1;  background: #ffffff;}");
}

QFrame* makeCard(QWidget* parent, const QString& objectName, int width, const QColor& shadowColour)
{
    auto* card = new QFrame(parent);
    card->setObjectName(objectName);
    card->setFixedWidth(width);
    // A widget carries one graphics effect and owns it; setting another on the card later would
    // delete this shadow.
    auto* shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(50);
    shadow->setOffset(0, 18);
    shadow->setColor(shadowColour);
    card->setGraphicsEffect(shadow);
    return card;
}

// The returned layout has no parent until the caller adds it to another one. The card must not be
// null, as its pixel ratio is read to get a sharp logo.
QLayout* makeLogoRow(QWidget* card)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    auto* logo = new QLabel(card);
    logo->setFixedSize(280, 96);
    logo->setAlignment(Qt::AlignCenter);
    logo->setObjectName(QStringLiteral("logo"));
    logo->setPixmap(BrandLogo::pixmap(QSize(272, 90), card->devicePixelRatioF()));
    logo->setStyleSheet(QStringLiteral("QLabel { background: transparent; border: none; }"));
    row->addStretch();
    row->addWidget(logo);
    row->addStretch();
    return row;
}

} // namespace LoginFormKit
