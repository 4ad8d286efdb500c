// The UDP session driver's wire protocol and the hooks the network layer and tests use.
//
// Every datagram starts with [u32 DP_MAGIC][u8 kind]; then, by kind (little-endian):
//   ENUM      app id[16] secret[8] u32 nonce                    a searcher asks who hosts
//   SESSION   u32 nonce u32 session str name                     a host answers
//   JOIN      app id[16] secret[8] u32 session u32 nonce         a process asks to join
//   WELCOME   u32 nonce u32 session u32 token u32 your id u8 n, n x u32 player id, u32 roster,
//             u32 server                                         the host's server player (0: none)
//   REFUSED   u32 nonce                                          the session is full or gone
//   UP        u32 token u32 to, payload                          member to host (sender: the address)
//   DOWN      u32 token u32 from, payload                        host to member
//   ADDED     u32 token u32 id u32 roster                        a player joined
//   REMOVED   u32 token u32 id u32 roster                        a player left
//   LEAVE     u32 token                                          a member leaves
//   CLOSED    u32 token u8 why                                   the host ended the session (why 0)
//                                                                or dropped this member (why 1)
//   ALIVE     u32 token                                          once a second each way; a host's
//             adds u32 roster u8 n, n x u32 player id            its players as they stand
// A host relays between members, so every process needs only the host's address; a relayed datagram
// names the member that sent it, and only the host's server player speaks for the game. The roster
// counts the changes of the host's player list: a member takes only what is newer than what it has,
// so a join or leave announcement it missed is mended by the host's next ALIVE.
#pragma once
#include "core/types.h"

constexpr u32 DP_MAGIC = 0x44555643;   // "CVUD"
enum DpKind : u8 {
    DPK_ENUM = 1, DPK_SESSION, DPK_JOIN, DPK_WELCOME, DPK_REFUSED, DPK_UP, DPK_DOWN, DPK_ADDED, DPK_REMOVED,
    DPK_LEAVE, DPK_CLOSED, DPK_ALIVE
};
constexpr i32 DP_MAX_PAYLOAD = 1024;
constexpr i32 DP_MAX_PLAYERS = 16;
constexpr i32 DP_SECRET_LEN = 8;
constexpr u32 DP_ALIVE_MS = 1000;
constexpr u32 DP_SILENCE_MS = 10000;   // a peer not heard from for this long has gone
constexpr i32 DP_JOIN_FLOOD = 100;     // join requests a second that bar the sender
constexpr u32 DP_BARRED_MS = 10000;    // how long a flooder or a join left unfinished is ignored
constexpr u32 DP_SILENT_ASKS = 8;      // join requests of an address that never says a word of the game
extern const u8 dp_AppId[16];
// The driver's clock in milliseconds (PLAT_Milliseconds; tests put their own in).
extern u32 (*dp_Clock)();

// Reads what waits on the socket and signals the local nodes that have datagrams; the network layer
// runs it at every pump while this driver is current.
void DP_Service();
// The port the open socket is bound to (0 when none); a host given net_port 0 takes any free one.
u16 DP_LocalPort();
// Waits at most ms for a datagram on the open socket; false at once without one.
bool DP_Wait(i32 ms);
// The datagrams the local nodes' full queues have dropped since the program started.
extern u32 dp_QueueDrops;
// On the host: the member's address is ignored for a while when it asks to join (its last join was
// never completed).
void DP_BarJoins(u32 id);
// Handles one datagram as if it came from the address (the fuzz target's entry).
void DP_HandleDatagram(u32 ip, u16 port, const u8* bytes, i32 size);

// Session driver results. NET_DPErrorString writes a result's text (at most DP_ERRORTEXT bytes with
// its end) into text; an unlisted result leaves text as it was.
enum DpResult : u32 {
    DP_OK = 0,
    DPERR_ALREADYINITIALIZED = 0x88770005, DPERR_ACCESSDENIED = 0x8877000A, DPERR_ACTIVEPLAYERS = 0x88770014,
    DPERR_BUFFERTOOSMALL = 0x8877001E, DPERR_CANTADDPLAYER = 0x88770028, DPERR_CANTCREATEGROUP = 0x88770032,
    DPERR_CANTCREATEPLAYER = 0x8877003C, DPERR_CANTCREATESESSION = 0x88770046,
    DPERR_CAPSNOTAVAILABLEYET = 0x88770050, DPERR_EXCEPTION = 0x8877005A, DPERR_GENERIC = 0x80004005,
    DPERR_INVALIDFLAGS = 0x88770078, DPERR_INVALIDOBJECT = 0x88770082, DPERR_INVALIDPARAMS = 0x80070057,
    DPERR_INVALIDPLAYER = 0x88770096, DPERR_NOCAPS = 0x887700A0, DPERR_NOCONNECTION = 0x887700AA,
    DPERR_OUTOFMEMORY = 0x8007000E, DPERR_NOMESSAGES = 0x887700BE, DPERR_NONAMESERVERFOUND = 0x887700C8,
    DPERR_NOPLAYERS = 0x887700D2, DPERR_NOSESSIONS = 0x887700DC, DPERR_SENDTOOBIG = 0x887700E6,
    DPERR_TIMEOUT = 0x887700F0, DPERR_UNAVAILABLE = 0x887700FA, DPERR_UNSUPPORTED = 0x80004001,
    DPERR_BUSY = 0x8877010E, DPERR_USERCANCEL = 0x88770118,
};
constexpr i32 DP_ERRORTEXT = 32;
void NET_DPErrorString(u32 result, char* text);
// The text of the driver's last failure that computes one ("" before any).
const char* DP_ErrorText();
