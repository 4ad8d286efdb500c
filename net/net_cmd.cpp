// Protocols and sessions, and the console commands and variables of the network.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "client/client.h"
#include "core/console.h"
#include "core/error.h"
#include "game/game.h"
#include "host/host.h"
#include "net/msg_cat.h"
#include "net/net.h"
#include "net/net_dp.h"
#include "platform/plat_event.h"
#include "server/server.h"

// Keeps the table of network protocols, the list of found sessions and the state of the protocol
// now open, and lets the console show and change them. Drivers register through NET_AddProtocol,
// NET_SelectProtocol opens one of them, and hosting, searching and connecting then go through
// net_Driver. A session must be hosted or joined before a player is created in it, and
// net_InSession guards that order. The console commands print this state or send short messages
// built in the shared msg_General.
NetProtocolList net_Protocols;
NetSessionList net_Sessions;
// The place in net_Protocols, or DEMO_PROTOCOL during playback. It starts at 0 with nothing open,
// so whether a protocol is open is told by net_ProtocolOpen, not by this number.
i32 net_Protocol = 0;
u32 net_ProtocolOpen = 0;
char net_SessionName[32];

static ConVar net_PlayerName, net_HostName;

// A protocol's number is its place in the table, so the order of registration decides what
// NET_SelectProtocol(1) opens. A full table of 15 refuses the next one, and without a guid the
// field stays zero.
bool NET_AddProtocol(const char* name, NetDriver* driver, const u8* guid) {
    if (net_Protocols.count >= 15) return false;
    NetProtocol& p = net_Protocols.entries[net_Protocols.count++];
    memset(&p, 0, sizeof(p));
    snprintf(p.name, sizeof(p.name), "%s", name);
    p.driver = driver;
    if (guid) memcpy(p.guid, guid, 16);
    return true;
}

static void NET_Opened(NetDriver* driver, i32 index) {
    net_Protocol = index;
    net_Driver = driver;
    net_ProtocolOpen = 1;
    // Drivers give their timeout in milliseconds and the variable takes seconds: 300 becomes 0.3.
    CON_SetVariableValue("net_timeoutlength", driver->TimeoutMs() * 0.001f);
}

i32 NET_SelectProtocol(i32 n) {
    // Playback needs no table entry and no OpenProtocol call. When no demo plays, the same number
    // goes through the table check below like any other.
    if (n == DEMO_PROTOCOL && demo_Playing) {
        NET_Reset();
        NET_Opened(&NetDrv_Vcr, DEMO_PROTOCOL);
        return 1;
    }
    // Checked before NET_Reset, so a bad number leaves the open protocol as it was.
    if (n < 0 || (u32)n >= net_Protocols.count || !net_Protocols.entries[n].driver) return 0;
    NetDriver* driver = net_Protocols.entries[n].driver;
    // The reset runs before the new protocol opens. If that open then fails, nothing here brings
    // the earlier protocol back.
    NET_Reset();
    if (!driver->OpenProtocol(n)) {
        CON_Printf("Service not available\n");
        return 0;
    }
    NET_Opened(driver, n);
    return 1;
}

NetProtocol* NET_CurrentProtocol() {
    return net_Protocol >= 0 && (u32)net_Protocol < net_Protocols.count ? &net_Protocols.entries[net_Protocol]
                                                                         : nullptr;
}

i32 NET_EnumSessions() {
    if (!net_ProtocolOpen || !net_Driver) return 0;
    i32 n = net_Driver->EnumSessions();
    // Readers of the list index it up to this count, so it is held to 30. The value returned is
    // the driver's own and is not held.
    if (net_Sessions.count > 30) net_Sessions.count = 30;
    return n;
}

i32 NET_HostSession(const char* name) {
    // Thirty characters and the terminator fit the 32 bytes of net_SessionName, so the name is
    // stored uncut.
    if (!net_ProtocolOpen || !net_Driver || net_InSession || strlen(name) > 30) return 0;
    snprintf(net_SessionName, sizeof(net_SessionName), "%s", name);
    if (!net_Driver->CreateSession(name)) return 0;
    PLAT_EventClose(net_ServerEvent);
    net_ServerEvent = PLAT_EventCreate("ServerEvent", true);
    if (!net_ServerEvent || !net_Driver->CreatePlayer(net_ServerEvent, 1)) return 0;
    net_InSession = 1;
    return 1;
}

