#include "Core/DefaultsStore.h"

#include "Core/AtomicFile.h"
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

void DefaultsStore::load() {
    QFile file(m_path);
    if (!file.exists()) return;
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcDefaults) << "cannot read" << m_path << file.errorString();
        m_loadFailed = true;
        return;
    }
    const QByteArray bytes = file.readAll();
    auto root = PlistCodec::decode(bytes);
    if (!root || root->typeId() != QMetaType::QVariantMap) {
        qCWarning(lcDefaults) << "cannot decode" << m_path << "- it is kept aside before the next save";
        m_loadFailed = true;
        return;
    }
    m_user = root->toMap();
}

bool DefaultsStore::flush() {
    m_saveTimer.stop();
    if (!m_dirty || m_path.isEmpty()) return true;
    if (m_loadFailed) {
        // Never write over a file we failed to read: keep it beside the new one.
        const QString aside =
            m_path + QStringLiteral(".corrupt-") + QString::number(QDateTime::currentSecsSinceEpoch());
        if (QFile::exists(m_path) && !QFile::rename(m_path, aside)) {
            qCWarning(lcDefaults) << "cannot set aside" << m_path << "- not saving";
            return false;
        }
        m_loadFailed = false;
    }
    auto xml = PlistCodec::encodeXml(m_user);
    if (!xml) {
        qCWarning(lcDefaults) << "a stored value has no property-list form - not saving";
        return false;
    }
    if (!AtomicFile::write(m_path, *xml)) return false;
    m_dirty = false;
    return true;
}

}  // namespace quillmar
