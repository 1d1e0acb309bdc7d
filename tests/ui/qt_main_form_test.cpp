// The window's rules through the real Qt widgets, offscreen, found by their object names.
#include "ui/qt/qt_main_form.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include <QApplication>
#include <QMessageBox>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include "settings/settings_names.h"
#include "ui/form_layout.h"
#include "ui/qt/qt_platform.h"
#include "unit/form_parts.h"

namespace ddns::test {
namespace {

// Drives a real main window by simulated clicks and keystrokes, then reads the result from the
// widgets, the configuration in memory and the settings store. The fixture joins a TmainForm to a
// QtMainForm and opens the settings window before each test, so a test starts with a stored
// account. Direct calls of form methods go through view.Handle, while clicks and typing come in
// through the widgets. Modal boxes and dialogs block the code that opens them, so a timer set up
// beforehand answers them. All of it needs the QApplication that main creates.
struct SeenBox {
    QString title;
    QString text;
};

// Runs `action` and answers the modal box it raises, noting its title and text.
SeenBox AnswerBox(const std::function<void()>& action) {
    SeenBox seen;
    // A modal box runs its own event loop inside `action`, which does not return until the box
    // closes. The timer fires within that loop, and repeating it covers a box that comes up late.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // There is no modal widget until the box is up, and qobject_cast turns null or another
        // kind of dialog into null, so those ticks do nothing.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            // Copied before the click, since the click closes the box and its owner may then
            // destroy it.
            seen = {box->windowTitle(), box->text()};
            box->button(QMessageBox::Ok)->click();
        }
    });
    poll.start();
    action();
    // Both fields stay empty if no box came up, so a caller's comparison fails.
    return seen;
}

// FormParts is a base class and so is built before the members, which lets `form` take its parts
// as arguments. The members are built in the order written and destroyed in reverse, so `form`
// goes before the view and the error box it was given.
class QtMainFormTest : public ::testing::Test, protected FormParts {
protected:
    QtErrorBox errorBox;
    QIcon icon{QPixmap(16, 16)};
    QIcon warningIcon{QPixmap(32, 32)};
    QtMainForm view{icon, warningIcon};
    TmainForm form{config, store, autoStart, home, timer, errorBox, view};

