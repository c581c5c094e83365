#pragma once

#include "Design/ModuleSurface.h"
#include "Features/Monitor/Network/NetworkDetails.h"

#include <QFuture>
#include <QList>
#include <QTimer>

class QHBoxLayout;

#include <functional>
#include <memory>
#include <optional>

namespace quillmar {

class FeatureStore;
class Hairline;
class MonitorDetailRow;
class PressableButton;
class SpeedTest;
class SpeedTestSection;
class TextLabel;

namespace Platform {
class PathMonitor;
}

/// The public-address row of the connection card: "Public IP", then by state a
/// "Show" link, a spinner, the address, or "Couldn't check" with "Try again".
class PublicAddressRow : public QWidget {
    Q_OBJECT
public:
    enum class State { hidden, loading, shown, failed };

    explicit PublicAddressRow(std::function<void()> fetch, QWidget* parent = nullptr);
    void setState(State state, const std::optional<NetworkInspector::PublicAddress>& address);

    PressableButton* linkButton() const { return m_link; }
    TextLabel* failedLabel() const { return m_failed; }
    QWidget* spinner() const { return m_spinner; }
    /// The address row while the address is shown, else null.
    MonitorDetailRow* addressRow() const { return m_address; }

    static QString addressText(const NetworkInspector::PublicAddress& address);

private:
    PressableButton* m_link = nullptr;
    TextLabel* m_failed = nullptr;
    QWidget* m_spinner = nullptr;
    MonitorDetailRow* m_address = nullptr;
    QHBoxLayout* m_row = nullptr;
};

/// The monitor tab's connection card: the primary interface and its address,
/// the router, the Wi-Fi link, the public address on request and every other
/// active interface, then the speed-test section while that feature is on. It
/// reads the network when it appears and, debounced, on every path change.
class NetworkDetailsCard : public Module {
    Q_OBJECT
public:
    using PublicState = PublicAddressRow::State;
    using Reader = std::function<ConnectionDetails()>;
    using Fetcher = std::function<void(QObject*, std::function<void(NetworkInspector::FetchResult)>)>;

    /// `features` decides the speed-test section (none: never shown); `speedTest`
    /// is the controller it shows (none: the monitor module's).
    explicit NetworkDetailsCard(FeatureStore* features = nullptr, SpeedTest* speedTest = nullptr,
                                QWidget* parent = nullptr);
    ~NetworkDetailsCard() override;

    void setFeatures(FeatureStore* features);
    /// Where snapshots and public addresses come from (the inspector on the
    /// active platform unless replaced).
    void setReader(Reader reader) { m_reader = std::move(reader); }
    void setFetcher(Fetcher fetcher) { m_fetcher = std::move(fetcher); }

    const std::optional<ConnectionDetails>& details() const { return m_details; }
    const std::optional<NetworkInspector::PublicAddress>& publicAddress() const { return m_publicAddress; }
    PublicState publicState() const { return m_publicState; }

    /// Reads the network off the main thread and shows the snapshot.
    void reload();
    /// Reloads 1 s after the last of a burst of calls; a shown public address is hidden then.
    void scheduleReload();
    void fetchPublicAddress();
    void startWatching();
    void stopWatching();
    bool isWatching() const { return m_pathMonitor != nullptr; }
    bool isReloadPending() const { return m_reloadTimer.isActive(); }

    /// "Good (-60 dBm) · 5 GHz · 866 Mbps".
    static QString signalText(const WiFiDetails& wifi);
    /// The header symbol of an interface kind.
    static QString symbol(NetworkInterfaceInfo::Kind kind);

    // The parts a test or a reader looks at.
    ModuleHeader* header() const { return m_header; }
    TextLabel* headerAccessory() const { return m_accessory; }
    QWidget* body() const { return m_body; }
    PublicAddressRow* publicRow() const { return m_publicRow; }
    /// The speed-test area (hairline and section); visible while the feature is on.
    QWidget* speedTestArea() const { return m_speedArea; }
    SpeedTestSection* speedTestSection() const { return m_section; }

    static constexpr int kDebounceMs = 1000;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setDetails(ConnectionDetails details);
    void setPublicState(PublicState state);
    void showHeader();
    void rebuildBody();
    void showSpeedTest();

    FeatureStore* m_features = nullptr;
    SpeedTest* m_speedTest = nullptr;
    Reader m_reader;
    Fetcher m_fetcher;

    std::optional<ConnectionDetails> m_details;
    std::optional<NetworkInspector::PublicAddress> m_publicAddress;
    PublicState m_publicState = PublicState::hidden;
    std::unique_ptr<Platform::PathMonitor> m_pathMonitor;
    QTimer m_reloadTimer;
    QList<QFuture<void>> m_reads;
    bool m_closing = false;

    ModuleHeader* m_header = nullptr;
    TextLabel* m_accessory = nullptr;
    QWidget* m_body = nullptr;
    PublicAddressRow* m_publicRow = nullptr;
    QWidget* m_speedArea = nullptr;
    SpeedTestSection* m_section = nullptr;
    QMetaObject::Connection m_featuresConnection;
};

}  // namespace quillmar
