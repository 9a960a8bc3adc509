// The key-to-name tables of the analytics reports: each names a statistics
// key in the reports of its family. Generated once from the report key list
// and kept by hand since.
#include "media/transport/statistics/StatvoHttpStat.h"

void StatvoHttpStat::initLiveFirstMediaStatMap() {
    static const std::pair<uint32_t, const char*> kNames[] = {
        {1, "ctype"}, {2, "nt"}, {7, "vu"}, {10, "fu"}, {11, "ip1"}, {12, "ip2"},
        {13, "ip3"}, {14, "ss"}, {15, "uloc"}, {17, "abvalue"}, {18, "ssr"}, {200, "fpr"},
        {201, "lpr"}, {202, "fps"}, {203, "tls"}, {204, "uls"}, {206, "avpip"}, {207, "tp"},
        {208, "up"}, {209, "ls"}, {210, "ltr"}, {211, "lur"}, {214, "ip4"}, {215, "sdu"},
        {216, "sd"}, {218, "fpm"}, {219, "tsh"}, {220, "eks"}, {221, "ai"}, {222, "ar"},
        {223, "anr"}, {224, "alls"}, {225, "js"}, {226, "frqi"}, {300, "rafp"}, {301, "rvfp"},
        {302, "farvi"}, {303, "fvrvi"}, {304, "ha"}, {400, "ivu"}, {401, "fas"}, {402, "apl"},
        {403, "rd"}, {404, "pd"}, {600, "hv"}, {601, "ict"}, {602, "fvs"}, {603, "rss"},
        {604, "i2s"}, {605, "srs"}, {606, "rfks"}, {607, "rtpr"}, {608, "ptr"}, {609, "stpr"},
        {610, "fam"}, {614, "rtp"}, {615, "ptd"}, {616, "ds"}, {617, "dtpr"}, {618, "vls"},
        {619, "fhvl"}, {620, "cpi"}, {622, "cui"}, {624, "rs2fk"}, {625, "rfps"}, {626, "cip"},
        {627, "abfvs"}, {628, "fmzq1"}, {629, "fmzq2"}, {630, "fmzq3"}, {631, "fmzq4"}, {632, "fmzq5"},
        {633, "fmzq6"}, {634, "fmzq7"}, {635, "fcs"}, {636, "fhcs"}, {637, "rsic"}, {638, "abhscb"},
    };
    fill(m_liveFirstMediaStatMap, kNames);
}

