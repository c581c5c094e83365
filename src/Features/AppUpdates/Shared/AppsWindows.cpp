#include "Features/AppUpdates/Shared/AppsWindows.h"

#include "Design/ScreenFit.h"

#include "Core/AppPresence.h"
#include "Core/DefaultsStore.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace quillmar {
namespace {

QString frameKey(AppsWindows::Destination d) {
    return QStringLiteral("windowFrame.Quillmar.apps.") + AppsWindows::rawValue(d) + QStringLiteral(".v2");
}

/// A window that remembers its size and reports its closing.
class AppsWindow : public QWidget {
public:
    std::function<void()> willClose;
    QString frameKey;

protected:
    void closeEvent(QCloseEvent* event) override {
        DefaultsStore::standard().set(frameKey,
                                      QStringList{QString::number(width()), QString::number(height())});
        event->accept();
        if (auto handler = std::exchange(willClose, nullptr)) handler();
    }
};

}  // namespace

QString AppsWindows::rawValue(Destination d) {
    switch (d) {
        case Destination::updates: return QStringLiteral("updates");
        case Destination::messaging: return QStringLiteral("messaging");
        case Destination::ports: return QStringLiteral("ports");
    }
    return {};
}

std::optional<AppsWindows::Destination> AppsWindows::fromRaw(const QString& raw) {
    for (auto d : {Destination::updates, Destination::messaging, Destination::ports})
        if (rawValue(d) == raw) return d;
    return std::nullopt;
}

AppsWindows::Spec AppsWindows::spec(Destination d) {
    switch (d) {
        case Destination::updates: return {QStringLiteral("App updates"), {860, 620}, {700, 460}};
        case Destination::messaging: return {QStringLiteral("Messaging downloads"), {920, 640}, {760, 480}};
        case Destination::ports: return {QStringLiteral("Port manager"), {860, 560}, {720, 420}};
    }
    return {};
}

AppsWindows& AppsWindows::shared() {
    static AppsWindows* s = new AppsWindows;
    return *s;
}

void AppsWindows::install(Destination d, Hooks hooks) { m_hooks[d] = std::move(hooks); }

bool AppsWindows::canOpen(Destination d) const {
    const auto it = m_hooks.find(d);
    return it != m_hooks.end() && it->second.makeRoot;
}

QWidget* AppsWindows::window(Destination d) const {
    const auto it = m_windows.find(d);
    return it == m_windows.end() ? nullptr : it->second.data();
}

bool AppsWindows::isOpen(Destination d) const {
    const QWidget* w = window(d);
    return w && w->isVisible();
}

void AppsWindows::open(Destination d) {
    if (QWidget* existing = window(d)) {
        AppPresence::show(existing);
        return;
    }
    if (!canOpen(d)) return;  // an empty window is never offered
    QWidget* w = makeWindow(d);
    if (!w) return;
    m_windows[d] = w;
    ScreenFit::centre(w);
    AppPresence::show(w);
    if (const auto& hook = m_hooks[d].didOpen) hook();
}

void AppsWindows::close(Destination d) {
    if (QWidget* w = window(d)) w->close();
}

QWidget* AppsWindows::makeWindow(Destination d) {
    QWidget* root = m_hooks[d].makeRoot();
    if (!root) return nullptr;  // its service is not there (yet)
    const Spec s = spec(d);
    auto* w = new AppsWindow;
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setObjectName(QStringLiteral("window.apps.") + rawValue(d));
    w->setWindowTitle(s.title);
    w->frameKey = frameKey(d);
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(root);
    QSize size = s.contentSize;
    if (auto saved = DefaultsStore::standard().stringArray(w->frameKey); saved && saved->size() == 2) {
        const QSize stored(saved->at(0).toInt(), saved->at(1).toInt());
        if (stored.isValid()) size = stored;
    }
    // Never smaller than its content can be: a window narrower than that cuts its right edge off.
    const QSize least = s.minimumSize.expandedTo(root->minimumSize());
    w->setMinimumSize(least);
    w->resize(size.expandedTo(least));
    QPointer<AppsWindows> self(this);
    w->willClose = [self, d, closed = QPointer<QWidget>(w)] {
        if (self) self->didClose(d, closed);
    };
    return w;
}

void AppsWindows::didClose(Destination d, QWidget* closed) {
    const auto it = m_windows.find(d);
    if (it == m_windows.end() || it->second != closed) return;
    m_windows.erase(it);
    if (const auto& hook = m_hooks[d].didClose) hook();
}

}  // namespace quillmar
