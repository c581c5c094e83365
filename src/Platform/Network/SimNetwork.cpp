#include "Platform/Network/SimNetwork.h"

#include <QPointer>
#include <QTimer>

namespace quillmar::Platform {
namespace {

class SimPathMonitor : public PathMonitor {
public:
    SimPathMonitor(std::weak_ptr<SimNetworkState> state, int id) : m_state(std::move(state)), m_id(id) {}
    ~SimPathMonitor() override {
        if (auto state = m_state.lock()) state->stopMonitor(m_id);
    }

private:
    std::weak_ptr<SimNetworkState> m_state;
    int m_id;
};

InterfaceAddress address(const char* name, InterfaceAddress::Family family, const char* text) {
    using F = InterfaceAddress;
    return {QString::fromLatin1(name), F::up | F::running, family, QString::fromLatin1(text)};
}

}  // namespace

void SimNetworkState::changePath() {
    // Copies first: a handler may stop its own monitor.
    std::vector<int> ids;
    for (const auto& [id, handler] : m_monitors) ids.push_back(id);
    for (int id : ids) {
        auto it = m_monitors.find(id);
        if (it != m_monitors.end()) it->second();
    }
}

void SimNetworkState::seedDemo() {
    using Fam = InterfaceAddress::Family;
    edit([](SimNetworkState& s) {
        s.global = GlobalIPv4{QStringLiteral("en0"), QStringLiteral("192.168.1.1")};
        s.catalogue = std::vector<CatalogueInterface>{
            {QStringLiteral("en0"), QStringLiteral("Wi-Fi"), InterfaceType::ieee80211},
            {QStringLiteral("en5"), QStringLiteral("USB 10/100/1000 LAN"), InterfaceType::ethernet},
            {QStringLiteral("en1"), QStringLiteral("Thunderbolt 1"), InterfaceType::ethernet},
        };
        s.addresses = std::vector<InterfaceAddress>{
            {QStringLiteral("lo0"),
             InterfaceAddress::up | InterfaceAddress::running | InterfaceAddress::loopback, Fam::ipv4,
             QStringLiteral("127.0.0.1")},
            address("en0", Fam::ipv6, "fe80::1c2a:5bff:fe10:2a3b%en0"),
            address("en0", Fam::ipv4, "192.168.1.42"),
            address("en0", Fam::ipv6, "2001:db8:1::42"),
            address("en5", Fam::ipv4, "10.0.0.17"),
            address("utun3", Fam::ipv6, "fd00::3"),
        };
        s.wifi =
            WiFiInterfaceState{QStringLiteral("en0"), true, -58, -92, 866.7, QStringLiteral("Harbour Guest"),
                               WiFiChannel{149, 2}};
    });
}

SimNetwork::SimNetwork(std::shared_ptr<SimNetworkState> state) : m_state(std::move(state)) {}

std::optional<GlobalIPv4> SimNetwork::globalIPv4() {
    std::lock_guard lock(m_state->mutex);
    return m_state->global;
}

std::optional<std::vector<CatalogueInterface>> SimNetwork::interfaceCatalogue() {
    std::lock_guard lock(m_state->mutex);
    return m_state->catalogue;
}

std::optional<std::vector<InterfaceAddress>> SimNetwork::interfaceAddresses() {
    std::lock_guard lock(m_state->mutex);
    return m_state->addresses;
}

std::optional<WiFiInterfaceState> SimNetwork::defaultWiFiInterface() {
    std::lock_guard lock(m_state->mutex);
    return m_state->wifi;
}

std::unique_ptr<PathMonitor> SimNetwork::startPathMonitor(std::function<void()> onUpdate) {
    const int id = m_state->m_nextMonitor++;
    m_state->m_monitors[id] = onUpdate;
    auto monitor = std::make_unique<SimPathMonitor>(m_state, id);
    // Like the system's monitor, the first update arrives just after the start.
    std::weak_ptr<SimNetworkState> weak = m_state;
    QTimer::singleShot(0, [weak, id] {
        auto state = weak.lock();
        if (!state) return;
        auto it = state->m_monitors.find(id);
        if (it != state->m_monitors.end()) it->second();
    });
    return monitor;
}

}  // namespace quillmar::Platform
