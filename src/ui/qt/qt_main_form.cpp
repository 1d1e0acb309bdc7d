#include "ui/qt/qt_main_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

#include "ui/qt/qt_platform.h"

namespace ddns {
namespace {

template <typename W, typename... Args>
W* Make(QWidget* parent, const char* name, int left, int top, int width, int height,
        Args&&... args) {
    auto* widget = new W(std::forward<Args>(args)..., parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

void SetText(QLineEdit* edit, const std::string& text) {
    const QString value = FromAnsi(text);
    if (edit->text() != value) {
        edit->setText(value);
    }
}

}  // namespace

QtMainForm::QtMainForm(const QIcon& icon) : QWidget(nullptr), tray_(icon), menu_(this) {
    setObjectName(QStringLiteral("mainForm"));
    setWindowTitle(QString::fromLatin1(kWindowCaption));
    setWindowIcon(icon);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(393, 342);
    BuildMenu();
    tray_.setToolTip(QStringLiteral("Right-click for menu"));
    tray_.setContextMenu(&menu_);
}

void QtMainForm::EnsureControls() {
    if (PageControl1) {
        return;
    }
    // The layout's pixels were made for a narrow 8-point face at 96 DPI: 11 pixels, condensed
    // where the system has such a face.
    QFont face = font();
    face.setPixelSize(11);
    face.setStretch(QFont::SemiCondensed);
    setFont(face);
    Build();
    Connect();
}

void QtMainForm::Build() {
    PageControl1 = Make<QTabWidget>(this, "PageControl1", 0, 0, 393, 301);
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    PageControl1->addTab(TabSheet1, QStringLiteral("General"));
    PageControl1->addTab(TabSheet2, QStringLiteral("Advanced"));

    Label1 = Make<QLabel>(TabSheet1, "Label1", 8, 8, 48, 13, QStringLiteral("Username"));
    Edit1 = Make<QLineEdit>(TabSheet1, "Edit1", 8, 24, 121, 21);
    Label2 = Make<QLabel>(TabSheet1, "Label2", 8, 56, 46, 13, QStringLiteral("Password"));
    Edit2 = Make<QLineEdit>(TabSheet1, "Edit2", 8, 72, 121, 21);
    Edit2->setEchoMode(QLineEdit::Password);
    Edit2->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));  // "*"
    CheckBox1 =
        Make<QCheckBox>(TabSheet1, "CheckBox1", 144, 74, 97, 17, QStringLiteral("Show password"));
    Label3 = Make<QLabel>(TabSheet1, "Label3", 8, 104, 72, 13, QStringLiteral("Update interval"));
    ComboBox1 = Make<QComboBox>(TabSheet1, "ComboBox1", 8, 120, 121, 21);
    ComboBox1->addItems({QStringLiteral("5 min"), QStringLiteral("15 min"),
                         QStringLiteral("30 min"), QStringLiteral("90 min")});
    Button1 =
        Make<QPushButton>(TabSheet1, "Button1", 144, 118, 97, 25, QStringLiteral("Update now"));
    chkStartWin = Make<QCheckBox>(TabSheet1, "chkStartWin", 8, 152, 121, 17,
                                  QStringLiteral("Start with Windows"));

    RadioGroup1 =
        Make<QGroupBox>(TabSheet2, "RadioGroup1", -1, 8, 385, 129, QStringLiteral("Post data"));
    rbDefault =
        Make<QRadioButton>(TabSheet2, "rbDefault", 8, 32, 113, 17, QStringLiteral("Default"));
    rbDefaultHostname = Make<QRadioButton>(TabSheet2, "rbDefaultHostname", 8, 56, 193, 17,
                                           QStringLiteral("Specific hostname "));
    edtHostname = Make<QLineEdit>(TabSheet2, "edtHostname", 128, 54, 249, 21);
    rbCustomPost = Make<QRadioButton>(TabSheet2, "rbCustomPost", 8, 80, 185, 17,
                                      QStringLiteral("Custom CURL parameters"));
    edtCustomCommand = Make<QLineEdit>(TabSheet2, "edtCustomCommand", 24, 98, 353, 21);
    chkCustomIPScript =
        Make<QCheckBox>(TabSheet2, "chkCustomIPScript", 8, 144, 225, 17,
                        QStringLiteral("Use custom script for IP check (full path)"));
    edtCustomIpScript = Make<QLineEdit>(TabSheet2, "edtCustomIpScript", 24, 166, 321, 21);
    btnOpenScript = Make<QToolButton>(TabSheet2, "btnOpenScript", 354, 164, 23, 22);
    btnOpenScript->setIcon(style()->standardIcon(QStyle::SP_DirIcon));
    btnOpenScript->setIconSize(QSize(16, 16));
    btnOpenScript->setFocusPolicy(Qt::NoFocus);
    chkOverride = Make<QCheckBox>(
        TabSheet2, "chkOverride", 8, 200, 369, 17,
        QStringLiteral("Override IP comparation and force update (immediate action on save)"));
    // The radio buttons are one group by the form's rule, not by the toolkit's, so that none
    // need be checked; they sit over the frame as its siblings.
    for (QRadioButton* rb : {rbDefault, rbDefaultHostname, rbCustomPost}) {
        rb->setAutoExclusive(false);
    }

