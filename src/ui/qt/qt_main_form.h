// The settings window and tray icon on Qt.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QToolButton>
#include <QWidget>

#include <memory>

#include "ui/main_form.h"

namespace ddns {

// The settings window and the tray icon: a thin view that writes every edit into the live
// configuration and hands every event to TmainForm. Controls carry their names as object names.
class QtMainForm : public QWidget, public FormPlatform {
    Q_OBJECT
public:
    // The program's picture, and the same with a warning mark for the tray after a failure.
    QtMainForm(const QIcon& icon, const QIcon& warningIcon);
    ~QtMainForm() override;

    // The form's rules; set once, before any event.
    void Attach(TmainForm& form) { form_ = &form; }
    // Runs a handler through the form's error handling, then shows the state it left.
    void Handle(const std::function<void()>& handler);
    // Shows the model's state in the controls.
    void Refresh();

    QSystemTrayIcon& tray() { return Tray(); }
    QMenu& menu() { return menu_; }

    void ShowWindow() override;
    void HideWindow() override;
    void SetTrayActive(bool active) override;
    void ShowStatus(const std::string& status, bool warning) override;
    void Notify(const std::string& title, const std::string& text) override;
    std::optional<std::string> RunOpenDialog(const std::string& initialFolder) override;
    void ShowApplicationError(const std::string& text) override;
    void Terminate() override;
    void ShowHistory(const std::string& text) override;
    bool terminated() const { return terminated_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The controls are made when the window is first shown: a program that lives in the tray
    // for years need not carry a window it may never show.
    void EnsureControls();
    // Made on first use: its set-up asks the desktop's bus, which the first check need not
    // wait for.
    QSystemTrayIcon& Tray();
    void Build();
    void BuildMenu();
    void Connect();

    TmainForm* form_ = nullptr;
    bool shownBefore_ = false;
    bool terminated_ = false;

    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1;
    QWidget* TabSheet2;
    QFrame* Panel1;
    QLabel* Label1;
    QLineEdit* Edit1;
    QLabel* Label2;
    QLineEdit* Edit2;
    QCheckBox* CheckBox1;
    QLabel* Label3;
    QComboBox* ComboBox1;
    QPushButton* Button1;
    QCheckBox* chkStartWin;
    QGroupBox* RadioGroup1;
    QRadioButton* rbDefault;
    QRadioButton* rbDefaultHostname;
    QLineEdit* edtHostname;
    QRadioButton* rbCustomPost;
    QLineEdit* edtCustomCommand;
    QCheckBox* chkCustomIPScript;
    QLineEdit* edtCustomIpScript;
    QToolButton* btnOpenScript;
    QCheckBox* chkOverride;
    QCheckBox* chkIpv6;
    QPushButton* Button2;
    QPushButton* btnSave;
    QLabel* lblStatus;

    // Made on first use, then kept, so it starts where the last choice left it.
    std::unique_ptr<QFileDialog> scOpenDlg;
    QIcon icon_;
    QIcon warningIcon_;
    bool warning_ = false;
    QString tip_;
    QMenu menu_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    QElapsedTimer lastTrayClick_;  // a tray that tells clicks only: two soon enough are a double
    uint notificationId_ = 0;      // the desktop's number for the last notification
};

}  // namespace ddns
