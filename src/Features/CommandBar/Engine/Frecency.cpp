#include "Features/CommandBar/Engine/Frecency.h"

#include "Base/Json.h"
#include "Core/DefaultsRules.h"
#include "Features/CommandBar/Engine/FuzzyMatcher.h"
#include "Platform/Secrets/Keyring.h"

#include <unicode/uchar.h>
#include <QMessageAuthenticationCode>
#include <QPointer>
#include <QRandomGenerator>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>
#include <memory>

namespace quillmar {

namespace {
/// Restored learned choices must read whole, as the command bar reads them.
[[maybe_unused]] const bool s_learningDeclared = DefaultsStore::declare(
    CommandLearningStore::key, DefaultsRules::data([](const QByteArray& bytes) {
        return CommandLearning::decode(bytes) ? QString() : QStringLiteral("damaged learned choices");
    }));
}  // namespace

namespace {
constexpr double kWeekSeconds = 604800;
constexpr double kHabitHalfLife = 2419200;
constexpr qint64 kReferenceOffset = 978307200;  // Unix time of 2001-01-01

double ageSeconds(const QDateTime& from, const QDateTime& to) { return double(from.msecsTo(to)) / 1000.0; }

double decayed(const CommandLearning::Entry& e, const QDateTime& now) {
    const double age = std::max(0.0, ageSeconds(e.updated, now));
    return e.weight * std::exp2(-age / kWeekSeconds);
}

double toReference(const QDateTime& d) {
    return double(d.toMSecsSinceEpoch()) / 1000.0 - double(kReferenceOffset);
}
QDateTime fromReference(double seconds) {
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround((seconds + double(kReferenceOffset)) * 1000.0)),
                                          Qt::UTC);
}
}  // namespace

CommandLearning::CommandLearning() {
    secret.resize(32);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(secret.data()), 8);
}

QString CommandLearning::normalize(const QString& query) {
    const QString folded = CommandMatcher::foldedText(query).toLower();
    QString out;
    out.reserve(folded.size());
    for (char32_t c : folded.toUcs4())
        if (!u_isUWhiteSpace(UChar32(c))) out.append(QString::fromUcs4(&c, 1));
    return out;
}

QStringList CommandLearning::prefixKeys(const QString& query) const {
    const QString text = normalize(query);
    if (text.isEmpty() || secret.isEmpty()) return {};
    QStringList keys;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (int n = 1; n <= kMaxPrefix; ++n) {
        const qsizetype end = finder.toNextBoundary();
        if (end <= 0) break;
        const QByteArray code =
            QMessageAuthenticationCode::hash(text.left(end).toUtf8(), secret, QCryptographicHash::Sha256);
        keys.append(QString::fromLatin1(code.left(12).toHex()));
        if (end >= text.size()) break;
    }
    return keys;
}

double CommandLearning::weight(const QString& id, const QDateTime& now) const {
    auto it = entries.find(id);
    return it == entries.end() ? 0 : decayed(it->second, now);
}

QHash<QString, double> CommandLearning::weights(const QDateTime& now) const {
    QHash<QString, double> out;
    out.reserve(qsizetype(entries.size()));
    for (const auto& [id, entry] : entries) out.insert(id, decayed(entry, now));
    return out;
}

QStringList CommandLearning::top(int n, const QDateTime& now) const {
    std::vector<std::pair<double, QString>> list;
    for (const auto& [id, entry] : entries) {
        const double w = decayed(entry, now);
        if (w > 0.05) list.emplace_back(w, id);
    }
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    QStringList ids;
    for (int i = 0; i < int(list.size()) && i < n; ++i) ids.append(list[size_t(i)].second);
    return ids;
}

QHash<QString, double> CommandLearning::habitBonuses(const QString& query, const QDateTime& now) const {
    QHash<QString, double> bonuses;
    const QStringList keys = prefixKeys(query);
    if (keys.isEmpty() || habits.empty()) return bonuses;
    auto it = habits.find(keys.back());
    if (it == habits.end()) return bonuses;
    qint64 sum = 0;
    for (const auto& [id, h] : it->second) sum += h.count;
    const double D = double(std::max<qint64>(1, sum));
    const double P = std::min(1.0, 0.55 + 0.15 * double(keys.size()));
    for (const auto& [id, h] : it->second) {
        // A choice dated in the future counts as made now.
        const double age = std::max(0.0, ageSeconds(h.last, now));
        const double R = std::max(0.4, std::exp2(-age / kHabitHalfLife));
        bonuses.insert(id, (double(h.count) / D) * 0.6 * std::min(1.0, 0.5 * double(h.count)) * P * R);
    }
    return bonuses;
}

