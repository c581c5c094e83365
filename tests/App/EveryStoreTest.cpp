// Every store the application keeps, together: on a full disk each keeps its
// old file byte for byte and tells the user, and a process killed at any
// moment while saving leaves every file decodable. A new store joins `Stores`.
#include "Base/Json.h"
#include "Core/DefaultsStore.h"
#include "Core/PlistCodec.h"
#include "Core/Preferences.h"
#include "Core/ShortcutStore.h"
#include "Features/Capture/CaptureItem.h"
#include "Features/Capture/Recents/RecentCaptures.h"
#include "Features/Clipboard/ClipboardStore.h"
#include "Features/CommandBar/Engine/Frecency.h"
#include "Features/CommandBar/Radial/RadialStore.h"
#include "Features/Mixer/MixerStore.h"
#include "Features/Monitor/Fans/FanConfiguration.h"
#include "Features/Monitor/MonitorPreferences.h"
#include "Features/QuitApps/GuardConfig.h"
#include "Features/Scratchpad/ScratchpadStore.h"
#include "Features/Snippets/Snippets.h"
#include "Features/Tools/Agents/AgentEngine.h"
#include "Platform/Secrets/Keyring.h"
#include "support/FullDisk.h"
#include "support/QuillmarTest.h"
#include "support/StoreNotices.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <csignal>
#include <cstdio>
#include <map>

using namespace quillmar;

namespace {

const char* kStoresFolderVariable = "QUILLMAR_EVERY_STORE_FOLDER";

QByteArray storeFileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

/// The clipboard's folder, with a history of three clips the first time (pins toggle on them).
QString seededClipboard(const QString& folder) {
    if (!QFile::exists(folder + QStringLiteral("/history.json"))) {
        std::vector<ClipItem> clips(3);
        for (size_t k = 0; k < clips.size(); ++k) clips[k].text = QStringLiteral("clip %1").arg(k);
        ClipboardStore::write(clips, folder + QStringLiteral("/history.json"));
    }
    return folder;
}

/// Every store, each over its own file below one folder, and one change to all of them at a time.
struct Stores {
    explicit Stores(const QString& folder)
        : root(folder),
          settings(folder + QStringLiteral("/config/com.quillmar.app.plist")),
          preferences(settings),
          snippets(settings),
          mixer(&settings),
          learning(settings),
          radial(settings),
          guard(settings),
          monitor(settings),
          shortcuts(settings),
          notes(folder + QStringLiteral("/data/scratchpad.json")),
          clipboard(ClipboardStore::Setup{
              {}, &preferences, nullptr, seededClipboard(folder + QStringLiteral("/data/Clipboard"))}),
          recents(folder + QStringLiteral("/data/Recent Captures")),
          agents(folder + QStringLiteral("/home"), folder + QStringLiteral("/cache/usage.bin")) {
        clipboard.finishLoading();
        video = folder + QStringLiteral("/Videos/clip.mp4");
        QDir().mkpath(QFileInfo(video).path());
        QFile(video).open(QIODevice::WriteOnly);
    }

