#include "Core/DefaultsStore.h"

#include "Base/AtomicFile.h"
#include "Base/DecodeLimits.h"
#include "Core/PlistCodec.h"
#include "Core/StoreNotice.h"

#include <QFile>
#include <QLoggingCategory>

namespace quillmar {
namespace {

Q_LOGGING_CATEGORY(lcDefaults, "com.quillmar.app.defaults")

DefaultsStore* s_standard = nullptr;

// Normalises the value types that callers hand in to the property-list types.
QVariant normalised(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::ULongLong: return QVariant(v.toLongLong());
        case QMetaType::Float: return QVariant(v.toDouble());
        case QMetaType::QStringList: {
            QVariantList list;
            for (const QString& s : v.toStringList()) list.append(s);
            return QVariant(list);
        }
        case QMetaType::QVariantList: {
            QVariantList list;
            for (const QVariant& item : v.toList()) list.append(normalised(item));
            return QVariant(list);
        }
        case QMetaType::QVariantMap: {
            QVariantMap map = v.toMap();
            for (auto it = map.begin(); it != map.end(); ++it) it.value() = normalised(it.value());
            return QVariant(map);
        }
        default: return v;
    }
}

/// Roughly how many bytes a value takes in the file; stops counting past `limit`.
qint64 encodedSize(const QVariant& v, qint64 limit) {
    constexpr qint64 kTags = 20;  // the element's tags and line
    switch (v.typeId()) {
        case QMetaType::QString: return kTags + v.toString().size();
        case QMetaType::QByteArray: return kTags + v.toByteArray().size() * 4 / 3;
        case QMetaType::QVariantList: {
            qint64 total = kTags;
            for (const QVariant& item : v.toList())
                if ((total += encodedSize(item, limit)) > limit) break;
            return total;
        }
        case QMetaType::QVariantMap: {
            const QVariantMap map = v.toMap();
            qint64 total = kTags;
            for (auto it = map.cbegin(); it != map.cend() && total <= limit; ++it)
                total += kTags + it.key().size() + encodedSize(it.value(), limit);
            return total;
        }
        default: return kTags + 16;
    }
}

bool isBool(const QVariant& v) { return v.typeId() == QMetaType::Bool; }
bool isInteger(const QVariant& v) { return v.typeId() == QMetaType::LongLong; }
// An integer is a number too: a double read of a stored integer gives its value.
bool isNumber(const QVariant& v) { return v.typeId() == QMetaType::Double || isInteger(v); }
bool isString(const QVariant& v) { return v.typeId() == QMetaType::QString; }
bool isData(const QVariant& v) { return v.typeId() == QMetaType::QByteArray; }
bool isDate(const QVariant& v) { return v.typeId() == QMetaType::QDateTime; }
bool isArray(const QVariant& v) { return v.typeId() == QMetaType::QVariantList; }
bool isDictionary(const QVariant& v) { return v.typeId() == QMetaType::QVariantMap; }
bool isStringArray(const QVariant& v) {
    if (!isArray(v)) return false;
    const QVariantList list = v.toList();
    return std::all_of(list.begin(), list.end(), isString);
}

}  // namespace

DefaultsStore::DefaultsStore() = default;

DefaultsStore::DefaultsStore(const QString& path) : m_path(path) {
    // Coalesces bursts of writes (a slider drag) into one file write.
    m_save = new CoalescedSave(
        250, CoalescedSave::kSettingsDeadlineMs, [this] { flush(); }, this);
    load();
}

DefaultsStore::~DefaultsStore() {
    flush();
    if (s_standard == this) s_standard = nullptr;
}

DefaultsStore& DefaultsStore::standard() {
    if (!s_standard) {
        static DefaultsStore fallback;
        return fallback;
    }
    return *s_standard;
}

void DefaultsStore::setStandard(DefaultsStore* store) { s_standard = store; }

void DefaultsStore::registerDefaults(const QVariantMap& defaults) {
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
        m_registered.insert(it.key(), normalised(it.value()));
}

QVariant DefaultsStore::object(const QString& key) const {
    auto it = m_user.constFind(key);
    if (it != m_user.cend()) return it.value();
    return m_registered.value(key);
}

quint64 DefaultsStore::registerCheck(const QString& key, Check check) {
    const quint64 token = m_nextCheck++;
    m_checks.insert(key, {token, std::move(check)});
    return token;
}

