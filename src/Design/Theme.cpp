#include "Design/Theme.h"

#include <QStringList>

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QHash>
#include <QLinearGradient>
#include <QRawFont>
#include <QScreen>
#include <QTextLayout>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace quillmar {

namespace {
// The colour emoji face Debian installs (fonts-noto-color-emoji).
const QString kEmojiFamily = QStringLiteral("Noto Color Emoji");

std::optional<bool>& overrideSlot() {
    static std::optional<bool> slot = []() -> std::optional<bool> {
        const QByteArray env = qgetenv("QUILLMAR_APPEARANCE").toLower();
        if (env == "dark") return true;
        if (env == "light") return false;
        return std::nullopt;
    }();
    return slot;
}

std::optional<bool> s_desktopDark;
std::optional<bool> s_platformDark;

void announceAppearance() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        for (QWidget* w : QApplication::allWidgets()) w->update();
    }
    Q_EMIT Theme::notifier().appearanceChanged();
}

QColor rgbF(double r, double g, double b, double a = 1.0) { return QColor::fromRgbF(r, g, b, a); }

}  // namespace

ThemeNotifier& Theme::notifier() {
    static ThemeNotifier* instance = [] {
        auto* n = new ThemeNotifier(qApp);
        // A system palette change is an appearance change too.
        struct Filter : QObject {
            ThemeNotifier* target;
            explicit Filter(ThemeNotifier* t) : QObject(t), target(t) {}
            bool eventFilter(QObject* watched, QEvent* event) override {
                if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
                    Q_EMIT target->appearanceChanged();
                return false;
            }
        };
        if (qApp) qApp->installEventFilter(new Filter(n));
        return n;
    }();
    return *instance;
}

bool Theme::isDark(const QPalette& palette) { return palette.color(QPalette::Window).lightnessF() < 0.5; }

bool Theme::isDark() {
    if (overrideSlot()) return *overrideSlot();
    if (s_desktopDark) return *s_desktopDark;
    if (s_platformDark) return *s_platformDark;
    if (!qApp) return false;
    return isDark(QGuiApplication::palette());
}

void Theme::setDarkOverride(std::optional<bool> dark) {
    if (overrideSlot() == dark) return;
    overrideSlot() = dark;
    announceAppearance();
}

std::optional<bool> Theme::darkOverride() { return overrideSlot(); }

void Theme::setDesktopDark(std::optional<bool> dark) {
    if (s_desktopDark == dark) return;
    const bool before = isDark();
    s_desktopDark = dark;
    if (isDark() != before) announceAppearance();
}

std::optional<bool> Theme::desktopDark() { return s_desktopDark; }

void Theme::setPlatformPalette(const QPalette& palette) { s_platformDark = isDark(palette); }

QColor Theme::accent(bool dark) { return dark ? rgbF(0.961, 0.961, 0.969) : rgbF(0.114, 0.114, 0.122); }
QColor Theme::link(bool dark) { return dark ? QColor(102, 170, 255) : QColor(0, 102, 204); }
QColor Theme::onAccent(bool dark) { return dark ? rgbF(0.114, 0.114, 0.122) : QColor(Qt::white); }

QColor Theme::primary(bool dark, double opacity) {
    return dark ? rgbF(1, 1, 1, std::clamp(opacity, 0.0, 1.0)) : rgbF(0, 0, 0, std::clamp(opacity, 0.0, 1.0));
}

QColor Theme::style(TextStyle s, const QColor& custom) {
    const bool dark = isDark();
    switch (s) {
        case TextStyle::primary: return primary(dark, 0.85);
        case TextStyle::secondary: return primary(dark, dark ? 0.55 : 0.50);
        case TextStyle::tertiary: return primary(dark, dark ? 0.25 : 0.26);
        case TextStyle::accent: return accent(dark);
        case TextStyle::onAccent: return onAccent(dark);
        case TextStyle::custom: return custom.isValid() ? custom : primary(dark, 0.85);
    }
    return primary(dark, 0.85);
}

