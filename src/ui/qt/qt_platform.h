// The Qt message pump, error box and timers.
#pragma once

#include <QMessageBox>
#include <QObject>
#include <QTimer>

#include "core/command_runner.h"
#include "core/interval_timer.h"

namespace ddns {

// The error-kind box: title "Error", error icon, one OK that is default and cancel button.
class QtErrorBox : public ErrorBox {
public:
    void ShowError(const std::string& message) override;
    void CloseError() override;

private:
    QMessageBox* open_ = nullptr;
};

// Shows a modal box of the error kind with `title`, centred on the screen; `opened` hears of
// the box while it is open, then of nullptr.
void ShowModalErrorBox(const QString& title, const QString& text, QMessageBox** opened = nullptr);

class QtMessagePump : public MessagePump {
public:
    void ProcessMessages() override;
};

class QtTickSource : public QObject, public TickSource {
    Q_OBJECT
public:
    explicit QtTickSource(std::function<void()> onTick);
    void Start(std::chrono::milliseconds period) override;
    void Stop() override { timer_.stop(); }

private:
    QTimer timer_;
};

QString FromAnsi(const std::string& text);
std::string ToAnsi(const QString& text);

}  // namespace ddns