void DefaultsStore::unregisterCheck(const QString& key, quint64 token) {
    const auto it = m_checks.find(key);
    if (it != m_checks.end() && it->first == token) m_checks.erase(it);
}

namespace {
QHash<QString, DefaultsStore::Check>& declaredChecks() {
    static QHash<QString, DefaultsStore::Check> checks;
    return checks;
}
}  // namespace

bool DefaultsStore::declare(const QString& key, Check check) {
    declaredChecks().insert(key, std::move(check));
    return true;
}

bool DefaultsStore::declares(const QString& key) const {
    return m_registered.contains(key) || m_checks.contains(key) || declaredChecks().contains(key);
}

QString DefaultsStore::misfit(const QString& key, const QVariant& value) const {
    if (const auto it = m_checks.find(key); it != m_checks.end()) return it->second(value);
    const auto declared = declaredChecks().constFind(key);
    return declared == declaredChecks().cend() ? QString() : declared.value()(value);
}

bool DefaultsStore::contains(const QString& key) const { return m_user.contains(key); }

template <typename T>
std::optional<T> DefaultsStore::typed(const QString& key, bool (*accept)(const QVariant&)) const {
    auto it = m_user.constFind(key);
    if (it != m_user.cend() && accept(it.value())) return it.value().value<T>();
    auto reg = m_registered.constFind(key);
    if (reg != m_registered.cend() && accept(reg.value())) return reg.value().value<T>();
    return std::nullopt;
}

std::optional<bool> DefaultsStore::boolValue(const QString& key) const { return typed<bool>(key, isBool); }
std::optional<qint64> DefaultsStore::integer(const QString& key) const {
    return typed<qint64>(key, isInteger);
}
std::optional<double> DefaultsStore::doubleValue(const QString& key) const {
    return typed<double>(key, isNumber);
}
std::optional<QString> DefaultsStore::string(const QString& key) const {
    return typed<QString>(key, isString);
}
std::optional<QByteArray> DefaultsStore::data(const QString& key) const {
    return typed<QByteArray>(key, isData);
}
std::optional<QDateTime> DefaultsStore::date(const QString& key) const {
    return typed<QDateTime>(key, isDate);
}
std::optional<QVariantList> DefaultsStore::array(const QString& key) const {
    return typed<QVariantList>(key, isArray);
}
std::optional<QVariantMap> DefaultsStore::dictionary(const QString& key) const {
    return typed<QVariantMap>(key, isDictionary);
}
std::optional<QStringList> DefaultsStore::stringArray(const QString& key) const {
    auto list = typed<QVariantList>(key, isStringArray);
    if (!list) return std::nullopt;
    QStringList out;
    for (const QVariant& v : *list) out.append(v.toString());
    return out;
}

void DefaultsStore::set(const QString& key, const QVariant& value) {
    if (!value.isValid()) {
        remove(key);
        return;
    }
    // A value the file cannot hold would stop every later save: refuse it alone.
    // The root dictionary takes one level.
    if (!PlistCodec::canEncode(value, DecodeLimits::maxDepth - 1)) {
        qCWarning(lcDefaults) << "not storing" << key << "- it has no form the settings file can hold";
        return;
    }
    m_user.insert(key, normalised(value));
    scheduleSave();
    Q_EMIT changed(key);
}

void DefaultsStore::remove(const QString& key) {
    if (m_user.remove(key) == 0) return;
    scheduleSave();
    Q_EMIT changed(key);
}

QVariantMap DefaultsStore::userValues() const { return m_user; }

void DefaultsStore::setAside(const QString& key, const QString& asideKey, const QString& store,
                             const QString& reason, const QString& lost) {
    keepAside(m_user.value(key), asideKey, store, reason, lost);
}

void DefaultsStore::keepAside(const QVariant& damaged, const QString& asideKey, const QString& store,
                              const QString& reason, const QString& lost) {
    if (!damaged.isValid()) return;
    QString aside = asideKey;
    for (int n = 2; m_user.contains(aside) && m_user.value(aside) != damaged; ++n)
        aside = asideKey + u'.' + QString::number(n);
    if (!m_user.contains(aside)) set(aside, damaged);
    StoreNotice::setAside(store, m_path.isEmpty() ? QStringLiteral("the settings") : m_path, reason, lost,
                          QStringLiteral("“%1” in the settings file").arg(aside));
}

void DefaultsStore::scheduleSave() {
    if (!m_save) return;
    m_dirty = true;
    m_save->schedule();
}

