#include "Features/Capture/Thumbnail/CaptureThumbnails.h"
#include "Platform/WindowOpacity.h"

#include "Design/Motion.h"
#include "Features/Capture/CaptureEngine.h"
#include "Features/Capture/CaptureItem.h"
#include "Features/Capture/CaptureOutput.h"
#include "Features/Capture/CaptureSettings.h"
#include "Features/Capture/Pin/PinWindows.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"
#include "Platform/X11/OverlayWindow.h"

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QParallelAnimationGroup>
#include <QProcess>
#include <QPropertyAnimation>
#include <QScreen>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace quillmar {

namespace {

constexpr int kSlideInMs = 320, kSlideInReducedMs = 180;
constexpr int kSlideOutMs = 240, kSlideOutReducedMs = 140;

QEasingCurve slideCurve() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.2, 0.8), QPointF(0.2, 1.0), QPointF(1, 1));
    return curve;
}

/// Linux has no system share sheet: the file can be opened in its default
/// application, attached to a new e-mail, or copied as a file.
void defaultShareMenu(const QString& path, QWidget* anchor, std::function<void()> closed) {
    auto* menu = new QMenu(anchor);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    addMenuAction(*menu, QObject::tr("Open"), QStringLiteral("arrow.up.forward.app"),
                  [path] { Platform::services().workspace->openURL(QUrl::fromLocalFile(path)); });
    const QString email = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    QAction* mail = addMenuAction(*menu, QObject::tr("Email"), QStringLiteral("envelope"), [email, path] {
        QProcess::startDetached(email, {QStringLiteral("--attach"), path});
    });
    mail->setEnabled(!email.isEmpty());
    if (email.isEmpty()) mail->setToolTip(QObject::tr("No e-mail program is set up (xdg-email is missing)."));
    addMenuAction(*menu, QObject::tr("Copy File"), QStringLiteral("doc.on.doc"), [path] {
        auto* mime = new QMimeData;
        mime->setUrls({QUrl::fromLocalFile(path)});
        QGuiApplication::clipboard()->setMimeData(mime);
    });
    QObject::connect(menu, &QMenu::aboutToHide, menu, [closed = std::move(closed)] {
        if (closed) closed();
    });
    menu->popup(anchor ? anchor->mapToGlobal(QPoint(0, anchor->height())) : QCursor::pos());
}

}  // namespace

ThumbnailPanel::ThumbnailPanel()
    : QWidget(nullptr,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The panel never takes the focus; its buttons still name themselves on hover.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    setWindowTitle(QStringLiteral("Capture thumbnail"));
    Platform::OverlayWindow::keepOutOfTiles(this);
}

CaptureThumbnails& CaptureThumbnails::shared() {
    static CaptureThumbnails* thumbnails = new CaptureThumbnails;
    return *thumbnails;
}

CaptureThumbnails::CaptureThumbnails() : showShareMenu(defaultShareMenu) {}

CaptureThumbnails::~CaptureThumbnails() = default;

ScreenCorner CaptureThumbnails::corner() {
    return screenCornerFromRaw(CaptureSettings::shared().thumbnailCornerRaw.get())
        .value_or(ScreenCorner::bottomRight);
}

int CaptureThumbnails::displayMs() {
    const double seconds = CaptureSettings::shared().thumbnailSeconds.get();
    return int(std::lround(1000 * std::max(std::isfinite(seconds) ? seconds : 0.0, minimumSeconds)));
}

QScreen* CaptureThumbnails::screen() {
    if (QScreen* under = QGuiApplication::screenAt(QCursor::pos())) return under;
    return QGuiApplication::primaryScreen();
}

CaptureThumbnails::Entry* CaptureThumbnails::find(Entry* entry) const {
    for (const auto& e : m_entries)
        if (e.get() == entry) return entry;
    return nullptr;
}

QRect CaptureThumbnails::frame(int position, const QSize& size, ScreenCorner c, const QRect& visible) const {
    int offset = 0;
    for (int k = 0; k < std::min(position, int(m_entries.size())); ++k)
        offset += m_entries[size_t(k)]->panel->height() + gap;
    const int x =
        isRight(c) ? visible.x() + visible.width() - size.width() - edgeDistance : visible.x() + edgeDistance;
    const int y = isTop(c) ? visible.y() + edgeDistance + offset
                           : visible.y() + visible.height() - size.height() - edgeDistance - offset;
    return QRect(QPoint(x, y), size);
}

