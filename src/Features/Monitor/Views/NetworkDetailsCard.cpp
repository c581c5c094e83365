#include "Features/Monitor/Views/NetworkDetailsCard.h"

#include "Base/WaitingWork.h"
#include "Core/FeatureStore.h"
#include "Design/PressableButton.h"
#include "Design/SectionHeader.h"
#include "Design/SymbolView.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Monitor/MonitorModule.h"
#include "Features/Monitor/Views/MonitorRows.h"
#include "Features/Monitor/Views/SpeedTestSection.h"
#include "Platform/Network/Network.h"
#include "Platform/Platform.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace quillmar {

namespace {

const QString kMiddleDot = QStringLiteral(" · ");

/// The first address of an interface: its first IPv4 address, else its IPv6 address.
std::optional<QString> firstAddress(const NetworkInterfaceInfo& info) {
    if (!info.ipv4.isEmpty()) return info.ipv4.front();
    return info.ipv6;
}

}  // namespace

// MARK: public-address row

PublicAddressRow::PublicAddressRow(std::function<void()> fetch, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("connection.publicRow"));
    setMinimumHeight(22);
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(8);
    m_row->addWidget(new TextLabel(QStringLiteral("Public IP"), Theme::rowSubtitle(), TextStyle::secondary),
                     0, Qt::AlignVCenter);
    m_row->addStretch(1);
    m_failed = new TextLabel(QStringLiteral("Couldn't check"), Theme::rowSubtitle(), TextStyle::custom);
    m_failed->setColor(Theme::orange());
    m_row->addWidget(m_failed, 0, Qt::AlignVCenter);
    m_link = new LinkButton(QStringLiteral("Show"), Theme::font(12, QFont::Medium));
    m_link->setToolTip(QStringLiteral("Asks Cloudflare which address your traffic comes from"));
    m_link->setObjectName(QStringLiteral("connection.showPublic"));
    m_link->setAction(std::move(fetch));
    m_row->addWidget(m_link, 0, Qt::AlignVCenter);
    m_spinner = new ActivitySpinner(10);
    m_row->addWidget(m_spinner, 0, Qt::AlignVCenter);
    setState(State::hidden, std::nullopt);
}

QString PublicAddressRow::addressText(const NetworkInspector::PublicAddress& address) {
    return address.country ? address.ip + kMiddleDot + *address.country : address.ip;
}

void PublicAddressRow::setState(State state, const std::optional<NetworkInspector::PublicAddress>& address) {
    m_failed->setVisible(state == State::failed);
    m_link->setVisible(state == State::hidden || state == State::failed);
    m_link->setText(state == State::failed ? QStringLiteral("Try again") : QStringLiteral("Show"));
    m_link->updateGeometry();
    m_spinner->setVisible(state == State::loading);
    const bool showAddress = state == State::shown && address;
    if (showAddress && m_address && m_address->value() == addressText(*address)) return;
    delete m_address;
    m_address = nullptr;
    if (showAddress) {
        m_address = new MonitorDetailRow(QString(), addressText(*address), true);
        m_address->setObjectName(QStringLiteral("connection.publicAddress"));
        m_address->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        m_row->addWidget(m_address, 0, Qt::AlignVCenter);
    }
}

// MARK: card

