#include "Core/DefaultsStore.h"

#include "Core/AtomicFile.h"
#include "Core/DecodeLimits.h"
#include "Core/PlistCodec.h"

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

DefaultsStore::DefaultsStore() { m_saveTimer.setSingleShot(true); }

DefaultsStore::DefaultsStore(const QString& path) : m_path(path) {
    m_saveTimer.setSingleShot(true);
    // Coalesces bursts of writes (a slider drag) into one file write.
    m_saveTimer.setInterval(250);
    connect(&m_saveTimer, &QTimer::timeout, this, [this] { flush(); });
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

void DefaultsStore::scheduleSave() {
    if (m_path.isEmpty()) return;
    m_dirty = true;
    m_saveTimer.start();
}

void DefaultsStore::report(Problem::Kind kind, const QString& path, const QString& detail) {
    m_problems.push_back({kind, path, detail});
    Q_EMIT problemOccurred(m_problems.back());
}

QString DefaultsStore::asideName(const char* suffix) const {
    return m_path + QLatin1Char('.') + QLatin1String(suffix) + QLatin1Char('-') +
           QString::number(QDateTime::currentSecsSinceEpoch());
}

bool DefaultsStore::setAsideUnreadable(const QString& reason) {
    m_loadFailed = true;
    const QString aside = asideName("corrupt");
    // Moved at once, so the user can be told where it is and a later save
    // cannot replace it; when it cannot be moved, nothing is ever written over it.
    if (!QFile::rename(m_path, aside)) {
        qCWarning(lcDefaults) << "cannot set aside" << m_path << "- it stays, and nothing is saved over it";
        m_keepFile = true;
        report(Problem::Kind::reset, m_path, reason);
        return false;
    }
    qCWarning(lcDefaults) << "cannot use" << m_path << "(" << reason << ") - kept as" << aside;
    report(Problem::Kind::reset, aside, reason);
    return true;
}

void DefaultsStore::setAsideOversized() {
    QStringList keys;
    for (auto it = m_user.cbegin(); it != m_user.cend(); ++it)
        if (encodedSize(it.value(), kMaxValueBytes) > kMaxValueBytes) keys.append(it.key());
    if (keys.isEmpty()) return;
    const QString aside = asideName("oversized");
    if (!QFile::copy(m_path, aside)) {
        qCWarning(lcDefaults) << "cannot keep a copy of" << m_path << "- its oversized values stay";
        return;
    }
    for (const QString& key : keys) m_user.remove(key);
    qCWarning(lcDefaults) << "set aside oversized values" << keys << "- the whole file is kept as" << aside;
    // Written once without them, so later saves stay small.
    m_dirty = true;
    flush();
    report(Problem::Kind::valuesSetAside, aside, keys.join(QStringLiteral(", ")));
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
    if (!root || root->typeId() != QMetaType::QVariantMap) {
        setAsideUnreadable(QStringLiteral("it is damaged"));
        return;
    }
    m_user = root->toMap();
    setAsideOversized();
}

bool DefaultsStore::flush() {
    m_saveTimer.stop();
    if (!m_dirty || m_path.isEmpty()) return true;
    const auto failed = [this](const QString& reason) {
        if (!m_saveFailing) report(Problem::Kind::unwritable, m_path, reason);
        m_saveFailing = true;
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
    m_saveFailing = false;
    return true;
}

}  // namespace quillmar