void CaptureThumbnails::moveTo(ThumbnailPanel* panel, const QRect& target, int ms, const QEasingCurve& curve,
                               double opacity) {
    auto* group = new QParallelAnimationGroup(panel);
    auto* move = new QPropertyAnimation(panel, "geometry", group);
    move->setDuration(ms);
    move->setEasingCurve(curve);
    move->setEndValue(target);
    group->addAnimation(move);
    if (opacity >= 0) {
        auto* fade = Platform::WindowOpacity::animation(panel, group);
        fade->setDuration(ms);
        fade->setEasingCurve(curve);
        fade->setEndValue(opacity);
        group->addAnimation(fade);
    }
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void CaptureThumbnails::show(CaptureItem* item) {
    if (!item) return;
    CaptureOutput::prepareFile(item);

    auto entry = std::make_unique<Entry>();
    Entry* raw = entry.get();
    entry->item = item;
    entry->panel = std::make_unique<ThumbnailPanel>();
    entry->timer.setSingleShot(true);
    connect(&entry->timer, &QTimer::timeout, this, [this, raw] {
        if (find(raw)) dismiss(raw, true);
    });
    entry->view = new ThumbnailView(item, actions(raw), entry->panel.get());
    const QSize size = entry->view->sizeHint();
    entry->panel->resize(size);
    entry->view->setGeometry(QRect(QPoint(0, 0), size));

    m_entries.insert(m_entries.begin(), std::move(entry));
    while (int(m_entries.size()) > maxOnScreen) dismiss(m_entries.back().get(), false);

    const ScreenCorner c = corner();
    QScreen* s = screen();
    const QRect target = s ? frame(0, size, c, s->availableGeometry()) : QRect(QPoint(0, 0), size);
    const bool reduced = Motion::reduceMotion();
    QRect start = target;
    if (!reduced) start.translate(int(std::lround((isRight(c) ? 0.6 : -0.6) * size.width())), 0);
    raw->panel->setGeometry(start);
    Platform::WindowOpacity::set(raw->panel.get(), 0);
    raw->panel->show();
    raw->panel->raise();
    CaptureChrome::add(raw->panel.get());
    moveTo(raw->panel.get(), target, reduced ? kSlideInReducedMs : kSlideInMs, slideCurve(), 1);
    layout(true, /*skipFront=*/true);
    scheduleDismiss(raw);
    Q_EMIT entriesChanged();
}

void CaptureThumbnails::layout(bool animated, bool skipFront) {
    QScreen* s = screen();
    const QRect visible = s ? s->availableGeometry() : QRect();
    const ScreenCorner c = corner();
    const bool animate = animated && !Motion::reduceMotion();
    for (size_t k = skipFront ? 1 : 0; k < m_entries.size(); ++k) {
        ThumbnailPanel* panel = m_entries[k]->panel.get();
        const QRect target =
            s ? frame(int(k), panel->size(), c, visible) : QRect(QPoint(0, 0), panel->size());
        if (animate)
            moveTo(panel, target, kSlideInMs, slideCurve(), -1);
        else
            panel->setGeometry(target);
    }
}

void CaptureThumbnails::dismiss(Entry* entry, bool animated) {
    const auto it =
        std::find_if(m_entries.begin(), m_entries.end(), [&](const auto& e) { return e.get() == entry; });
    if (it == m_entries.end()) return;
    std::unique_ptr<Entry> owned = std::move(*it);
    m_entries.erase(it);
    owned->timer.stop();
    ThumbnailPanel* panel = owned->panel.release();
    CaptureChrome::remove(panel);
    if (animated) {
        const bool reduced = Motion::reduceMotion();
        QRect target = panel->geometry();
        if (!reduced)
            target.translate(int(std::lround((isRight(corner()) ? 0.5 : -0.5) * target.width())), 0);
        auto* group = new QParallelAnimationGroup(panel);
        auto* move = new QPropertyAnimation(panel, "geometry", group);
        move->setDuration(reduced ? kSlideOutReducedMs : kSlideOutMs);
        move->setEasingCurve(QEasingCurve::InCubic);
        move->setEndValue(target);
        auto* fade = Platform::WindowOpacity::animation(panel, group);
        fade->setDuration(move->duration());
        fade->setEasingCurve(QEasingCurve::InCubic);
        fade->setEndValue(0.0);
        group->addAnimation(move);
        group->addAnimation(fade);
        connect(group, &QAbstractAnimation::finished, panel, [panel] {
            panel->hide();
            panel->deleteLater();
        });
        group->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        panel->hide();
        panel->deleteLater();
    }
    layout(animated);
    Q_EMIT entriesChanged();
}

void CaptureThumbnails::dismissAll() {
    std::vector<Entry*> snapshot;
    for (const auto& e : m_entries) snapshot.push_back(e.get());
    for (Entry* e : snapshot) dismiss(e, false);
}

void CaptureThumbnails::scheduleDismiss(Entry* entry) {
    if (!find(entry)) return;
    entry->timer.stop();
    if (entry->holds != 0) return;
    entry->timer.start(displayMs());
}

void CaptureThumbnails::hold(Entry* entry, bool on) {
    if (!find(entry)) return;
    entry->holds = std::max(0, entry->holds + (on ? 1 : -1));
    if (entry->holds > 0)
        entry->timer.stop();
    else
        scheduleDismiss(entry);
}

ThumbnailActions CaptureThumbnails::actions(Entry* entry) {
    QPointer<CaptureThumbnails> self(this);
    // Every action finds its entry again first: a dismissed thumbnail's
    // late callbacks do nothing.
    auto alive = [self, entry]() -> Entry* { return self ? self->find(entry) : nullptr; };
    QPointer<CaptureItem> item = entry->item;
    ThumbnailActions a;
    a.hover = [self, alive](bool on) {
        if (Entry* e = alive()) self->hold(e, on);
    };
    a.open = [self, alive, item] {
        Entry* e = alive();
        if (!e || !item) return;
        self->dismiss(e, true);
        auto& hooks = CaptureOutput::hooks();
        if (item->content().isVideo()) {
            if (hooks.openRecordingEditor) hooks.openRecordingEditor(item);
        } else if (hooks.openEditor) {
            hooks.openEditor(item);
        }
    };
    a.copy = [item] {
        if (item) CaptureOutput::copy(item);
    };
    a.save = [item] {
        if (!item) return;
        if (item->savedURL())
            CaptureOutput::revealInFinder(item);
        else
            CaptureOutput::save(item, true);
    };
    a.pin = [self, alive, item] {
        Entry* e = alive();
        if (!e || !item) return;
        self->dismiss(e, true);
        PinWindows::shared().pin(item);
    };
    a.share = [self, alive, item](QWidget* anchor) {
        Entry* e = alive();
        if (!e || !item) return;
        const std::optional<QString> file = CaptureOutput::file(item);
        if (!file || !self->showShareMenu) return;
        self->hold(e, true);
        self->showShareMenu(*file, anchor, [self, alive] {
            if (Entry* again = alive()) self->hold(again, false);
        });
    };
    a.remove = [self, alive, item] {
        Entry* e = alive();
        if (!e || !item) return;
        self->hold(e, true);
        const bool gone = CaptureOutput::deleteItem(item);
        Entry* again = alive();
        if (!again) return;
        self->hold(again, false);
        if (gone) self->dismiss(again, true);
    };
    a.close = [self, alive] {
        if (Entry* e = alive()) self->dismiss(e, true);
    };
    a.dragFile = [item]() -> std::optional<QString> {
        if (!item) return std::nullopt;
        return CaptureOutput::file(item);
    };
    a.dragEnded = [self, alive](bool accepted) {
        Entry* e = alive();
        if (!e) return;
        if (accepted)
            self->dismiss(e, true);
        else
            self->scheduleDismiss(e);
    };
    a.dragBegan = [alive] {
        if (Entry* e = alive()) e->timer.stop();
    };
    return a;
}

}  // namespace quillmar
