#include "app/fontwarmup.h"

#include "ui/languagemanager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QRawFont>

namespace {

constexpr char kEmojiFontFile[] = ":/fonts/NotoColorEmoji-App.ttf";

// The symbols of the program's texts that are neither ASCII, Bengali nor emoji of the emoji
// font: currencies, arrows, marks, shapes, the Arabic of the currency names.
constexpr char kTextSymbols[] = "£¥µ·É×èé؋إابجدرسعقكلم।฿–—“”•…‹›₦₨₩€₱₵₹₺₽ℹ←↑→↓↩↻⇄⇅−≤⋮⋯⌂⌨⌫⏎⏰⏱⏳⏸①②③④│└▭▯▲▴"
                                "▶▸▼▾◀◈●☁★☐☑⚖⚙⚠⛔⛶✅✈✎✏✓✔✕✖✗❌➕⟳⧉⬆⬇﷼＋";

// Text goes to the canvas in pieces this long: a piece of emoji decodes each one, so it is
// kept short enough for a step of its own.
constexpr int kTextPiece = 24;
constexpr int kEmojiPiece = 16;
// The sizes (the first of the faces) whose glyphs are drawn, not only laid out.
constexpr int kDrawnFaces = 4;

QString ascii()
{
    QString text;
    for (char c = ' '; c < 127; ++c)
        text += QLatin1Char(c);
    return text;
}

QString emojiOfBundledFont()
{
    const QRawFont font(QString::fromLatin1(kEmojiFontFile), 16);
    if (!font.isValid())
        return {};
    QString text;
    const auto scan = [&](char32_t from, char32_t to) {
        for (char32_t c = from; c <= to; ++c) {
            if (font.supportsCharacter(c))
                text += QString::fromUcs4(&c, 1);
        }
    };
    scan(0x2100, 0x2BFF);
    scan(0x1F000, 0x1FAFF);
    return text;
}

} // namespace

FontWarmup::FontWarmup(QObject* parent)
    : QObject(parent)
{
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, &FontWarmup::step);
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &FontWarmup::stop);
}

QList<FontWarmup::Face> FontWarmup::programFaces()
{
    // The application font itself, then the pixel sizes and weights of the style sheets'
    // "font-size" and "font-weight", in the order of how many widgets use them, then the
    // ones that cards, badges and delegates paint with.
    return {
        {0, QFont::Normal},    {13, QFont::DemiBold}, {12, QFont::Normal},    {12, QFont::DemiBold},
        {11, QFont::DemiBold}, {13, QFont::Bold},     {11, QFont::Normal},    {0, QFont::DemiBold},
        {14, QFont::Bold},     {20, QFont::Bold},     {13, QFont::Medium},    {0, QFont::Bold, true},
        {16, QFont::Bold},     {10, QFont::Bold},     {11, QFont::Bold},      {22, QFont::Bold},
        {18, QFont::Normal},   {22, QFont::ExtraBold}, {12, QFont::Bold},     {18, QFont::Bold},
        {26, QFont::ExtraBold}, {19, QFont::Bold},    {14, QFont::Normal},    {15, QFont::Normal, true},
        {15, QFont::Bold},     {22, QFont::Normal},   {15, QFont::ExtraBold}, {32, QFont::Black},
        {20, QFont::ExtraBold}, {17, QFont::Bold},    {14, QFont::ExtraBold}, {14, QFont::DemiBold},
        {10, QFont::Normal},   {12, QFont::Medium},   {23, QFont::ExtraBold}, {24, QFont::ExtraBold},
        {28, QFont::ExtraBold}, {30, QFont::Normal},  {21, QFont::Bold},      {21, QFont::Normal},
        {18, QFont::ExtraBold}, {17, QFont::ExtraBold}, {16, QFont::ExtraBold}, {13, QFont::ExtraBold},
        {10, QFont::ExtraBold},
        {28, QFont::Bold},     {10, QFont::DemiBold}, {15, QFont::DemiBold},  {16, QFont::DemiBold},
        {18, QFont::DemiBold}, {16, QFont::Normal},   {20, QFont::Normal},    {24, QFont::Bold},
        {13, QFont::Normal, true},
    };
}

QString FontWarmup::programText()
{
    return ascii() + QString::fromUtf8(kTextSymbols);
}

QString FontWarmup::programEmoji()
{
    return emojiOfBundledFont();
}

void FontWarmup::setFaces(const QList<Face>& faces)
{
    m_faces = faces;
    m_facesGiven = true;
}

void FontWarmup::setSymbols(const QString& text, const QString& emoji)
{
    m_text = text;
    m_emoji = emoji;
    m_symbolsGiven = true;
}

void FontWarmup::setBengaliRuns(bool bengali)
{
    m_bengaliRuns = bengali;
    m_bengaliGiven = true;
}

void FontWarmup::setStepBudgetMs(int ms)
{
    m_budgetMs = qMax(0, ms);
}

void FontWarmup::start()
{
    if (m_timer.isActive() || isDone())
        return;
    m_timer.start();
}

void FontWarmup::stop()
{
    m_timer.stop();
}

bool FontWarmup::isRunning() const
{
    return m_timer.isActive();
}