    // The account and the echoed address must be in place before FormCreate, because creating the
    // form already runs a first cycle.
    void SetUp() override {
        StoreAccount();
        echo.body = "1.1.1.1";
        view.Attach(form);
        view.Handle([&] { form.FormCreate(); });
        view.Handle([&] { form.Settings1Click(); });
    }
    // Matches both the object name and the type. EXPECT_NE records a miss without ending the test,
    // so null can still come back to the caller.
    template <typename W>
    W* Find(const char* name) {
        W* w = view.findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void Click(const char* name) { QTest::mouseClick(Find<QAbstractButton>(name), Qt::LeftButton); }
    // Uses keystrokes because setText would not emit textEdited, as a user's typing does. Select
    // all and Delete empty the field first, which is the whole job when `text` is empty.
    void Type(const char* name, const QString& text) {
        auto* edit = Find<QLineEdit>(name);
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }
};

TEST_F(QtMainFormTest, SaveWithAnEmptyPasswordShowsTheErrorBoxAndKeepsTheWindow) {
    Type("Edit2", QString());
    const SeenBox box = AnswerBox([&] { Click("btnSave"); });
    EXPECT_EQ(box.title, QStringLiteral("Error"));
    EXPECT_EQ(box.text, QStringLiteral("User/Password cannot be empty"));
    EXPECT_TRUE(view.isVisible());
    // The refused Save leaves the old password in the configuration although the field is now
    // empty.
    EXPECT_EQ(config.FPassword, "pw");
}

TEST_F(QtMainFormTest, SaveWithAnEmptyHostShowsTheApplicationErrorBox) {
    Type("Edit1", QStringLiteral("alice"));
    Click("rbDefaultHostname");
    const SeenBox box = AnswerBox([&] { Click("btnSave"); });
    EXPECT_EQ(box.title, QStringLiteral("Varkell.NET DDNS Client"));
    EXPECT_EQ(box.text, QStringLiteral("Hostname string empty."));
    EXPECT_TRUE(view.isVisible());
    // The new user name reaches the configuration before the empty host stops the Save, while the
    // store still holds the old one: alice in memory, bob stored.
    EXPECT_EQ(config.FUsername, "alice");
    EXPECT_EQ(*hive.Get(kSettingsKey, names::username), Sz("bob"));
}

TEST_F(QtMainFormTest, TheIpv6BoxIsSavedAsIpv6) {
    EXPECT_FALSE(Find<QCheckBox>("chkIpv6")->isChecked());
    Click("chkIpv6");
    ASSERT_TRUE(config.ipv6);
    Click("btnSave");
    EXPECT_EQ(*hive.Get(kSettingsKey, names::ipv6), Dword(1));
}

TEST_F(QtMainFormTest, SaveWithOverrideRunsOneCycleUnticksAndHides) {
    Click("chkOverride");
    ASSERT_TRUE(config.chkOverride);
    // Counted from here to leave out the cycle run when the form was created.
    const int before = runner.runs;
    Click("btnSave");
    EXPECT_EQ(runner.runs, before + 1);
    EXPECT_FALSE(Find<QCheckBox>("chkOverride")->isChecked());
    EXPECT_FALSE(view.isVisible());
    // Without a system tray the icon cannot be visible, so it is required only where a tray
    // exists.
    EXPECT_TRUE(view.tray().isVisible() || !QSystemTrayIcon::isSystemTrayAvailable());
}

TEST_F(QtMainFormTest, CancelKeepsTheEditsInForce) {
    Click("rbCustomPost");
    Type("edtCustomCommand", QStringLiteral("-d [IP]"));
    Find<QComboBox>("ComboBox1")->setCurrentIndex(0);
    // Qt sends `activated` only for a user's choice, not for setCurrentIndex, so the test emits it
    // to reach the form. Index 0 must then give the five minutes checked below.
    emit Find<QComboBox>("ComboBox1")->activated(0);
    Click("Button2");
    EXPECT_FALSE(view.isVisible());
    EXPECT_EQ(config.CurrentPostMode(), PostMode::CustomParameters);
    EXPECT_EQ(config.edtCustomCommand, "-d [IP]");
    EXPECT_EQ(timer.Interval(), std::chrono::minutes(5));
    // In force but not stored: the mode is set in the configuration, yet the store has no entry
    // for it.
    EXPECT_EQ(hive.Get(kSettingsKey, names::rbCustomPost), nullptr);
    view.Handle([&] { form.Settings1Click(); });
    EXPECT_TRUE(Find<QRadioButton>("rbCustomPost")->isChecked());
}

TEST_F(QtMainFormTest, RadioButtonsAndTheScriptBoxEnableTheirFields) {
    Click("rbDefaultHostname");
    EXPECT_TRUE(Find<QLineEdit>("edtHostname")->isEnabled());
    EXPECT_FALSE(Find<QLineEdit>("edtCustomCommand")->isEnabled());
    Click("rbDefaultHostname");  // clicked again: stays checked
    EXPECT_TRUE(Find<QRadioButton>("rbDefaultHostname")->isChecked());
    Click("rbCustomPost");
    EXPECT_FALSE(Find<QRadioButton>("rbDefaultHostname")->isChecked());
    EXPECT_FALSE(Find<QLineEdit>("edtHostname")->isEnabled());
    EXPECT_TRUE(Find<QLineEdit>("edtCustomCommand")->isEnabled());

    EXPECT_FALSE(Find<QLineEdit>("edtCustomIpScript")->isEnabled());
    Click("chkCustomIPScript");
    EXPECT_TRUE(Find<QLineEdit>("edtCustomIpScript")->isEnabled());
    EXPECT_TRUE(Find<QToolButton>("btnOpenScript")->isEnabled());
    EXPECT_TRUE(config.chkCustomIPScript);
}

TEST_F(QtMainFormTest, ShowPasswordUnmasksOnlyTheDisplay) {
    auto* edit = Find<QLineEdit>("Edit2");
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    Click("CheckBox1");
    EXPECT_EQ(edit->echoMode(), QLineEdit::Normal);
    view.Handle([&] { form.Button2Click(); });
    view.Handle([&] { form.Settings1Click(); });
    EXPECT_EQ(edit->echoMode(), QLineEdit::Normal) << "survives hiding";
}

// The window is built from the layout table; the table's own figures are checked elsewhere.
TEST_F(QtMainFormTest, TheWindowMatchesTheLayoutTable) {
    EXPECT_EQ(view.size(), QSize(kFormWidth, kFormHeight));
    EXPECT_EQ(view.windowTitle(), QStringLiteral("Varkel.NET DDNS Client"));
    EXPECT_EQ(Find<QWidget>("PageControl1")->geometry(),
              QRect(0, 0, kFormWidth, kPageControlHeight));
    EXPECT_EQ(Find<QWidget>("Panel1")->geometry(),
              QRect(0, kPageControlHeight, kFormWidth, kFormHeight - kPageControlHeight));
    std::vector<std::pair<int, QWidget*>> stops;
    for (const ControlLayout& c : kFormLayout) {
        auto* w = Find<QWidget>(c.name);
        // Find has already reported a null, but the geometry is read next, so the test must stop
        // here.
        ASSERT_NE(w, nullptr) << c.name;
        const QRect g = w->geometry();
        // Width is kept out of the tuple because for rows with captionGrows the table's width is
        // only a minimum.
        EXPECT_EQ(std::tuple(g.x(), g.y(), g.height()), std::tuple(c.left, c.top, c.height))
            << c.name;
        if (c.captionGrows) {
            EXPECT_GE(g.width(), c.width) << c.name;
        } else {
            EXPECT_EQ(g.width(), c.width) << c.name;
        }
        // Some widgets hold their caption in `text`, others, such as group boxes, in `title`. An
        // unknown property gives an invalid QVariant, which picks between the two.
        if (*c.caption) {
            const QVariant text =
                w->property("text").isValid() ? w->property("text") : w->property("title");
            EXPECT_EQ(text.toString(), QString::fromLatin1(c.caption)) << c.name;
        }
        EXPECT_EQ((w->focusPolicy() & Qt::TabFocus) != 0, c.tabOrder != 0) << c.name;
        if (c.tabOrder)
            stops.emplace_back(c.tabOrder, w);
    }
    std::sort(stops.begin(), stops.end());
    // The next control that the Tab key can reach, passing over the tab bar of the page control.
    auto nextStop = [](QWidget* w) {
        // The focus chain is a ring that also holds widgets Tab does not stop at. The loop ends at
        // the latest on coming round to its start, which is a stop itself.
        do {
            w = w->nextInFocusChain();
        } while (!(w->focusPolicy() & Qt::TabFocus) || qobject_cast<QTabBar*>(w));
        return w;
    };
    // Compares neighbours only, so n stops take n - 1 checks; the step from the last back to the
    // first is not covered.
    for (std::size_t i = 1; i < stops.size(); ++i) {
        EXPECT_EQ(nextStop(stops[i - 1].second), stops[i].second)
            << stops[i - 1].second->objectName().toStdString();
    }
    QStringList menu;
    for (QAction* action : view.menu().actions())
        menu << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(menu, (QStringList{"Settings", "Update DNS now", QString::fromUtf8("History\u2026"),
                                 "-", "Exit"}));
    EXPECT_EQ(view.tray().toolTip(), QStringLiteral("Right-click for menu"));
}

// How a cycle ended reaches the tip, the tray's picture and the status line, and a success
// brings the normal picture back.
TEST_F(QtMainFormTest, TheTrayAndTheStatusLineShowHowTheLastCycleEnded) {
    CycleOutcome failed;
    failed.kind = CycleOutcome::Kind::CheckFailed;
    failed.checkFailure = CheckFailure::TimedOut;
    view.Handle([&] { form.CycleEnded(failed); });
    // Only the start of the text is fixed here. The rest comes from the form's own field, and the
    // tip and the label must agree with it.
    const QString status = QString::fromUtf8(form.controls().lblStatus);
    EXPECT_TRUE(status.startsWith(QStringLiteral("Address check failed "))) << status.toStdString();
    EXPECT_EQ(view.tray().toolTip(), status + QStringLiteral("\nRight-click for menu"));
    // QIcon has no equality operator, but unchanged copies share a cache key.
    EXPECT_EQ(view.tray().icon().cacheKey(), warningIcon.cacheKey());
    auto* line = Find<QLabel>("lblStatus");
    EXPECT_EQ(line->text(), status);
    EXPECT_EQ(line->parentWidget()->objectName(), QStringLiteral("TabSheet1"));

    CycleOutcome updated;
    updated.kind = CycleOutcome::Kind::Updated;
    updated.address = "203.0.113.7";
    view.Handle([&] { form.CycleEnded(updated); });
    EXPECT_EQ(view.tray().icon().cacheKey(), icon.cacheKey());
    EXPECT_TRUE(line->text().startsWith(QStringLiteral("203.0.113.7 \u2014 updated")))
        << line->text().toStdString();
}

// A click presses the folder button (its dialog opens) but leaves the focus where it was.
TEST_F(QtMainFormTest, TheFolderButtonNeverTakesTheFocus) {
    // A widget that is disabled or on a page not in front cannot hold the focus, so the page is
    // switched and the script box ticked first.
    Find<QTabWidget>("PageControl1")->setCurrentIndex(1);
    Click("chkCustomIPScript");
    auto* field = Find<QLineEdit>("edtCustomIpScript");
    field->setFocus();  // the window's focus child: offscreen, no window is ever active
    ASSERT_EQ(view.focusWidget(), field);
    bool dialogOpened = false;
    // The dialog blocks the click below, so its closing is queued before it. Rejecting it chooses
    // no file.
    QTimer::singleShot(50, [&] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            dialogOpened = true;
            dialog->reject();
        }
    });
    QTest::mouseClick(Find<QToolButton>("btnOpenScript"), Qt::LeftButton);
    EXPECT_TRUE(dialogOpened);
    EXPECT_EQ(view.focusWidget(), field);
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_EQ(view.focusWidget(), Find<QCheckBox>("chkOverride")) << "Tab passes it over";
}

}  // namespace
}  // namespace ddns::test

int main(int argc, char** argv) {
    // Qt picks its platform plugin while QApplication is being constructed, so this must come
    // first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
