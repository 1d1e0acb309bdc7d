// Who may change the machine's settings through its engine, and what everyone else is told.
#pragma once

#include <sys/types.h>

#include <string>

namespace ddns {

// Root, the writers of the store's folder (its owner, its group), and the machine's
// administrators: the groups polkit counts as such (sudo on Debian and Ubuntu, wheel on Fedora
// and Arch, admin on older Ubuntu). Read from the account database when asked, so a right given
// meanwhile counts without a new login.
bool MayChangeMachineSettings(uid_t uid, const std::string& storeFolder);
// Why a Save of `uid`'s was refused, and the command with which an administrator gives the right.
std::string WhoMayChangeText(uid_t uid, const std::string& storeFolder);

}  // namespace ddns
