// The settings window and tray icon on Qt: the form's handlers, status, boxes and notices.
#include "ui/qt/qt_main_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QShortcut>

#include "core/status_text.h"
#include "ui/form_layout.h"
#include "ui/qt/qt_platform.h"

namespace ddns {
namespace {

// Keeps a Qt window and tray icon in step with the model behind form_. Typed text and plain ticks
// go straight into that model; an action with consequences goes through Handle, which runs it
// there and then has Refresh copy the model back into the controls. Both halves of the view are
// made late: ShowWindow has the controls built, with PageControl1 telling whether they exist, and
// Tray makes the icon from the tip and warning that ShowStatus has stored by then. Attach must
// come before the first event, because Handle uses form_ unchecked.
void SetText(QLineEdit* edit, const std::string& text) {
    const QString value = FromAnsi(text);
    // setText would move the cursor to the end and drop the selection and undo history, so a field
    // that already shows the value is left alone.
    if (edit->text() != value) {
        edit->setText(value);
    }
}

}  // namespace

// Neither controls nor tray icon are made here, only what both rely on later. As members, tray_
// and then menu_ are destroyed before the QWidget base deletes its children, so giving menu_ this
// parent does not delete it twice.
QtMainForm::QtMainForm(const QIcon& icon, const QIcon& warningIcon)
    : QWidget(nullptr),
      icon_(icon),
      warningIcon_(warningIcon),
      tip_(QString::fromLatin1(kTrayHint)),
      menu_(this) {
    setObjectName(QStringLiteral("mainForm"));
    setWindowTitle(QString::fromLatin1(kWindowCaption));
    // CustomizeWindowHint switches off the default decorations, leaving only those named here: no
    // minimise or maximise button on a window whose size is fixed.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(kFormWidth, kFormHeight);
    BuildMenu();
}

// Qt frees the items it made for a D-Bus tray's menu only when their actions leave the menu.
QtMainForm::~QtMainForm() {
    menu_.clear();
}

QSystemTrayIcon& QtMainForm::Tray() {
    if (!tray_) {
        // ShowStatus may have run before there was an icon, so the first picture and tip come from
        // what it remembered.
        tray_ = std::make_unique<QSystemTrayIcon>(warning_ ? warningIcon_ : icon_);
        tray_->setToolTip(tip_);
        tray_->setContextMenu(&menu_);
        // A double-click opens the settings. A StatusNotifierItem tray tells single clicks only
        // (Trigger), so two of them within the double-click time count as one.
        connect(tray_.get(), &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    bool twice = reason == QSystemTrayIcon::DoubleClick;
                    if (reason == QSystemTrayIcon::Trigger) {
                        // With an interval of 400 ms, clicks at 0 and 300 ms make a pair, while
                        // clicks at 0 and 500 ms do not; the later click then restarts the clock
                        // and can begin a new pair.
                        twice = lastTrayClick_.isValid() &&
                                lastTrayClick_.elapsed() <= QApplication::doubleClickInterval();
                        lastTrayClick_.start();
                    }
                    if (twice) {
                        // Without this a third quick click would pair with the second and open the
                        // settings again.
                        lastTrayClick_.invalidate();
                        Handle([this] { form_->Settings1Click(); });
                    }
                });
    }
    return *tray_;
}

// The lambdas read form_ when an item is chosen, not now, so the constructor can build the menu
// before Attach has been called.
void QtMainForm::BuildMenu() {
    auto* settings = menu_.addAction(QStringLiteral("Settings"));
    settings->setObjectName(QStringLiteral("Settings1"));
    auto* update = menu_.addAction(QStringLiteral("Update DNS now"));
    update->setObjectName(QStringLiteral("UpdateDNSnow1"));
    auto* history = menu_.addAction(QString::fromUtf8("History\u2026"));
    history->setObjectName(QStringLiteral("History1"));
    menu_.addSeparator()->setObjectName(QStringLiteral("N1"));
    auto* exit = menu_.addAction(QStringLiteral("Exit"));
    exit->setObjectName(QStringLiteral("Exit1"));
    connect(settings, &QAction::triggered, this,
            [this] { Handle([this] { form_->Settings1Click(); }); });
    connect(update, &QAction::triggered, this,
            [this] { Handle([this] { form_->UpdateDNSnow1Click(); }); });
    connect(history, &QAction::triggered, this,
            [this] { Handle([this] { form_->History1Click(); }); });
    connect(exit, &QAction::triggered, this, [this] { Handle([this] { form_->Exit1Click(); }); });
}