void StatvoHttpStat::initVideoQualityMap() {
    static const std::pair<uint32_t, const char*> kNames[] = {
        {0, "videoSendCount"}, {1, "videoActResendCount"}, {3, "videoAckCount"}, {4, "videoUnackCount"}, {5, "videoRealSendCount"}, {6, "realCodeRate"},
        {7, "realFrameRate"}, {8, "ackRttAvg"}, {9, "ackRttMin"}, {10, "ackRttMax"}, {11, "ackRttVar"}, {19, "videoEncodeDelay"},
        {20, "videoSendDelay"}, {21, "videoAckDelay"}, {22, "videoSendFlow"}, {23, "videoBiggerFlow"}, {24, "videoMaxSendFlow"}, {25, "videoBeyondStandardFlowTimes"},
        {26, "realSendCount"}, {27, "videoSmallerFlow"}, {28, "videoUnackReason"}, {29, "videoEncodeJitter"}, {33, "uplinkRto"}, {34, "duplicatedAckNum"},
        {35, "maxAckInterval"}, {36, "videoCaptureJitter"}, {37, "cpuNum"}, {38, "cpuRate"}, {39, "appCpuRate"}, {55, "inputCnt"},
        {68, "maxEncodeToAckDelay"}, {69, "maxPushToSendDelay"}, {71, "avgPushToSendDelay"}, {77, "cameraSwitchTimes"}, {78, "encodeFlow"}, {83, "bandWidthAvg"},
        {84, "bandWidthMin"}, {85, "bandWidthMax"}, {86, "incomingBitRate"}, {87, "rsfecCnt"}, {98, "newUnackCnt"}, {99, "newUnackReason"},
        {100, "publishRate"}, {109, "encodeDelayAvg"}, {110, "avgEncodeToAckDelay"}, {111, "videoPublishAuthRes"}, {112, "avgSettingCR"}, {116, "videoPubStatus"},
        {117, "conversation"}, {118, "avgFrameSendDelay"}, {119, "avgFrameAckDelay"}, {121, "isOpenNetDet"}, {122, "userNetType"}, {125, "encoder"},
        {126, "padding"}, {300, "videoPlayCount"}, {301, "videoPlayLossCount"}, {302, "videoDownResendCount"}, {303, "recvLateCount"}, {304, "videoPlayDelay"},
        {305, "videoTotalDelay"}, {306, "videoWatchDelay"}, {307, "videoPendingDelay"}, {308, "senderToReceiverRtt"}, {309, "playJitterChangeTimes"}, {310, "videoAudioPlaySync"},
        {311, "allRecvPacketFlow"}, {312, "fromServerPacketFlow"}, {313, "allRecvStreamFlow"}, {314, "fromServerStreamFlow"}, {315, "fromServerSignalFlow"}, {320, "noVideoReason"},
        {321, "videoTotalLossCount"}, {322, "videoTransportDelay"}, {323, "lossCountExceptBFrame"}, {324, "videoLossReason"}, {325, "fiveMinuteLossReason"}, {326, "mergeResendCount"},
        {327, "decodeRequireResendCount"}, {328, "activeServerResendCount"}, {329, "resendServerResendCount"}, {330, "resendFailReason"}, {331, "downLinkRto"}, {332, "maxDownlinkResendInterval"},
        {333, "duplicatedVideo"}, {341, "videoFastAccessSeqCount"}, {342, "videoSubscribeDelay"}, {343, "videoFastAccessIframeDelay"}, {344, "videoFastAccessPlayDelay"}, {345, "newVideoQuality"},
        {346, "maxDecodeDelay"}, {347, "videoDiscardCount"}, {355, "videoAverDecodeUse"}, {356, "videoFrameRate"}, {357, "videoBRate"}, {358, "videoDiscardP"},
        {359, "videoResolutionHeight"}, {360, "videoResolutionWidth"}, {361, "decodeType"}, {363, "videoTcpRttAvg"}, {364, "videoTcpRttMax"}, {365, "videoTcpRttCnt"},
        {367, "videoUdpRttAvg"}, {368, "videoUdpRttMax"}, {369, "videoUdpRttCnt"}, {370, "videoTcpReconnectCnt"}, {371, "videoTcpDisconnectTime"}, {372, "videoUdpReconnectCount"},
        {373, "videoUdpDisconnectTime"}, {374, "streamErrorType"}, {375, "videoErrorType"}, {376, "androidHardDecodeCrash"}, {378, "lbsWanIp"}, {379, "apWanIp"},
        {380, "maxDownLinkRto"}, {381, "isFlv"}, {382, "flvAlginTimes"}, {383, "flvVideoCapErr"}, {384, "flvAudioCapErr"}, {385, "flvConnectOver"},
        {386, "flvLinkErr"}, {388, "publisherType"}, {389, "codeRateChangeTime"}, {390, "packetRecvCnt"}, {391, "packtSeqRange"}, {392, "renderSenseQuality"},
        {393, "isPublishLowLatency"}, {395, "fastAccMergeResendCnt"}, {397, "recvFrameCnt"}, {398, "pendingFrameCnt"}, {399, "toDecodeFrameCnt"}, {400, "videoUpLink"},
        {401, "videoUpLoss"}, {402, "videoDownLink"}, {403, "videoDownLoss"}, {406, "decodedFrameCnt"}, {407, "toRenderFrameCnt"}, {408, "renderFrameCnt"},
        {409, "maxTsDiff"}, {410, "streamRecvFlow"}, {411, "flvFlow"}, {412, "flvRecvAudioFramesCnt"}, {413, "flvRecvWatchDelay"}, {415, "maxRenderDelay"},
        {417, "20sFlvPauseTimes"}, {418, "20sFlvPauseDuration"}, {419, "5MimFlvPauseTimes"}, {420, "5MimFlvPauseDuration"}, {421, "flvHasVideo"}, {425, "memRate"},
        {426, "appMemRate"}, {450, "abordDecodeFrameCnt"}, {452, "lowlateIn20s"}, {453, "lowlateIn5Min"}, {454, "videoDecodedSpent"}, {455, "minJitter"},
        {456, "maxJitter"}, {457, "minJitterTotal"}, {500, "sdkVersion"}, {502, "udpLossTimes"}, {503, "tcpTimeOutTimes"}, {504, "udpTimeOutTimes"},
        {505, "tcpLossTimes"}, {506, "areaTypeStatus"}, {507, "pluginType"}, {511, "recvVideoProxyDelay"}, {512, "recvVideoLoginDelay"}, {513, "recvForceConnectTimes"},
        {516, "videoRecvStreamId"}, {517, "udpConnected"}, {518, "applicationType"}, {519, "videoLatePlayCount"}, {523, "videoBadQualityCount"}, {524, "videoNoDrawTime"},
        {525, "videoLossRate"}, {526, "printCount"}, {527, "platformSdkRevision"}, {528, "stayTimeIn20SCycle"}, {529, "stayTimeIn5MinCycle"}, {530, "5MinMaxSeqGap"},
        {531, "5MinDecodeDiscardCnt"}, {533, "5MinTcpDisconnetTimes"}, {534, "5MinUdpDisconnetTimes"}, {535, "wifiRssiAvg"}, {536, "wifiRssiMin"}, {538, "videoMaxPendingCount"},
        {539, "maxSeqGap"}, {540, "max1sResendCnt"}, {541, "5MinMax1sResendCnt"}, {542, "maxNoResendPendingIntv"}, {543, "lossReasonForServer"}, {544, "tcpRttMin"},
        {545, "udpRttMin"}, {546, "maxFirstDLRto"}, {549, "maxNoVideoIntv"}, {550, "avgNoVideoIntv"}, {552, "totalFlow"}, {562, "invalidVideoNum"},
        {563, "videoProxyIp"}, {564, "discardRawVideoFrame"}, {565, "transVer"}, {566, "innerMediaTransMode"}, {567, "nonMergeLinkMode"}, {568, "vuq"},
        {569, "serviceType"}, {570, "appMinBuffer"}, {571, "localIp"}, {572, "vpWanIp"}, {581, "threadFail"}, {701, "loginModel"},
        {702, "dropSendCnt"}, {703, "dropResendCnt"}, {720, "max5sBadQuaCnt"}, {721, "max1minBadQuaCnt"}, {722, "fqInCnt"}, {723, "fqOutCnt"},
        {724, "fqDropFrameCnt"}, {725, "fqDropP"}, {726, "fqWaitI"}, {727, "fqAvgDelay"}, {728, "fqMaxDelay"}, {729, "fcUpMode"},
        {730, "fqLowDelayMode"}, {811, "deviceUinqueIdLow"}, {812, "deviceUinqueIdHigh"}, {813, "networkType"}, {913, "cdnProviderId"}, {915, "isVipUser"},
        {916, "isVipProxy"}, {918, "oriUserArea"}, {921, "setForward"}, {924, "cdnUrlId"}, {925, "userLoc"},
    };
    fill(m_videoQualityMap, kNames);
}