QColor Theme::separator() { return primary(isDark() ? 0.10 : 0.10); }

QColor Theme::switchTrack(bool dark) { return primary(dark, dark ? 0.18 : 0.24); }

QColor Theme::red() { return isDark() ? QColor(255, 69, 58) : QColor(255, 59, 48); }
QColor Theme::orange() { return isDark() ? QColor(255, 159, 10) : QColor(255, 149, 0); }

QColor Theme::green() { return isDark() ? QColor(48, 209, 88) : QColor(40, 167, 69); }

QColor Theme::thresholdColor(double value, double warnAt, double dangerAt) {
    if (value >= dangerAt) return red();
    if (value >= warnAt) return orange();
    return accent();
}

QBrush Theme::gradient(const QColor& color, const QRectF& rect) {
    QLinearGradient g(rect.topLeft(), rect.bottomLeft());
    const double lift = 0.14;
    QColor top = QColor::fromRgbF(color.redF() + (1 - color.redF()) * lift,
                                  color.greenF() + (1 - color.greenF()) * lift,
                                  color.blueF() + (1 - color.blueF()) * lift, color.alphaF());
    g.setColorAt(0, top);
    g.setColorAt(1, color);
    return QBrush(g);
}

namespace {
double logicalDpi() {
    double dpi = 96.0;
    if (qApp && QGuiApplication::primaryScreen())
        dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
    return dpi > 0 ? dpi : 96.0;
}
}  // namespace

double Theme::sizeOf(const QFont& font) {
    if (font.pixelSize() > 0) return font.pixelSize();
    return font.pointSizeF() * logicalDpi() / 72.0;
}

QString Theme::textFamily() {
    static const QString family = [] {
        const QString preferred = QStringLiteral("Inter");
        return qApp && QFontDatabase::hasFamily(preferred) ? preferred : QString();
    }();
    return family;
}

