// The session driver's result codes and their texts. The UDP driver reports its own failures with the
// codes whose meaning fits (see DP_Fail's callers in net_dp.cpp); the others are kept so that a result
// of any session driver has its text.
#include <cstring>
#include "net/net_dp.h"

void NET_DPErrorString(u32 result, char* text) {
    static const struct {
        u32 result;
        const char* text;
    } texts[] = {
        {DP_OK, "**No Error**"},
        {DPERR_ALREADYINITIALIZED, "Already Initialized"},
        {DPERR_ACCESSDENIED, "Access denied"},
        {DPERR_ACTIVEPLAYERS, "Active Players"},
        {DPERR_BUFFERTOOSMALL, "Buffer too small"},
        {DPERR_CANTADDPLAYER, "Can't add player"},
        {DPERR_CANTCREATEGROUP, "Can't create group"},
        {DPERR_CANTCREATEPLAYER, "Can't create player"},
        {DPERR_CANTCREATESESSION, "Can't create session"},
        {DPERR_CAPSNOTAVAILABLEYET, "Caps not available yet"},
        {DPERR_EXCEPTION, "Exception"},
        {DPERR_GENERIC, "Generic (undocumented)"},
        {DPERR_INVALIDFLAGS, "Invalid flags"},
        {DPERR_INVALIDOBJECT, "Invalid Object"},
        {DPERR_INVALIDPARAMS, "Invalid Parameters"},
        {DPERR_INVALIDPLAYER, "Invalid player"},
        {DPERR_NOCAPS, "No caps"},
        {DPERR_NOCONNECTION, "No connection"},
        {DPERR_OUTOFMEMORY, "Out of memory"},
        {DPERR_NOMESSAGES, "No messages"},
        {DPERR_NONAMESERVERFOUND, "No name server found"},
        {DPERR_NOPLAYERS, "No players"},
        {DPERR_NOSESSIONS, "No sessions"},
        {DPERR_SENDTOOBIG, "Send too big"},
        {DPERR_TIMEOUT, "Timeout"},
        {DPERR_UNAVAILABLE, "Unavailable"},
        {DPERR_UNSUPPORTED, "Unsupported"},
        {DPERR_BUSY, "Busy"},
        {DPERR_USERCANCEL, "User cancel"},
    };
    for (const auto& t : texts)
        if (t.result == result) {
            strcpy(text, t.text);
            return;
        }
}
