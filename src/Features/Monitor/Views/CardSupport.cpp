#include "Features/Monitor/Views/CardSupport.h"

#include "Design/TextLabel.h"
#include "Features/Monitor/ProcessIdentity.h"
#include "Features/Monitor/SystemMonitor.h"
#include "Features/Monitor/Views/MonitorRows.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QScrollBar>
#include <QWidget>

#include <cmath>

namespace quillmar {

MonitorNote* cardNote(const QString& text, const QString& symbol, std::optional<QColor> tint) {
    auto* note = new MonitorNote(text, symbol, tint);
    TextLabel* label = note->textLabel();
    label->setMinimumHeight(int(std::ceil(QFontMetricsF(label->font()).height())));
    return note;
}

WindowVisibilityReader::WindowVisibilityReader(QWidget* view, std::function<void(bool)> onChange)
    : QObject(view), m_view(view), m_onChange(std::move(onChange)) {
    view->installEventFilter(this);
    watchWindow();
}

void WindowVisibilityReader::watchWindow() {
    QWidget* window = m_view->window();
    if (window == m_window) return;
    if (m_window && m_window != m_view) m_window->removeEventFilter(this);
    m_window = window;
    if (m_window && m_window != m_view) m_window->installEventFilter(this);
}

void WindowVisibilityReader::check() {
    watchWindow();
    QWidget* window = m_window;
    const bool visible = window && window->isVisible() && !(window->windowState() & Qt::WindowMinimized);
    report(visible);
}

void WindowVisibilityReader::report(bool visible) {
    if (m_lastReported == visible) return;
    m_lastReported = visible;
    // Delivered from the event loop, never inside the event that caused it.
    QMetaObject::invokeMethod(
        this,
        [this, visible] {
            if (m_onChange) m_onChange(visible);
        },
        Qt::QueuedConnection);
}

bool WindowVisibilityReader::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::ParentChange:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowStateChange:
            if (watched == m_view || watched == m_window) check();
            break;
        default: break;
    }
    return false;
}

ScrollSight::ScrollSight(QWidget* view, std::function<void(bool)> onChange, QObject* owner)
    : QObject(owner ? owner : view), m_view(view), m_onChange(std::move(onChange)) {
    view->installEventFilter(this);
    if (view->isVisible()) check();
}

bool ScrollSight::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Show:
        case QEvent::Move:
        case QEvent::Resize:
            // The view itself, or the scroll area's viewport (resizes only).
            if (watched == m_view || event->type() == QEvent::Resize) check();
            break;
        default: break;
    }
    return false;
}

void ScrollSight::check() {
    if (m_checkQueued) return;
    m_checkQueued = true;
    // Scrolling and a layout pass move many things at once: one look once they are done.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_checkQueued = false;
            QAbstractScrollArea* area = nullptr;
            for (QWidget* w = m_view; w && w->parentWidget() && !area; w = w->parentWidget()) {
                auto* candidate = qobject_cast<QAbstractScrollArea*>(w->parentWidget()->parentWidget());
                if (candidate && candidate->viewport() == w->parentWidget()) area = candidate;
            }
            if (area != m_area) {
                if (m_area) {
                    m_area->verticalScrollBar()->disconnect(this);
                    m_area->viewport()->removeEventFilter(this);
                }
                m_area = area;
                if (area) {
                    connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &ScrollSight::check);
                    connect(area->verticalScrollBar(), &QScrollBar::rangeChanged, this, &ScrollSight::check);
                    area->viewport()->installEventFilter(this);
                }
            }
            bool inSight = true;
            if (m_area) {
                QWidget* viewport = m_area->viewport();
                inSight =
                    QRect(m_view->mapTo(viewport, QPoint()), m_view->size()).intersects(viewport->rect());
            }
            if (inSight == m_inSight) return;
            m_inSight = inSight;
            if (m_onChange) m_onChange(inSight);
        },
        Qt::QueuedConnection);
}

ExtrasClaim::ExtrasClaim(QWidget* view, MonitorExtras& extras, const QString& name, ExtraMetrics metrics,
                         SystemMonitor* monitor)
    : QObject(view),
      m_view(view),
      m_extras(&extras),
      m_monitor(monitor),
      m_name(name),
      m_metrics(std::move(metrics)) {
    view->installEventFilter(this);
    m_sight = new ScrollSight(
        view, [this](bool) { sync(); }, this);
    m_visibility = new WindowVisibilityReader(view, [this](bool visible) {
        if (visible == m_windowVisible) return;
        m_windowVisible = visible;
        sync();
    });
    if (view->isVisible()) {
        m_appeared = true;
        sync();
    }
}

