// The Win32 message pump, error box and timers.
#pragma once

#include "platform/win32/windows_api.h"

#include <chrono>
#include <string>

#include "core/interval_timer.h"
#include "core/process.h"
#include "ui/win32/win32_main_form.h"

namespace ddns {

// A modal box of the error kind with this title: no owner and task-modal, so it is centred on
// the screen and the program's other windows are disabled while it is open.
void ShowModalBox(const std::string& title, const std::string& text);
// UTF-8 as Windows' wide text.
std::wstring Utf16(const std::string& utf8);

// The error-kind box: title "Error", error icon, one OK that is default and cancel button.
class Win32ErrorBox : public ErrorBox {
public:
    void ShowError(const std::string& message) override;
    void CloseError() override;
};

// Lets waiting code dispatch what is queued; a quit request met here is only recorded.
class Win32MessagePump : public MessagePump {
public:
    explicit Win32MessagePump(Win32MainForm& form) : form_(form) {}
    void ProcessMessages() override;

private:
    Win32MainForm& form_;
};

// One of the window's timers, by its identifier.
class Win32TickSource : public TickSource {
public:
    Win32TickSource(Win32MainForm& form, UINT_PTR id) : form_(form), id_(id) {}
    void Start(std::chrono::milliseconds period) override;
    void Stop() override;

private:
    Win32MainForm& form_;
    UINT_PTR id_;
};

}  // namespace ddns