// Inside a session, as when a host adds its own client, the session number is ignored and only the
// client player is made. Otherwise a new search runs first, and the number counts in the list that
// search has just rebuilt.
i32 NET_Connect(i32 session) {
    if (!net_InSession) {
        if (NET_EnumSessions() <= 0) {
            CON_Printf("No servers available\n");
            return 0;
        }
        if (session < 0 || (u32)session >= net_Sessions.count || !net_Driver->JoinSession(session)) {
            CON_Printf("Session unavailable\n");
            return 0;
        }
        net_InSession = 1;
        snprintf(net_SessionName, sizeof(net_SessionName), "%s", net_Sessions.entries[session].name);
    }
    if (net_ClientEvent) {
        SYS_Printf("Already connected?\n");
        return 1;
    }
    if (!net_Driver) return 0;
    net_ClientEvent = PLAT_EventCreate("ClientEvent", true);
    if (!net_ClientEvent || !net_Driver->CreatePlayer(net_ClientEvent, 0)) return 0;
    // The UDP driver raises no notice for players who were in the session before this client, so
    // they are registered here.
    net_Driver->EnumPlayers();
    return 1;
}

// A second call does nothing. The protocol stays open, so another session can be hosted or joined
// without selecting it again.
void NET_CloseSession() {
    if (!net_InSession) return;
    if (net_Driver) net_Driver->CloseSession();
    net_InSession = 0;
}

// ---- Commands ----

static void NET_StatusCmd(i32, char**) {
    if (!net_Ready) return;
    // Any other driver, the one for demo playback included, shows as Unknown.
    const char* driver = net_Driver == &NetDrv_DirectPlay ? "UDP"
                         : net_Driver == &NetDrv_Loopback ? "Loopback"
                                                          : "Unknown";
    CON_Printf("  Driver:   %s\n", driver);
    NetProtocol* p = NET_CurrentProtocol();
    if (net_ProtocolOpen && p) CON_Printf("  Protocol: %s(%d)\n", p->name, net_Protocol);
    else CON_Printf("  Protocol: NONE\n");
    if (net_InSession) CON_Printf("  Session:  %s\n", net_SessionName);
    else CON_Printf("  Session:  NONE\n");
    if (net_Driver == &NetDrv_DirectPlay) CON_Printf("  Queue drops: %u\n", dp_QueueDrops);
    CON_Printf("  ClientNode:%08X\n", net_ClientNode);
    CON_Printf("  ServerNode:%08X\n", net_ServerNode);
    CON_Printf("Name       Node     Alive Flg CLA SCR\n");
    CON_Printf("---------- -------- ----- --- --- ---\n");
    for (const PlayerSlot& s : p_Players) {
        if (!s.inUse) continue;
        CON_Printf("%10s %08X %5.0f %c%c%c %03d %d\n", s.name, (u32)s.node, host_GameTime - s.joinTime,
                   s.local ? 'L' : ' ', s.server ? 'S' : ' ', s.active ? 'G' : ' ', s.actorIndex, s.score);
    }
    i32 pending = 0;
    TimeoutRec r;
    // The place in this walk is kept behind the TO_ calls, so the body must not start another
    // walk.
    for (TO_First(); TO_Get(&r); TO_Next(), pending++) {
        CON_Printf("[%u] Try:%d Dst:%u Time:%.3f\n", r.sequence, r.tries, r.to, r.deadline);
        CON_Printf("  ");
        // Written by count, because a zero byte inside the packet would end a %s early.
        for (u32 i = 0; i < r.size; i++) CON_Printf("%c", r.packet[i]);
        CON_Printf(" (%d bytes)\n", (i32)r.size);
    }
    CON_Printf("%d timeouts pending\n\n", pending);
    CON_Printf("\n");
}

static void NET_PlistCmd(i32, char**) {
    if (!net_Ready) return;
    CON_Printf("Available network protocols\n");
    CON_Printf("===========================\n");
    if (!net_Protocols.count) CON_Printf("   No protocols available\n");
    for (u32 i = 0; i < net_Protocols.count; i++) {
        bool open = net_ProtocolOpen && (i32)i == net_Protocol;
        CON_Printf("%c[%d] %s\n", open ? '*' : ' ', (i32)i, net_Protocols.entries[i].name);
    }
    CON_Printf("\n");
}

static void NET_SlistCmd(i32, char**) {
    if (!net_Ready) return;
    if (net_InSession) {
        CON_Printf("Already in a session\n");
        return;
    }
    // The loopback never lists a session to join from outside: search the network instead, as
    // serve, listen and join do.
    if (net_Protocol == 0 && net_Protocols.count > 1) NET_SelectProtocol(1);
    CON_Printf("Searching for sessions...\n");
    CON_Printf("=========================\n");
    // With "lan" among the searched hosts, the UDP driver holds this call for about 1.2 seconds,
    // hence the line printed beforehand.
    NET_EnumSessions();
    if (!net_Sessions.count) CON_Printf("   No sessions available\n");
    for (u32 i = 0; i < net_Sessions.count; i++) CON_Printf("   [%d] %s\n", (i32)i, net_Sessions.entries[i].name);
    CON_Printf("\n");
}

