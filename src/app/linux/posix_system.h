// The Linux system's parts of the program, made once.
#pragma once

#include "app/build_info.h"
#include "app/system_parts.h"
#include "platform/gateway/nat_gateway.h"
#include "platform/ldns/zone_servers_ldns.h"
#include "platform/posix/autostart_xdg.h"
#include "platform/posix/cycle_gate_file.h"
#include "platform/posix/file_util.h"
#include "platform/posix/interface_addresses_netlink.h"
#include "platform/posix/place_posix.h"
#include "platform/posix/process_posix.h"
#include "platform/posix/protection_sodium.h"
#include "platform/posix/registry_file.h"
#include "platform/posix/system_resolver_posix.h"
#include "platform/posix/tcp_connector_posix.h"
#include "settings/autostart.h"
#include "settings/overlay_hive.h"

namespace ddns {

// The Linux system's parts of the program, made once: the machine's settings with the user's
// own beside them for a user who may not change the machine's (the engine run as the system's
// service has the machine's only), the autostart entries, processes and the network.
class PosixSystem {
public:
    enum class Stores { MachineAndUser, MachineOnly };

    explicit PosixSystem(const BuildSettings& settings, Stores stores = Stores::MachineAndUser)
        : machineHive_(settings.machineDir),
          userHive_(
              posix::UserFolder("XDG_STATE_HOME", ".local/state") + "/" + settings.userStoreName,
              0700),
          hive_(machineHive_, userHive_),
          protection_(settings.machineDir),
          machineEntries_(settings.autostartDir),
          userEntries_(XdgAutoStart::UserFolder(), true),
          autoStartEntries_(machineEntries_, userEntries_),
          gate_(settings.machineDir + "/cycle.lock"),
          parts_{stores == Stores::MachineOnly ? static_cast<RegistryHive&>(machineHive_) : hive_,
                 protection_,
                 autoStartEntries_,
                 place_,
                 starter_,
                 connector_,
                 interfaces_,
                 "curl",
                 settings.addressEchoUrl,
                 settings.updateUrl,
                 &gate_,
                 &zoneServers_,
                 settings.AsksGateway() ? &gateway_ : nullptr} {}
    PosixSystem(const PosixSystem&) = delete;
    PosixSystem& operator=(const PosixSystem&) = delete;

    const SystemParts& parts() const { return parts_; }
    bool OwnAccount() { return hive_.UserKeepsOwnAccount(); }

private:
    HiveFile machineHive_;
    HiveFile userHive_;
    OverlayHive hive_;
    SodiumProtection protection_;
    XdgAutoStart machineEntries_;
    XdgAutoStart userEntries_;
    FallbackAutoStartEntries autoStartEntries_;
    PosixPlace place_;
    PosixProcessStarter starter_;
    TcpConnector connector_;
    NetlinkInterfaceAddresses interfaces_;
    FileCycleGate gate_;
    LdnsZoneServers zoneServers_{PosixSystemResolver};
    NatGateway gateway_;
    SystemParts parts_;
};

}  // namespace ddns