// Needs the controls to exist, and must run once for them, since a second run would make each
// action happen twice. The signals textEdited, clicked and activated come from the user and not
// from setText, setChecked or setCurrentIndex, so Refresh can write to the controls without its
// values coming back as edits.
void QtMainForm::Connect() {
    // As in a dialog: Enter saves, Esc cancels.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        // The main Return key and the keypad's Enter are different keys to Qt. Going through
        // click() gives the shortcut the same path as the mouse, and a disabled button ignores it.
        connect(new QShortcut(QKeySequence(key), this), &QShortcut::activated, btnSave,
                &QPushButton::click);
    }
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, Button2,
            &QPushButton::click);
    connect(Edit1, &QLineEdit::textEdited, this,
            [this](const QString& t) { form_->controls().Edit1 = ToAnsi(t); });
    connect(Edit2, &QLineEdit::textEdited, this,
            [this](const QString& t) { form_->controls().Edit2 = ToAnsi(t); });
    connect(edtHostname, &QLineEdit::textEdited, this,
            [this](const QString& t) { form_->config().edtHostname = ToAnsi(t); });
    connect(edtCustomCommand, &QLineEdit::textEdited, this,
            [this](const QString& t) { form_->config().edtCustomCommand = ToAnsi(t); });
    connect(edtCustomIpScript, &QLineEdit::textEdited, this,
            [this](const QString& t) { form_->config().edtCustomIpScript = ToAnsi(t); });
    connect(chkStartWin, &QCheckBox::clicked, this,
            [this](bool on) { form_->config().chkStartWin = on; });
    connect(chkOverride, &QCheckBox::clicked, this,
            [this](bool on) { form_->config().chkOverride = on; });
    connect(chkIpv6, &QCheckBox::clicked, this, [this](bool on) { form_->config().ipv6 = on; });
    // Unlike the plain ticks above, this one alters another control: the Refresh inside Handle
    // switches how Edit2 shows its text.
    connect(CheckBox1, &QCheckBox::clicked, this,
            [this](bool on) { Handle([=, this] { form_->CheckBox1Click(on); }); });
    connect(chkCustomIPScript, &QCheckBox::clicked, this,
            [this](bool on) { Handle([=, this] { form_->chkCustomIPScriptClick(on); }); });
    connect(ComboBox1, &QComboBox::activated, this,
            [this](int index) { Handle([=, this] { form_->ComboBox1Change(index); }); });
    // currentChanged also fires when code changes the page, and can do so while tabs are being
    // added, hence the test of form_. When Refresh sets the page, this merely stores the same
    // index again.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int index) {
        if (form_)
            form_->controls().PageIndex = index;
    });
    connect(Button1, &QPushButton::clicked, this,
            [this] { Handle([this] { form_->Button1Click(); }); });
    connect(Button2, &QPushButton::clicked, this,
            [this] { Handle([this] { form_->Button2Click(); }); });
    connect(btnSave, &QPushButton::clicked, this,
            [this] { Handle([this] { form_->btnSaveClick(); }); });
    connect(btnOpenScript, &QToolButton::clicked, this,
            [this] { Handle([this] { form_->btnOpenScriptClick(); }); });
    const std::pair<QRadioButton*, PostButton> radios[] = {
        {rbDefault, PostButton::rbDefault},
        {rbDefaultHostname, PostButton::rbDefaultHostname},
        {rbCustomPost, PostButton::rbCustomPost}};
    for (auto [rb, which] : radios) {
        // The init-capture copies the enum value: the array is gone when Connect returns, long
        // before a click.
        connect(rb, &QRadioButton::clicked, this, [this, which = which] {
            Handle([this, which] { form_->PostButtonClick(which); });
        });
    }
}