void StatvoHttpStat::initLiveVideo20sQualityMap() {
    static const std::pair<uint32_t, const char*> kNames[] = {
        {0, "vsc"}, {1, "arsc"}, {3, "ack"}, {4, "uack"}, {5, "avsc"}, {6, "br"},
        {7, "fr"}, {8, "rtt1"}, {9, "rtt2"}, {10, "rtt3"}, {11, "rtt4"}, {19, "c2e1"},
        {20, "e2s1"}, {21, "s2a"}, {22, "vsf"}, {23, "vbf"}, {24, "vmsf"}, {25, "vbsft"},
        {26, "vrsc"}, {27, "sma"}, {28, "vur"}, {29, "vej"}, {33, "rto"}, {34, "dan"},
        {35, "s2a1"}, {36, "vcj"}, {37, "s1"}, {38, "s2"}, {39, "s3"}, {54, "it"},
        {55, "ic"}, {68, "e2a1"}, {69, "p2s1"}, {71, "p2s"}, {76, "sbr"}, {77, "cst"},
        {79, "os"}, {83, "bw1"}, {84, "bw2"}, {85, "bw3"}, {86, "bw4"}, {87, "sfec"},
        {92, "ld1"}, {93, "ld2"}, {94, "ld3"}, {95, "ld4"}, {98, "nack"}, {99, "nvur"},
        {101, "sfr"}, {102, "nrt"}, {103, "et"}, {109, "c2e"}, {110, "e2a"}, {112, "avgCR"},
        {116, "ps"}, {117, "llc"}, {118, "fe2s"}, {119, "fe2a"}, {122, "pbs"}, {125, "vet"},
        {126, "fqa"}, {127, "e2s"}, {128, "srt"}, {129, "vef"}, {130, "pt"}, {131, "vef1"},
        {132, "vsfc20"}, {300, "pfc"}, {301, "plc"}, {302, "rc"}, {303, "rlc"}, {304, "r2p"},
        {305, "c2p"}, {307, "pd"}, {308, "a2a"}, {309, "pjct"}, {310, "sync"}, {311, "arpf"},
        {312, "fspf"}, {313, "arsf"}, {314, "fssf"}, {315, "fssif"}, {320, "nvr"}, {322, "td"},
        {324, "lr"}, {326, "mrc"}, {327, "drrc"}, {329, "rsrc"}, {330, "rfr"}, {332, "ri1"},
        {333, "dpc"}, {341, "fasc"}, {345, "nvq"}, {346, "dd1"}, {347, "vdc"}, {355, "dfu"},
        {356, "nfr"}, {357, "bfr"}, {358, "dp"}, {361, "dct"}, {363, "rtt1"}, {364, "rtt2"},
        {367, "rtt3"}, {368, "rtt4"}, {370, "trcc"}, {371, "tdct"}, {372, "urcc"}, {373, "udct"},
        {374, "set"}, {375, "vet"}, {376, "ahdc"}, {378, "ip2"}, {379, "ip3"}, {380, "rto1"},
        {388, "pt"}, {390, "prc"}, {392, "rsq"}, {395, "famrc"}, {397, "rfc"}, {398, "pifc"},
        {399, "tdfc"}, {400, "ulsc"}, {402, "dlsc"}, {406, "dfc"}, {407, "trfc"}, {408, "rdfc"},
        {409, "mtsd"}, {410, "srf"}, {411, "csf"}, {415, "p2r1"}, {425, "s4"}, {426, "s5"},
        {427, "s6"}, {450, "adfc"}, {452, "llm20s"}, {453, "llm5m"}, {454, "dcs"}, {455, "vj1"},
        {456, "vj2"}, {457, "vjt"}, {458, "r2p1"}, {459, "c2p1"}, {460, "p2r"}, {461, "c2r"},
        {462, "c2r1"}, {463, "td1"}, {464, "rto"}, {465, "nbr"}, {466, "dbr"}, {467, "dfr"},
        {468, "drt"}, {469, "ulrc"}, {470, "dlrc"}, {472, "ddm"}, {473, "pdm"}, {474, "rdm"},
        {475, "frs"}, {476, "iia"}, {506, "pats"}, {513, "fct"}, {517, "ud"}, {519, "vlpc"},
        {523, "bqc"}, {524, "vndt"}, {527, "psrv"}, {528, "sd"}, {535, "rssi"}, {536, "rssi2"},
        {538, "vmpc"}, {539, "msg"}, {540, "m1rc"}, {542, "nrpi1"}, {543, "lrfs"}, {549, "nvi1"},
        {550, "nvi"}, {562, "ivn"}, {564, "drvf"}, {568, "nvuq"}, {569, "st"}, {570, "amb"},
        {571, "ip1"}, {572, "ip4"}, {581, "tf"}, {582, "did"}, {583, "clt"}, {720, "bqc5s"},
        {721, "bqc1m"}, {722, "fqi"}, {723, "fqo"}, {724, "fqd"}, {725, "fqdp"}, {726, "fqw"},
        {727, "fqt"}, {728, "fqmt"}, {729, "fqon"}, {731, "rcf20"}, {732, "dcf20"}, {733, "rdf20"},
        {734, "pll20"}, {735, "onvi1"}, {736, "onvi"}, {737, "obqc5s"}, {738, "obqc1m"}, {813, "nt"},
        {814, "abvalue"}, {913, "cpid"}, {915, "vu"}, {924, "urlid"}, {925, "uloc"}, {926, "fu"},
        {927, "ld"}, {928, "cip"},
    };
    fill(m_liveVideo20sQualityMap, kNames);
}

