#pragma once

#include "Platform/Network/Network.h"

#include <map>
#include <mutex>

namespace quillmar::Platform {

/// The network in the simulated world. Guarded by `mutex`, since the readings
/// run on background threads; tests change it through `edit` and announce a
/// path change with `changePath`.
struct SimNetworkState {
    mutable std::mutex mutex;
    std::optional<GlobalIPv4> global;
    std::optional<std::vector<CatalogueInterface>> catalogue = std::vector<CatalogueInterface>{};
    std::optional<std::vector<InterfaceAddress>> addresses = std::vector<InterfaceAddress>{};
    std::optional<WiFiInterfaceState> wifi;

    void edit(const std::function<void(SimNetworkState&)>& change) {
        std::lock_guard lock(mutex);
        change(*this);
    }
    /// Tells every running path monitor that the path changed (main thread).
    void changePath();
    /// Path monitors running now.
    /// Path monitors (main thread only, like the monitors themselves).
    int activeMonitors() const { return int(m_monitors.size()); }
    void stopMonitor(int id) { m_monitors.erase(id); }
    /// A laptop on Wi-Fi with a docked Ethernet adapter.
    void seedDemo();

private:
    friend class SimNetwork;
    std::map<int, std::function<void()>> m_monitors;
    int m_nextMonitor = 0;
};

/// The network facility on the simulated machine.
class SimNetwork : public Network {
public:
    explicit SimNetwork(std::shared_ptr<SimNetworkState> state);

    std::optional<GlobalIPv4> globalIPv4() override;
    std::optional<std::vector<CatalogueInterface>> interfaceCatalogue() override;
    std::optional<std::vector<InterfaceAddress>> interfaceAddresses() override;
    std::optional<WiFiInterfaceState> defaultWiFiInterface() override;
    std::unique_ptr<PathMonitor> startPathMonitor(std::function<void()> onUpdate) override;

private:
    std::shared_ptr<SimNetworkState> m_state;
};

}  // namespace quillmar::Platform
