#pragma once

#include "Features/Monitor/ProcessIdentity.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <map>
#include <vector>

class QVBoxLayout;

namespace quillmar {

class TextLabel;
class TopProcesses;

/// The processes using the most processor time right now, each under its
/// application's name and icon, with memory and share. It keeps the sampler
/// running while it is on screen.
class BusiestApps : public QWidget {
    Q_OBJECT
public:
    explicit BusiestApps(TopProcesses& processes, ProcessIdentity* identities = nullptr,
                         QWidget* parent = nullptr);
    explicit BusiestApps(TopProcesses& processes, QWidget* parent)
        : BusiestApps(processes, nullptr, parent) {}

    /// A share of the machine as a whole percentage ("12%", "0%").
    static QString cpuText(double cpu);

    /// Rows shown now (the placeholder counts as none).
    int rowCount() const;
    bool isMeasuring() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Row {
        QWidget* widget = nullptr;
        TextLabel* memory = nullptr;
        TextLabel* share = nullptr;
        QString name;
    };
    void rebuild();
    Row makeRow(int32_t pid, const ProcessIdentity::Identity& identity);

    TopProcesses& m_processes;
    ProcessIdentity& m_identities;
    QVBoxLayout* m_rows;
    QWidget* m_placeholder;
    std::map<int32_t, Row> m_rowsByID;  ///< the rows shown, by process id
    std::vector<int32_t> m_order;       ///< their order on screen
};

}  // namespace quillmar
