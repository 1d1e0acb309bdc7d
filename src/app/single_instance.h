#pragma once

#include <QLocalServer>
#include <QString>

#include <functional>

namespace ddns {

// At most one running copy per executable path in the desktop session. The first copy holds an
// exclusive lock on a file in the session's runtime folder, which the kernel drops when the copy
// dies, and listens on a local socket so a later copy can ask it to come forward.
class SingleInstanceGuard {
public:
    // `executablePath`: the running program's full path; its upper-cased form is the key.
    explicit SingleInstanceGuard(const QString& executablePath);
    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard&) = delete;
    SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

    // True for the first copy. A refused copy has asked the running one to come forward.
    bool Register();
    // What the running copy does when a later one starts.
    void OnActivationRequest(std::function<void()> activate);

private:
    QString name_;
    QString lockPath_;
    int lockFd_ = -1;
    QLocalServer server_;
};

}  // namespace ddns
