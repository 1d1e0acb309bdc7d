// The local network's gateway asked for its own external address: NAT-PMP, then UPnP-IGD.
#include "platform/gateway/nat_gateway.h"

#ifdef _WIN32
#ifndef WIN32
#define WIN32  // what the libraries' headers test for Windows
#endif
#define STATICLIB  // libnatpmp is linked in, not a DLL
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <sys/select.h>
#endif
#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <natpmp.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "core/ip_address_text.h"

namespace ddns {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
#ifdef _WIN32
using Socket = SOCKET;  // libnatpmp keeps it as an int on every system
#else
using Socket = int;
#endif

constexpr milliseconds kNatPmpBound{1000};  // two requests: libnatpmp waits 250 ms, then 500
constexpr milliseconds kDiscoveryWait{1000};

// The dotted-decimal address in `text`, or empty.
std::string Ipv4Only(const char* text) {
    const std::string address = text;
    return address.find(':') == std::string::npos && IsIpAddressText(address) ? address : "";
}

// The default gateway's answer by NAT-PMP; nullopt when there is no default gateway at all.
std::optional<std::string> AskNatPmp() {
    const auto deadline = Clock::now() + kNatPmpBound;
    natpmp_t natpmp;
    if (initnatpmp(&natpmp, 0, 0) < 0) {
        return std::nullopt;
    }
    std::string address;
    natpmpresp_t response{};
    int read = NATPMP_TRYAGAIN;
    if (sendpublicaddressrequest(&natpmp) >= 0) {
        while (read == NATPMP_TRYAGAIN && Clock::now() < deadline) {
            timeval timeout{};
            if (getnatpmprequesttimeout(&natpmp, &timeout) < 0) {
                break;
            }
            const long long left =
                std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
            const long long wanted = timeout.tv_sec * 1000LL + timeout.tv_usec / 1000;
            const long long wait = std::clamp<long long>(std::min(wanted, left), 0, 1000);
            timeout.tv_sec = 0;
            timeout.tv_usec = static_cast<decltype(timeout.tv_usec)>(wait * 1000);
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(static_cast<Socket>(natpmp.s), &readable);
            select(static_cast<int>(natpmp.s) + 1, &readable, nullptr, nullptr, &timeout);
            read = readnatpmpresponseorretry(&natpmp, &response);
        }
    }
    if (read >= 0 && response.type == NATPMP_RESPTYPE_PUBLICADDRESS) {
        char text[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &response.pnu.publicaddress.addr, text, sizeof text);
        address = Ipv4Only(text);
    }
    closenatpmp(&natpmp);
    return address;
}

std::string AskUpnp() {
    int error = 0;
    UPNPDev* devices = upnpDiscover(static_cast<int>(kDiscoveryWait.count()), nullptr, nullptr,
                                    UPNP_LOCAL_PORT_ANY, 0, 2, &error);
    if (!devices) {
        return {};
    }
    UPNPUrls urls{};
    IGDdatas data{};
    char lan[64] = "";
    // 2: an IGD that says it is not connected, or whose address is not public; it still knows
    // its address, which is the point here.
    const int found = UPNP_GetValidIGD(devices, &urls, &data, lan, sizeof lan);
    freeUPNPDevlist(devices);
    std::string address;
    if (found == 1 || found == 2) {
        char external[64] = "";
        if (UPNP_GetExternalIPAddress(urls.controlURL, data.first.servicetype, external) ==
            UPNPCOMMAND_SUCCESS) {
            address = Ipv4Only(external);
        }
    }
    if (found != 0) {
        FreeUPNPUrls(&urls);
    }
    return address;
}

// What the asking thread hands back; it may outlive a caller that stopped waiting.
struct Answer {
    std::mutex mutex;
    std::condition_variable ready;
    bool done = false;
    std::string address;
};

}  // namespace

std::string NatGateway::External(NetworkWait& wait) {
    auto answer = std::make_shared<Answer>();
    std::thread([answer] {
        // With no way out of this network there is no gateway to ask.
        std::string address;
        if (auto natPmp = AskNatPmp()) {
            address = natPmp->empty() ? AskUpnp() : std::move(*natPmp);
        }
        const std::lock_guard lock(answer->mutex);
        answer->address = std::move(address);
        answer->done = true;
        answer->ready.notify_all();
    }).detach();
    const auto deadline = Clock::now() + kBound;
    std::unique_lock lock(answer->mutex);
    while (!answer->done && Clock::now() < deadline) {
        answer->ready.wait_for(lock, NetworkWait::kSlice);
        lock.unlock();
        const bool keep = wait.KeepWaiting();
        lock.lock();
        if (!keep) {
            break;
        }
    }
    return answer->done ? answer->address : std::string{};
}

}  // namespace ddns