ExtrasClaim::~ExtrasClaim() {
    m_appeared = false;
    sync();
}

QString ExtrasClaim::identifier() const {
    return QStringLiteral("card.") + m_name + u'.' + m_id.toString(QUuid::WithoutBraces).toUpper();
}

void ExtrasClaim::setMetrics(const ExtraMetrics& metrics) {
    if (metrics == m_metrics) return;
    m_metrics = metrics;
    sync();
}

bool ExtrasClaim::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && !m_appeared) {
        m_appeared = true;
        sync();
    } else if (event->type() == QEvent::Hide && m_appeared) {
        m_appeared = false;
        sync();
    }
    return false;
}

void ExtrasClaim::sync() {
    const QString id = identifier();
    if (m_appeared && m_windowVisible && m_sight->inSight()) {
        if (m_extras) m_extras->claim(id, m_metrics, SamplingCadence::live);
        if (m_monitor) m_monitor->claim(id);
        m_held = true;
    } else {
        if (m_extras) m_extras->release(id);
        if (m_monitor) m_monitor->release(id);
        m_held = false;
    }
}

std::map<QString, EnergyAppIdentity::Identity>& EnergyAppIdentity::cache() {
    static std::map<QString, Identity> s;
    return s;
}

int EnergyAppIdentity::cacheSize() { return int(cache().size()); }
void EnergyAppIdentity::clearCache() { cache().clear(); }

EnergyAppIdentity::Identity EnergyAppIdentity::resolve(int32_t pid, const QString& name) {
    const QString key = QString::number(pid) + u'.' + name;
    auto& c = cache();
    if (auto it = c.find(key); it != c.end()) return it->second;
    Identity identity = lookup(pid, name);
    if (int(c.size()) > cacheLimit) c.clear();
    c[key] = identity;
    return identity;
}

std::optional<QString> EnergyAppIdentity::applicationFolder(const QString& executable) {
    static const QStringList roots = {QStringLiteral("/opt/"), QStringLiteral("/usr/lib/"),
                                      QStringLiteral("/usr/local/lib/"), QStringLiteral("/usr/share/")};
    for (const QString& root : roots) {
        if (!executable.startsWith(root)) continue;
        const QString rest = executable.mid(root.size());
        const int slash = int(rest.indexOf(u'/'));
        if (slash <= 0) return std::nullopt;
        const QString folder = rest.left(slash);
        // The system's own services and the architecture's library folder are not applications.
        if (folder == u"systemd" || folder.endsWith(u"-linux-gnu")) return std::nullopt;
        return root + folder;
    }
    return std::nullopt;
}

EnergyAppIdentity::Identity EnergyAppIdentity::lookup(int32_t pid, const QString& name) {
    const Platform::Services& services = Platform::services();
    if (services.workspace) {
        for (const Platform::AppRef& app : services.workspace->runningApplications()) {
            if (!app || app->processIdentifier() != pid) continue;
            if (app->activationPolicy() != Platform::ActivationPolicy::regular) break;
            Identity identity;
            identity.name = app->localizedName().isEmpty() ? name : app->localizedName();
            identity.iconName =
                app->bundleIdentifier().isEmpty() ? identity.name.toLower() : app->bundleIdentifier();
            identity.icon = ProcessIdentity::themeIcon(identity.iconName);
            identity.isApp = true;
            return identity;
        }
    }
    Identity identity;
    identity.name = name;
    const std::optional<QString> path =
        services.hardware ? services.hardware->executablePath(pid) : std::nullopt;
    if (!path) {
        identity.iconName = ProcessIdentity::executableIconName;
        identity.icon = ProcessIdentity::themeIcon(ProcessIdentity::executableIconName);
        return identity;
    }
    const std::optional<QString> folder = applicationFolder(*path);
    if (!folder) {
        identity.iconName = QFileInfo(*path).fileName();
        identity.icon = ProcessIdentity::themeIcon(identity.iconName);
        return identity;
    }
    identity.name = QFileInfo(*folder).fileName();
    identity.iconName = identity.name;
    identity.icon = ProcessIdentity::themeIcon(identity.iconName);
    identity.isApp = true;
    return identity;
}

}  // namespace quillmar
