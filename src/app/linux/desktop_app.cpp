// The Qt program: the window, the tray and the face, wired over the core library's parts.
#include "app/linux/desktop_app.h"

#include <malloc.h>

#include <functional>
#include <memory>
#include <optional>

#include <QApplication>
#include <QIcon>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTimer>

#include "app/client.h"
#include "app/engine_face.h"
#include "platform/posix/address_watch_netlink.h"
#include "platform/posix/engine_socket_watch.h"
#include "platform/posix/sleep_watch.h"
#include "ui/qt/qt_main_form.h"
#include "ui/qt/qt_platform.h"

namespace ddns {
namespace {

// The end of the session (or any polite request to stop) ends the program as Exit does.
void EndOnTerminationSignals(QApplication& app, int descriptor, QtMainForm& view, TmainForm& form) {
    if (descriptor < 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app,
                     [&view, &form] { view.Handle([&form] { form.EndSession(); }); });
}

QIcon ProgramIcon(const QString& name) {
    QIcon icon;
    for (int size : {16, 32, 48}) {
        icon.addFile(QStringLiteral(":/icons/%1-%2.png").arg(name).arg(size), QSize(size, size));
    }
    return icon;
}

// Waking from sleep and an interface's new address each ask for a check.
void WatchTheSystem(QApplication& app, NetlinkAddressWatch& addresses, SleepWatch& sleep,
                    QtMainForm& view, TmainForm& form) {
    auto hand = [&view, &form](SystemEvent event) {
        view.Handle([&form, event] { form.SystemEventHappened(event); });
    };
    if (addresses.Descriptor() >= 0) {
        auto* notifier = new QSocketNotifier(addresses.Descriptor(), QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [&addresses, hand] {
            if (addresses.TakeEvents())
                hand(SystemEvent::AddressAdded);
        });
    }
    if (sleep.Descriptor() >= 0) {
        auto* notifier = new QSocketNotifier(sleep.Descriptor(), QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [&sleep, hand] {
            if (sleep.Woke())
                hand(SystemEvent::Resumed);
        });
    }
}

}  // namespace

int RunDesktopApp(const DesktopStart& start) {
    int argc = start.argc;  // QApplication keeps a reference to it
    QApplication app(argc, start.argv);
    app.setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(QString::fromLatin1(kApplicationTitle));
    // The session may end at once: nothing is asked, hidden or saved.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, [](QSessionManager&) {});

    QtMessagePump pump;
    QtErrorBox errorBox;
    QtMainForm view(ProgramIcon(QStringLiteral("ddns")), ProgramIcon(QStringLiteral("ddns-warn")));
    TmainForm* form = nullptr;
    // Memory a cycle freed goes back to the system: the program waits most of its life.
    QtTickSource ticks([&] {
        view.Handle([&] { form->Timer1Timer(); });
        ::malloc_trim(0);
    });
    QtTickSource retryTicks([&] { view.Handle([&] { form->RetryTimerTimer(); }); });

    Client client(start.system->parts(), {pump, errorBox, ticks, retryTicks, view});
    TmainForm& mainForm = client.form();
    form = &mainForm;
    view.Attach(mainForm);
    view.Refresh();

    // Without a notification area the window is the only way in, so it comes up at start-up
    // and whenever a second copy is started.
    auto noNotificationArea = [] { return !QSystemTrayIcon::isSystemTrayAvailable(); };
    SingleInstanceGuard& guard = *start.guard;
    if (guard.Descriptor() >= 0) {
        auto* notifier = new QSocketNotifier(guard.Descriptor(), QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [&] {
            if (guard.TakeRequests() && (view.isVisible() || noNotificationArea())) {
                view.ShowWindow();
            }
        });
    }

    EndOnTerminationSignals(app, start.signalDescriptor, view, mainForm);
    NetlinkAddressWatch addresses;
    SleepWatch sleep;
    WatchTheSystem(app, addresses, sleep, view, mainForm);

    // The icon comes at the first chance the first cycle's waits (or the loop) give it, so the
    // first check does not wait for the tray's set-up; a window the first run shows keeps it away.
    QTimer::singleShot(0, &view, [&view] {
        if (!view.isVisible())
            view.SetTrayActive(true);
    });
    // Where the machine's engine runs, this program is its face, woken by the engine's words and
    // by an engine that may have come.
    EngineSocketClient& engine = *start.engine;
    EngineSocketWatch appearing(engine.Path());
    EngineFace face(client.home(), engine, [&start] { return start.system->OwnAccount(); },
                    {.ofWords = true, .ofNewEngine = &appearing});
    QTimer look;
    look.setSingleShot(true);
    std::unique_ptr<QSocketNotifier> words;
    std::function<void()> lookNow;
    auto plan = [&](std::optional<std::chrono::milliseconds> next) {
        next ? look.start(*next) : look.stop();
        const int fd = engine.Descriptor();
        if (words && words->socket() != fd) {
            words->setEnabled(false);
            words.release()->deleteLater();  // it may be the one whose signal runs now
        }
        if (fd >= 0 && !words) {
            words = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
            QObject::connect(words.get(), &QSocketNotifier::activated, &app, [&] { lookNow(); });
        }
    };
    lookNow = [&] {
        look.start(EngineFace::kWhileAlone);  // should the look fail
        view.Handle([&] { plan(face.Look()); });
    };
    QObject::connect(&look, &QTimer::timeout, &app, [&] { lookNow(); });
    if (appearing.Descriptor() >= 0) {
        auto* notifier = new QSocketNotifier(appearing.Descriptor(), QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [&] {
            if (appearing.TakeEvents() && !client.home().Following())
                lookNow();
        });
    }
    plan(face.Find());

    if (start.early) {
        client.TakeOver(*start.early);
    }
    view.Handle([&] { mainForm.FormCreate(); });
    if (!view.terminated() && !view.isVisible() && noNotificationArea()) {
        view.ShowWindow();
    }
    ::malloc_trim(0);
    if (!view.terminated()) {
        app.exec();
    }
    return 0;
}

}  // namespace ddns
