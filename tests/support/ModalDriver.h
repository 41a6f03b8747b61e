#pragma once

// Drives modal dialogs from tests. A modal exec() blocks the test until the
// dialog closes, so the work on the dialog is scheduled before the call that
// opens it:
//
//     auto pending = ModalDriver::whenModal<GlassMessageBox>([](GlassMessageBox* box) {
//         QCOMPARE(box->windowTitle(), QStringLiteral("Fehler"));
//         ModalDriver::clickButton(box, QStringLiteral("OK"));
//     });
//     window.doSomethingThatShowsTheBox();
//     QVERIFY(pending.ran());

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QtTest>

#include <functional>
#include <memory>

namespace ModalDriver {

// What became of one whenModal() request.
class Pending
{
public:
    enum State { Waiting, Ran, TimedOut };

    Pending()
        : m_state(std::make_shared<State>(Waiting))
    {
    }

    bool ran() const { return *m_state == Ran; }
    bool timedOut() const { return *m_state == TimedOut; }
    State state() const { return *m_state; }

    void set(State state) const { *m_state = state; }

private:
    std::shared_ptr<State> m_state;
};

namespace Internal {

// Ends a modal widget that a test left open, so a fault fails the test
// instead of hanging it in exec().
inline void close(QWidget* modal)
{
    if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
    else
        modal->close();
}

} // namespace Internal

// Runs `act` on the next active modal widget that is a T, polling every few
// milliseconds. When none shows up within timeoutMs the current test fails
// and `act` never runs. The dialog is closed (rejected) when the test has
// failed by the end of `act` (a QVERIFY in it, say), and when it is still
// open timeoutMs after `act`; the latter fails the test as well.
template <class T>
Pending whenModal(std::function<void(T*)> act, int timeoutMs = 10000)
{
    Pending pending;
    auto* timer = new QTimer(qApp);
    timer->setInterval(5);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, clock, pending, act, timeoutMs] {
        if (T* found = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            pending.set(Pending::Ran);
            QPointer<QWidget> guard(found);
            act(found);
            if (!guard || !guard->isVisible())
                return;
            if (QTest::currentTestFailed()) {
                Internal::close(guard);
                return;
            }
            QTimer::singleShot(timeoutMs, guard.data(), [guard, timeoutMs] {
                if (!guard || !guard->isVisible())
                    return;
                const QByteArray message = QByteArray("modal ") + T::staticMetaObject.className()
                    + " still open " + QByteArray::number(timeoutMs) + " ms after the test acted on it";
                qWarning("%s", message.constData());
                QTest::qFail(message.constData(), __FILE__, __LINE__);
                Internal::close(guard);
            });
            return;
        }
        if (clock->elapsed() > timeoutMs) {
            timer->stop();
            timer->deleteLater();
            pending.set(Pending::TimedOut);
            const QByteArray message = QByteArray("no modal ") + T::staticMetaObject.className()
                + " appeared within " + QByteArray::number(timeoutMs) + " ms";
            qWarning("%s", message.constData());
            QTest::qFail(message.constData(), __FILE__, __LINE__);
        }
    });
    timer->start();
    return pending;
}

// Clicks a list row as a user does: the left button on the viewport at the
// middle of the row, scrolled into view first. False when there is no such row.
inline bool clickRow(QListWidget* list, int row)
{
    QListWidgetItem* item = list ? list->item(row) : nullptr;
    if (!item)
        return false;
    list->scrollToItem(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualItemRect(item).center());
    return true;
}

// The push button below root with exactly this text; null when there is none.
inline QPushButton* buttonWithText(const QWidget* root, const QString& text)
{
    if (!root)
        return nullptr;
    const QList<QPushButton*> buttons = root->findChildren<QPushButton*>();
    for (QPushButton* button : buttons) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// Clicks that button with the left mouse button; false when there is none.
inline bool clickButton(const QWidget* root, const QString& text)
{
    QPushButton* button = buttonWithText(root, text);
    if (!button)
        return false;
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}

} // namespace ModalDriver
