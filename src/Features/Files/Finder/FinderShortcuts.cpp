#include "Features/Files/Finder/FinderShortcuts.h"

#include "Base/WaitingWork.h"
#include "Core/HUD.h"
#include "Features/Files/FilesPreferences.h"
#include "Features/Files/Shelf/ShelfItem.h"
#include "Platform/Accessibility/Accessibility.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Platform.h"
#include "Platform/WindowServer/WindowServer.h"
#include "Platform/Workspace/Workspace.h"

#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QImage>
#include <QTimeZone>
#include <QTimer>
#include <QtConcurrent>

using namespace Qt::StringLiterals;

namespace quillmar {

namespace {

constexpr qint64 kLargestImage = 63'999'999;

bool isImageType(const QString& type) {
    static const QStringList images{u"public.png"_s,          u"public.jpeg"_s,        u"public.tiff"_s,
                                    u"public.image"_s,        u"com.compuserve.gif"_s, u"com.microsoft.bmp"_s,
                                    u"org.webmproject.webp"_s};
    return images.contains(type) || type.startsWith(u"image/"_s);
}

/// Whether the clipboard's types hold an image to paste; files never count.
bool holdsImage(const QStringList& types) {
    if (types.contains(Platform::Pasteboard::fileURLType)) return false;
    return std::any_of(types.begin(), types.end(), isImageType);
}

/// The clipboard's image as PNG data: PNG as it is, the first other image type
/// converted; none for files, images of 64 MB or more and undecodable data.
std::optional<QByteArray> pastedPNG(Platform::PasteboardReader& reader) {
    const QStringList types = reader.types();
    if (!holdsImage(types)) return std::nullopt;
    if (types.contains(Platform::Pasteboard::pngType)) {
        if (auto data = reader.data(Platform::Pasteboard::pngType, kLargestImage); data && !data->isEmpty())
            return data;
    }
    for (const QString& type : types) {
        if (!isImageType(type) || type == Platform::Pasteboard::pngType) continue;
        const auto data = reader.data(type, kLargestImage);
        if (!data || data->isEmpty()) return std::nullopt;
        const QImage image = QImage::fromData(*data);
        if (image.isNull()) return std::nullopt;
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG")) return std::nullopt;
        return png;
    }
    return std::nullopt;
}

/// Writes `data` as a new file; never replaces one that appeared meanwhile, and
/// leaves nothing behind when the write fails.
bool writeNew(const QString& path, const QByteArray& data) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return false;
    if (file.write(data) != data.size() || !file.flush()) {
        file.remove();
        return false;
    }
    file.close();
    return true;
}

}  // namespace

FinderShortcuts::FinderShortcuts(Context context, QObject* parent)
    : QObject(parent), m_context(std::move(context)) {
    const Platform::Services& services = Platform::services();
    if (!m_context.workspace) m_context.workspace = services.workspace;
    if (!m_context.windows) m_context.windows = services.windowServer;
    if (!m_context.pasteboard) m_context.pasteboard = services.pasteboard;
    if (!m_context.grab && services.keyboardGrab) m_context.grab = services.keyboardGrab->another();
    if (!m_context.accessibility) m_context.accessibility = services.accessibility;
    if (m_context.home.isEmpty()) m_context.home = QDir::homePath();
    if (!m_context.beep) m_context.beep = [] { QApplication::beep(); };
}

FinderShortcuts::~FinderShortcuts() {
    if (m_context.grab) m_context.grab->configure({}, {});
}

QString FinderShortcuts::unavailableReason() const {
    if (!m_context.grab) return u"Keys can't be caught on this desktop."_s;
    return m_context.grab->isAvailable() ? QString() : m_context.grab->unavailableReason();
}

void FinderShortcuts::setEnabled(bool on) {
    if (on == m_enabled) return;
    m_enabled = on;
    disconnect(m_activation);
    if (on && m_context.accessibility) m_context.accessibility->watchFocus();
    if (on && m_context.workspace) {
        m_activation = connect(m_context.workspace.get(), &Platform::Workspace::didActivateApplication, this,
                               [this](const Platform::AppRef& app) { follow(app); });
        follow(m_context.workspace->frontmostApplication());
    } else {
        follow(nullptr);
    }
}