static void NET_ProtocolCmd(i32 argc, char** argv) {
    if (!net_Ready) return;
    if (net_InSession) {
        CON_Printf("Disconnect first\n");
        return;
    }
    if (argc < 2) {
        CON_Printf("usage: NET_Protocol <protocol#>\n");
        return;
    }
    char* end;
    long n = strtol(argv[1], &end, 10);
    // The end pointer catches text without a leading number, while "1x" still reads as 1. The
    // range is tested as a long, before the cast could cut a large value down to a valid one.
    if (end == argv[1] || n < 0 || n >= (long)net_Protocols.count) {
        CON_Printf("Invalid Protocol\n");
        return;
    }
    NET_SelectProtocol((i32)n);
}

constexpr size_t REMOTE_TEXT_MAX = 50;

// The words joined by single blanks while the text stays within 50 characters; the first word
// that does not fit ends it. Returns the length.
static size_t NET_BuildRemoteText(char* out, i32 argc, char** argv) {
    size_t len = 0;
    out[0] = 0;
    for (i32 i = 0; i < argc; i++) {
        size_t word = strlen(argv[i]);
        // The length the text would have with this word. After 40 characters a word of 9 makes 50
        // and fits, while one of 10 makes 51 and ends the text.
        size_t need = (len ? len + 1 : 0) + word;
        if (need > REMOTE_TEXT_MAX) break;
        if (len) out[len++] = ' ';
        memcpy(out + len, argv[i], word);
        len += word;
        out[len] = 0;
    }
    return len;
}

static void NET_RemoteCmd(i32 argc, char** argv) {
    if (argc < 2) {
        CON_Printf("Usage: REMOTE <remote command>\n");
        return;
    }
    if (sv_Active) {
        CON_Printf("Server is local\n");
        return;
    }
    char text[REMOTE_TEXT_MAX + 1];
    // The length is also 0 when the first word alone exceeds the limit, so that case prints the
    // usage too.
    if (!NET_BuildRemoteText(text, argc - 1, argv + 1)) {
        CON_Printf("Usage: REMOTE <remote command>\n");
        return;
    }
    // The buffer is shared with the two callbacks below, so each sender clears it before writing.
    MSG_Clear(&msg_General);
    MSG_WC(&msg_General, 0);
    MSG_WC(&msg_General, MSG_REMOTE);
    MSG_WSTR(&msg_General, text);
    NET_SendToServer(&msg_General, 1);
}

static void NET_NameChanged(ConVar* var) {
    if (!cl_Active) return;
    MSG_Clear(&msg_General);
    MSG_WC(&msg_General, 0);
    MSG_WC(&msg_General, MSG_PNAME);
    MSG_WL(&msg_General, net_ClientNode);
    MSG_WL(&msg_General, (u32)-1);
    MSG_WSTR(&msg_General, var->text ? var->text : "");
    NET_SendToServer(&msg_General, 1);
}

// Runs the opposite way to NET_NameChanged: the server tells its clients, and without an active
// server nothing is sent.
static void NET_HostNameChanged(ConVar* var) {
    if (!sv_Active) return;
    MSG_Clear(&msg_General);
    MSG_WC(&msg_General, 0);
    MSG_WC(&msg_General, MSG_HNAME);
    MSG_WSTR(&msg_General, var->text ? var->text : "");
    NET_SendToClients(&msg_General, 1);
}

// The console is handed the addresses of the two variables, which is why they are static. Their
// callbacks return at once while their side is inactive, so a name set before play sends nothing.
void NET_RegisterCommands() {
    CON_AddCommand("net_status", NET_StatusCmd, 0);
    CON_AddCommand("plist", NET_PlistCmd, 0);
    CON_AddCommand("slist", NET_SlistCmd, 0);
    CON_AddCommand("remote", NET_RemoteCmd, 0);
    CON_AddCommand("protocol", NET_ProtocolCmd, 0);
    CON_AddStringVariable(&net_PlayerName, "name", "Brask", CVAR_SAVE);
    CON_ClampVariable(&net_PlayerName, 0, 10);
    CON_SetVariableCallback(&net_PlayerName, NET_NameChanged);
    CON_AddStringVariable(&net_HostName, "hostname", "UNNAMED", CVAR_SAVE);
    CON_SetVariableCallback(&net_HostName, NET_HostNameChanged);
}
