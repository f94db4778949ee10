/*
 * Builds a frameless, always-on-top card in its constructor and lets the caller change one line of
 * it while start-up goes on. The window itself is transparent; a rounded frame inside it carries
 * the gradient, the shadow and all the content. Child widgets belong to the Qt parent tree, and
 * only the status label is kept as a member. Nothing here runs an event loop, so the caller must
 * process events for the card and its changes to be painted.
 */
#include "app/splashcard.h"

#include "ui/brandlogo.h"
#include "ui/languagemanager.h"

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

namespace {

QLabel* styledLabel(const QString& text, const QString& style, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(style);
    return label;
}

} // namespace

// The label's 4 px padding and 1 px border take 10 px off the box's width, and 176 - 10 is just
// the logo's 166.
const QSize SplashCard::kLogoBox{176, 62};
const QSize SplashCard::kLogoSize{166, 56};

SplashCard::SplashCard()
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    // Without this the window's square background would show behind the card's rounded corners and
    // in the margin kept for the shadow.
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(500, 310);
    auto* root = new QVBoxLayout(this);
    // The margins leave the card 500 - 36 = 464 px of width.
    root->setContentsMargins(18, 18, 18, 18);

    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("splashCard"));
    // The selector names this one frame because QLabel is a QFrame too: a bare QFrame rule would
    // give every label in the card the gradient and border.
    card->setStyleSheet(QStringLiteral(
        "QFrame#splashCard { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #0f172a, stop:0.45 #1e3a8a,"
        " stop:1 #312e81); border-radius: 20px; border: 1px solid rgba(148,163,184,60); }"));
    auto* shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(36);
    shadow->setOffset(0, 12);
    shadow->setColor(QColor(15, 23, 42, 180));
    // The card takes ownership of the effect.
    card->setGraphicsEffect(shadow);
    root->addWidget(card);

    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(28, 26, 28, 24);
    layout->setSpacing(10);

    auto* brand = new QHBoxLayout;
    brand->setSpacing(14);
    auto* logo = new QLabel(card);
    logo->setObjectName(QStringLiteral("splashLogo"));
    // Sized so that the logo, the gap and the titles fit the card's width side by side.
    logo->setFixedSize(kLogoBox);
    logo->setAlignment(Qt::AlignCenter);
    logo->setPixmap(BrandLogo::pixmap(kLogoSize, devicePixelRatioF()));
    logo->setStyleSheet(QStringLiteral("background: rgba(255,255,255,0.95); border-radius: 16px;"
                                       " border: 1px solid rgba(255,255,255,0.35); padding: 4px;"));
    brand->addWidget(logo);
    // Of the 464 px card, 408 lie between its side margins; the logo's 176 and the gap of 14 leave
    // the titles at most 218.
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    QLabel* title = styledLabel(QStringLiteral("ORVANE"),
                                QStringLiteral("color: white; font-size: 20px; font-weight: 800; letter-spacing: 0.3px;"),
                                card);
    title->setObjectName(QStringLiteral("splashTitle"));
    titles->addWidget(title);
    QLabel* tagline = styledLabel(QStringLiteral("One Platform Every Business"),
                                  QStringLiteral("color: #93c5fd; font-size: 12px; font-weight: 500;"), card);
    tagline->setObjectName(QStringLiteral("splashTagline"));
    titles->addWidget(tagline);
    titles->addStretch();
    brand->addLayout(titles, 1);
    layout->addLayout(brand);

    layout->addSpacing(6);
    auto* divider = new QFrame(card);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: rgba(148,163,184,70); border: none;"));
    layout->addWidget(divider);
    layout->addSpacing(4);
    // Shown before the main window exists: the card's words are in the machine's language
    // from the start (the brand's name, tag line and maker as they are written).
    m_status = styledLabel(LanguageManager::currentText(QStringLiteral("Preparing your workspace…")),
                           QStringLiteral("color: #e2e8f0; font-size: 13px; font-weight: 600;"), card);
    m_status->setObjectName(QStringLiteral("splashStatus"));
    m_status->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(m_status);
    QLabel* detail =
        styledLabel(LanguageManager::currentText(QStringLiteral("Loading modules, database & UI components")),
                    QStringLiteral("color: #94a3b8; font-size: 11px;"), card);
    detail->setObjectName(QStringLiteral("splashDetail"));
    layout->addWidget(detail);
    layout->addSpacing(8);
    auto* busy = new QProgressBar(card);
    // An empty range makes the bar a busy indicator, as start-up reports no measurable progress.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedHeight(6);
    busy->setStyleSheet(QStringLiteral(
        "QProgressBar { background: rgba(15,23,42,160); border: none; border-radius: 3px; }"
        "QProgressBar::chunk { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #38bdf8, stop:0.5 #818cf8,"
        " stop:1 #c084fc); border-radius: 3px; }"));
    layout->addWidget(busy);
    layout->addSpacing(4);
    auto* footer = new QHBoxLayout;
    const QString footerStyle = QStringLiteral("color: #64748b; font-size: 10px;");
    footer->addWidget(styledLabel(QStringLiteral("v1.1.3"), footerStyle, card));
    footer->addStretch();
    QLabel* maker = styledLabel(QStringLiteral("ORVANE — A Product of Kestrova"), footerStyle, card);
    maker->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    footer->addWidget(maker);
    layout->addLayout(footer);
}

SplashCard::~SplashCard() = default;

// Each call translates afresh, so callers pass the English words, not a text that is already
// translated.
void SplashCard::setStatus(const QString& text)
{
    m_status->setText(LanguageManager::currentText(text));
}

// Places the card before showing it, so it does not appear elsewhere and jump; the fixed size
// makes size() right even while hidden. With no primary screen it is shown without being moved.
void SplashCard::showCentered()
{
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), size());
        // The available area leaves out task bars and docks. For one of 1920 x 1040 at the origin
        // the centre is (959, 519), which puts the card's top left at (710, 365).
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    show();
}