bool DefaultsStore::isSavePending() const { return m_save && m_save->isPending(); }

QString DefaultsStore::asideName(const char* suffix) const {
    return m_path + QLatin1Char('.') + QLatin1String(suffix) + QLatin1Char('-') +
           QString::number(QDateTime::currentSecsSinceEpoch());
}

bool DefaultsStore::setAsideUnreadable(const QString& reason) {
    m_loadFailed = true;
    const QString aside = asideName("corrupt");
    const QString lost = QStringLiteral("Quillmar started with the default settings.");
    // Moved at once, so the user can be told where it is and a later save
    // cannot replace it; when it cannot be moved, nothing is ever written over it.
    if (!QFile::rename(m_path, aside)) {
        qCWarning(lcDefaults) << "cannot set aside" << m_path << "- it stays, and nothing is saved over it";
        m_keepFile = true;
        StoreNotice::setAside(storeName, m_path, reason, lost, m_path);
        return false;
    }
    StoreNotice::setAside(storeName, m_path, reason, lost, aside);
    return true;
}

void DefaultsStore::setAsideValues(const QStringList& keys, const char* suffix, const QString& reason) {
    if (keys.isEmpty()) return;
    const QString aside = asideName(suffix);
    if (!QFile::copy(m_path, aside)) {
        qCWarning(lcDefaults) << "cannot keep a copy of" << m_path << "- its values" << keys << "stay";
        return;
    }
    for (const QString& key : keys) m_user.remove(key);
    // Written once without them, so later saves stay small.
    m_dirty = true;
    flush();
    StoreNotice::setAside(
        storeName, m_path, reason,
        QStringLiteral("These settings were left out: %1.").arg(keys.join(QStringLiteral(", "))), aside);
}

void DefaultsStore::load() {
    QFile file(m_path);
    if (!file.exists()) return;
    if (!file.open(QIODevice::ReadOnly)) {
        setAsideUnreadable(file.errorString());
        return;
    }
    if (file.size() > kMaxFileBytes) {
        file.close();
        setAsideUnreadable(QStringLiteral("it is far larger than a settings file can be"));
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    auto root = PlistCodec::decode(bytes);
    // One value nested too deeply costs its own key, not the whole file.
    QStringList tooDeep;
    if (!root) {
        const QByteArray trimmed = PlistCodec::withoutTooDeepMembers(bytes, &tooDeep);
        if (!tooDeep.isEmpty()) root = PlistCodec::decode(trimmed);
    }
    if (!root || root->typeId() != QMetaType::QVariantMap) {
        setAsideUnreadable(QStringLiteral("it is damaged"));
        return;
    }
    m_user = root->toMap();
    // The too-deep values were never read; the copy keeps them.
    setAsideValues(tooDeep, "too-deep",
                   QStringLiteral("some values nest far deeper than any Quillmar stores"));
    QStringList oversized;
    for (auto it = m_user.cbegin(); it != m_user.cend(); ++it)
        if (encodedSize(it.value(), kMaxValueBytes) > kMaxValueBytes) oversized.append(it.key());
    setAsideValues(oversized, "oversized",
                   QStringLiteral("some values are far larger than any Quillmar stores"));
}

bool DefaultsStore::flush() {
    if (m_save) m_save->cancel();
    if (!m_dirty || m_path.isEmpty()) return true;
    const auto failed = [this](const QString& reason) {
        // The values stay in memory and the save is tried again.
        StoreNotice::cannotWrite(storeName, m_path, reason);
        if (m_save) m_save->failed();
        return false;
    };
    if (m_keepFile) {
        // Never write over a file we failed to read: try once more to move it aside.
        const QString aside = asideName("corrupt");
        if (QFile::exists(m_path) && !QFile::rename(m_path, aside)) {
            qCWarning(lcDefaults) << "cannot set aside" << m_path << "- not saving";
            return failed(QStringLiteral("the unreadable settings file there can't be moved aside"));
        }
        m_keepFile = false;
    }
    auto xml = PlistCodec::encodeXml(m_user);
    if (!xml) {
        qCWarning(lcDefaults) << "a stored value has no property-list form - not saving";
        return failed(QStringLiteral("a setting has no form that can be saved"));
    }
    QString reason;
    if (!AtomicFile::write(m_path, *xml, &reason)) return failed(reason);
    m_dirty = false;
    StoreNotice::written(storeName);
    return true;
}

}  // namespace quillmar
