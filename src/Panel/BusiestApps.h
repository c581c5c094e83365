#pragma once

#include <QString>
#include <QWidget>

class QVBoxLayout;

namespace quillmar {

class ProcessIdentity;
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
    void rebuild();

    TopProcesses& m_processes;
    ProcessIdentity& m_identities;
    QVBoxLayout* m_rows;
    QWidget* m_placeholder;
};

}  // namespace quillmar
