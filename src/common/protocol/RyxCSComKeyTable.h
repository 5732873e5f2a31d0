// RyxCSComKeyTable.h
//
// The one list of the control protocol's text constants: the constant's name and its wire text,
// byte for byte. RyxCSCom.h declares a static member per entry and RyxCSCom.cpp defines it from
// the same list, so a name and its text can never drift apart. Spellings such as "SvrPstum",
// "MSShutingDown" and "SrvAudioMsg" are what the server and the page send: never "correct" them.
//
// Four texts belong to two constants each, for keys of different messages: "Evt", "Mods",
// "TunnelPort" and "TunnelSetupType". A few entries hold fixed values of a key rather than a key
// (the event names "keydown" to "dblclick", "null.cur", "None").
//
// Usage: #define X(name, text) ... then WEK_PROTOCOL_KEYS(X).

#ifndef WEK_RYXCSCOMKEYTABLE_H
#define WEK_RYXCSCOMKEYTABLE_H

// clang-format off
#define WEK_PROTOCOL_KEYS(X) \
    /* Envelope, versions and pause flags */ \
    X(WEK_MSG_TYPE, "type") \
    X(WEK_MSG_SCREEN_ID, "session") \
    X(WEK_VCONF, "VConf") \
    X(WEK_VCONF_LIST, "VConfList") \
    X(WEK_SVR_VERSION, "SvrVer") \
    X(WEK_CLNT_VERSION, "ClntVer") \
    X(WEK_SVR_VIDEO_PAUSED, "Paused") \
    X(WEK_SVR_AUDIO_PAUSED, "AudioPaused") \
    X(WEK_NET_VERSION, "NetProtVer") \
    X(WEK_MSG_NONE, "None") \
    /* Server parameters */ \
    X(WEK_SVR_PARAM_AUTH_ENABLED, "SvrAuthOn") \
    X(WEK_SVR_PARAM_SERVER_OS, "SvrOs") \
    X(WEK_SVR_PARAM_CONTROLLER, "SvrPCtrl") \
    X(WEK_SVR_PARAM_KBM_ASSIGNED, "SvrPKBM") \
    X(WEK_SVR_PARAM_UPLOAD_LIMIT, "SvrUploadLimit") \
    X(WEK_SVR_PARAM_LOCALCURSOR, "SvrPLCrs") \
    X(WEK_SVR_PARAM_FEATURES, "SvrPFeatures") \
    X(WEK_SVR_PARAM_STATUS, "SvrStatus") \
    X(WEK_SVR_PARAM_AUDIO_ONLINE, "SvrPAudioOn") \
    X(WEK_SVR_PARAM_KEYBOARD, "SvrPKB") \
    X(WEK_SVR_PARAM_NUM_SCREENS, "SvrPNumScrs") \
    X(WEK_SVR_PARAM_NUM_DEVICES, "SvrPNumDevs") \
    X(WEK_SVR_AUDIO_STATUS, "SvrAudioStatus") \
    X(WEK_SVR_AUDIO_STATUS_MSG, "SrvAudioMsg") \
    X(WEK_SVR_PARAM_SCREENS, "SvrScreens") \
    X(WEK_SVR_PARAM_SCREENS_ID, "ScrId") \
    X(WEK_SVR_PARAM_SCREENS_WIDTH, "ScrWdh") \
    X(WEK_SVR_PARAM_SCREENS_HEIGHT, "ScrHgt") \
    X(WEK_SVR_PARAM_SCREENS_ENC_WIDTH, "ScrEncWdh") \
    X(WEK_SVR_PARAM_SCREENS_ENC_HEIGHT, "ScrEncHgt") \
    X(WEK_SVR_PARAM_SCREENS_X_OFFSET, "ScrXOffSet") \
    X(WEK_SVR_PARAM_SCREENS_Y_OFFSET, "ScrYOffSet") \
    X(WEK_SVR_PARAM_SCREENS_GPU, "ScrGpu") \
    X(WEK_SVR_PARAM_SCREENS_GPUPORT, "ScrGpuPort") \
    X(WEK_SVR_PARAM_SCREENS_VIRTUAL, "ScrVirt") \
    X(WEK_SVR_PARAM_SCREENS_VIRTUAL_SCREENS, "SvrVirtScreens") \
    X(WEK_SVR_PARAM_BANDWIDTH_OPTIMIZATION, "ScrSScalingOn") \
    X(WEK_SVR_PARAM_SCREENS_IS_SCALED, "ScrIsScaled") \
    X(WEK_SVR_PARAM_TUNNEL_PORT, "TunnelPort") \
    X(WEK_SVR_PARAM_TUNNEL_SETUP_TYPE, "TunnelSetupType") \
    X(WEK_SVR_PARAM_ALLOWED_USBDEVS, "SrvAllowedUSBDevs") \
    X(WEK_SVR_PARAM_SHOW_ALL_USBDEVS, "SrvShowAllUSBDevs") \
    X(WEK_SVR_PARAM_WARNINGS_DISABLED, "SrvWarningsDisabled") \
    X(WEK_SVR_PARAM_DWNLD_PATH, "SrvDwnldPath") \
    X(WEK_SVR_PARAM_PASTE_TOTALSIZE, "SrvPasteTotalSize") \
    X(WEK_SVR_PARAM_PASTE_FRAGSIZE, "SrvPasteFragSize") \
    X(WEK_SVR_PARAM_PASTE_BANDWIDTH, "SrvPasteBandwidth") \
    X(WEK_SVR_STATE, "SrvState") \
    X(WEK_NATIVE_CLIENT_AUTOSYNC, "NCAutoSync") \
    X(WEK_NATIVE_CLIENT_FEATURES, "NativeClientFeatures") \
    /* Multi-session list */ \
    X(WEK_SVR_MS_LIST, "MultiSession") \
    X(WEK_SVR_MS_ITEM_PORT, "MSPort") \
    X(WEK_SVR_MS_ITEM_USER, "MSUser") \
    X(WEK_SVR_MS_ITEM_GPU, "MSGpu") \
    X(WEK_SVR_MS_ITEM_UPTIME, "MSUptime") \
    X(WEK_SVR_MS_ITEM_IDLE, "MSIdle") \
    X(WEK_SVR_MS_ITEM_IDLETIME, "MSIdleTime") \
    X(WEK_SVR_MS_ITEM_WIDTH, "MSWidth") \
    X(WEK_SVR_MS_ITEM_HEIGHT, "MSHeight") \
    X(WEK_SVR_MS_ITEM_DISCONNECTED, "MSShutingDown") \
    X(WEK_SVR_MS_ITEM_DISCONNECTED_TICKS, "MSShutingDownTick") \
    /* Video stream parameters */ \
    X(WEK_SVR_VS_PARAM_CONFIG_NO, "SrvVSCnfNo") \
    X(WEK_SVR_VS_PARAM_FRAMERATE, "SrvVSFr") \
    X(WEK_SVR_VS_PARAM_WIDTH, "SrvVSWth") \
    X(WEK_SVR_VS_PARAM_HEIGHT, "SrvVSHgt") \
    X(WEK_SVR_VS_PARAM_QUALITY, "SrvVSQual") \
    X(WEK_SVR_VS_PARAM_SERVER_WIDTH, "SrvVSOWth") \
    X(WEK_SVR_VS_PARAM_SERVER_HEIGHT, "SrvVSOHgt") \
    X(WEK_SVR_VS_PARAM_SHARED, "SrvVSShared") \
    /* Statistics request */ \
    X(WEK_SVR_STAT_REQUEST_SVR_FRNO, "StatSvrFrNo") \
    X(WEK_SVR_STAT_REQUEST_ONLY_ACK, "StatOnlyAck") \
    X(WEK_SVR_STAT_REQUEST_CLIENT_COUNT, "StatClCnt") \
    X(WEK_SVR_STAT_REQUEST_FPI, "StatFrmPI") \
    X(WEK_SVR_STAT_REQUEST_SUPP_FPI, "StatSFrmPI") \
    X(WEK_SVR_STAT_REQUEST_CURR_FPI, "StatCFrmPI") \
    X(WEK_SVR_STAT_REQUEST_BPI, "StatBPI") \
    X(WEK_SVR_STAT_REQUEST_AUDIO_BPI, "StatBPIAudio") \
    X(WEK_SVR_STAT_REQUEST_MIN_PING, "StatMinPing") \
    X(WEK_SVR_STAT_REQUEST_CURR_PING, "StatCurrPing") \
    /* Client identification */ \
    X(WEK_SVR_CLNT_ID_STR, "ClntID") \
    X(WEK_SVR_CLNT_ID_HOST, "ClntIsHost") \
    X(WEK_SVR_CLNT_LANGUAGE, "ClntLang") \
    X(WEK_SVR_CLNT_SVR_BUILD_OS, "ClntSvrBldOS") \
    X(WEK_SVR_CLNT_SVR_OS, "ClntSvrOS") \
    /* Local cursor */ \
    X(WEK_SVR_LOCALCURSOR_URL, "LCUrl") \
    X(WEK_SVR_LOCALCURSOR_NULL, "null.cur") \
    /* Clipboard copy and paste */ \
    X(WEK_SVR_COPY_FRAG_NUM, "SvrCpyNum") \
    X(WEK_SVR_COPY_FRAG_TOTAL, "SvrCpyTotal") \
    X(WEK_SVR_COPY_DATA, "SvrCpyData") \
    X(WEK_SVR_COPY_ERR_TEXT, "SvrCpyErrorText") \
    X(WEK_CLNT_PASTE_FRAG_NUM, "SvrPstum") \
    X(WEK_CLNT_PASTE_FRAG_TOTAL, "SvrPstTotal") \
    X(WEK_CLNT_PASTE_ENCODING, "SvrPstEnc") \
    X(WEK_CLNT_PASTE_DATA, "SvrPstData") \
    /* Warnings */ \
    X(WEK_SVR_WARNING_SET, "WarnSet") \
    X(WEK_SVR_WARNING_MSG, "WarnMsg") \
    X(WEK_SVR_WARNING_CODE, "WarnCode") \
    X(WEK_SVR_WARNING_DISPLAYTIME, "WarnDispTime") \
    /* Client information */ \
    X(WEK_CLNT_INFO_BROWSER, "CIBrowser") \
    X(WEK_CLNT_INFO_BROWSER_VERSION, "CIBrowserVer") \
    X(WEK_CLNT_INFO_BROWSER_PLATFORM, "CIBrowserP") \
    X(WEK_CLNT_INFO_BROWSER_PLATFORM_VERSION, "CIBrowserPV") \
    X(WEK_CLNT_INFO_BROWSER_PLATFORM_TYPE, "CIBrowserPT") \
    X(WEK_CLNT_INFO_BROWSER_ENGINE_NAME, "CIBrowserE") \
    X(WEK_CLNT_INFO_BROWSER_STRING, "CIBrowserStr") \
    X(WEK_CLNT_INFO_HEIGHT, "CIHgt") \
    X(WEK_CLNT_INFO_WIDTH, "CIWdh") \
    /* Client statistics */ \
    X(WEK_CLNT_STATS_CLNT_FRAMENO, "CSFno") \
    X(WEK_CLNT_STATS_SVR_FRAMENO, "CSSvrFno") \
    X(WEK_CLNT_STATS_BACKLOG, "CSBlg") \
    X(WEK_CLNT_STATS_DECODE_AVG, "CSDas") \
    X(WEK_CLNT_STATS_DECODE_STD, "CSDss") \
    X(WEK_CLNT_STATS_DECODE_MAX, "CSDms") \
    X(WEK_CLNT_STATS_FRAMESIZE_AVG, "CSFSa") \
    X(WEK_CLNT_STATS_FRAMESIZE_STD, "CSFSs") \
    X(WEK_CLNT_STATS_FRAMESIZE_MAX, "CSFSm") \
    X(WEK_CLNT_STATS_CLNT_FRPINT, "CSFpInt") \
    /* Parameter change request */ \
    X(WEK_CLNT_PARAM_CHANGE_FR, "ChFr") \
    X(WEK_CLNT_PARAM_CHANGE_BR, "ChBr") \
    X(WEK_CLNT_PARAM_CHANGE_QTY, "ChQt") \
    X(WEK_CLNT_PARAM_CHANGE_WIDTH, "ChWdh") \
    X(WEK_CLNT_PARAM_CHANGE_HEIGHT, "ChHgt") \
    /* Server error and frame skipping */ \
    X(WEK_SVR_ERROR_DISCONNECT, "ErrMsg") \
    X(WEK_SVR_ERROR_DISCONNECT_CODE, "ErrCode") \
    X(WEK_SVR_ERROR_DISPLAY_TIMEOUT, "ErrTimeout") \
    X(WEK_SVR_SKIP_NEXTFRAME, "NextFr") \
    /* Multi-user control, status, invitations and guest sign-in */ \
    X(WEK_MU_SVR_HAS_KBM_VAL, "KBMCtrlVal") \
    X(WEK_MU_SVR_IS_CTRLR_VAL, "IsCtrlrVal") \
    X(WEK_MU_CLNT_KBM_CTRL_CID, "MUCtlCID") \
    X(WEK_MU_CLNT_KBM_CTRL_VAL, "MUCtlVal") \
    X(WEK_MU_CLNT_CONTROLLER_VAL, "MUControllerVal") \
    X(WEK_MU_CLNT_DISCONNECT_CLIENT_CID, "DiscId") \
    X(WEK_MU_CLNT_DISCONNECT_SESSION_NAME, "DiscSessId") \
    X(WEK_MU_SVR_STATUS_INVITE_COUNT, "SStHasIvn") \
    X(WEK_MU_SVR_CLNT_STATUS_CLIENT_LIST, "CStatsList") \
    X(WEK_MU_SVR_CLNT_STATUS_CLIENT_ID, "CSID") \
    X(WEK_MU_SVR_CLNT_STATUS_CLIENT_IP, "CSIP") \
    X(WEK_MU_SVR_CLNT_STATUS_CLIENT_PORT, "CSPort") \
    X(WEK_MU_SVR_CLNT_STATUS_CLIENT_NAME, "CSName") \
    X(WEK_MU_SVR_CLNT_STATUS_IS_HOST, "CSHost") \
    X(WEK_MU_SVR_CLNT_STATUS_IS_LOCALHOST, "CSLocalHost") \
    X(WEK_MU_SVR_CLNT_STATUS_IS_CONTROLLER, "CSIsCtrllr") \
    X(WEK_MU_SVR_CLNT_STATUS_HAS_KBM, "CSCtrl") \
    X(WEK_MU_SVR_CLNT_STATUS_FRAMERATE, "CSFr") \
    X(WEK_MU_SVR_CLNT_STATUS_SUPP_FRAMERATE, "CSSuppFr") \
    X(WEK_MU_SVR_CLNT_STATUS_SVR_SUPP_FRAMERATE, "CSSvrFr") \
    X(WEK_MU_SVR_CLNT_STATUS_CURRENT_BITRATE, "CSCurrBr") \
    X(WEK_MU_SVR_CLNT_STATUS_TARGET_BITRATE, "CSTargetBr") \
    X(WEK_MU_SVR_CLNT_STATUS_HAS_VIDEO, "CSHasVd") \
    X(WEK_MU_SVR_CLNT_STATUS_CLIENT_STATUS, "CSStatus") \
    X(WEK_MU_SVR_CLNT_STATUS_PINGTIME, "CSPingTime") \
    X(WEK_MU_SVR_ERROR_TXT, "MuErrText") \
    X(WEK_MU_CLNT_CREATE_INVITE_NUM, "InvCltNum") \
    X(WEK_MU_SVR_CREATE_INVITE_UUID, "InvSvrUUID") \
    X(WEK_MU_SVR_CONFIRM_INVITE_NAME, "InvSvrName") \
    X(WEK_MU_SVR_CONFIRM_INVITE_UUID, "InvSvrUUIDConf") \
    X(WEK_MU_CLNT_CONFIRM_INVITE_NAME, "InvCltName") \
    X(WEK_MU_CLNT_CONFIRM_INVITE_UUID, "InvCltUUID") \
    X(WEK_MU_CLNT_CONFIRM_INVITE_VAL, "InvCltVal") \
    X(WEK_MU_CLNT_REMOVE_INVITE_UUID, "InvCltRemoveUUID") \
    X(WEK_MU_SVR_GUEST_SIGNIN_CLIENT_NAME, "CName") \
    X(WEK_MU_SVR_GUEST_SIGNIN_ACCEPTED, "CAccpt") \
    /* Key and mouse events */ \
    X(WEK_CLNT_KEY_EVT, "Evt") \
    X(WEK_CLNT_KEY_KEY, "K") \
    X(WEK_CLNT_KEY_KEY_UFT16, "KU16") \
    X(WEK_CLNT_KEY_CODE, "C") \
    X(WEK_CLNT_KEY_MOD, "Mods") \
    X(WEK_CLNT_OS, "OS") \
    X(WEK_CLNT_KEY_DOWN, "keydown") \
    X(WEK_CLNT_KEY_UP, "keyup") \
    X(WEK_CLNT_MOUSE_EVT, "Evt") \
    X(WEK_CLNT_MOUSE_BUTTON, "Btn") \
    X(WEK_CLNT_MOUSE_MOD, "Mods") \
    X(WEK_CLNT_MOUSE_X, "X") \
    X(WEK_CLNT_MOUSE_Y, "Y") \
    X(WEK_CLNT_MOUSE_DY, "DY") \
    X(WEK_CLNT_MOUSE_UP, "mouseup") \
    X(WEK_CLNT_MOUSE_DOWN, "mousedown") \
    X(WEK_CLNT_MOUSE_MOVE, "mousemove") \
    X(WEK_CLNT_MOUSE_WHEEL, "wheel") \
    X(WEK_CLNT_MOUSE_CLICK, "click") \
    X(WEK_CLNT_MOUSE_DLBCLICK, "dblclick") \
    /* Tunnels */ \
    X(WEK_TUN_CMD, "TunnelCmd") \
    X(WEK_TUN_ID, "TunnelId") \
    X(WEK_TUN_PORT, "TunnelPort") \
    X(WEK_TUN_TYPE, "TunnelSetupType") \
    /* USB forwarding */ \
    X(WEK_MSG_VH_DEVICE_LIST, "VHDevList") \
    X(WEK_MSG_VH_SERVER_EVENT, "VHSvrEvent") \
    X(WEK_MSG_VH_DEV_ADDRESS, "VHDevAddress") \
    X(WEK_MSG_VH_DEV_PRODUCT_ID, "VHDevProductId") \
    X(WEK_MSG_VH_DEV_VENDOR_ID, "VHDevVendorId") \
    X(WEK_MSG_VH_DEV_PRETTYNAME, "VHDevPrettyName") \
    X(WEK_MSG_VH_DEV_PATH, "VHDevPath") \
    X(WEK_MSG_VH_DEV_STATE, "VHDevState") \
    X(WEK_MSG_VH_DEV_ENABLED, "VHDevEnabled") \
    X(WEK_MSG_VH_CLIENT_IP, "VHClientIP") \
    X(WEK_MSG_VH_CONNECTION_ID, "VHConnectionID") \
    X(WEK_MSG_VH_REASON, "VHReason") \
    X(WEK_MSG_VH_ERROR_CODE, "VHErrCode") \
    X(WEK_MSG_VH_ERROR_TYPE, "VHErrType") \
    X(WEK_MSG_VH_ERROR_MSG, "VHErrMsg") \
    X(WEK_MSG_VH_SERVER_NAME, "VHSvrName") \
    X(WEK_MSG_VH_REPLY_SERVER_RUNNING, "VHSvrRunning") \
    X(WEK_MSG_VH_REPLY_SERVER_SERVICE, "VHSvrService") \
    X(WEK_MSG_VH_REPLY_CLIENT_CONNECTED, "VHClntConnected") \
    X(WEK_MSG_VH_VHPROXY_VERSION, "VHProxyVersion") \
    /* Server information over HTTP */ \
    X(WEK_HTTP_SERVERINFO_VERSION, "SvrInfoVersion") \
    X(WEK_HTTP_SERVERINFO_INSTANCE, "SvrInfoInstance") \
    X(WEK_HTTP_SERVERINFO_TIME, "SvrInfoStartTime") \
    X(WEK_HTTP_SERVERINFO_OS, "SvrInfoOS") \
    X(WEK_HTTP_SERVERINFO_PID, "SvrInfoPID") \
    X(WEK_HTTP_SERVERINFO_CONFIGFILE, "SvrInfoConfigFile") \
    X(WEK_HTTP_SERVERINFO_LOGDIR, "SvrInfoLogDir") \
    /* Audio parameters */ \
    X(WEK_AUDIO_PARAM_OUTPUT_FORMAT, "AudioOutputFormat") \
    X(WEK_AUDIO_PARAM_SAMPLE_RATE, "AudioSampleRate") \
    X(WEK_AUDIO_PARAM_START_DELAY, "AudioStartDelay") \
    X(WEK_AUDIO_PARAM_BUFFER_TIME, "AudioBufferTime") \
    X(WEK_AUDIO_PARAM_SAMPLERATEDADJUST, "AudioSampleAdjust") \
    X(WEK_AUDIO_PARAM_CHANNELS, "AudioChannels") \
    X(WEK_AUDIO_PARAM_BITSPERSAMPLE, "AudioBitsPerSample") \
    X(WEK_AUDIO_PARAM_THRESHOLD, "AudioThreshold") \
    X(WEK_AUDIO_PARAM_SAMPLES_PER_FRAME, "AudioSamplesPerFrame") \
    /* Ping */ \
    X(WEK_SVR_CLNT_PING_TS, "TS") \
    /* Video quality settings */ \
    X(WEK_VQS_FRAMERATE, "VQSFr") \
    X(WEK_VQS_QUALITY, "VQSQual") \
    X(WEK_VQS_AVGBITRATE, "VQSAbr") \
    X(WEK_VQS_MAXBITRATE, "VQSPbr") \
    X(WEK_VQS_ENCWIDTH, "VQSEncW") \
    X(WEK_VQS_ENCHEIGHT, "VQSEncH") \
    X(WEK_VQS_SVRWIDTH, "VQSSvrW") \
    X(WEK_VQS_SVRHEIGHT, "VQSSvrH") \
    /* Video stream spec */ \
    X(WEK_VSS_ENCODING, "VSSEnc") \
    X(WEK_VSS_COLORFORMAT, "VSSCc") \
    X(WEK_VSS_BITS, "VSSBits") \
    /* Downloads */ \
    X(WEK_SVR_DWLD_FILENAME, "DWLDName") \
    X(WEK_SVR_DWLD_FILESIZE, "DWLDSize") \
    X(WEK_SVR_DWLD_KEY, "DWLDKey") \
    X(WEK_SVR_DWLD_CLIPBOARD, "DWLDClpbrd") \
    /* Guest handling */ \
    X(WEK_SVR_GUEST_HANDLING, "SvrGuestStatus") \
    /* User-interface elements */ \
    X(WEK_CUI_ELEMENT, "CUIElement") \
    X(WEK_CUI_INNERTEXT, "CUIInnerText") \
    X(WEK_CUI_ALARM_TEXT, "CUIAlarmText") \
    X(WEK_CUI_ALARM_TYPE, "CUIAlarmType") \
    X(WEK_CUI_ALARM_TIMEOUT, "CUIAlarmTimeout") \
    X(WEK_CUI_ALARM_ID, "CUIAlarmID") \
    X(WEK_CUI_TOGGLE_CLASS, "CUIToggleClass") \
    X(WEK_CUI_TOGGLE_ENABLED, "CUIToggleEnabled") \
    X(WEK_CUI_TOGGLE_UPDATEUI, "CUIUpdateUI") \
    /* end of list */
// clang-format on

#endif  // WEK_RYXCSCOMKEYTABLE_H
