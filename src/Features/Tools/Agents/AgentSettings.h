#pragma once

#include "Core/Setting.h"
#include "Features/Tools/Agents/AgentModel.h"

#include <QObject>

#include <array>

namespace quillmar {

/// The coding-agent preferences ("tools.agents.*"), each declared once with
/// its key, default and the values it may take.
class AgentSettings : public QObject {
    Q_OBJECT
public:
    explicit AgentSettings(DefaultsStore& store, QObject* parent = nullptr);
    static AgentSettings& shared();

    static constexpr std::array<qint64, 6> notifyChoices{-1, 0, 30, 60, 120, 300};
    static constexpr std::array<qint64, 6> warningChoices{0, 50, 75, 80, 90, 95};

    AgentSet hiddenAgents() const;
    /// Every agent that is not hidden.
    AgentSet trackedAgents() const;
    void setTracked(AgentKind agent, bool tracked);
    AgentPeriod period() const;
    void setPeriod(AgentPeriod period);

    Setting<QStringList> hidden;
    Setting<bool> checkLimits;
    Setting<qint64> notifyAfter;
    Setting<qint64> limitWarning;
    Setting<QString> periodRaw;

Q_SIGNALS:
    void changed();
};

}  // namespace quillmar
