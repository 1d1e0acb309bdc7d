// The Qt message pump, error box and timers.
#include "ui/qt/qt_platform.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

namespace ddns {

QString FromAnsi(const std::string& text) {
    // The length is passed, so the text does not end at an embedded zero byte.
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToAnsi(const QString& text) {
    return text.toLocal8Bit().toStdString();
}

void ShowModalErrorBox(const QString& title, const QString& text, QMessageBox** opened) {
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    // The box is sized before it is shown, since centring needs its final size.
    box.adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        box.move(screen->availableGeometry().center() - box.rect().center());
    }
    // The box lives on this stack frame, so the caller's pointer is valid only while `exec` runs
    // and is cleared straight after.
    if (opened) {
        *opened = &box;
    }
    box.exec();
    if (opened) {
        *opened = nullptr;
    }
}

void QtErrorBox::ShowError(const std::string& message) {
    ShowModalErrorBox(QStringLiteral("Error"), FromAnsi(message), &open_);
}

void QtErrorBox::CloseError() {
    if (open_) {
        // Reached from an event handled inside the box's own `exec`, which `done` ends.
        open_->done(QMessageBox::Ok);
    }
}

void QtMessagePump::ProcessMessages() {
    // Handles what is pending and returns without waiting for more.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

QtTickSource::QtTickSource(std::function<void()> onTick) {
    timer_.setTimerType(Qt::CoarseTimer);
    // `timer_` is a member, so the connection ends with this object.
    QObject::connect(&timer_, &QTimer::timeout, [onTick = std::move(onTick)] { onTick(); });
}

void QtTickSource::Start(std::chrono::milliseconds period) {
    timer_.start(static_cast<int>(period.count()));
}

}  // namespace ddns
