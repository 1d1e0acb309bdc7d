// Who may change the machine's settings through its engine, and what everyone else is told.
#include "platform/posix/save_rights.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "core/engine_messages.h"

namespace ddns {
namespace {

// Decides whether a uid may change the settings kept in a folder, and words the refusal for one
// that may not. The decision runs from the cheapest test to the dearest: uid 0, the folder's owner
// and mode bits, then the groups that AccountOf gathers. Nothing is kept between calls, so each
// one asks the system anew.
constexpr const char* kAdministrators[] = {"sudo", "wheel", "admin"};

struct Account {
    std::string name;
    std::vector<gid_t> groups;
};

// The account's name and every group it belongs to, as the account database says now.
Account AccountOf(uid_t uid) {
    Account account;
    std::vector<char> buffer(16 * 1024);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
        return account;
    }
    account.name = found->pw_name;
    int count = 64;
    account.groups.resize(static_cast<std::size_t>(count));
    // A negative result means the array was too small, and count then holds the size needed: with
    // 70 groups the first call fails, the array grows from 64 to 70 and the second call fills it.
    if (::getgrouplist(found->pw_name, found->pw_gid, account.groups.data(), &count) < 0) {
        account.groups.resize(static_cast<std::size_t>(count));
        ::getgrouplist(found->pw_name, found->pw_gid, account.groups.data(), &count);
    }
    // The unused tail must go: resize filled it with zeros, and a left-over 0 would read as
    // membership of group 0.
    account.groups.resize(static_cast<std::size_t>(std::max(count, 0)));
    return account;
}

std::string GroupName(gid_t gid) {
    std::vector<char> buffer(16 * 1024);
    group entry{};
    group* found = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
        return std::to_string(gid);
    }
    return found->gr_name;
}

// A group that does not exist on this system leaves found null and counts as no membership.
bool InGroupNamed(const Account& account, const char* name) {
    std::vector<char> buffer(16 * 1024);
    group entry{};
    group* found = nullptr;
    return ::getgrnam_r(name, &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
           std::find(account.groups.begin(), account.groups.end(), found->gr_gid) !=
               account.groups.end();
}

}  // namespace

bool MayChangeMachineSettings(uid_t uid, const std::string& storeFolder) {
    if (uid == 0) {
        return true;
    }
    struct stat folder {};
    // A folder that cannot be examined refuses everyone but root, administrators included.
    if (::stat(storeFolder.c_str(), &folder) != 0) {
        return false;
    }
    if ((folder.st_uid == uid && (folder.st_mode & S_IWUSR)) || (folder.st_mode & S_IWOTH)) {
        return true;
    }
    const Account account = AccountOf(uid);
    if ((folder.st_mode & S_IWGRP) && std::find(account.groups.begin(), account.groups.end(),
                                                folder.st_gid) != account.groups.end()) {
        return true;
    }
    // Administrators pass whatever the folder's group and mode are.
    return std::any_of(std::begin(kAdministrators), std::end(kAdministrators),
                       [&account](const char* name) { return InGroupNamed(account, name); });
}

std::string WhoMayChangeText(uid_t uid, const std::string& storeFolder) {
    const Account account = AccountOf(uid);
    struct stat folder {};
    const std::string group = ::stat(storeFolder.c_str(), &folder) == 0
                                  ? GroupName(folder.st_gid)
                                  : std::string("ddns-client");
    const std::string name = account.name.empty() ? std::to_string(uid) : account.name;
    return std::string(kMachineKeepsSettings) + ". An administrator gives " + name +
           " that right with: sudo adduser " + name + " " + group;
}

}  // namespace ddns
