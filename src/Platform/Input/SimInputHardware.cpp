#include "Platform/Input/SimInputHardware.h"

#include "Platform/Events/KeyCodes.h"

namespace quillmar::Platform {

// ---- pointer devices

std::vector<uint64_t> SimPointerDevices::services() {
    std::lock_guard lock(m_mutex);
    std::vector<uint64_t> out;
    for (const auto& [id, s] : m_services) out.push_back(id);
    return out;
}

bool SimPointerDevices::isMouse(uint64_t service) {
    std::lock_guard lock(m_mutex);
    auto it = m_services.find(service);
    return it != m_services.end() && it->second.mouse;
}

QVariant SimPointerDevices::property(uint64_t service, const QString& key) {
    std::lock_guard lock(m_mutex);
    auto it = m_services.find(service);
    return it == m_services.end() ? QVariant() : it->second.properties.value(key);
}

bool SimPointerDevices::setProperty(uint64_t service, const QString& key, const QVariant& value) {
    std::lock_guard lock(m_mutex);
    auto it = m_services.find(service);
    if (it == m_services.end() || it->second.refusesWrites) return false;
    if (beforeWrite) beforeWrite();
    it->second.properties[key] = value;
    return true;
}

QStringList SimPointerDevices::restoreCommand(int64_t vendor, int64_t product,
                                              std::optional<int64_t> location, const QString& key,
                                              const QVariant& value, const QVariant& left) {
    if (restoreProgram.isEmpty()) return {};
    QStringList args = restoreProgram;
    args << QString::number(vendor) << QString::number(product)
         << (location ? QString::number(*location) : QStringLiteral("-")) << key << value.toString()
         << left.toString();
    return args;
}

QStringList SimPointerDevices::restoreCommandNamed(const QString& product, const QString& key,
                                                   const QVariant& value, const QVariant& left) {
    if (restoreProgram.isEmpty()) return {};
    return restoreProgram +
           QStringList{QStringLiteral("named"), product, key, value.toString(), left.toString()};
}

void SimPointerDevices::add(uint64_t id, Service service) {
    {
        std::lock_guard lock(m_mutex);
        m_services[id] = std::move(service);
    }
    Q_EMIT devicesChanged();
}

void SimPointerDevices::remove(uint64_t id) {
    {
        std::lock_guard lock(m_mutex);
        m_services.erase(id);
    }
    Q_EMIT devicesChanged();
}

SimPointerDevices::Service SimPointerDevices::get(uint64_t id) {
    std::lock_guard lock(m_mutex);
    auto it = m_services.find(id);
    return it == m_services.end() ? Service{} : it->second;
}

// ---- key mappings

std::optional<std::vector<KeyMappings::Keyboard>> SimKeyMappings::read() {
    std::lock_guard lock(m_mutex);
    if (readFails) return std::nullopt;
    return m_keyboards;
}

bool SimKeyMappings::write(const QString& keyboard, const std::vector<KeyRemap>& remaps) {
    std::lock_guard lock(m_mutex);
    if (writeFails) return false;
    ++writes;
    for (Keyboard& k : m_keyboards)
        if (k.id == keyboard) {
            k.remaps = remaps;
            return true;
        }
    return false;
}

std::vector<QStringList> SimKeyMappings::restoreCommands(const std::vector<Keyboard>& keyboards) {
    std::vector<QStringList> out;
    if (restoreProgram.isEmpty()) return out;
    for (const Keyboard& k : keyboards) {
        QStringList args = restoreProgram;
        args << k.id;
        for (const KeyRemap& r : k.remaps)
            args << QString::number(r.source) << QString::number(r.destination);
        out.push_back(args);
    }
    return out;
}

void SimKeyMappings::setKeyboards(std::vector<Keyboard> keyboards) {
    std::lock_guard lock(m_mutex);
    m_keyboards = std::move(keyboards);
}

std::vector<KeyMappings::Keyboard> SimKeyMappings::keyboards() {
    std::lock_guard lock(m_mutex);
    return m_keyboards;
}

// ---- keyboard state

std::optional<QString> SimKeyboardState::translate(uint16_t keyCode, bool shift) {
    const auto text = KeyCodes::characters(keyCode);
    if (!text || text->isEmpty()) return std::nullopt;
    if (!shift) return text;
    static const QString plain = QStringLiteral("`1234567890-=[]\\;',./");
    static const QString shifted = QStringLiteral("~!@#$%^&*()_+{}|:\"<>?");
    const int i = plain.indexOf(*text);
    return i >= 0 ? QString(shifted[i]) : text->toUpper();
}

void SimKeyboardState::setSecureInput(bool on) {
    m_secure = on;
    Q_EMIT secureInputChanged();
}

// ---- touch devices

std::optional<int> SimTouchDevices::start(FrameHandler handler) {
    std::lock_guard lock(m_mutex);
    ++starts;
    if (!surfaces) return std::nullopt;
    m_handler = std::move(handler);
    return surfaces;
}

void SimTouchDevices::stop() {
    std::lock_guard lock(m_mutex);
    m_handler = nullptr;
}

void SimTouchDevices::deliver(uint64_t device, const std::vector<TouchContact>& contacts) {
    FrameHandler handler;
    {
        std::lock_guard lock(m_mutex);
        handler = m_handler;
    }
    if (handler) handler(device, contacts.empty() ? nullptr : contacts.data(), int(contacts.size()));
}

}  // namespace quillmar::Platform
