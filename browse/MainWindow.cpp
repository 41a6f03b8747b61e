#include "browse/MainWindow.h"

#include "core/Theme.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Tarvelo"));
    setMinimumSize(420, 560);
    setupUi();
    // Without a window manager maximising does nothing; start at a usable size.
    resize(1280, 860);
    showMaximized();
}

MainWindow::~MainWindow() = default;

void MainWindow::setupUi()
{
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("trCentral"));
    setCentralWidget(central);

    pageScroll = new QScrollArea(central);
    pageScroll->setObjectName(QStringLiteral("trScroll"));
    pageScroll->setWidgetResizable(true);
    pageScroll->setFrameShape(QFrame::NoFrame);
    pageScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pageScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    pageScroll->viewport()->setObjectName(QStringLiteral("trViewport"));

    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("trPage"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 24);
    layout->setSpacing(0);

    auto* header = new QVBoxLayout;
    header->setContentsMargins(32, 28, 32, 24);
    header->setSpacing(6);
    auto* title = new QLabel(QStringLiteral("Tarvelo"), page);
    title->setObjectName(QStringLiteral("trBrand"));
    header->addWidget(title);
    auto* note = new QLabel(QStringLiteral("Serien und Filme werden geladen …"), page);
    note->setObjectName(QStringLiteral("trHint"));
    header->addWidget(note);
    layout->addLayout(header);
    layout->addStretch(1);

    pageScroll->setWidget(page);

    auto* centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    centralLayout->addWidget(pageScroll);

    const QString accent = Theme::accentHexUpper();
    setStyleSheet(QStringLiteral(
        "QMainWindow { background-color: #0A0A0F; }"
        "QWidget#trCentral { background-color: #0A0A0F; }"
        "QWidget#trPage, QWidget#trViewport, QScrollArea#trScroll { background: transparent; }"
        "QLabel#trBrand { color: %1; font-size: 26px; font-weight: 700; }"
        "QLabel#trHint { color: #9A9AB0; font-size: 14px; font-weight: 400; }").arg(accent));
}