void QtMainForm::Handle(const std::function<void()>& handler) {
    form_->Handle(handler);
    Refresh();
}

void QtMainForm::Refresh() {
    // PageControl1 is the one control pointer that starts as nullptr; the others hold no usable
    // value until the controls are built, so this test must stay ahead of them. Nothing is lost by
    // leaving, because ShowWindow refreshes after building.
    if (!PageControl1) {
        return;  // nothing shows the state yet
    }
    const ClientConfig& config = form_->config();
    const FormControls& controls = form_->controls();
    SetText(Edit1, controls.Edit1);
    SetText(Edit2, controls.Edit2);
    CheckBox1->setChecked(controls.CheckBox1);
    Edit2->setEchoMode(controls.CheckBox1 ? QLineEdit::Normal : QLineEdit::Password);
    ComboBox1->setCurrentIndex(config.ComboBox1);
    chkStartWin->setChecked(config.chkStartWin);
    rbDefault->setChecked(config.rbDefault);
    rbDefaultHostname->setChecked(config.rbDefaultHostname);
    rbCustomPost->setChecked(config.rbCustomPost);
    SetText(edtHostname, config.edtHostname);
    SetText(edtCustomCommand, config.edtCustomCommand);
    chkCustomIPScript->setChecked(config.chkCustomIPScript);
    SetText(edtCustomIpScript, config.edtCustomIpScript);
    chkOverride->setChecked(config.chkOverride);
    chkIpv6->setChecked(config.ipv6);
    edtHostname->setEnabled(controls.edtHostnameEnabled);
    edtCustomCommand->setEnabled(controls.edtCustomCommandEnabled);
    edtCustomIpScript->setEnabled(controls.edtCustomIpScriptEnabled);
    btnOpenScript->setEnabled(controls.btnOpenScriptEnabled);
    lblStatus->setText(QString::fromUtf8(controls.lblStatus));
    if (PageControl1->currentIndex() != controls.PageIndex) {
        PageControl1->setCurrentIndex(controls.PageIndex);
    }
}

// The order matters: controls first, then their contents, then the position, so the window appears
// filled and in place. show() leads to showEvent, which tells the form.
void QtMainForm::ShowWindow() {
    EnsureControls();
    Refresh();
    // Centred the first time only; afterwards the window stays where the user put it.
    if (!shownBefore_) {
        shownBefore_ = true;
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            // For a 400 by 300 window on a free area of 1920 by 1040 from the origin, the centres
            // are (959, 519) and (199, 149), which puts the corner at (760, 370).
            move(screen->availableGeometry().center() - rect().center());
        }
    }
    // Clears just the minimised bit; show() alone would leave a minimised window minimised.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void QtMainForm::HideWindow() {
    hide();
}

void QtMainForm::SetTrayActive(bool active) {
    // Switching off an icon that was never made must not create it, so Tray() is reached only to
    // show one or to hide an existing one.
    if (active || tray_) {
        Tray().setVisible(active);
    }
}

// The tip and the warning flag are stored even with no tray icon, since Tray() reads them when it
// makes one. The label is written directly, so a status change reaches an open window without a
// full Refresh.
void QtMainForm::ShowStatus(const std::string& status, bool warning) {
    tip_ = QString::fromUtf8(TrayTip(status));
    if (tray_) {
        tray_->setToolTip(tip_);
    }
    if (warning != warning_) {
        warning_ = warning;
        if (tray_)
            tray_->setIcon(warning ? warningIcon_ : icon_);
    }
    if (PageControl1) {
        lblStatus->setText(QString::fromUtf8(status));
    }
}