NetworkDetailsCard::NetworkDetailsCard(FeatureStore* features, SpeedTest* speedTest, QWidget* parent)
    : Module(12, nullptr, parent),
      m_speedTest(speedTest),
      m_fetcher([](QObject* context, std::function<void(NetworkInspector::FetchResult)> done) {
          NetworkInspector::fetchPublicAddress(context, std::move(done));
      }) {
    setObjectName(QStringLiteral("monitor.connection"));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    m_accessory = new TextLabel({}, Theme::caption(), TextStyle::secondary);
    m_accessory->setObjectName(QStringLiteral("connection.accessory"));
    m_header = new ModuleHeader(QStringLiteral("Connection"), QStringLiteral("network"), m_accessory);
    column->addWidget(m_header);

    m_body = new QWidget;
    auto* body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(6);
    column->addWidget(m_body);
    m_publicRow = new PublicAddressRow([this] { fetchPublicAddress(); }, m_body);

    m_speedArea = new QWidget;
    auto* speed = new QVBoxLayout(m_speedArea);
    speed->setContentsMargins(0, 0, 0, 0);
    speed->setSpacing(6);
    auto* line = new Hairline(0);
    line->setFixedHeight(1);
    speed->addSpacing(4);
    speed->addWidget(line);
    speed->addSpacing(4);
    column->addWidget(m_speedArea);
    m_speedArea->setVisible(false);
    setContent(content);

    m_reloadTimer.setSingleShot(true);
    m_reloadTimer.setInterval(kDebounceMs);
    connect(&m_reloadTimer, &QTimer::timeout, this, [this] {
        reload();
        if (m_publicState == PublicState::shown) setPublicState(PublicState::hidden);
    });

    showHeader();
    rebuildBody();
    setFeatures(features);
}

void NetworkDetailsCard::setFeatures(FeatureStore* features) {
    disconnect(m_featuresConnection);
    m_features = features;
    if (m_features)
        m_featuresConnection =
            connect(m_features, &FeatureStore::enabledChanged, this, [this](FeatureID id, bool) {
                if (id == FeatureID::speedTest) showSpeedTest();
            });
    showSpeedTest();
}

void NetworkDetailsCard::showSpeedTest() {
    const bool on = m_features && m_features->isEnabled(FeatureID::speedTest);
    if (on && !m_section) {
        SpeedTest& test = m_speedTest ? *m_speedTest : MonitorModule::shared().speedTest();
        m_section = new SpeedTestSection(test);
        m_speedArea->layout()->addWidget(m_section);
    }
    m_speedArea->setVisible(on);
}

void NetworkDetailsCard::showEvent(QShowEvent* event) {
    Module::showEvent(event);
    startWatching();
}

void NetworkDetailsCard::hideEvent(QHideEvent* event) {
    Module::hideEvent(event);
    stopWatching();
}

NetworkDetailsCard::~NetworkDetailsCard() {
    // A read still running uses the facility or reader captured for it; it is
    // short, and waiting keeps it from outliving what it reads. A read not yet
    // started runs here, and its result then arrives at once: it is dropped.
    m_closing = true;
    for (QFuture<void>& read : m_reads) read.waitForFinished();
}

void NetworkDetailsCard::reload() {
    // The read blocks on system calls, so it runs on the pool; overlapping
    // reloads each apply their own result, the last to finish winning.
    Reader reader = m_reader;
    if (!reader) {
        std::shared_ptr<Platform::Network> network = Platform::services().network;
        reader = [network] { return NetworkInspector::read(*network); };
    }
    m_reads.removeIf([](const QFuture<void>& read) { return read.isFinished(); });
    QFuture<ConnectionDetails> read = QtConcurrent::run(&waitingWork(), [reader] { return reader(); });
    // Only the read itself is awaited on destruction; its result comes back on the main thread.
    m_reads.append(QFuture<void>(read));
    read.then(this, [this](ConnectionDetails details) {
        if (!m_closing) setDetails(std::move(details));
    });
}

void NetworkDetailsCard::scheduleReload() { m_reloadTimer.start(); }

void NetworkDetailsCard::startWatching() {
    reload();
    if (m_pathMonitor) return;
    QPointer<NetworkDetailsCard> self(this);
    m_pathMonitor = Platform::services().network->startPathMonitor([self] {
        if (self) self->scheduleReload();
    });
}

void NetworkDetailsCard::stopWatching() {
    m_pathMonitor.reset();
    m_reloadTimer.stop();
}

void NetworkDetailsCard::fetchPublicAddress() {
    setPublicState(PublicState::loading);
    QPointer<NetworkDetailsCard> self(this);
    m_fetcher(this, [self](NetworkInspector::FetchResult result) {
        if (!self) return;
        if (result.address) {
            self->m_publicAddress = result.address;
            self->setPublicState(PublicState::shown);
        } else {
            self->setPublicState(PublicState::failed);
        }
    });
}

