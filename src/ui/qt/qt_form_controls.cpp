// The settings window's controls, made from the layout table as Qt widgets.
#include <QStyle>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "ui/form_layout.h"
#include "ui/qt/qt_main_form.h"
#include "ui/qt/qt_platform.h"

namespace ddns {
namespace {

// The extra arguments go before the parent because Qt widget constructors take the parent last.
// With none given, `Make<QFrame>(this, ...)` simply calls `QFrame(this)`. The parent owns the
// result, so callers keep a plain pointer and never delete it.
template <typename W, typename... Args>
W* Make(QWidget* parent, const char* name, int left, int top, int width, int height,
        Args&&... args) {
    auto* widget = new W(std::forward<Args>(args)..., parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

}  // namespace

void QtMainForm::EnsureControls() {
    // `PageControl1` doubles as the mark that the controls exist. It is the one control pointer
    // that starts as nullptr; the others hold no usable value until `Build` has run, so code that
    // may run earlier must test this one first.
    if (PageControl1) {
        return;
    }
    setWindowIcon(icon_);
    // The layout's pixels were made for a narrow 8-point face at 96 DPI: 11 pixels, condensed
    // where the system has such a face.
    QFont face = font();
    face.setPixelSize(11);
    face.setStretch(QFont::SemiCondensed);
    setFont(face);
    // The font has to be set before this, since `Build` measures captions with `sizeHint` and the
    // children inherit the window's face. `Connect` comes last because it needs the pointers that
    // `Build` fills in.
    Build();
    Connect();
}

namespace {

// Makes one bare control for a layout row; name, geometry and tab order are left to `Build`. The
// widget class chosen for each kind must agree with the type of the member that `Build` later
// casts it to.
QWidget* MakeControl(const ControlLayout& c, QWidget* parent, QStyle* style) {
    const QString caption = QString::fromLatin1(c.caption);
    switch (c.kind) {
        case ControlKind::Label:
            return new QLabel(caption, parent);
        case ControlKind::Edit:
            return new QLineEdit(parent);
        case ControlKind::PasswordEdit: {
            auto* edit = new QLineEdit(parent);
            edit->setEchoMode(QLineEdit::Password);
            edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));  // "*"
            return edit;
        }
        case ControlKind::CheckBox:
            return new QCheckBox(caption, parent);
        case ControlKind::ComboBox: {
            auto* combo = new QComboBox(parent);
            for (const char* item : kIntervalItems)
                combo->addItem(QString::fromLatin1(item));
            return combo;
        }
        case ControlKind::PushButton: {
            auto* button = new QPushButton(caption, parent);
            // Enter belongs to the shortcut that `Connect` ties to `btnSave`, so no button claims
            // the key as a default.
            button->setAutoDefault(false);
            button->setDefault(false);
            return button;
        }
        case ControlKind::FolderButton: {
            auto* button = new QToolButton(parent);
            button->setIcon(style->standardIcon(QStyle::SP_DirIcon));
            button->setIconSize(QSize(16, 16));
            // Tab passes over the button, and a click on it leaves the keyboard focus where it
            // was.
            button->setFocusPolicy(Qt::NoFocus);
            return button;
        }
        case ControlKind::GroupBox:
            return new QGroupBox(caption, parent);
        case ControlKind::RadioButton: {
            // One group by the form's rule, not the toolkit's, so that none need be checked;
            // they sit over the frame as its siblings.
            auto* radio = new QRadioButton(caption, parent);
            // A click on a checked button would now clear it, so `Refresh` sets all three from the
            // configuration after each click.
            radio->setAutoExclusive(false);
            return radio;
        }
        case ControlKind::StatusLine: {
            auto* line = new QLabel(parent);
            line->setWordWrap(true);
            line->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            line->setTextInteractionFlags(Qt::TextSelectableByMouse);
            // The status can quote the service's own words; plain text keeps Qt from reading them
            // as markup.
            line->setTextFormat(Qt::PlainText);
            return line;
        }
    }
    return new QWidget(parent);
}

}  // namespace

void QtMainForm::Build() {
    PageControl1 = Make<QTabWidget>(this, "PageControl1", 0, 0, kFormWidth, kPageControlHeight);
    // The pages start without a parent; `addTab` gives them to the tab widget. That must happen
    // before the tab order is set, because `setTabOrder` links only widgets of the same window.
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    PageControl1->addTab(TabSheet1, QString::fromLatin1(kPageCaptions[0]));
    PageControl1->addTab(TabSheet2, QString::fromLatin1(kPageCaptions[1]));
    Panel1 = Make<QFrame>(this, "Panel1", 0, kPageControlHeight, kFormWidth,
                          kFormHeight - kPageControlHeight);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);

    // Indexed by the numeric value of `c.place`, so the order here must follow that enumeration.
    QWidget* const places[] = {TabSheet1, TabSheet2, Panel1};
    std::map<ControlId, QWidget*> made;
    std::vector<std::pair<int, QWidget*>> stops;
    for (const ControlLayout& c : kFormLayout) {
        QWidget* w = MakeControl(c, places[static_cast<int>(c.place)], style());
        w->setObjectName(QString::fromLatin1(c.name));
        w->setGeometry(c.left, c.top, c.width, c.height);
        // A caption wider than its place in this face keeps its place and grows to the right.
        if (c.captionGrows)
            w->resize(std::max(w->width(), w->sizeHint().width()), w->height());
        // A tab order of 0 keeps the control out of the chain.
        if (c.tabOrder)
            stops.emplace_back(c.tabOrder, w);
        made[c.id] = w;
    }
    // Pairs sort by number first, and each neighbouring pair is then linked: orders 3, 1, 2 give
    // the links 1 to 2 and 2 to 3. Equal numbers would fall back to comparing pointers, so the
    // layout's numbers should differ.
    std::sort(stops.begin(), stops.end());
    for (std::size_t i = 1; i < stops.size(); ++i)
        QWidget::setTabOrder(stops[i - 1].second, stops[i].second);

    // Casts the stored widget to the member's own type. The cast is unchecked, so a row whose kind
    // does not fit its member gives a bad pointer, while an id absent from the layout makes `at`
    // throw.
    auto take = [&](auto*& member, ControlId id) {
        member = static_cast<std::remove_reference_t<decltype(member)>>(made.at(id));
    };
    take(Label1, idLabel1);
    take(Edit1, idEdit1);
    take(Label2, idLabel2);
    take(Edit2, idEdit2);
    take(CheckBox1, idCheckBox1);
    take(Label3, idLabel3);
    take(ComboBox1, idComboBox1);
    take(Button1, idButton1);
    take(chkStartWin, idChkStartWin);
    take(RadioGroup1, idRadioGroup1);
    take(rbDefault, idRbDefault);
    take(rbDefaultHostname, idRbDefaultHostname);
    take(edtHostname, idEdtHostname);
    take(rbCustomPost, idRbCustomPost);
    take(edtCustomCommand, idEdtCustomCommand);
    take(chkCustomIPScript, idChkCustomIPScript);
    take(edtCustomIpScript, idEdtCustomIpScript);
    take(btnOpenScript, idBtnOpenScript);
    take(chkOverride, idChkOverride);
    take(chkIpv6, idChkIpv6);
    take(Button2, idButton2);
    take(btnSave, idBtnSave);
    take(lblStatus, idLblStatus);
}

}  // namespace ddns
