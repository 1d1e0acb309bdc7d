#include "app/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QLocalSocket>

#include "app/instance_name.h"

namespace ddns {
namespace {

QString RuntimeFolder() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(QString::fromLocal8Bit(runtime)).exists()) {
        return QString::fromLocal8Bit(runtime);
    }
    // No session folder: a private one of this user's.
    const QString folder = QDir::tempPath() + QStringLiteral("/varkel-ddns-%1").arg(::getuid());
    ::mkdir(QFile::encodeName(folder).constData(), 0700);
    return folder;
}

}  // namespace

SingleInstanceGuard::SingleInstanceGuard(const QString& executablePath)
    : name_(QString::fromStdString(InstanceName(executablePath.toUpper().toStdString()))),
      lockPath_(RuntimeFolder() + QLatin1Char('/') + name_ + QStringLiteral(".lock")) {}

SingleInstanceGuard::~SingleInstanceGuard() {
    server_.close();
    if (lockFd_ >= 0) {
        ::close(lockFd_);
    }
}

bool SingleInstanceGuard::Register() {
    lockFd_ = ::open(QFile::encodeName(lockPath_).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd_ >= 0 && ::flock(lockFd_, LOCK_EX | LOCK_NB) == 0) {
        // A socket left by a killed copy is stale: the lock says no copy runs.
        QLocalServer::removeServer(name_);
        server_.setSocketOptions(QLocalServer::UserAccessOption);
        server_.listen(name_);
        return true;
    }
    if (lockFd_ >= 0) {
        ::close(lockFd_);
        lockFd_ = -1;
    }
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (socket.waitForConnected(1000)) {
        socket.write("activate\n");
        socket.waitForBytesWritten(1000);
        socket.disconnectFromServer();
    }
    return false;
}

void SingleInstanceGuard::OnActivationRequest(std::function<void()> activate) {
    QObject::connect(&server_, &QLocalServer::newConnection, &server_, [this, activate] {
        while (QLocalSocket* peer = server_.nextPendingConnection()) {
            peer->deleteLater();
            activate();
        }
    });
}

}  // namespace ddns