void FinderShortcuts::follow(const Platform::AppRef& app) {
    const FinderBridge::FileManager* manager =
        m_enabled && app ? FinderBridge::recognise(app->bundleIdentifier()) : nullptr;
    m_pid = manager ? app->processIdentifier() : 0;
    const bool changed = manager != m_manager;
    m_manager = manager;
    refresh();
    if (m_manager) warmImageCheck();
    if (changed) Q_EMIT frontManagerChanged();
}

void FinderShortcuts::refresh() {
    std::vector<Platform::KeyChord> chords;
    if (m_manager && m_context.preferences) {
        const FilesPreferences& prefs = *m_context.preferences;
        if (prefs.finderPasteImages.get() && !m_manager->pastesImages)
            chords.push_back({kV, Platform::EventFlags::control});
        // F2 renames in every file manager: only another key needs catching.
        const qint64 rename = prefs.finderRenameKey.get();
        if (prefs.finderRename.get() && rename != kF2 && rename >= 0 && rename < 0x7F)
            chords.push_back({uint16_t(rename), 0});
    }
    if (chords == m_chords) return;
    m_chords = chords;
    if (!m_context.grab || !m_context.grab->isAvailable()) return;
    QPointer<FinderShortcuts> self(this);
    m_context.grab->configure(m_chords, [self](uint32_t type, const Platform::EventRef& event) {
        if (self) self->grabEvent(type, event);
    });
}

bool FinderShortcuts::isEditingText() const {
    if (!m_context.accessibility || !m_context.accessibility->isProcessTrusted()) return true;
    // A focus the bus has not told of is no text field.
    return m_context.accessibility->focusedFieldIsText().value_or(false);
}

void FinderShortcuts::grabEvent(uint32_t type, const Platform::EventRef& event) {
    Platform::KeyboardGrab& grab = *m_context.grab;
    if (type != Platform::EventType::keyDown || !event) {
        if (!grab.isHeld()) return;
        grab.release();
        return;
    }
    const uint64_t modifiers = event->flags & (Platform::EventFlags::shift | Platform::EventFlags::control |
                                               Platform::EventFlags::option | Platform::EventFlags::command);
    const bool paste = event->keyCode == kV && modifiers == Platform::EventFlags::control;
    const bool rename = !paste && modifiers == 0 && m_context.preferences &&
                        event->keyCode == m_context.preferences->finderRenameKey.get();
    if (!m_manager || (!paste && !rename) || isEditingText()) {
        grab.passThrough();
        return;
    }
    grab.release();
    if (rename) {
        grab.typeWhenKeysUp({kF2, 0});
        return;
    }
    const qint64 count = m_context.pasteboard ? m_context.pasteboard->changeCount() : 0;
    if (m_imageCheck && m_imageCheck->first == count && !m_imageCheck->second) {
        grab.typeWhenKeysUp({kV, Platform::EventFlags::control});
        return;
    }
    const int64_t pid = m_pid;
    QMetaObject::invokeMethod(
        this, [this, count, pid] { pasteImage(count, pid); }, Qt::QueuedConnection);
}

void FinderShortcuts::warmImageCheck() {
    if (!m_context.preferences || !m_context.preferences->finderPasteImages.get() || !m_context.pasteboard)
        return;
    const qint64 count = m_context.pasteboard->changeCount();
    if (m_imageCheck && m_imageCheck->first == count) return;
    auto reader = m_context.pasteboard->reader();
    if (!reader) return;
    auto* watcher = new QFutureWatcher<bool>(this);
    QTimer::singleShot(1000, watcher, &QObject::deleteLater);  // too slow: no answer
    connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher, count] {
        watcher->deleteLater();
        if (m_context.pasteboard->changeCount() == count) m_imageCheck = std::pair(count, watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(&waitingWork(), [reader] { return holdsImage(reader->types()); }));
}

