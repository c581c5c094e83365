#include "Features/WindowLayout/WindowManager.h"

#include "Base/Shortcut.h"
#include "Core/FrontmostApp.h"
#include "Core/HUD.h"
#include "Core/Preferences.h"
#include "Features/WindowLayout/WindowAccess.h"
#include "Platform/Accessibility/Accessibility.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"

#include <QPointer>
#include <QTimer>
#include <array>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

// Haptic feedback: this platform has no haptic performer, so window operations
// play none.

namespace quillmar {
namespace {

constexpr std::array<const char*, 16> kRaw = {
    "leftHalf",      "rightHalf",   "topHalf",        "bottomHalf",  "topLeft",   "topRight",
    "bottomLeft",    "bottomRight", "firstThird",     "centerThird", "lastThird", "firstTwoThirds",
    "lastTwoThirds", "maximize",    "almostMaximize", "center"};

constexpr std::array<const char*, 16> kSymbols = {"rectangle.lefthalf.filled",
                                                  "rectangle.righthalf.filled",
                                                  "rectangle.tophalf.filled",
                                                  "rectangle.bottomhalf.filled",
                                                  "rectangle.inset.topleft.filled",
                                                  "rectangle.inset.topright.filled",
                                                  "rectangle.inset.bottomleft.filled",
                                                  "rectangle.inset.bottomright.filled",
                                                  "rectangle.leadingthird.inset.filled",
                                                  "rectangle.center.inset.filled",
                                                  "rectangle.trailingthird.inset.filled",
                                                  "rectangle.split.3x1",
                                                  "rectangle.split.3x1",
                                                  "rectangle.inset.filled",
                                                  "rectangle.center.inset.filled",
                                                  "rectangle.center.inset.filled"};

double area(QRectF r) { return r.isEmpty() ? 0.0 : r.width() * r.height(); }

}  // namespace

QRectF WindowManager::roundedOut(QRectF r) {
    const double x0 = std::floor(r.left()), y0 = std::floor(r.top());
    const double x1 = std::ceil(r.right()), y1 = std::ceil(r.bottom());
    return QRectF(x0, y0, x1 - x0, y1 - y0);
}

const std::vector<WindowManager::Layout>& WindowManager::allLayouts() {
    static const std::vector<Layout> all = [] {
        std::vector<Layout> v;
        for (size_t i = 0; i < kRaw.size(); ++i) v.push_back(Layout(i));
        return v;
    }();
    return all;
}

QString WindowManager::rawValue(Layout layout) { return QString::fromLatin1(kRaw[size_t(layout)]); }

std::optional<WindowManager::Layout> WindowManager::layoutFromRaw(const QString& raw) {
    for (size_t i = 0; i < kRaw.size(); ++i)
        if (raw == QLatin1String(kRaw[i])) return Layout(i);
    return std::nullopt;
}

QString WindowManager::title(Layout layout) {
    if (auto action = shortcutActionFromRaw(rawValue(layout))) return quillmar::title(*action);
    return rawValue(layout);
}

QString WindowManager::symbol(Layout layout) { return QString::fromLatin1(kSymbols[size_t(layout)]); }

QRectF WindowManager::frame(Layout layout, QRectF V, QRectF C, double g) {
    const QRectF R = V.adjusted(g, g, -g, -g);
    const double halfW = (R.width() - g) * 0.5;
    const double halfH = (R.height() - g) * 0.5;
    const double third = (R.width() - 2 * g) / 3;
    // Bottom-left origin: "top" is the larger y, so R.bottom() (Qt's larger y) is the top edge.
    const double minX = R.left(), minY = R.top(), maxX = R.right(), maxY = R.bottom();
    switch (layout) {
        case Layout::leftHalf: return {minX, minY, halfW, R.height()};
        case Layout::rightHalf: return {maxX - halfW, minY, halfW, R.height()};
        case Layout::topHalf: return {minX, maxY - halfH, R.width(), halfH};
        case Layout::bottomHalf: return {minX, minY, R.width(), halfH};
        case Layout::topLeft: return {minX, maxY - halfH, halfW, halfH};
        case Layout::topRight: return {maxX - halfW, maxY - halfH, halfW, halfH};
        case Layout::bottomLeft: return {minX, minY, halfW, halfH};
        case Layout::bottomRight: return {maxX - halfW, minY, halfW, halfH};
        case Layout::firstThird: return {minX, minY, third, R.height()};
        case Layout::centerThird: return {minX + third + g, minY, third, R.height()};
        case Layout::lastThird: return {maxX - third, minY, third, R.height()};
        case Layout::firstTwoThirds: return {minX, minY, 2 * third + g, R.height()};
        case Layout::lastTwoThirds: return {maxX - 2 * third - g, minY, 2 * third + g, R.height()};
        case Layout::maximize: return R;
        case Layout::almostMaximize: {
            const double w = R.width() * 0.9, h = R.height() * 0.9;
            return {R.center().x() - w / 2, R.center().y() - h / 2, w, h};
        }
        case Layout::center: {
            const double w = std::min(R.width(), C.width()), h = std::min(R.height(), C.height());
            return {R.center().x() - w / 2, R.center().y() - h / 2, w, h};
        }
    }
    return R;
}

QRectF WindowManager::toAppKit(QRectF r) {
    const auto all = screens();
    const double P = all.empty() ? 0.0 : all.front().frame.bottom();  // max y of the primary
    return QRectF(r.x(), P - (r.y() + r.height()), r.width(), r.height());
}

std::vector<WindowManager::Screen> WindowManager::screens() {
    return Platform::services().windowServer->screens();
}

std::optional<WindowManager::Screen> WindowManager::screen(QRectF F) {
    const auto all = screens();
    if (all.empty()) return std::nullopt;
    const Screen* best = nullptr;
    double bestArea = 0;
    for (const auto& s : all) {
        const double a = area(s.frame.intersected(F));
        if (a > bestArea) {
            bestArea = a;
            best = &s;
        }
    }
    if (best) return *best;
    for (const auto& s : all)
        if (s.frame.contains(F.center())) return s;
    // The main screen (the one with the focused window) is the primary here, which
    // is also the first.
    return all.front();
}

double WindowManager::gap() const {
    return (m_preferences ? *m_preferences : Preferences::shared()).windowGap.get();
}

bool WindowManager::trusted() { return Platform::services().accessibility->isProcessTrusted(); }

std::optional<QRectF> WindowManager::frameOf(const Window& window) {
    const auto p = AX::point(window ? window->attribute(u"AXPosition"_s) : std::nullopt);
    const auto s = AX::size(window ? window->attribute(u"AXSize"_s) : std::nullopt);
    if (!p || !s) return std::nullopt;
    return toAppKit(QRectF(*p, *s));
}

bool WindowManager::isUsable(const Window& window) {
    if (!window) return false;
    const auto role = AX::string(window, u"AXRole"_s);
    if (role && *role != u"AXWindow"_s) return false;
    if (AX::string(window, u"AXSubrole"_s) == u"AXFloatingWindow"_s) return false;
    if (AX::boolValue(window, u"AXMinimized"_s) == true) return false;
    if (AX::boolValue(window, u"AXFullScreen"_s) == true) return false;
    if (window->isAttributeSettable(u"AXPosition"_s) == false) return false;
    if (auto f = frameOf(window); f && (f->width() < 80 || f->height() < 80)) return false;
    return true;
}

WindowManager::Window WindowManager::focusedWindow() {
    const auto& services = Platform::services();
    // Where the workspace knows the window that had the keyboard, that window alone is
    // the one the user sees focused, whether or not it names a process: an application
    // in front before (or another window of it) is never taken instead.
    if (services.workspace->namesInputWindows()) {
        const Platform::InputTarget target = services.workspace->lastInputTarget();
        if (!target.window || target.window > std::numeric_limits<uint32_t>::max()) return nullptr;
        Window w = services.accessibility->windowElement(uint32_t(target.window));
        if (w) w->setMessagingTimeout(AX::kMessagingTimeout);
        return isUsable(w) ? w : nullptr;
    }
    Platform::AppRef app = FrontmostApp::shared().last();
    if (!app) app = Platform::services().workspace->frontmostApplication();
    if (!app || app->isTerminated()) return nullptr;
    const Window element = AX::application(app->processIdentifier());
    if (!element) return nullptr;
    for (const char* name : {"AXFocusedWindow", "AXMainWindow"})
        if (Window w = AX::element(element, QString::fromLatin1(name)); isUsable(w)) return w;
    for (const Window& w : AX::elements(element, u"AXWindows"_s))
        if (isUsable(w)) return w;
    return nullptr;
}

void WindowManager::remember(const Window& window, QRectF frame) {
    for (const auto& entry : m_history)
        if (Platform::sameElement(entry.first, window)) return;
    const bool full = m_history.size() >= kHistoryLimit;
    m_history.emplace_back(window, frame);
    if (full) m_history.erase(m_history.begin());
}

void WindowManager::set(const Window& window, QRectF F) {
    if (!window) return;
    const QRectF target = toAppKit(roundedOut(F));
    const Platform::UIValue position = target.topLeft();
    const Platform::UIValue size = target.size();

    // Applications with enhanced interfaces animate frame writes and drop some of them.
    Window app;
    bool enhanced = false;
    if (const int64_t pid = window->processIdentifier(); pid > 0) {
        app = AX::application(pid);
        if (app && AX::boolValue(app, u"AXEnhancedUserInterface"_s) == true)
            enhanced = app->setAttribute(u"AXEnhancedUserInterface"_s, false);
    }
    const std::optional<QRectF> before = frameOf(window);
    // Size first so that a move to a smaller screen is not clamped by the old size,
    // and again afterwards for a window the move itself resized.
    window->setAttribute(u"AXSize"_s, size);
    window->setAttribute(u"AXPosition"_s, position);
    window->setAttribute(u"AXSize"_s, size);
    window->setAttribute(u"AXPosition"_s, position);
    if (enhanced) app->setAttribute(u"AXEnhancedUserInterface"_s, true);

    // The check belongs to this write only: a newer write to the same window within
    // the 0.3 s (a second layout right after the first) must not be undone by it.
    const uint64_t generation = ++m_writeGeneration;
    std::erase_if(m_lastWrites,
                  [&](const auto& entry) { return Platform::sameElement(entry.first, window); });
    m_lastWrites.emplace_back(window, generation);
    if (m_lastWrites.size() > kHistoryLimit) m_lastWrites.erase(m_lastWrites.begin());
    QPointer<WindowManager> self(this);
    QTimer::singleShot(300, this, [self, window, F, before, position, size, generation] {
        if (!self) return;
        const bool superseded = std::none_of(self->m_lastWrites.begin(), self->m_lastWrites.end(),
                                             [&](const auto& entry) { return entry.second == generation; });
        if (superseded) return;
        const auto now = frameOf(window);
        if (!now) return;
        const double off = std::abs(now->left() - F.left()) + std::abs(now->bottom() - F.bottom()) +
                           std::abs(now->width() - F.width()) + std::abs(now->height() - F.height());
        // A write that did not take leaves the window where it was or where it was sent;
        // one the user has dragged elsewhere since (right after a snap) stays there.
        auto near = [](double a, double b) { return std::abs(a - b) <= 8; };
        const bool leftAlone =
            (near(now->left(), F.left()) || (before && near(now->left(), before->left()))) &&
            (near(now->bottom(), F.bottom()) || (before && near(now->bottom(), before->bottom())));
        if (off > 16 && leftAlone) {
            window->setAttribute(u"AXPosition"_s, position);
            window->setAttribute(u"AXSize"_s, size);
        }
    });
}

std::optional<WindowManager::Failure> WindowManager::apply(Layout layout) {
    if (!trusted()) return Failure::accessibility;
    const Window window = focusedWindow();
    const auto current = window ? frameOf(window) : std::nullopt;
    if (!current) return Failure::noWindow;
    const auto s = screen(*current);
    if (!s) return std::nullopt;  // no screen attached: nothing to lay out on
    const QRectF target = frame(layout, s->visibleFrame, *current, gap());
    remember(window, *current);
    set(window, target);
    HUD::show(title(layout), symbol(layout));
    return std::nullopt;
}

std::optional<WindowManager::Failure> WindowManager::apply(Layout layout, const Window& window,
                                                           std::optional<Screen> onScreen, bool feedback) {
    if (!trusted()) return Failure::accessibility;
    if (!window) return Failure::noWindow;
    window->setMessagingTimeout(AX::kMessagingTimeout);
    const auto current = frameOf(window);
    if (!current) return Failure::noWindow;
    if (window->isAttributeSettable(u"AXPosition"_s) != true) return Failure::notMovable;
    const auto s = onScreen ? onScreen : screen(*current);
    if (!s) return std::nullopt;
    const QRectF target = frame(layout, s->visibleFrame, *current, gap());
    remember(window, *current);
    set(window, target);
    if (feedback) HUD::show(title(layout), symbol(layout));
    return std::nullopt;
}

std::optional<QRectF> WindowManager::toggleMaximize(const Window& window, bool restoreWhenMaximized) {
    if (!trusted() || !window) return std::nullopt;
    window->setMessagingTimeout(AX::kMessagingTimeout);
    const auto current = frameOf(window);
    if (!current) return std::nullopt;
    const auto s = screen(*current);
    if (!s) return std::nullopt;
    const double g = gap();
    const QRectF M = roundedOut(s->visibleFrame.adjusted(g, g, -g, -g));
    const bool maximized = std::abs(current->x() - M.x()) <= 4 && std::abs(current->y() - M.y()) <= 4 &&
                           std::abs(current->width() - M.width()) <= 4 &&
                           std::abs(current->height() - M.height()) <= 4;
    if (!maximized) {
        remember(window, *current);
        set(window, M);
        return M;
    }
    if (!restoreWhenMaximized) return std::nullopt;
    for (auto it = m_history.rbegin(); it != m_history.rend(); ++it) {
        if (!Platform::sameElement(it->first, window)) continue;
        if (it->second.width() > 80 && it->second.height() > 80) {
            const QRectF earlier = it->second;
            m_history.erase(std::next(it).base());
            set(window, earlier);
            return earlier;
        }
        break;
    }
    const QRectF V = s->visibleFrame;
    const double w = std::round(V.width() * 0.72), h = std::round(V.height() * 0.78);
    const QRectF smaller(V.center().x() - w / 2, V.center().y() - h / 2, w, h);
    set(window, smaller);
    return smaller;
}

std::optional<WindowManager::Failure> WindowManager::restore() {
    if (!trusted()) return Failure::accessibility;
    const Window window = focusedWindow();
    if (!window) return Failure::noWindow;
    for (auto it = m_history.rbegin(); it != m_history.rend(); ++it) {
        if (!Platform::sameElement(it->first, window)) continue;
        const QRectF earlier = it->second;
        m_history.erase(std::next(it).base());
        set(window, earlier);
        HUD::show(u"Restored"_s, u"arrow.uturn.backward"_s);
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<WindowManager::Failure> WindowManager::moveToDisplay(bool next) {
    if (!trusted()) return Failure::accessibility;
    const Window window = focusedWindow();
    const auto current = window ? frameOf(window) : std::nullopt;
    if (!current) return Failure::noWindow;
    auto sorted = screens();
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Screen& a, const Screen& b) { return a.frame.left() < b.frame.left(); });
    const int n = int(sorted.size());
    if (n < 2) return std::nullopt;
    const auto S = screen(*current);
    int i = 0;
    for (int k = 0; k < n; ++k)
        if (S && sorted[size_t(k)] == *S) {
            i = k;
            break;
        }
    const Screen& T = sorted[size_t(next ? (i + 1) % n : (i - 1 + n) % n)];
    const QRectF s = S->visibleFrame, t = T.visibleFrame;
    const double rx = t.width() / s.width(), ry = t.height() / s.height();
    const double width = std::min(current->width() * rx, t.width());
    const double height = std::min(current->height() * ry, t.height());
    const QRectF target(t.left() + rx * (current->left() - s.left()),
                        t.top() + ry * (current->top() - s.top()), width, height);
    remember(window, *current);
    set(window, target);
    if (next)
        HUD::show(u"Next display"_s, u"rectangle.righthalf.inset.filled.arrow.right"_s);
    else
        HUD::show(u"Previous display"_s, u"rectangle.lefthalf.inset.filled.arrow.left"_s);
    return std::nullopt;
}

}  // namespace quillmar