void QtMainForm::Notify(const std::string& title, const std::string& text) {
    // The desktop's notification service, asked without waiting for its answer.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // With no session bus the tray icon's own message stands in; with no tray icon either, the
        // notice is dropped.
        if (tray_) {
            tray_->showMessage(QString::fromUtf8(title), QString::fromUtf8(text));
        }
        return;
    }
    QDBusMessage notify = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // The service checks argument types as well as order, so notificationId_ has to stay unsigned
    // and the empty list and map have to be sent. An id of 0 asks for a new notice, and -1 leaves
    // the display time to the desktop.
    notify << QString::fromLatin1(kApplicationTitle) << notificationId_ << QString()
           << QString::fromUtf8(title) << QString::fromUtf8(text) << QStringList() << QVariantMap()
           << -1;
    // The next one replaces this one, so a change back does not leave the old news showing.
    QDBusPendingCallWatcher* watcher = new QDBusPendingCallWatcher(bus.asyncCall(notify), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<uint> reply = *w;
        // An error reply leaves the last known id in place.
        if (reply.isValid()) {
            notificationId_ = reply.value();
        }
        // The watcher is still emitting its signal here, so it cannot be deleted on the spot. If
        // the window goes first, it deletes the watcher as its child.
        w->deleteLater();
    });
}

std::optional<std::string> QtMainForm::RunOpenDialog(const std::string& initialFolder) {
    if (!scOpenDlg) {
        scOpenDlg = std::make_unique<QFileDialog>(this);
        scOpenDlg->setObjectName(QStringLiteral("scOpenDlg"));
        scOpenDlg->setNameFilters(
            {QStringLiteral("Batch scripts (*.bat)"), QStringLiteral("All files (*.*)")});
        scOpenDlg->setFileMode(QFileDialog::AnyFile);  // the file need not exist
        scOpenDlg->setSizeGripEnabled(true);
    }
    // An empty folder name leaves the dialog in the folder it last showed.
    if (!initialFolder.empty()) {
        scOpenDlg->setDirectory(FromAnsi(initialFolder));
    }
    // exec() blocks until the dialog closes, and only then is the selection read; the emptiness
    // test is what makes front() valid below.
    if (scOpenDlg->exec() != QDialog::Accepted || scOpenDlg->selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return ToAnsi(scOpenDlg->selectedFiles().front());
}

// This text is in the ANSI encoding, whereas statuses, notices and the history arrive as UTF-8;
// swapping the conversions would garble accented letters.
void QtMainForm::ShowApplicationError(const std::string& text) {
    ShowModalErrorBox(QString::fromLatin1(kApplicationTitle), FromAnsi(text));
}

// The box has no parent, so it can appear while the settings window is hidden or not yet built.
void QtMainForm::ShowHistory(const std::string& text) {
    QMessageBox box(QMessageBox::Information, QString::fromUtf8(kHistoryTitle),
                    QString::fromUtf8(text), QMessageBox::Ok);
    box.setObjectName(QStringLiteral("History"));
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    box.exec();
}

void QtMainForm::Terminate() {
    // Every running loop ends once control is back in it; one asked for before the main loop
    // runs (while the window is created) keeps the main loop from starting.
    terminated_ = true;
    QCoreApplication::exit(0);
}

// Spontaneous events come from the window system, for instance when the user minimises or restores
// the window. The form hears only of shows made by the program, and hideEvent keeps the same rule.
void QtMainForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (form_ && !event->spontaneous()) {
        form_->FormShow();
    }
}

void QtMainForm::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (form_ && !event->spontaneous()) {
        form_->FormHide();
    }
}

void QtMainForm::closeEvent(QCloseEvent* event) {
    Handle([this] { form_->FormCloseQuery(); });
    // Ignored whatever the form decided, so Qt does not hide the window by itself; it goes away
    // only if the form asks for that.
    event->ignore();
}

}  // namespace ddns