void StatvoHttpStat::initLiveAudio20sQualityMap() {
    static const std::pair<uint32_t, const char*> kNames[] = {
        {3, "uls"}, {4, "trtt"}, {5, "urtt"}, {6, "tdt"}, {7, "udt"}, {8, "ges"},
        {11, "s1"}, {12, "s2"}, {13, "s4"}, {14, "ads"}, {15, "pats"}, {20, "bfc"},
        {21, "s3"}, {22, "s5"}, {26, "lss"}, {27, "ges2"}, {28, "ip2"}, {29, "ip3"},
        {30, "ip4"}, {32, "st"}, {33, "ip1"}, {34, "ld"}, {35, "fu"}, {36, "oarea"},
        {37, "darea"}, {38, "parea"}, {39, "rtt2"}, {40, "s6"}, {41, "rtt1"}, {42, "uloc"},
        {43, "os"}, {200, "code"}, {203, "sd"}, {204, "asc"}, {205, "fsc"}, {207, "rrsc"},
        {208, "pfc"}, {209, "c2e"}, {210, "e2a"}, {211, "c2a"}, {212, "ack"}, {213, "af"},
        {214, "mrsc"}, {215, "rfsc"}, {216, "rsfec"}, {217, "sf"}, {218, "ef"}, {219, "fpp"},
        {220, "fd"}, {221, "akf"}, {223, "ulsc"}, {224, "ulrc"}, {225, "ulas"}, {226, "ular"},
        {227, "ast"}, {228, "aet"}, {229, "cs"}, {230, "mfec"}, {231, "mrskc"}, {232, "mrsuc"},
        {233, "omd"}, {234, "epd"}, {235, "be1"}, {236, "be2"}, {237, "c2a1"}, {238, "ul"},
        {239, "oms"}, {240, "cms"}, {241, "iap"}, {246, "asfc20"}, {401, "video"}, {402, "iam"},
        {403, "spk"}, {404, "ct"}, {405, "sd"}, {406, "prc"}, {407, "frc"}, {408, "nrc"},
        {409, "plc"}, {410, "rc"}, {411, "fdc"}, {412, "fpc"}, {413, "flc"}, {414, "dac"},
        {415, "a2a"}, {416, "pd"}, {417, "c2p"}, {418, "aes"}, {419, "aj2"}, {420, "aj1"},
        {421, "latec"}, {423, "nar"}, {424, "idr"}, {425, "spt"}, {426, "nfst"}, {428, "datc"},
        {429, "pgc"}, {431, "fpfc"}, {432, "fdmmc"}, {433, "fdmcc"}, {434, "ripc"}, {444, "ifc"},
        {445, "rfrc"}, {446, "rfrec"}, {447, "rffc"}, {448, "diac"}, {449, "sct"}, {460, "trf"},
        {461, "ima"}, {462, "af"}, {463, "ast"}, {464, "aet"}, {465, "akpi"}, {466, "llm5m"},
        {467, "akpi1m"}, {468, "bq1m"}, {500, "mps"}, {501, "pfc"}, {502, "tdfc"}, {503, "tpfc"},
        {504, "iafc"}, {505, "vol"}, {506, "perd"}, {508, "vlr"}, {509, "llm20s"}, {511, "dlsc"},
        {512, "dlrc"}, {515, "amb"}, {521, "frr20"}, {522, "aep20"}, {523, "pcl20"}, {602, "nt"},
        {606, "vu"}, {607, "clt"}, {608, "abvalue"},
    };
    fill(m_liveAudio20sQualityMap, kNames);
}
