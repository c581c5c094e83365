#pragma once

#include "Features/Monitor/ProcessIdentity.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <vector>

class QVBoxLayout;

namespace quillmar {

class AppIconView;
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

    /// Processes shown now (emptied rows and the "Measuring…" row count as none).
    int rowCount() const;
    bool isMeasuring() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Row {
        QWidget* widget = nullptr;
        AppIconView* icon = nullptr;
        TextLabel* name = nullptr;
        TextLabel* detail = nullptr;
        TextLabel* memory = nullptr;
        TextLabel* share = nullptr;
        int32_t pid = 0;  ///< the process it shows, 0 while empty
        QString shownName;
    };
    void rebuild();
    Row makeRow();
    /// Puts the process `pid` (0: none) under its name and icon in `row`.
    void present(Row& row, int32_t pid, const ProcessIdentity::Identity& identity);

    TopProcesses& m_processes;
    ProcessIdentity& m_identities;
    QVBoxLayout* m_rowLayout;
    QWidget* m_measuring;
    /// The rows by place on screen. A row shows whichever process is at its place:
    /// when another process takes it, only its figures, name and icon change, and
    /// the card keeps its layout.
    std::vector<Row> m_rows;
};

}  // namespace quillmar
