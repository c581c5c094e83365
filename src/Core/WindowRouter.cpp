#include "Core/WindowRouter.h"

#include "Design/ScreenFit.h"

#include "Base/MainThread.h"
#include "Core/AppPresence.h"
#include "Core/DefaultsStore.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <array>

namespace quillmar {
namespace {

const QSize kOtherMinimum(520, 400);

/// Every destination: its window and the factory of its root view.
const std::array<WindowRouter::Spec, 6>& specs() {
    static const std::array<WindowRouter::Spec, 6> table = {{
        {QStringLiteral("Quillmar Settings"),
         {980, 660},
         {860, 600},
         true,
         true,
         QStringLiteral("Quillmar.settings.v2"),
         {}},
        {QStringLiteral("Scratchpad"),
         {860, 560},
         kOtherMinimum,
         true,
         false,
         QStringLiteral("Quillmar.scratchpad"),
         {}},
        {QStringLiteral("Cleaner"),
         {900, 620},
         kOtherMinimum,
         true,
         true,
         QStringLiteral("Quillmar.cleaner"),
         {}},
        {QStringLiteral("Uninstaller"),
         {900, 620},
         kOtherMinimum,
         true,
         true,
         QStringLiteral("Quillmar.uninstaller"),
         {}},
        {QStringLiteral("Homebrew"),
         {900, 620},
         kOtherMinimum,
         true,
         true,
         QStringLiteral("Quillmar.homebrew"),
         {}},
        {QStringLiteral("Welcome to Quillmar"),
         {560, 600},
         kOtherMinimum,
         false,
         false,
         QStringLiteral("Quillmar.onboarding"),
         {}},
    }};
    return table;
}

QString frameKey(const QString& autosaveName) { return QStringLiteral("windowFrame.") + autosaveName; }

/// A routed window: tells the router when it closes and remembers its size.
class RoutedWindow : public QWidget {
public:
    std::function<bool()> shouldClose;  // the onboarding's dismissal hook
    std::function<void()> willClose;
    QString autosaveName;

protected:
    void closeEvent(QCloseEvent* event) override {
        // Only the user's close button counts as dismissing; the application
        // closing its windows on the way out does not.
        if (event->spontaneous() && shouldClose && !shouldClose()) {
            event->ignore();
            return;
        }
        WindowRouter::saveSize(autosaveName, size());
        event->accept();
        if (willClose) willClose();
    }
};

}  // namespace

std::optional<QSize> WindowRouter::savedSize(const QString& autosaveName) {
    const auto saved = DefaultsStore::standard().stringArray(frameKey(autosaveName));
    if (!saved || saved->size() != 2) return std::nullopt;
    const QSize size(saved->at(0).toInt(), saved->at(1).toInt());
    if (!size.isValid()) return std::nullopt;
    return size;
}

void WindowRouter::saveSize(const QString& autosaveName, QSize size) {
    DefaultsStore::standard().set(frameKey(autosaveName),
                                  QStringList{QString::number(size.width()), QString::number(size.height())});
}

WindowRouter::WindowRouter() = default;

WindowRouter::~WindowRouter() {
    for (auto& [d, w] : m_windows) delete w.data();
}

WindowRouter& WindowRouter::shared() {
    static WindowRouter* s = new WindowRouter;
    return *s;
}

QString WindowRouter::rawValue(Destination d) {
    switch (d) {
        case Destination::settings: return QStringLiteral("settings");
        case Destination::scratchpad: return QStringLiteral("scratchpad");
        case Destination::cleaner: return QStringLiteral("cleaner");
        case Destination::uninstaller: return QStringLiteral("uninstaller");
        case Destination::homebrew: return QStringLiteral("homebrew");
        case Destination::onboarding: return QStringLiteral("onboarding");
    }
    return {};
}

const WindowRouter::Spec& WindowRouter::spec(Destination d) { return specs()[size_t(d)]; }

QWidget* WindowRouter::window(Destination d) const {
    const auto it = m_windows.find(d);
    return it == m_windows.end() ? nullptr : it->second.data();
}

bool WindowRouter::canOpen(Destination d) const {
    const auto it = m_roots.find(d);
    return (it != m_roots.end() && it->second) || spec(d).makeRoot;
}

void WindowRouter::open(Destination d) {
    if (!canOpen(d)) return;
    if (QWidget* existing = window(d)) {
        AppPresence::show(existing);
        return;
    }
    QWidget* w = makeWindow(d);
    m_windows[d] = w;
    if ((d == Destination::settings || d == Destination::onboarding) && beginPermissionWatch)
        beginPermissionWatch();
    auto* routed = static_cast<RoutedWindow*>(w);
    QPointer<WindowRouter> self = this;
    routed->willClose = [self, d, closed = QPointer<QWidget>(w)] {
        MainThread::post([self, d, closed] {
            if (self) self->didClose(d, closed);
        });
    };
    ScreenFit::centre(w);
    // A screen that shrinks under it (its resolution lowered) leaves none of it off the edge.
    ScreenFit::keepOnScreen(w);
    // A tiling desktop gives a new window a share of the screen, which may be too narrow to read.
    if (spec(d).resizable) ScreenFit::openWhole(w);
    AppPresence::show(w);
    Q_EMIT opened(d);
}

void WindowRouter::openSettings() {
    open(Destination::settings);
    Q_EMIT openSettingsRequested();
}

void WindowRouter::setRootFactory(Destination d, std::function<QWidget*()> makeRoot) {
    m_roots[d] = std::move(makeRoot);
}

void WindowRouter::close(Destination d) {
    if (QWidget* w = window(d)) w->close();
}

QWidget* WindowRouter::makeWindow(Destination d) {
    const Spec& s = spec(d);
    auto* w = new RoutedWindow;
    w->setObjectName(QStringLiteral("window.") + rawValue(d));
    w->autosaveName = s.autosaveName;
    w->setWindowTitle(s.title);
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    auto root = m_roots.find(d);
    layout->addWidget(root != m_roots.end() ? root->second() : s.makeRoot());  // open() checked one exists
    QSize size = s.contentSize;
    // A size the user chose last time wins over the table's.
    if (auto saved = savedSize(s.autosaveName); saved && s.resizable) size = *saved;
    const QSize minimum(d == Destination::settings ? s.minimumSize.width()
                                                   : std::min(s.minimumSize.width(), s.contentSize.width()),
                        s.minimumSize.height());
    w->setMinimumSize(minimum);
    if (s.resizable) {
        w->resize(size.expandedTo(minimum));
    } else {
        w->setFixedSize(s.contentSize);
    }
    if (d == Destination::onboarding) {
        w->shouldClose = [this] {
            if (completeOnboarding) completeOnboarding();
            return true;
        };
    }
    return w;
}

void WindowRouter::didClose(Destination d, QWidget* closed) {
    const auto it = m_windows.find(d);
    // Reopened in the same turn as it closed: the window is open again and
    // keeps its permission watch; only a window that stays closed is dropped.
    if (it == m_windows.end() || it->second != closed || (closed && closed->isVisible())) return;
    if ((d == Destination::settings || d == Destination::onboarding) && endPermissionWatch)
        endPermissionWatch();
    if (it->second) it->second->deleteLater();
    m_windows.erase(it);
}

}  // namespace quillmar
