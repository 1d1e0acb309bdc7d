#pragma once

#include <functional>
#include <string>

namespace ddns::test {

// A fresh folder under /tmp that every user may enter and read, removed with its content.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);

// Runs `body` in a forked child as the user `nobody` and returns its result (0 to 255), or -1
// when it could not switch user. Only root can do this; callers skip otherwise.
bool CanSwitchUser();
// Makes this process the user `nobody`; false when it cannot.
bool SwitchToNobody();
int RunAsNobody(const std::function<int()>& body);

}  // namespace ddns::test
