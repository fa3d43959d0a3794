#pragma once

#include "text/text.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

// Every text the program reads from or writes to a file is GBK; these literals are the bytes a
// user's file would hold.
inline constexpr char kGbkChinese[] = "\xD6\xD0\xCE\xC4"; // 中文

inline bool writeFileBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QByteArray readFileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A control of a window by its object name; a missing one ends the test run loudly.
template <typename T> T* findControl(QWidget* window, const char* name) {
    T* control = window->findChild<T*>(QLatin1String(name));
    if (!control)
        qFatal("no control %s", name);
    return control;
}

inline void click(QWidget* window, const char* button) {
    QTest::mouseClick(findControl<QPushButton>(window, button), Qt::LeftButton);
}

// What a grid shows, row by row, its visible cells joined by "|".
inline QStringList gridRows(QTableView* grid) {
    const QAbstractItemModel* model = grid->model();
    QStringList rows;
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model->columnCount(); ++c)
            if (!grid->isColumnHidden(c))
                cells << model->index(r, c).data().toString();
        rows << cells.join('|');
    }
    return rows;
}

// Queued calls from other threads and deferred deletes are delivered before the next check.
inline void drainEvents() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// A modal dialog's exec() blocks the caller, so the steps inside the dialog run from the event
// loop once the dialog is up. A dialog the steps leave open is closed afterwards (and noted),
// so a faulty dialog fails the test instead of hanging it.
class ModalDriver : public QObject {
public:
    explicit ModalDriver(std::function<void(QDialog*)> steps) : m_steps(std::move(steps)) {
        m_poll.setInterval(10);
        connect(&m_poll, &QTimer::timeout, this, &ModalDriver::poll);
        m_poll.start();
    }

    bool ran() const { return m_ran; }
    bool leftOpen() const { return m_leftOpen; }

private:
    void poll() {
        QPointer<QDialog> dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        m_poll.stop();
        m_ran = true;
        m_steps(dialog);
        if (dialog && dialog->isVisible()) {
            m_leftOpen = true;
            dialog->done(QDialog::Rejected);
        }
    }

    std::function<void(QDialog*)> m_steps;
    QTimer m_poll;
    bool m_ran = false;
    bool m_leftOpen = false;
};

// Pictures for the documentation, taken when MT_SCREENSHOT_DIR names a folder. Under a window
// manager (the xcb platform) the window is taken from the screen with its frame and title bar;
// offscreen, the widget alone. MT_SCREENSHOT_SET=1366 takes the whole screen instead (run on a
// 1366 x 768 one), a main window or a large dialog maximised, as "<name>-1366.png".
inline QString screenshotDir() {
    return qEnvironmentVariable("MT_SCREENSHOT_DIR");
}

enum class ShotWindow { AsShown, Maximised };

inline bool saveScreenshot(QWidget* widget, const QString& name,
                           ShotWindow how = ShotWindow::AsShown) {
    const QString dir = screenshotDir();
    if (dir.isEmpty())
        return true;
    QWidget* window = widget->window();
    const bool screen = qEnvironmentVariable("MT_SCREENSHOT_SET") == QLatin1String("1366");
    if (screen && how == ShotWindow::Maximised && !window->isMaximized())
        window->showMaximized();
    else if (!window->isVisible())
        window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return false;
    const bool framed = QGuiApplication::platformName() == QLatin1String("xcb");
    // The window manager frames the window and layouts settle to the new size.
    QTest::qWait(framed ? 600 : 50);
    QPixmap shot;
    if (framed && window->screen()) {
        const QRect frame = screen ? window->screen()->geometry() : window->frameGeometry();
        shot = window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    } else {
        shot = widget->grab();
    }
    const QString file = name + (screen ? QStringLiteral("-1366") : QString()) + ".png";
    return QDir().mkpath(dir) && !shot.isNull() && shot.save(dir + "/" + file);
}

// Each test class runs from the one main, which owns the application and its error report.
std::unique_ptr<QObject> makeMainFormTest();
std::unique_ptr<QObject> makeDialogsTest();
std::unique_ptr<QObject> makeSendTabTest();
std::unique_ptr<QObject> makeHistoryTest();
std::unique_ptr<QObject> makeHistoryTrendTest();
std::unique_ptr<QObject> makeSearchResultsTest();
std::unique_ptr<QObject> makeCompetitorsTest();
std::unique_ptr<QObject> makeRankQueryTest();
std::unique_ptr<QObject> makeRankRunTest();
std::unique_ptr<QObject> makeBatchQueryTest();
std::unique_ptr<QObject> makeRunResultsTest();
std::unique_ptr<QObject> makeDesktopNoticeTest();
std::unique_ptr<QObject> makeProxySettingsTest();
std::unique_ptr<QObject> makeNoKeyringTest();
std::unique_ptr<QObject> makeScheduleSettingsTest();
