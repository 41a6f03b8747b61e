#pragma once

#include "browse/MainWindow.h"

#include <QtTest/QtTest>

#include <memory>

// A main window at a fixed size (offscreen, never maximised), active so that
// window shortcuts and focus behave as for a user; null when it never became
// active.
inline std::unique_ptr<MainWindow> openActiveWindow(int width = 1280, int height = 900)
{
    auto window = std::make_unique<MainWindow>();
    window->showNormal();
    window->resize(width, height);
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window.get()))
        return nullptr;
    return window;
}