    /// The files written, and whether what is in each decodes as its store reads it.
    std::map<QString, bool> decodable() const {
        std::map<QString, bool> out;
        const QString plist = settings.path();
        const auto values = PlistCodec::decode(storeFileBytes(plist));
        const QVariantMap map = values ? values->toMap() : QVariantMap();
        const auto data = [&](const QString& key) { return map.value(key).toByteArray(); };
        out[plist] = values && values->typeId() == QMetaType::QVariantMap &&
                     TextSnippet::listFromJson(data(Snippets::key)) &&
                     parseJson(data(QString::fromLatin1(MixerStore::kKey))) &&
                     CommandLearning::decode(data(CommandLearningStore::key)) &&
                     RadialCoding::decode(data(RadialStore::key))
                             .value_or(RadialCoding::Decoded{.damagedCount = 1})
                             .damagedCount == 0 &&
                     GuardConfig::decode(data(ProtectionSettings::key(GuardedShortcut::quit))) &&
                     FanCurve::decode(data(monitor.fanCurve.key())) && parseJson(data(ShortcutStore::key));
        out[notes.fileURL()] = ScratchpadStore::decode(storeFileBytes(notes.fileURL())).has_value();
        const auto history = ClipHistoryFile::decode(storeFileBytes(clipboard.historyPath()));
        out[clipboard.historyPath()] = history.readable && history.skipped == 0 && !history.items.empty();
        const auto index = RecentCaptures::decodeIndex(storeFileBytes(recents.indexPath()));
        out[recents.indexPath()] = index && !index->empty();
        AgentEngine reader(root + QStringLiteral("/home"), archive());
        bool loaded = false;
        reader.sync([&] { loaded = reader.loadArchive(); });
        out[archive()] = loaded;
        return out;
    }
    QString archive() const { return root + QStringLiteral("/cache/usage.bin"); }

    void change(int i) {
        TextSnippet snippet;
        snippet.trigger = QStringLiteral(";s%1").arg(i);
        snippet.text = QStringLiteral("snippet %1").arg(i);
        snippets.add(snippet);
        mixer.setPosition(0.01 * (i % 90), QStringLiteral("app"));
        learning.book.record(QStringLiteral("app:x"), QStringLiteral("x%1").arg(i),
                             QDateTime::currentDateTimeUtc());
        learning.scheduleSave();
        RadialProfile wheel = radial.profiles().front();
        wheel.name = QStringLiteral("Wheel %1").arg(i);
        radial.update(wheel);
        guard.update(GuardedShortcut::quit,
                     [i](GuardConfig& c) { c.mode = i % 2 ? GuardMode::doublePress : GuardMode::hold; });
        FanCurve curve = FanCurve::defaultCurve();
        curve.points.back().temperature = 70 + i % 30;
        monitor.fanCurve.set(curve.encoded());
        shortcuts.set(Shortcut{uint16_t(i % 40), 256, QStringLiteral("K")}, ShortcutAction::shelf);
        notes.update(notes.notes().front().id, QStringLiteral("note %1").arg(i));
        clipboard.togglePin(clipboard.items()[size_t(i) % clipboard.items().size()]);
        auto* recording = new CaptureItem(CaptureItem::Content::fromVideo(video), CaptureMode::record,
                                          std::nullopt, QStringLiteral("Clip %1").arg(i), &owner);
        recents.add(recording);
        agents.sync([&] {
            agents.recent.push_back({AgentKind::claude, double(i), i});
            if (agents.recent.size() > 20) agents.recent.erase(agents.recent.begin());
        });
    }

    /// Saves everything now, as quitting does.
    void flush() {
        mixer.flush();
        learning.flush();
        settings.flush();
        notes.flush();
        clipboard.flush();
        recents.drain();
        agents.sync([&] { agents.saveArchive(); });
        QCoreApplication::processEvents();
    }

    QString root;
    DefaultsStore settings;
    Preferences preferences;
    Snippets snippets;
    MixerStore mixer;
    CommandLearningStore learning;
    RadialStore radial;
    ProtectionSettings guard;
    MonitorPreferences monitor;
    ShortcutStore shortcuts;
    ScratchpadStore notes;
    ClipboardStore clipboard;
    RecentCaptures recents;
    AgentEngine agents;
    QObject owner;
    QString video;
};

class EveryStoreTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        // The learning record's key stays in the settings file: no keyring here.
        Platform::Keyring::shared().setClientPath(root() + QStringLiteral("/no-keyring"));
    }
    void TearDown() override {
        Platform::Keyring::shared().setClientPath({});
        QuillmarTest::TearDown();
    }
};

}  // namespace

