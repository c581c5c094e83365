#pragma once

#include "Core/FrontmostApp.h"
#include "Core/Preferences.h"
#include "Features/WindowLayout/WindowManager.h"
#include "Platform/Accessibility/SimAccessibility.h"
#include "Platform/Workspace/SimWorkspace.h"
#include "support/QuillmarTest.h"

#include <QRectF>
#include <memory>

namespace quillmar::test {

/// One screen 1440 × 900 with a visible frame of 1440 × 875 (a 25-point bar at the
/// top), an application "Editor" in front, and helpers for its windows.
class WindowLayoutTest : public QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        preferences = std::make_unique<Preferences>(defaults());
        manager.setPreferences(preferences.get());
        world().setScreens({{QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 875)}});
        app = machine().workspace().launch(QStringLiteral("com.example.editor"), QStringLiteral("Editor"));
        machine().workspace().activate(app);
        FrontmostApp::shared().setLast(app);
    }
    void TearDown() override {
        FrontmostApp::shared().setLast(nullptr);
        QuillmarTest::TearDown();
    }

    Platform::SimWindowWorld& world() { return *machine().windows; }
    int32_t pid() const { return int32_t(app->processIdentifier()); }
    /// A focused window of the editor; `frame` in bottom-left coordinates.
    std::shared_ptr<Platform::SimWindow> focusedWindow(QRectF frame) {
        auto w = world().addWindow(pid(), WindowManager::toAppKit(frame));
        world().setFocused(pid(), w->id);
        return w;
    }
    /// The window's frame in bottom-left coordinates.
    static QRectF frameOf(const Platform::SimWindow& w) { return WindowManager::toAppKit(w.frame()); }

    std::unique_ptr<Preferences> preferences;
    WindowManager manager;
    Platform::AppRef app;
};

}  // namespace quillmar::test