void FontWarmup::plan()
{
    m_planned = true;
    if (!m_facesGiven)
        m_faces = programFaces();
    if (!m_symbolsGiven) {
        m_text = programText();
        m_emoji = programEmoji();
    }
    const QFont base = QGuiApplication::font();
    for (const Face& face : std::as_const(m_faces)) {
        QFont font = base;
        if (face.pixelSize > 0)
            font.setPixelSize(face.pixelSize);
        font.setWeight(QFont::Weight(face.weight));
        m_fonts << font;
    }
    const QList<QFont>& fonts = m_fonts;
    // Every size's fallback fonts first: a layout finds them, and one emoji is enough to
    // find the emoji font. Then the glyphs of the sizes most widgets use are drawn once,
    // the emoji decoded; then the text of every other size (a page's first paint would
    // draw each glyph of a caption's size otherwise), and the emoji of the sizes signs are
    // drawn in.
    const auto cut = [](const QString& s, int length) {
        QStringList pieces;
        for (qsizetype at = 0; at < s.size();) {
            qsizetype n = qMin<qsizetype>(length, s.size() - at);
            if (at + n < s.size() && s.at(at + n).isLowSurrogate())
                ++n;
            pieces << s.mid(at, n);
            at += n;
        }
        return pieces;
    };
    const QStringList textPieces = cut(m_text, kTextPiece);
    const QStringList emojiPieces = cut(m_emoji, kEmojiPiece);
    const QString firstEmoji = m_emoji.left(m_emoji.isEmpty() || !m_emoji.at(0).isHighSurrogate() ? 1 : 2);
    for (const QFont& font : std::as_const(fonts)) {
        for (const QString& piece : textPieces)
            m_pieces.push_back({font, piece, false});
        if (!firstEmoji.isEmpty())
            m_pieces.push_back({font, firstEmoji, false});
    }
    for (const QFont& font : fonts.mid(0, kDrawnFaces)) {
        for (const QString& piece : textPieces + emojiPieces)
            m_pieces.push_back({font, piece, true});
    }
    for (qsizetype i = kDrawnFaces; i < fonts.size(); ++i) {
        for (const QString& piece : textPieces)
            m_pieces.push_back({fonts.at(i), piece, true});
        if (m_faces.at(i).emoji) {
            for (const QString& piece : emojiPieces)
                m_pieces.push_back({fonts.at(i), piece, true});
        }
    }
    // In Bangla a caption's signs, digits and emoji stand in runs of Bengali letters, which
    // Qt lays out with the fallback fonts it keeps for Bengali, not the Latin text's: found
    // again for each size, on the first page that shows it. They are warmed in such runs
    // too, after a Bengali letter, with the letters and vowel signs themselves.
    if (!m_bengaliGiven)
        m_bengaliRuns = LanguageManager::bengaliInForce();
    if (m_bengaliRuns) {
        QString signs;
        for (const QChar c : std::as_const(m_text)) {
            if (!c.isLetter())
                signs += c;
        }
        static const QString kLead = QStringLiteral("অ");
        QStringList bengaliPieces;
        for (const QString& piece : cut(signs, kTextPiece - 1))
            bengaliPieces << kLead + piece;
        bengaliPieces << QStringLiteral("অআইঈউঊঋএঐওঔ কখগঘঙচছজঝঞটঠডঢণতথদধনপফবভমযরলশষসহ ড়ঢ়য়ৎংঃঁ")
                      << QStringLiteral("কা কি কী কু কূ কৃ কে কৈ কো কৌ ক্ষ ন্ত ল্প ৳ ০১২৩৪৫৬৭৮৯ । ");
        for (const QFont& font : std::as_const(fonts)) {
            for (const QString& piece : std::as_const(bengaliPieces))
                m_pieces.push_back({font, piece, false});
            if (!firstEmoji.isEmpty())
                m_pieces.push_back({font, kLead + firstEmoji, false});
        }
        for (const QFont& font : std::as_const(fonts)) {
            for (const QString& piece : std::as_const(bengaliPieces))
                m_pieces.push_back({font, piece, true});
        }
    }
    m_count = int(m_pieces.size());
}

void FontWarmup::run(const Piece& piece)
{
    if (!piece.draw) {
        QFontMetrics(piece.font).horizontalAdvance(piece.text);
        return;
    }
    if (m_canvas.isNull()) {
        m_canvas = QImage(1600, 64, QImage::Format_ARGB32_Premultiplied);
        m_canvas.fill(Qt::transparent);
    }
    QPainter painter(&m_canvas);
    painter.setFont(piece.font);
    painter.drawText(0, 48, piece.text);
}

void FontWarmup::step()
{
    QElapsedTimer clock;
    clock.start();
    if (!m_planned) {
        m_since.start();
        plan();
    }
    do {
        if (m_done >= m_pieces.size())
            break;
        run(m_pieces.at(m_done));
        ++m_done;
    } while (clock.elapsed() < m_budgetMs);
    ++m_steps;
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    m_spentMs += ms;
    m_longestStepMs = qMax(m_longestStepMs, ms);
    emit stepTaken(m_done, m_count);
    if (m_done >= m_count) {
        m_timer.stop();
        m_pieces.clear();
        m_canvas = QImage();
        qInfo().nospace() << "Fonts made ready: " << m_count << " pieces in " << m_steps << " steps, "
                          << qRound(m_spentMs) << " ms in all over " << m_since.elapsed() << " ms, the longest step "
                          << qRound(m_longestStepMs) << " ms";
        emit finished();
    }
}