TEST_F(EveryStoreTest, AFullDiskLeavesEveryFileAsItWasAndTellsOncePerStore) {
    test::StoreNotices notices;
    test::FullDisk disk(root() + QStringLiteral("/disk"), qint64(4) << 20);
    Stores stores(disk.path());
    stores.change(0);
    stores.flush();
    std::map<QString, QByteArray> before;
    for (const auto& [path, ok] : stores.decodable()) {
        ASSERT_TRUE(ok) << path.toStdString();
        before[path] = storeFileBytes(path);
    }

    disk.fill();
    for (int i = 1; i <= 2; ++i) {
        stores.change(i);
        stores.flush();
    }
    for (const auto& [path, bytes] : before) EXPECT_EQ(storeFileBytes(path), bytes) << path.toStdString();
    for (const QString& store :
         {DefaultsStore::storeName, ScratchpadStore::storeName, ClipboardStore::storeName,
          RecentCaptures::storeName, AgentEngine::archiveStoreName}) {
        EXPECT_EQ(notices.count(StoreProblem::Kind::unwritable, store), 1) << store.toStdString();
        if (const auto told = notices.unwritable(store)) {
            EXPECT_EQ(told->reason, QStringLiteral("the disk is full"));
        }
    }
    // Nothing was lost meanwhile: with room again, the latest changes reach every file.
    disk.free();
    stores.change(3);
    stores.flush();
    for (const auto& [path, ok] : stores.decodable()) {
        EXPECT_TRUE(ok) << path.toStdString();
        EXPECT_NE(storeFileBytes(path), before[path]) << path.toStdString();
    }
    EXPECT_EQ(stores.notes.notes().front().body, QStringLiteral("note 3"));
    EXPECT_EQ(stores.snippets.snippets().size(), 2 + 4);
}

// The child of the test below: saves every store over and over, counting aloud, until killed.
TEST_F(EveryStoreTest, ChildSavesUntilKilled) {
    const QString folder = qEnvironmentVariable(kStoresFolderVariable);
    if (folder.isEmpty()) GTEST_SKIP() << "run only by the kill test";
    Stores stores(folder);
    for (int i = 0;; ++i) {
        stores.change(i);
        stores.flush();
        std::printf("saved %d\n", i);
        std::fflush(stdout);
    }
}

TEST_F(EveryStoreTest, AKillAtAnyMomentLeavesEveryStoreDecodable) {
    const QString folder = root() + QStringLiteral("/killed");
    QRandomGenerator random(20261217);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kStoresFolderVariable), folder);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=EveryStoreTest.ChildSavesUntilKilled")});
        // Killed somewhere inside a save: after a few complete rounds, at no chosen point.
        const int rounds = int(random.bounded(1, 6));
        QByteArray output;
        const bool saved = test::waitUntil(
            [&] {
                output += child.readAllStandardOutput();
                return output.count("saved ") >= rounds;
            },
            60000);
        ::kill(pid_t(child.processId()), SIGKILL);
        child.waitForFinished(test::scaled(10000));
        ASSERT_TRUE(saved) << output.constData() << child.readAllStandardError().constData();

        for (const QString& path :
             {QStringLiteral("/config/com.quillmar.app.plist"), QStringLiteral("/data/scratchpad.json"),
              QStringLiteral("/data/Clipboard/history.json"),
              QStringLiteral("/data/Recent Captures/index.json"), QStringLiteral("/cache/usage.bin")})
            ASSERT_TRUE(QFile::exists(folder + path)) << path.toStdString();
        // Every store opens again on what was left, reading it whole.
        test::StoreNotices notices;
        Stores reopened(folder);
        for (const auto& [path, ok] : reopened.decodable()) EXPECT_TRUE(ok) << path.toStdString();
        EXPECT_EQ(reopened.clipboard.items().size(), 3u);
        EXPECT_TRUE(reopened.notes.notes().front().body.startsWith(QStringLiteral("note ")));
        EXPECT_TRUE(notices.told().empty());
    }
}