void NetworkDetailsCard::setPublicState(PublicState state) {
    m_publicState = state;
    m_publicRow->setState(state, m_publicAddress);
}

void NetworkDetailsCard::setDetails(ConnectionDetails details) {
    if (m_details == details) return;
    m_details = std::move(details);
    showHeader();
    rebuildBody();
}

QString NetworkDetailsCard::symbol(NetworkInterfaceInfo::Kind kind) {
    using Kind = NetworkInterfaceInfo::Kind;
    switch (kind) {
        case Kind::wifi: return QStringLiteral("wifi");
        case Kind::ethernet: return QStringLiteral("cable.connector.horizontal");
        case Kind::thunderbolt: return QStringLiteral("bolt.horizontal");
        case Kind::cellular: return QStringLiteral("antenna.radiowaves.left.and.right");
        case Kind::bluetooth: return QStringLiteral("personalhotspot");
        case Kind::other: break;
    }
    return QStringLiteral("network");
}

QString NetworkDetailsCard::signalText(const WiFiDetails& wifi) {
    const int rssi = wifi.rssi;
    const QString quality = rssi >= -55   ? QStringLiteral("Excellent")
                            : rssi >= -67 ? QStringLiteral("Good")
                            : rssi >= -75 ? QStringLiteral("Fair")
                                          : QStringLiteral("Weak");
    QStringList parts{quality + QStringLiteral(" (") + QString::number(rssi) + QStringLiteral(" dBm)")};
    if (wifi.band) parts.append(*wifi.band);
    if (wifi.transmitRate > 0)
        parts.append(QString::number(static_cast<long long>(std::trunc(wifi.transmitRate))) +
                     QStringLiteral(" Mbps"));
    return parts.join(kMiddleDot);
}

void NetworkDetailsCard::showHeader() {
    const auto primary = m_details ? m_details->primary() : std::nullopt;
    m_header->symbolView()->setSymbol(primary ? symbol(primary->kind) : QStringLiteral("network"));
    m_accessory->setText(primary ? primary->displayName + kMiddleDot + primary->id : QString());
    m_accessory->setVisible(primary.has_value());
}

void NetworkDetailsCard::rebuildBody() {
    auto* layout = static_cast<QVBoxLayout*>(m_body->layout());
    // Rows are rebuilt from the snapshot; the public-address row keeps its state.
    layout->removeWidget(m_publicRow);
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_publicRow->setVisible(false);

    if (!m_details) {
        layout->addWidget(new MonitorMeasuringRow(QStringLiteral("Reading addresses…")));
        return;
    }
    const auto primary = m_details->primary();
    if (!primary) {
        auto* note =
            new MonitorNote(QStringLiteral("Not connected to a network."), QStringLiteral("wifi.slash"));
        note->setObjectName(QStringLiteral("connection.offline"));
        note->setMinimumHeight(26);
        layout->addWidget(note);
        return;
    }
    const auto addRow = [layout](const QString& label, const QString& value, bool copyable,
                                 const QString& name) {
        auto* row = new MonitorDetailRow(label, value, copyable);
        row->setObjectName(name);
        layout->addWidget(row);
    };
    if (const auto local = firstAddress(*primary))
        addRow(QStringLiteral("Local IP"), *local, true, QStringLiteral("connection.localIP"));
    if (m_details->router)
        addRow(QStringLiteral("Router"), *m_details->router, false, QStringLiteral("connection.router"));
    if (const auto& wifi = m_details->wifi) {
        if (wifi->networkName)
            addRow(QStringLiteral("Wi-Fi"), *wifi->networkName, false, QStringLiteral("connection.wifi"));
        addRow(QStringLiteral("Signal"), signalText(*wifi), false, QStringLiteral("connection.signal"));
    }
    layout->addWidget(m_publicRow);
    m_publicRow->setVisible(true);
    for (const auto& other : m_details->interfaces) {
        if (other.id == primary->id) continue;
        addRow(other.displayName, firstAddress(other).value_or(QString()), false,
               QStringLiteral("connection.interface.") + other.id);
    }
}

}  // namespace quillmar
