#pragma once

#include "App/OnboardingFlow.h"
#include "Settings/SettingsEnvironment.h"

#include <QWidget>

class QPushButton;
class QStackedWidget;

namespace quillmar {

class OnboardingDots;

/// The first-run window: a welcome page, a page of every feature's switch by
/// category, and a page asking for accessibility and screen recording. The
/// last page's primary button marks onboarding done and closes the window;
/// closing it early marks it done as well, so it never comes back.
class OnboardingWindow : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingWindow(QWidget* parent = nullptr);

    int step() const { return m_flow.step(); }
    QPushButton* primaryButton() const { return m_primary; }
    QPushButton* backButton() const { return m_back; }
    /// The page shown now.
    QWidget* currentPage() const;

    /// The section titles of the features page, one per category.
    static QString sectionTitle(FeatureCategory category);

Q_SIGNALS:
    /// Onboarding was finished or dismissed.
    void completed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void pressPrimary();
    void goBack();
    void showStep(bool animated, int direction);
    void stylePrimary();
    void markDone();
    QWidget* buildWelcome();
    QWidget* buildFeatures();
    QString featuresExplanation() const;
    QWidget* buildPermissions();

    SettingsEnvironment m_env;
    OnboardingFlow m_flow;
    QStackedWidget* m_pages;
    OnboardingDots* m_dots;
    QPushButton* m_back;
    QPushButton* m_primary;
    bool m_closing = false;
};

}  // namespace quillmar