QFont Theme::font(double size, QFont::Weight weight, Design design) {
    QFont f = qApp ? QGuiApplication::font() : QFont();
    // Sizes are logical pixels; convert to points at the screen's logical resolution.
    f.setPointSizeF(size * 72.0 / logicalDpi());
    f.setWeight(weight);
    // Text uses the design's compact face where it is installed. No rounded face
    // exists here: the rounded design keeps the system family, whose digits are
    // of one width, so changing figures keep their width.
    QString family = f.family();
    if (design == Design::rounded)
        family = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    else if (!textFamily().isEmpty())
        family = textFamily();
    // An emoji the text face lacks comes from the colour face, before any one-colour fallback
    // (a clip or a snippet holding one reads as it was written). Only behind the design's own
    // face: behind a name the font system only resolves (the system family), the colour face
    // would be taken first, and its digits drawn in place of the text's.
    static const bool colourEmoji = qApp && QFontDatabase::hasFamily(kEmojiFamily);
    const bool ownFace = design != Design::rounded && !textFamily().isEmpty();
    f.setFamilies(colourEmoji && ownFace ? QStringList{family, kEmojiFamily} : QStringList{family});
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

bool Theme::hasTabularDigits(const QFont& font) {
    static QHash<QString, bool> known;
    const QString key = font.family() + u'/' + QString::number(font.weight()) +
                        (font.italic() ? QStringLiteral("i") : QString());
    if (auto it = known.constFind(key); it != known.constEnd()) return *it;
    // Measured large and unhinted, so rounding cannot make unequal digits look equal.
    QFont probe = font;
    probe.setPixelSize(200);
    probe.setHintingPreference(QFont::PreferNoHinting);
    const QFontMetricsF metrics(probe);
    const double zero = metrics.horizontalAdvance(u'0');
    bool equal = zero > 0;
    for (char16_t digit = u'1'; equal && digit <= u'9'; ++digit)
        equal = std::abs(metrics.horizontalAdvance(QChar(digit)) - zero) < 0.01;
    known.insert(key, equal);
    return equal;
}

QFont Theme::monospacedDigits(QFont font) {
    if (hasTabularDigits(font)) return font;
    for (const QString& family :
         {QFontDatabase::systemFont(QFontDatabase::GeneralFont).family(), QStringLiteral("DejaVu Sans")}) {
        QFont candidate = font;
        candidate.setFamily(family);
        if (hasTabularDigits(candidate)) return candidate;
    }
    return font;
}

QFont Theme::heroNumber() { return monospacedDigits(font(30, QFont::DemiBold, Design::rounded)); }
QFont Theme::statNumber() { return monospacedDigits(font(19, QFont::DemiBold, Design::rounded)); }
QFont Theme::sectionTitle() { return font(12, QFont::DemiBold); }
QFont Theme::rowTitle() { return font(13, QFont::Medium); }
QFont Theme::rowSubtitle() { return font(11); }
QFont Theme::caption() { return font(11, QFont::Medium); }
QFont Theme::windowTitle() { return font(22, QFont::DemiBold); }
QFont Theme::moduleTitle() { return font(13, QFont::DemiBold); }
QFont Theme::tileTitle() { return font(11, QFont::Medium); }

QFont Theme::emoji(int pixelSize) {
    QFont f = font(pixelSize);
    QStringList families{kEmojiFamily};
    for (const QString& family : f.families().isEmpty() ? QStringList{f.family()} : f.families())
        if (!families.contains(family)) families += family;
    f.setFamilies(families);
    f.setPixelSize(std::max(1, pixelSize));
    return f;
}

QFont Theme::emojiFor(const QString& text, int pixelSize) {
    static QHash<QString, bool> whole;
    auto it = whole.constFind(text);
    if (it == whole.constEnd()) {
        QFont alone = emoji(pixelSize);
        alone.setFamilies({kEmojiFamily});
        alone.setStyleStrategy(QFont::NoFontMerging);
        QTextLayout layout(text, alone);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        bool drawn = !runs.isEmpty();
        for (const QGlyphRun& run : runs)
            drawn = drawn && run.rawFont().familyName() == alone.families().constFirst() &&
                    !run.glyphIndexes().contains(0);
        if (whole.size() > 500) whole.clear();
        it = whole.insert(text, drawn);
    }
    QFont f = emoji(pixelSize);
    if (*it) {
        f.setFamilies({kEmojiFamily});
        f.setStyleStrategy(QFont::NoFontMerging);
    }
    return f;
}

QPainterPath Theme::capsule(const QRectF& rect) {
    QPainterPath p;
    const double r = std::min(rect.width(), rect.height()) / 2;
    p.addRoundedRect(rect, r, r);
    return p;
}

QPainterPath Theme::continuousRect(const QRectF& rect, double radius) {
    const double half = std::min(rect.width(), rect.height()) / 2;
    if (radius <= 0) {
        QPainterPath p;
        p.addRect(rect);
        return p;
    }
    // The corner starts 1.28 radii before the vertex and its control points sit
    // close to the vertex, so curvature rises gently from the straight edge.
    double d = radius * 1.28;
    if (d >= half)
        return radius >= half ? capsule(rect) : [&] {
            QPainterPath p;
            p.addRoundedRect(rect, radius, radius);
            return p;
        }();
    const double a = radius * 0.354;
    const double l = rect.left(), t = rect.top(), r = rect.right(), b = rect.bottom();
    QPainterPath p;
    p.moveTo(l + d, t);
    p.lineTo(r - d, t);
    p.cubicTo(r - a, t, r, t + a, r, t + d);
    p.lineTo(r, b - d);
    p.cubicTo(r, b - a, r - a, b, r - d, b);
    p.lineTo(l + d, b);
    p.cubicTo(l + a, b, l, b - a, l, b - d);
    p.lineTo(l, t + d);
    p.cubicTo(l, t + a, l + a, t, l + d, t);
    p.closeSubpath();
    return p;
}

}  // namespace quillmar
