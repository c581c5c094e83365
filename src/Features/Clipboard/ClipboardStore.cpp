#include "Features/Clipboard/ClipboardStore.h"

#include "Core/HUD.h"
#include "Features/Clipboard/URLCleaner.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Platform.h"

#include <QSet>

#include <algorithm>

namespace quillmar {
namespace {

using Platform::Pasteboard;
using Platform::PasteboardItem;

/// Types that carry nothing but text (plain, link, rich text, HTML) or its markers.
const QSet<QString>& textTypes() {
    static const QSet<QString> types = {
        Pasteboard::stringType,
        QStringLiteral("public.plain-text"),
        QStringLiteral("NSStringPboardType"),
        Pasteboard::urlType,
        QStringLiteral("public.url-name"),
        QStringLiteral("NSURLPboardType"),
        QStringLiteral("public.utf16-external-plain-text"),
        QStringLiteral("org.nspasteboard.source"),
        Pasteboard::rtfType,
        Pasteboard::htmlType,
        QStringLiteral("com.apple.is-remote-clipboard"),
    };
    return types;
}

}  // namespace

ClipboardStore::ClipboardStore(std::shared_ptr<Platform::Pasteboard> pasteboard)
    : m_pasteboard(pasteboard ? std::move(pasteboard) : Platform::services().pasteboard) {
    lastChangeCount = m_pasteboard->changeCount();
    m_saveWork.setSingleShot(true);
    m_saveWork.setInterval(800);
}

ClipboardStore::~ClipboardStore() { delete m_timer.data(); }

void ClipboardStore::start() {
    if (m_timer) return;
    lastChangeCount = m_pasteboard->changeCount();
    m_timer = new QTimer(this);
    m_timer->setInterval(kPollIntervalMs);
    m_timer->setTimerType(Qt::CoarseTimer);
    connect(m_timer, &QTimer::timeout, this, &ClipboardStore::poll);
    if (m_pasteboard->announcesChanges()) {
        // No ticks while nothing changes. The look is queued so that our own
        // writes, announced in the middle of writing, are recorded as ours first.
        // The connection lives as long as the timer does.
        connect(m_pasteboard.get(), &Pasteboard::changed, m_timer, [this] { schedulePoll(); });
    } else {
        m_timer->start();
    }
    updateAutoClearObservers();
    Q_EMIT watchingChanged(true);
}

void ClipboardStore::stopWatching() {
    if (!m_timer) return;
    m_timer->stop();
    disconnect(m_pasteboard.get(), nullptr, m_timer, nullptr);
    m_timer->deleteLater();
    m_timer = nullptr;
    Q_EMIT watchingChanged(false);
}

void ClipboardStore::updateAutoClearObservers() {
    removeAutoClearObservers();
    if (!m_timer) return;
    m_autoClearObservers = true;
}

void ClipboardStore::removeAutoClearObservers() { m_autoClearObservers = false; }

void ClipboardStore::schedulePoll() {
    if (m_pollQueued) return;
    m_pollQueued = true;
    QMetaObject::invokeMethod(this, &ClipboardStore::poll, Qt::QueuedConnection);
}

void ClipboardStore::poll() {
    m_pollQueued = false;
    if (!m_timer) return;
    const qint64 changeCount = m_pasteboard->changeCount();
    if (changeCount == lastChangeCount) return;
    // From here on this change is consumed, whatever becomes of it.
    lastChangeCount = changeCount;
    capture(changeCount);
}

void ClipboardStore::capture(qint64 changeCount) {
    const QStringList types = m_pasteboard->types();
    const bool textOnly =
        std::all_of(types.begin(), types.end(), [](const QString& t) { return textTypes().contains(t); });
    std::optional<QString> text = m_pasteboard->string();
    if (text && text->trimmed().isEmpty()) text.reset();

    if (cleanLinks && textOnly && text) {
        const std::optional<QString> cleaned = URLCleaner::clean(*text);
        // Never overwrite a copy made after the one that was read.
        if (cleaned && *cleaned != *text && m_pasteboard->changeCount() == changeCount) {
            if (writeLink(*cleaned)) {
                countCleaning();
                HUD::show(QStringLiteral("Link cleaned"), QStringLiteral("link"),
                          QStringLiteral("Tracking removed"));
                text = cleaned;
            }
        }
    }
    // The history makes its clip of `text` here.
    Q_EMIT changeCaptured(changeCount);
}

bool ClipboardStore::writeLink(const QString& link) {
    const QByteArray bytes = link.toUtf8();
    m_pasteboard->clearContents();
    const bool written = m_pasteboard->writeItems(
        {PasteboardItem{{Pasteboard::stringType, bytes}, {Pasteboard::urlType, bytes}}});
    lastChangeCount = m_pasteboard->changeCount();
    return written;
}

void ClipboardStore::countCleaning() {
    ++m_cleanedLinkCount;
    Q_EMIT cleanedLinkCountChanged(m_cleanedLinkCount);
}

void ClipboardStore::cleanCurrentLink() {
    const std::optional<QString> current = m_pasteboard->string();
    if (!current) {
        HUD::show(QStringLiteral("No link in the clipboard"), QStringLiteral("link"));
        return;
    }
    const std::optional<QString> cleaned = URLCleaner::clean(*current);
    if (!cleaned || *cleaned == *current) {
        HUD::show(QStringLiteral("Link is already clean"), QStringLiteral("checkmark"));
        return;
    }
    if (!writeLink(*cleaned)) {
        HUD::show(QStringLiteral("Couldn't clean the link"), QStringLiteral("exclamationmark.triangle"),
                  QStringLiteral("The clipboard refused the change"));
        return;
    }
    countCleaning();
    HUD::show(QStringLiteral("Link cleaned"), QStringLiteral("link"), *cleaned);
}

void ClipboardStore::flush() {
    if (!m_saveWork.isActive()) return;
    m_saveWork.stop();
    // The history file is written here once the history keeps items.
}

}  // namespace quillmar
