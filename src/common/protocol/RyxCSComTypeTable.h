// RyxCSComTypeTable.h
//
// The one list of the named message-type codes of the control protocol: enumerator name and
// code. RyxCSCom.h builds the enumeration WekMessageType from it and RyxCSCom.cpp the code-to-name
// lookup, so the name logged for a code is always the enumerator's own name.
//
// The protocol also uses the codes 5000, 5001 and 5002 (clipboard hand-over between the page and
// the client); they have no name and are reported as "TYPE_NOT_MAPPED".
//
// Usage: #define X(name, code) ... then WEK_MESSAGE_TYPES(X).

#ifndef WEK_RYXCSCOMTYPETABLE_H
#define WEK_RYXCSCOMTYPETABLE_H

// clang-format off
#define WEK_MESSAGE_TYPES(X) \
    X(NONE, -1) \
    X(CLNT_HEARTBEAT, 0) \
    X(CLNT_MOUSE, 1) \
    X(CLNT_KEY, 2) \
    X(CLNT_BLUR, 4) \
    X(CLNT_CTRLALTDEL, 5) \
    X(CLNT_ALTF4, 6) \
    X(CLNT_INFO, 11) \
    X(CLNT_VIDEO_SETUP, 12) \
    X(CLNT_START_VS, 14) \
    X(CLNT_STOP_VS, 15) \
    X(CLNT_STATS, 16) \
    X(CLNT_ACK_STAT, 22) \
    X(CLNT_RESYNC, 30) \
    X(MU_CLNT_CREATE_INVITE, 41) \
    X(MU_CLNT_REMOVE_INVITE, 42) \
    X(MU_CLNT_REMOVE_ALL_INVITES, 43) \
    X(MU_CLNT_CONFIRM_INVITE, 44) \
    X(MU_CLNT_KBM_CTRL, 51) \
    X(MU_CLNT_DISCONNECT_CLIENT, 52) \
    X(MU_CLNT_DISCONNECT_GUESTS, 53) \
    X(MU_CLNT_PAUSE_GUESTS, 61) \
    X(MU_CLNT_START_GUESTS, 63) \
    X(SVR_CLNT_PING, 70) \
    X(CLNT_PARAM_CHANGE, 88) \
    X(CLNT_SIGNOUT, 90) \
    X(CLNT_CLOSE, 91) \
    X(SESSION_END, 92) \
    X(SVR_CLNT_ID, 100) \
    X(SVR_SERVER_PARAM, 101) \
    X(SVR_VS_PARAM, 102) \
    X(SVR_SERVER_INFO, 103) \
    X(SVR_KB_LAYOUT_CHANGE, 104) \
    X(CLNT_PASTE, 105) \
    X(CLNT_COPY_REQ, 106) \
    X(SVR_WARNING, 108) \
    X(SVR_ERROR, 109) \
    X(SVR_VIDEOWS_CONNECTED, 115) \
    X(SVR_LOCALCURSOR, 121) \
    X(SVR_STAT_REQUEST, 122) \
    X(MU_SVR_ERROR, 140) \
    X(MU_SVR_CREATE_INVITE, 141) \
    X(MU_SVR_CONFIRM_INVITE, 144) \
    X(MU_SVR_CLNT_STATUS, 154) \
    X(MU_SVR_KBM_CTRL, 156) \
    X(MU_SVR_VIDEO_PAUSE, 161) \
    X(MU_SVR_VIDEO_PAUSE_STATE, 165) \
    X(MU_SVR_GUEST_SIGNIN, 170) \
    X(SVR_AS_STATUS, 190) \
    X(CLNT_AUDIO_SETUP, 200) \
    X(CLNT_START_AS, 201) \
    X(CLNT_STOP_AS, 202) \
    X(SVR_PASTE_ACK, 205) \
    X(SVR_COPY_DATA, 206) \
    X(SVR_COPY_ERROR, 207) \
    X(SVR_AUDIOWS_CONNECTED, 215) \
    X(TUN_CTRL, 300) \
    X(VH_SERVER_EVENT, 322) \
    X(VH_LIST_DEVICES, 324) \
    X(VH_DEVICE_LIST, 325) \
    X(VH_CONNECT_DEVICE, 326) \
    X(VH_DISCONNECT_DEVICE, 327) \
    X(VH_PROXY_STATUS_REQUEST, 328) \
    X(VH_CLIENT_FORCE_BIND_REQUEST, 330) \
    X(VH_PROXY_STATUS_TUNNEL_DISCONNECTED, 331) \
    X(VH_DEVICE_CONNECTED, 332) \
    X(VH_DEVICE_DISCONNECTED, 333) \
    X(VH_PROXY_STATUS_TUNNEL_CONNECTED, 334) \
    X(NATIVE_CLIENT_FEATURES, 960) \
    X(HTTP_SERVERINFO, 1201) \
    X(NATIVE_VS_RESET, 4000) \
    /* end of list */
// clang-format on

#endif  // WEK_RYXCSCOMTYPETABLE_H
