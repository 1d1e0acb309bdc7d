// The Qt program: the tray program's wiring over Qt's window, tray and loop.
#include "app/linux/desktop_app.h"

#include <functional>
#include <memory>
#include <vector>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QIcon>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTimer>

#include "app/linux/tray_shell.h"
#include "ui/qt/qt_main_form.h"
#include "ui/qt/qt_platform.h"

namespace ddns {
namespace {

QIcon ProgramIcon(const QString& name) {
    QIcon icon;
    for (int size : {16, 32, 48}) {
        icon.addFile(QStringLiteral(":/icons/%1-%2.png").arg(name).arg(size), QSize(size, size));
    }
    return icon;
}

// Without a notification area the window is the only way in, so it comes up at start-up and
// whenever a second copy is started.
bool NoNotificationArea() {
    return !QSystemTrayIcon::isSystemTrayAvailable();
}

// The shell on Qt: its loop, boxes, window and tray.
class QtShell : public TrayShell {
public:
    explicit QtShell(QApplication& app)
        : app_(app),
          view_(ProgramIcon(QStringLiteral("ddns")), ProgramIcon(QStringLiteral("ddns-warn"))) {
        // A watched descriptor may change between two waits: the notifiers follow it each time
        // the loop is about to wait.
        QObject::connect(QAbstractEventDispatcher::instance(),
                         &QAbstractEventDispatcher::aboutToBlock, &view_, [this] {
                             for (auto& watched : watched_)
                                 Follow(*watched);
                         });
    }

    MessagePump& pump() override { return pump_; }
    ErrorBox& errorBox() override { return errorBox_; }
    FormPlatform& view() override { return view_; }
    std::unique_ptr<TickSource> Timer(std::function<void()> fired) override {
        return std::make_unique<QtTickSource>(std::move(fired));
    }
    using TrayShell::Watch;
    void Watch(std::function<int()> fd, std::function<void()> ready) override {
        watched_.push_back(std::make_unique<Watched>(Watched{std::move(fd), std::move(ready), {}}));
        Follow(*watched_.back());
    }
    void Attach(TmainForm& form) override {
        view_.Attach(form);
        view_.Refresh();
        // The icon comes at the first chance the first cycle's waits (or the loop) give it, so
        // the first check does not wait for the tray's set-up; a window the first run shows
        // keeps it away.
        QTimer::singleShot(0, &view_, [this] {
            if (!view_.isVisible())
                view_.SetTrayActive(true);
        });
    }
    void Handle(const std::function<void()>& handler) override { view_.Handle(handler); }
    void OtherCopyStarted() override {
        if (view_.isVisible() || NoNotificationArea())
            view_.ShowWindow();
    }
    void Run() override {
        if (!view_.terminated() && !view_.isVisible() && NoNotificationArea()) {
            view_.ShowWindow();
        }
        if (!view_.terminated()) {
            app_.exec();
        }
    }

private:
    struct Watched {
        std::function<int()> fd;
        std::function<void()> ready;
        std::unique_ptr<QSocketNotifier> notifier;
    };

    // A notifier on the descriptor `watched` names now, and none on one it no longer names.
    void Follow(Watched& watched) {
        const int fd = watched.fd();
        if (watched.notifier && watched.notifier->socket() != fd) {
            watched.notifier->setEnabled(false);
            watched.notifier.release()->deleteLater();  // it may be the one whose signal runs now
        }
        if (fd >= 0 && !watched.notifier) {
            watched.notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
            QObject::connect(watched.notifier.get(), &QSocketNotifier::activated, &view_,
                             [this, &watched] {
                                 // Closed since, and its number perhaps taken by another:
                                 // followed at the next wait.
                                 if (watched.notifier && watched.notifier->socket() == watched.fd())
                                     watched.ready();
                                 else
                                     Follow(watched);
                             });
        }
    }

    QApplication& app_;
    QtMessagePump pump_;
    QtErrorBox errorBox_;
    QtMainForm view_;
    std::vector<std::unique_ptr<Watched>> watched_;
};

}  // namespace

int RunDesktopApp(const DesktopStart& start) {
    int argc = start.argc;  // QApplication keeps a reference to it
    QApplication app(argc, start.argv);
    app.setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(QString::fromLatin1(kApplicationTitle));
    // The session may end at once: nothing is asked, hidden or saved.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, [](QSessionManager&) {});
    QtShell shell(app);
    return RunTray(start, shell);
}

}  // namespace ddns
