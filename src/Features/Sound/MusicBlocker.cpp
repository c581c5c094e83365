#include "Features/Sound/MusicBlocker.h"

#include "Base/MonotonicClock.h"
#include "Core/DefaultsStore.h"
#include "Core/EventTap.h"
#include "Core/HUD.h"
#include "Features/Sound/PlayerRemote.h"
#include "Platform/Accessibility/Accessibility.h"
#include "Platform/Events/Events.h"
#include "Platform/HotKeys/HotKeys.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/DesktopEntries.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

#include <algorithm>
#include <limits>

namespace quillmar {
namespace {

constexpr uint32_t kMusicBlockerSignature = 0x4D424C4B;  // "MBLK"
constexpr double kBlockerEvidenceWindow = 2.0;
constexpr double kBlockerEarlyTolerance = 0.05;
constexpr double kBlockerInputTolerance = 0.02;
constexpr double kBlockerReopenGuard = 1.0;
/// Input older than this can no longer matter to a pending press.
constexpr double kBlockerInputMemory = kBlockerEvidenceWindow + 1.0;

/// The input the judging step compares against: clicks of every button, and key presses.
const std::vector<uint32_t> kBlockerInputTypes{
    Platform::EventType::leftMouseDown,  Platform::EventType::leftMouseUp,
    Platform::EventType::rightMouseDown, Platform::EventType::rightMouseUp,
    Platform::EventType::otherMouseDown, Platform::EventType::otherMouseUp,
    Platform::EventType::keyDown};

/// The key type of a media key's virtual key code; 0 for any other key.
int mediaKeyType(uint32_t code) {
    for (int i = 0; i < 5; ++i)
        if (MusicBlocker::kMediaKeyCodes[i] == code) return MusicBlocker::kPlay + i;
    return 0;
}

QString blockerDesktopID(const QString& path) { return QFileInfo(path).completeBaseName(); }

void showMusicNote(const QString& title, const std::optional<QString>& detail = std::nullopt) {
    HUD::show(title, QStringLiteral("music.note"), detail);
}

}  // namespace

const QString MusicBlocker::kReplacementKey = QStringLiteral("musicBlocker.replacement");
const QString MusicBlocker::kAutoplayKey = QStringLiteral("musicBlocker.autoplay");
const QString MusicBlocker::kCountKey = QStringLiteral("musicBlocker.count");
const QString MusicBlocker::kLastKey = QStringLiteral("musicBlocker.last");
const QString MusicBlocker::kTapIdentifier = QStringLiteral("mixer.musicBlocker");

MusicBlocker::MusicBlocker(DefaultsStore* defaults, std::shared_ptr<Media> media, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_media(std::move(media)) {
    DefaultsStore& store = this->defaults();
    m_replacementPath = store.string(kReplacementKey);
    m_startsPlayback = store.boolValue(kAutoplayKey).value_or(false);
    m_blockedCount = int(std::clamp<qint64>(store.integer(kCountKey).value_or(0), 0, INT32_MAX));
    m_lastBlocked = store.date(kLastKey);
}

MusicBlocker::~MusicBlocker() {
    // After the application object is gone (static teardown) the shared tap may be gone too.
    if (QCoreApplication::instance()) setEnabled(false);
}

DefaultsStore& MusicBlocker::defaults() const { return m_defaults ? *m_defaults : DefaultsStore::standard(); }

bool MusicBlocker::trusted() const {
    if (m_trusted) return m_trusted();
    const auto& accessibility = Platform::services().accessibility;
    return accessibility && accessibility->isProcessTrusted();
}

double MusicBlocker::uptime() const { return m_uptime ? m_uptime() : systemUptime(); }

void MusicBlocker::setReplacementPath(const std::optional<QString>& path) {
    if (path)
        defaults().set(kReplacementKey, *path);
    else
        defaults().remove(kReplacementKey);
    if (path == m_replacementPath) return;
    m_replacementPath = path;
    Q_EMIT changed();
}

void MusicBlocker::setStartsPlayback(bool on) {
    defaults().set(kAutoplayKey, on);
    if (on == m_startsPlayback) return;
    m_startsPlayback = on;
    Q_EMIT changed();
}

void MusicBlocker::setBlocked(int count, const QDateTime& when) {
    defaults().set(kCountKey, qint64(count));
    defaults().set(kLastKey, when);
    m_blockedCount = count;
    m_lastBlocked = when;
    Q_EMIT changed();
}

// ---- switching

void MusicBlocker::setEnabled(bool on) {
    if (on == m_isEnabled) return;
    m_isEnabled = on;
    if (on) {
        if (!m_media) m_media = Platform::services().media;
        QPointer<MusicBlocker> self(this);
        // Seen without taking them: the media keys (which the desktop still
        // answers) and the clicks and key presses that tell a launch on purpose apart.
        EventTap::shared().observe(kTapIdentifier, kBlockerInputTypes,
                                   [self](uint32_t type, const Platform::EventRef& event) {
                                       if (!self || !event) return;
                                       if (type == Platform::EventType::keyDown) {
                                           if (event->autorepeat) return;
                                           if (const int key = mediaKeyType(event->keyCode)) {
                                               self->mediaKeyPressed(key);
                                               return;
                                           }
                                       }
                                       self->recordInput(self->uptime());
                                   });
        // Listing the players starts following them, so newcomers are announced.
        if (m_media) m_media->remotePlayers();
        if (m_media)
            m_observers.push_back(connect(m_media.get(), &Media::remotePlayerAppeared, this,
                                          [this](const Media::RemotePlayer& player) { judge(player); }));
        grabKeys();
    } else {
        EventTap::shared().unregister(kTapIdentifier);
        for (const QMetaObject::Connection& c : m_observers) disconnect(c);
        m_observers.clear();
        releaseKeys();
        m_evidence = {};
        m_judged.clear();
        m_inputs.clear();
    }
    Q_EMIT changed();
}

void MusicBlocker::grabKeys() {
    m_unavailableReason.clear();
    if (!m_media || !m_media->supportsRemotePlayers()) {
        m_unavailableReason = QStringLiteral("Media players can't be watched on this desktop.");
        return;
    }
    const auto& keys = Platform::services().hotKeys;
    if (!keys || !keys->isAvailable()) return;
    // Where no other program answers Play, Next and Previous, they are held here
    // and handed to the player that owns playback. Where the desktop holds them
    // already it goes on answering them; the tap sees the presses either way.
    for (int type = kPlay; type <= kPrevious; ++type)
        if (auto ref = keys->registerHotKey(kMediaKeyCodes[type - kPlay], 0,
                                            {kMusicBlockerSignature, uint32_t(type)}))
            m_keyRefs.push_back(*ref);
    if (m_keyRefs.empty()) return;
    QPointer<MusicBlocker> self(this);
    m_pressHandler = keys->installPressHandler([self](Platform::HotKeyID id) {
        if (id.signature != kMusicBlockerSignature) return false;
        if (self && self->m_media) PlayerRemote::forwardMediaKey(*self->m_media, int(id.id));
        return true;
    });
}

void MusicBlocker::releaseKeys() {
    if (const auto& keys = Platform::services().hotKeys) {
        for (uint64_t ref : m_keyRefs) keys->unregisterHotKey(ref);
        if (m_pressHandler) keys->removePressHandler(m_pressHandler);
    }
    m_keyRefs.clear();
    m_pressHandler = 0;
    m_unavailableReason.clear();
}

// ---- key presses and input

void MusicBlocker::mediaKeyPressed(int keyType) {
    // Key down, not repeated: the flags' high byte 0x0A, bit 0 clear.
    handleSystemEvent(kSystemDefined, kAuxControlButtons, (int64_t(keyType) << 16) | 0x0A00, uptime());
}

void MusicBlocker::handleSystemEvent(uint32_t type, int subtype, int64_t data1, double timestamp) {
    if (!trusted()) return;
    if (type != kSystemDefined || subtype != kAuxControlButtons) return;
    const int flags = int(data1 & 0xFFFF);
    if ((flags >> 8) != 0x0A || (flags & 1)) return;
    const int keyType = int((data1 >> 16) & 0xFFFF);
    if (keyType < kPlay || keyType > kRewind) return;
    if (anyPlayerRunning()) return;
    m_evidence.pressedAt = timestamp;
    m_lastKey = keyType;
}

void MusicBlocker::recordInput(double at) {
    m_inputs.push_back(at);
    while (!m_inputs.empty() && m_inputs.front() < at - kBlockerInputMemory) m_inputs.pop_front();
}

double MusicBlocker::secondsSinceInput(double at) const {
    double since = std::numeric_limits<double>::infinity();
    for (double t : m_inputs)
        if (t <= at) since = std::min(since, at - t);
    return since;
}

bool MusicBlocker::anyPlayerRunning() const { return m_media && !m_media->remotePlayers().empty(); }

bool MusicBlocker::isMusic(const Media::RemotePlayer& player) const {
    if (!m_replacementPath) return true;
    return !PlayerRemote::matches(player, {blockerDesktopID(*m_replacementPath), 0});
}

// ---- judging a launch

void MusicBlocker::judge(const Media::RemotePlayer& player) {
    if (!m_isEnabled || !trusted() || !m_media) return;
    if (!isMusic(player)) return;
    if (player.pid < 1) return;
    if (std::find(m_judged.begin(), m_judged.end(), player.pid) != m_judged.end()) return;
    if (m_judged.size() >= size_t(kJudgedLimit)) m_judged.erase(m_judged.begin());
    m_judged.push_back(player.pid);

    // A player publishes itself a while after it starts; its process's start is the launch.
    const double now = player.startedAt >= 0 ? player.startedAt : uptime();
    const double sinceInput = secondsSinceInput(now);
    const int lastKey = m_lastKey;
    if (!m_evidence.pressedAt) return;
    const double elapsed = now - *m_evidence.pressedAt;
    m_evidence = {};
    if (elapsed < -kBlockerEarlyTolerance || elapsed > kBlockerEvidenceWindow) return;
    if (elapsed > sinceInput + kBlockerInputTolerance) return;

    if (!m_media->quitRemotePlayer(player.busName, true)) m_media->quitRemotePlayer(player.busName, false);
    setBlocked(m_blockedCount + 1, QDateTime::currentDateTime());
    if (!openReplacement(lastKey == kPlay)) showMusicNote(QStringLiteral("Kept Music closed"));
}

bool MusicBlocker::openReplacement(bool playKey) {
    if (!m_replacementPath || !QFileInfo::exists(*m_replacementPath)) return false;
    const auto entry = Platform::DesktopEntries::read(*m_replacementPath);
    if (!entry) return false;
    const double now = uptime();
    if (now - m_lastReplacementOpen <= kBlockerReopenGuard) return true;
    m_lastReplacementOpen = now;
    showMusicNote(QStringLiteral("Opening ") + replacementName());

    const PlayerRemote::Target target{entry->id, 0};
    bool wasRunning = false;
    if (m_media)
        for (const Media::RemotePlayer& p : m_media->remotePlayers())
            wasRunning = wasRunning || PlayerRemote::matches(p, target);
    const bool shouldPlay = playKey && m_startsPlayback;
    // A running player is not started twice; it only gets the play command.
    std::optional<qint64> pid;
    if (!wasRunning) {
        pid = m_launch ? m_launch(*m_replacementPath) : Platform::DesktopEntries::launch(*m_replacementPath);
        if (!pid) return true;  // a player that fails to open is not reported
    }
    if (shouldPlay && m_media) PlayerRemote::play(*m_media, {entry->id, pid.value_or(0)}, !wasRunning);
    return true;
}

// ---- the replacement

QString MusicBlocker::replacementName() const {
    if (!m_replacementPath) return {};
    const auto entry = Platform::DesktopEntries::read(*m_replacementPath);
    QString name = entry && !entry->name.isEmpty() ? entry->name : QFileInfo(*m_replacementPath).fileName();
    return name.remove(QStringLiteral(".app"));
}

bool MusicBlocker::acceptReplacement(const QString& path) {
    if (!Platform::DesktopEntries::read(path)) {
        showMusicNote(QStringLiteral("Choose a different player"),
                      QStringLiteral("That file doesn't open an app"));
        return false;
    }
    setReplacementPath(path);
    return true;
}

void MusicBlocker::chooseReplacement() {
    QString folder = QStringLiteral("/usr/share/applications");
    if (!QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    QFileDialog dialog(nullptr, QStringLiteral("Choose a music player"), folder,
                       QStringLiteral("Applications (*.desktop)"));
    dialog.setObjectName(QStringLiteral("musicBlocker.chooser"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Choose"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.activateWindow();
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    acceptReplacement(dialog.selectedFiles().first());
}

}  // namespace quillmar