void CommandLearning::record(const QString& id, const QString& query, const QDateTime& at) {
    auto found = entries.find(id);
    Entry entry = found == entries.end() ? Entry{0, at, 0} : found->second;
    entry.weight = decayed(entry, at) + 1;
    entry.updated = at;
    entry.uses += 1;
    entries[id] = entry;
    for (const QString& key : prefixKeys(query)) {
        auto& map = habits[key];
        Habit& habit = map.try_emplace(id, Habit{0, at}).first->second;
        habit.count += 1;
        habit.last = at;
        if (map.size() >= 5) {
            auto victim = map.end();
            for (auto it = map.begin(); it != map.end(); ++it) {
                if (it->first == id) continue;
                if (victim == map.end() || it->second.count < victim->second.count) victim = it;
            }
            if (victim != map.end()) map.erase(victim);
        }
    }
    prune(at);
}

void CommandLearning::prune(const QDateTime& now) {
    if (int(entries.size()) > kMaxEntries) {
        const QStringList keep = top(kKeptEntries, now);
        const QSet<QString> kept(keep.begin(), keep.end());
        for (auto it = entries.begin(); it != entries.end();)
            it = kept.contains(it->first) ? std::next(it) : entries.erase(it);
    }
    if (int(habits.size()) > kMaxPrefixKeys) {
        std::vector<std::pair<qint64, QString>> recency;
        for (const auto& [key, map] : habits) {
            qint64 latest = std::numeric_limits<qint64>::min();
            for (const auto& [id, h] : map) latest = std::max(latest, h.last.toMSecsSinceEpoch());
            recency.emplace_back(latest, key);
        }
        std::sort(recency.begin(), recency.end(),
                  [](const auto& a, const auto& b) { return a.first > b.first; });
        for (size_t i = kKeptPrefixKeys; i < recency.size(); ++i) habits.erase(recency[i].second);
    }
}

QByteArray CommandLearning::encode(bool keyInKeyring) const {
    Json e = Json::object();
    for (const auto& [id, entry] : entries)
        e[id.toStdString()] = {
            {"weight", entry.weight}, {"updated", toReference(entry.updated)}, {"uses", entry.uses}};
    Json h = Json::object();
    for (const auto& [key, map] : habits) {
        Json inner = Json::object();
        for (const auto& [id, habit] : map)
            inner[id.toStdString()] = {{"count", habit.count}, {"last", toReference(habit.last)}};
        h[key.toStdString()] = inner;
    }
    Json root = {{"entries", e}, {"habits", h}};
    if (keyInKeyring)
        root["keyring"] = true;
    else
        root["secret"] = secret.toBase64().toStdString();
    return QByteArray::fromStdString(root.dump());
}

std::optional<CommandLearning> CommandLearning::decode(const QByteArray& data) {
    const std::optional<Json> parsed = parseJson(data);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const Json& root = *parsed;
    auto e = root.find("entries");
    auto h = root.find("habits");
    auto s = root.find("secret");
    auto k = root.find("keyring");
    if (e == root.end() || h == root.end()) return std::nullopt;
    if (!e->is_object() || !h->is_object()) return std::nullopt;
    CommandLearning book;
    if (s != root.end()) {
        if (!s->is_string()) return std::nullopt;
        const auto secret = QByteArray::fromBase64Encoding(QByteArray::fromStdString(s->get<std::string>()),
                                                           QByteArray::AbortOnBase64DecodingErrors);
        if (!secret || secret.decoded.size() != 32) return std::nullopt;
        book.secret = secret.decoded;
    } else if (k != root.end() && k->is_boolean() && k->get<bool>()) {
        book.secret.clear();
    } else {
        return std::nullopt;
    }
    for (const auto& [id, value] : e->items()) {
        if (!value.is_object()) return std::nullopt;
        auto w = value.find("weight"), u = value.find("updated"), n = value.find("uses");
        if (w == value.end() || u == value.end() || n == value.end() || !w->is_number() || !u->is_number() ||
            !n->is_number_integer())
            return std::nullopt;
        book.entries[QString::fromStdString(id)] = {w->get<double>(), fromReference(u->get<double>()),
                                                    n->get<qint64>()};
    }
    for (const auto& [key, map] : h->items()) {
        if (!map.is_object()) return std::nullopt;
        auto& out = book.habits[QString::fromStdString(key)];
        for (const auto& [id, value] : map.items()) {
            if (!value.is_object()) return std::nullopt;
            auto c = value.find("count"), l = value.find("last");
            if (c == value.end() || l == value.end() || !c->is_number_integer() || !l->is_number())
                return std::nullopt;
            out[QString::fromStdString(id)] = {c->get<qint64>(), fromReference(l->get<double>())};
        }
    }
    return book;
}