    Panel1 = Make<QFrame>(this, "Panel1", 0, 301, 393, 41);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Button2 = Make<QPushButton>(Panel1, "Button2", 216, 8, 75, 25, QStringLiteral("Cancel"));
    btnSave = Make<QPushButton>(Panel1, "btnSave", 304, 8, 75, 25, QStringLiteral("Save"));
    for (QPushButton* b : {Button1, Button2, btnSave}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }

    // A caption wider than its place in this face keeps its place and grows to the right.
    for (QWidget* w :
         std::initializer_list<QWidget*>{Label1, Label2, Label3, CheckBox1, chkStartWin, rbDefault,
                                         rbCustomPost, chkCustomIPScript}) {
        w->resize(std::max(w->width(), w->sizeHint().width()), w->height());
    }

    QWidget* order[] = {Edit1,
                        Edit2,
                        CheckBox1,
                        ComboBox1,
                        Button1,
                        chkStartWin,
                        rbDefault,
                        rbDefaultHostname,
                        edtHostname,
                        rbCustomPost,
                        edtCustomCommand,
                        chkCustomIPScript,
                        edtCustomIpScript,
                        chkOverride,
                        Button2,
                        btnSave};
    for (std::size_t i = 1; i < std::size(order); ++i) {
        QWidget::setTabOrder(order[i - 1], order[i]);
    }
}

void QtMainForm::BuildMenu() {
    auto* settings = menu_.addAction(QStringLiteral("Settings"));
    settings->setObjectName(QStringLiteral("Settings1"));
    auto* update = menu_.addAction(QStringLiteral("Update DNS now"));
    update->setObjectName(QStringLiteral("UpdateDNSnow1"));
    menu_.addSeparator()->setObjectName(QStringLiteral("N1"));
    auto* exit = menu_.addAction(QStringLiteral("Exit"));
    exit->setObjectName(QStringLiteral("Exit1"));
    connect(settings, &QAction::triggered, this,
            [this] { Handle([this] { form_->Settings1Click(); }); });
    connect(update, &QAction::triggered, this,
            [this] { Handle([this] { form_->UpdateDNSnow1Click(); }); });
    connect(exit, &QAction::triggered, this, [this] { Handle([this] { form_->Exit1Click(); }); });
}

void QtMainForm::Connect() {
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
    connect(CheckBox1, &QCheckBox::clicked, this,
            [this](bool on) { Handle([=, this] { form_->CheckBox1Click(on); }); });
    connect(chkCustomIPScript, &QCheckBox::clicked, this,
            [this](bool on) { Handle([=, this] { form_->chkCustomIPScriptClick(on); }); });
    connect(ComboBox1, &QComboBox::activated, this,
            [this](int index) { Handle([=, this] { form_->ComboBox1Change(index); }); });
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
    edtHostname->setEnabled(controls.edtHostnameEnabled);
    edtCustomCommand->setEnabled(controls.edtCustomCommandEnabled);
    edtCustomIpScript->setEnabled(controls.edtCustomIpScriptEnabled);
    btnOpenScript->setEnabled(controls.btnOpenScriptEnabled);
    if (PageControl1->currentIndex() != controls.PageIndex) {
        PageControl1->setCurrentIndex(controls.PageIndex);
    }
}

void QtMainForm::ShowWindow() {
    EnsureControls();
    Refresh();
    if (!shownBefore_) {
        shownBefore_ = true;
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            move(screen->availableGeometry().center() - rect().center());
        }
    }
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void QtMainForm::HideWindow() {
    hide();
}

void QtMainForm::SetTrayActive(bool active) {
    tray_.setVisible(active);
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
    if (!initialFolder.empty()) {
        scOpenDlg->setDirectory(FromAnsi(initialFolder));
    }
    if (scOpenDlg->exec() != QDialog::Accepted || scOpenDlg->selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return ToAnsi(scOpenDlg->selectedFiles().front());
}

void QtMainForm::ShowApplicationError(const std::string& text) {
    ShowModalErrorBox(QString::fromLatin1(kApplicationTitle), FromAnsi(text));
}

void QtMainForm::Terminate() {
    // Every running loop ends once control is back in it; one asked for before the main loop
    // runs (while the window is created) keeps the main loop from starting.
    terminated_ = true;
    QCoreApplication::exit(0);
}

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
    event->ignore();
}

}  // namespace ddns