void FinderShortcuts::pasteImage(qint64 changeCount, int64_t pid) {
    auto reader = m_context.pasteboard ? m_context.pasteboard->reader() : nullptr;
    auto answered = std::make_shared<bool>(false);
    QPointer<FinderShortcuts> self(this);
    auto finish = [self, answered, changeCount, pid](std::optional<QByteArray> png) {
        if (!self || *answered) return;
        *answered = true;
        if (self->m_context.pasteboard->changeCount() != changeCount || !png) {
            self->m_imageCheck = std::pair(changeCount, false);
            // The withheld key goes to the file manager after all, while it is in front.
            const Platform::AppRef front = self->m_context.workspace->frontmostApplication();
            if (front && front->processIdentifier() == pid && self->m_context.grab)
                self->m_context.grab->typeWhenKeysUp({kV, Platform::EventFlags::control});
            return;
        }
        self->m_imageCheck = std::pair(changeCount, true);
        self->save(*png, pid);
    };
    if (!reader) return finish(std::nullopt);
    auto* watcher = new QFutureWatcher<std::optional<QByteArray>>(this);
    connect(watcher, &QFutureWatcher<std::optional<QByteArray>>::finished, this, [watcher, finish] {
        watcher->deleteLater();
        finish(watcher->result());
    });
    QTimer::singleShot(3000, this, [finish] { finish(std::nullopt); });
    watcher->setFuture(QtConcurrent::run(&waitingWork(), [reader] { return pastedPNG(*reader); }));
}

void FinderShortcuts::findFolder(int64_t pid, std::function<void(std::optional<QString>, QString)> done) {
    const FinderBridge::FileManager* manager = m_manager;
    const QString why =
        manager ? FinderBridge::folderUnreadableReason(*manager) : u"The file manager's window is gone."_s;
    std::optional<QString> title;
    if (m_context.windows)
        for (const Platform::WindowInfo& w : m_context.windows->list(true))
            if (w.pid == pid && w.layer == 0) {
                title = w.title;
                break;
            }
    if (!title) return done(std::nullopt, u"The file manager's window is gone."_s);
    if (auto folder = FinderBridge::folderFromTitle(*title, m_context.home)) return done(folder, {});
    // Otherwise its location field, where the file manager puts it on the accessibility bus.
    const std::shared_ptr<Platform::Accessibility> accessibility = m_context.accessibility;
    if (!accessibility || !accessibility->isProcessTrusted()) return done(std::nullopt, why);
    auto* watcher = new QFutureWatcher<std::optional<QString>>(this);
    connect(watcher, &QFutureWatcher<std::optional<QString>>::finished, this, [watcher, done, why] {
        watcher->deleteLater();
        const std::optional<QString> folder = watcher->result();
        done(folder, folder ? QString() : why);
    });
    watcher->setFuture(
        QtConcurrent::run(&waitingWork(), [accessibility, pid, title = *title, home = m_context.home] {
            return FinderBridge::folderFromInterface(accessibility->interfaceElement(pid), title, home);
        }));
}

void FinderShortcuts::save(const QByteArray& png, int64_t pid) {
    findFolder(pid, [this, png](const std::optional<QString>& folder, const QString& why) {
        if (!folder) {
            m_context.beep();
            HUD::show(u"Couldn't tell which folder this is"_s, u"exclamationmark.triangle"_s, why);
            return;
        }
        const QString base =
            FileNaming::pastedImageName(QDateTime::currentDateTime(), QTimeZone::systemTimeZone());
        const QString name = FinderBridge::freeName(*folder, base).value_or(QString());
        const QString path = *folder + u'/' + name;
        if (name.isEmpty() || !writeNew(path, png)) {
            m_context.beep();
            HUD::show(u"Couldn't save the image here"_s, u"exclamationmark.triangle"_s,
                      QFileInfo(*folder).fileName());
            return;
        }
        HUD::show(u"Saved image"_s, u"photo.badge.checkmark"_s, name);
        Q_EMIT imageSaved(path);
    });
}

}  // namespace quillmar