CommandLearningStore::CommandLearningStore(DefaultsStore& defaults)
    : m_defaults(defaults),
      m_saveWork(1000, CoalescedSave::kSettingsDeadlineMs, [this] { m_defaults.set(key, m_pending); }) {
    if (m_defaults.contains(key)) {
        const auto data = m_defaults.data(key);
        if (auto decoded = data ? CommandLearning::decode(*data) : std::nullopt)
            book = std::move(*decoded);
        else
            // Kept like every other store's damaged data, never just dropped.
            m_defaults.setAside(key, key + QStringLiteral(".unreadable"), storeName,
                                QStringLiteral("the command bar's learned choices in it are damaged"),
                                QStringLiteral("The command bar starts learning your choices afresh."));
    }
    if (book.secret.isEmpty())
        fetchKey();
    else
        moveKeyToKeyring();
}

namespace {
const QString kKeyringKey = QStringLiteral("commandBar.learningKey");
}

void CommandLearningStore::setPlace(KeyPlace place) {
    if (place == m_place) return;
    m_place = place;
    Q_EMIT keyPlaceChanged();
}

void CommandLearningStore::fetchKey() {
    setPlace(KeyPlace::fetching);
    QPointer<CommandLearningStore> self = this;
    Platform::Keyring::shared().lookup(
        kKeyringKey, [self](Platform::Keyring::Outcome outcome, QByteArray found) {
            if (!self || self->m_place != KeyPlace::fetching) return;
            const auto key =
                QByteArray::fromBase64Encoding(found.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
            if (outcome == Platform::Keyring::Outcome::found && key && key.decoded.size() == 32) {
                self->book.secret = key.decoded;
                self->setPlace(KeyPlace::keyring);
                return;
            }
            // The keyring lost the key: the habits can no longer be read. What was
            // chosen most stays; a new key starts new habits.
            self->book.habits.clear();
            self->book.secret = CommandLearning().secret;
            self->setPlace(KeyPlace::file);
            self->scheduleSave();
            self->moveKeyToKeyring();
        });
}

void CommandLearningStore::moveKeyToKeyring() {
    const QByteArray secret = book.secret;
    QPointer<CommandLearningStore> self = this;
    Platform::Keyring::shared().store(kKeyringKey, QStringLiteral("Quillmar command bar learning key"),
                                      secret.toBase64(), [self, secret](bool stored) {
                                          // A reset meanwhile made another key; it is moved on its own.
                                          if (!self || !stored || self->book.secret != secret) return;
                                          self->setPlace(KeyPlace::keyring);
                                          // The stored record still carries the key: write it without.
                                          if (self->m_defaults.data(key)) self->scheduleSave();
                                      });
}

CommandLearningStore& CommandLearningStore::shared() {
    static std::unique_ptr<CommandLearningStore> s;
    // A guarded pointer: a new store at the address of a destroyed one is still new.
    static QPointer<DefaultsStore> over;
    if (!s || !over || over != &DefaultsStore::standard()) {
        over = &DefaultsStore::standard();
        s = std::make_unique<CommandLearningStore>(*over);
    }
    return *s;
}

void CommandLearningStore::scheduleSave() {
    m_pending = book.encode(m_place != KeyPlace::file);
    m_saveWork.schedule();
}

void CommandLearningStore::flush() { m_saveWork.flush(); }

void CommandLearningStore::reset() {
    m_saveWork.cancel();
    book = CommandLearning();
    m_defaults.remove(key);
    setPlace(KeyPlace::file);
    moveKeyToKeyring();
}

}  // namespace quillmar
