#pragma once

#include <QMainWindow>

class QScrollArea;
class QWidget;

// The program's main window. For now it holds the page skeleton: a central
// widget with a scrolling page that the sections will fill.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

private:
    void setupUi();

    QScrollArea* pageScroll = nullptr;
};
